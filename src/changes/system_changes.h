// The changes each source takes, one entry or one name at a time: a Run value or a Startup file
// is taken out of the system into the entry's backup and put back from it byte for byte; a
// service's start type is switched; a task's enabled flag is set; and each kind is deleted.
// Results are Win32 codes (0: done) or, for tasks, HRESULTs. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "model/entry.h"
#include "platform/platform.h"
#include "util/text.h"

namespace wisp::changes {

// The largest Startup file held in memory; a bigger one is refused with ERROR_FILE_TOO_LARGE.
inline constexpr uint64_t kMaxHeldFileBytes = 0x4000000;  // 64 MiB

// One value of an open key by its exact name (counted, never cut at a NUL), with its type and
// its bytes exactly as stored.
[[nodiscard]] uint32_t ReadValueExact(platform::RegistryKey key, TextView valueName,
                                      uint32_t* type, std::vector<uint8_t>* data);

// Takes a registry or file entry's value or file (a Run value, a Startup file, or the value of
// a place that may be switched off) out of the system into its backup (valueType,
// savedData, fileAttributes, the times), clears enabled and sets removedThisSession. Any other
// source: ERROR_NOT_SUPPORTED. On failure the entry and the system are as they were.
[[nodiscard]] uint32_t DisableEntry(StartupEntry& entry);
// Puts the value or file back from the backup, sets enabled, clears removedThisSession and
// releases savedData. An entry that holds nothing is left alone (0). A value or file of that
// name that exists again is not overwritten: ERROR_ALREADY_EXISTS / ERROR_FILE_EXISTS, and the
// backup is kept. Any other source: ERROR_NOT_SUPPORTED.
[[nodiscard]] uint32_t EnableEntry(StartupEntry& entry);

// Automatic start (delayed when `delayed` is set) when enabling, disabled start otherwise;
// disabling leaves the delayed setting alone.
[[nodiscard]] uint32_t SetServiceStartType(const Text& serviceName, bool enable, bool delayed);
// The task's Enabled property, through the main thread's Task Scheduler connection: an HRESULT.
[[nodiscard]] int32_t SetTaskEnabled(const Text& taskPath, bool enabled);

// Deletes a registry or file entry's value or file (of a place only when it may be deleted). An
// entry removed in this session holds the
// only copy, and nothing is left in the system: 0 at once. Any other source:
// ERROR_NOT_SUPPORTED.
[[nodiscard]] uint32_t DeleteEntry(StartupEntry& entry);
// Deletes a task by its path ("\Folder\Name"; a path without a backslash names a task in the
// root folder): an HRESULT.
[[nodiscard]] int32_t DeleteTask(const Text& taskPath);
// Deletes a service (it goes when the system's last handle to it closes).
[[nodiscard]] uint32_t DeleteService(const Text& serviceName);

}  // namespace wisp::changes
