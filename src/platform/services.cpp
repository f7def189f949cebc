/*
 * Holds the process-wide set of backends and, for the environment and the file system, prefers the
 * calling thread's layer over the installed one.
 */
#include "platform/services.h"

#include "platform/registry.h"

namespace wisp::platform {

namespace {
Services g_services;
uint64_t g_generation = 0;
}  // namespace

void Install(const Services& services) {
  g_services = services;
  ++g_generation;
}
const Services& Current() { return g_services; }
uint64_t InstallGeneration() { return g_generation; }

ThreadLayers& CurrentThreadLayers() {
  thread_local ThreadLayers layers;
  return layers;
}

Environment& Env() {
  Environment* layer = CurrentThreadLayers().environment;
  // The layer is looked up on every call, so resetting its pointer brings the installed backend
  // back at once.
  return layer != nullptr ? *layer : *g_services.environment;
}

FileSystem& Files() {
  FileSystem* layer = CurrentThreadLayers().files;
  return layer != nullptr ? *layer : *g_services.files;
}

void CloseRegistryKey(RegistryKey key) { (void)Reg().CloseKey(key); }

}  // namespace wisp::platform
