// The shared conformance suites of the platform interfaces. Each suite runs once per backend:
// natively against the fake, and under Wine (or Windows) against the Win32 backend, so that
// the fake is held to what the real system does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/threading.h"
#include "platform/vocabulary.h"

namespace wisp::platform::conformance {

// A backend under test, with the means to arrange the system for one test. Everything that
// the set-up methods create is removed by TearDown, even when the test fails half way.
class Backend {
 public:
  virtual ~Backend() = default;

  virtual Services services() = 0;

  // --- Facts ---
  // True when the backend is the real system under Wine.
  virtual bool IsWine() const = 0;
  // A folder that exists only during the test (C:\wisp-conformance), without trailing separator.
  virtual std::u16string ScratchFolder() const = 0;
  // A key below both HKCU and HKLM that exists only during the test (Software\WispConformance).
  virtual std::u16string ScratchKey() const = 0;
  // A drive letter that no volume uses.
  virtual char16_t UnusedDriveLetter() const = 0;

  // --- Arranging the system ---
  virtual void SetUp() = 0;
  virtual void TearDown() = 0;
  // Paths are absolute. Parent folders must exist (create them first).
  [[nodiscard]] virtual bool MakeFile(const std::u16string& path, uint32_t attributes) = 0;
  [[nodiscard]] virtual bool MakeFolder(const std::u16string& path) = 0;
  [[nodiscard]] virtual bool SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                                              const std::u16string& valueName, uint32_t type,
                                              const std::vector<uint8_t>& data) = 0;
  // A null value removes the variable. The previous state returns at TearDown.
  [[nodiscard]] virtual bool SetVariable(const std::u16string& name,
                                         const std::u16string* value) = 0;
  // The process's current folder, for relative paths and the default search order.
  [[nodiscard]] virtual bool SetCurrentFolder(const std::u16string& path) = 0;
  // A file that holds `bytes` (replacing any file of that name).
  [[nodiscard]] virtual bool MakeFileWithContents(const std::u16string& path,
                                                  const std::vector<uint8_t>& bytes) = 0;
  // The creation and last-write FILETIMEs of an existing file.
  [[nodiscard]] virtual bool SetFileTimes(const std::u16string& path, uint64_t creationTime,
                                          uint64_t lastWriteTime) = 0;
  // A shortcut file whose target is `target` as given, with arguments and working folder.
  [[nodiscard]] virtual bool MakeShortcut(const std::u16string& path,
                                          const std::u16string& target,
                                          const std::u16string& arguments,
                                          const std::u16string& workingDirectory) = 0;
  // A shortcut file to the Computer folder, a shell item that has no file-system path.
  [[nodiscard]] virtual bool MakeComputerShortcut(const std::u16string& path) = 0;
  // A Win32 service (CreateServiceW: no group, no dependencies, the LocalSystem account,
  // stopped) whose name begins with "WispConformance"; TearDown deletes it.
  [[nodiscard]] virtual bool MakeService(const std::u16string& name,
                                         const std::u16string& displayName, uint32_t type,
                                         uint32_t startType, const std::u16string& binaryPath) = 0;
  // A window of the calling thread that only receives posted messages; TearDown destroys it.
  virtual WindowHandle MakeMessageWindow() = 0;
  // The oldest message posted to `window`, waiting at most `timeoutMs`. Call it on the thread
  // that made the window.
  virtual bool TakePostedMessage(WindowHandle window, uint32_t timeoutMs, uint32_t* message,
                                 uintptr_t* wParam, intptr_t* lParam) = 0;

  // --- Arranging for the writes ---
  // An enabled task in the root folder, named `name` (beginning with "WispConformance"), with a
  // time trigger and one exec action running `command`; TearDown deletes it.
  [[nodiscard]] virtual bool MakeTask(const std::u16string& name,
                                      const std::u16string& command) = 0;

  // --- The desktop of the change commands ---
  // A top-level window of a class registered for the test; TearDown destroys both.
  [[nodiscard]] virtual bool MakeWindowOfClass(const std::u16string& className) = 0;
  // A drop handle holding these paths, as WM_DROPFILES brings one (a DROPFILES block of wide
  // paths); whoever reads it finishes it.
  virtual uintptr_t MakeDrop(const std::vector<std::u16string>& paths) = 0;
};

using BackendFactory = std::unique_ptr<Backend> (*)();

// The fixture of every suite: a fresh, set-up backend per test.
class ConformanceTest : public ::testing::TestWithParam<BackendFactory> {
 protected:
  void SetUp() override {
    backend_ = GetParam()();
    backend_->SetUp();
    services_ = backend_->services();
  }
  void TearDown() override { backend_->TearDown(); }

  Backend& backend() { return *backend_; }
  const Services& services() const { return services_; }
  std::u16string Scratch(const std::u16string& relative) const {
    return backend_->ScratchFolder() + u"\\" + relative;
  }

 private:
  std::unique_ptr<Backend> backend_;
  Services services_;
};

class TextConformance : public ConformanceTest {};
class EnvironmentConformance : public ConformanceTest {};
// Creates a small tree of files below the scratch folder (see conformance_files.cpp).
class FilesConformance : public ConformanceTest {
 protected:
  void SetUp() override;
};
class MessagesConformance : public ConformanceTest {};
class FoldersConformance : public ConformanceTest {};
class ShellLinksConformance : public ConformanceTest {};
// Creates two test services (see conformance_service_manager.cpp).
class ServiceManagerConformance : public ConformanceTest {
 protected:
  void SetUp() override;
};
class IndirectStringsConformance : public ConformanceTest {};
class ShellConformance : public ConformanceTest {};
class XmlConformance : public ConformanceTest {};
class ThreadingConformance : public ConformanceTest {};
class TaskSchedulerConformance : public ConformanceTest {};
class TrustConformance : public ConformanceTest {};
// Creates the test values below the scratch key (see conformance_registry.cpp).
class RegistryConformance : public ConformanceTest {
 protected:
  void SetUp() override;
};
// The writes and the desktop of the change commands: new tasks, shortcuts written, folders
// made, variables, drops and windows.
class TaskCreationConformance : public ConformanceTest {};
class DesktopConformance : public ConformanceTest {};

// The writes and launches of the change flows (see conformance_writes.cpp).
class RegistryWritesConformance : public ConformanceTest {};
class FileHandlesConformance : public ConformanceTest {};
class ServiceChangesConformance : public ConformanceTest {};
class TaskChangesConformance : public ConformanceTest {};
class ClipboardConformance : public ConformanceTest {};
class ProcessesConformance : public ConformanceTest {};

// --- Helpers shared by the suites ---

// Readable text for failure messages (non-ASCII as \uXXXX).
std::string Printable(std::u16string_view text);
// ASCII case folding, for comparing paths the system may spell in another case.
bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);
bool EndsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view suffix);
// The UTF-16 bytes of `text`, with `nulCount` NUL characters appended.
std::vector<uint8_t> Utf16Bytes(std::u16string_view text, size_t nulCount = 1);

}  // namespace wisp::platform::conformance

// Runs every suite against one backend; `prefix` names the instantiation (Fake, Win32).
#define WISP_INSTANTIATE_CONFORMANCE(prefix, factory)                                        \
  INSTANTIATE_TEST_SUITE_P(prefix, TextConformance, ::testing::Values(factory));            \
  INSTANTIATE_TEST_SUITE_P(prefix, EnvironmentConformance, ::testing::Values(factory));     \
  INSTANTIATE_TEST_SUITE_P(prefix, FilesConformance, ::testing::Values(factory));           \
  INSTANTIATE_TEST_SUITE_P(prefix, MessagesConformance, ::testing::Values(factory));        \
  INSTANTIATE_TEST_SUITE_P(prefix, ShellConformance, ::testing::Values(factory));           \
  INSTANTIATE_TEST_SUITE_P(prefix, XmlConformance, ::testing::Values(factory));             \
  INSTANTIATE_TEST_SUITE_P(prefix, ThreadingConformance, ::testing::Values(factory));       \
  INSTANTIATE_TEST_SUITE_P(prefix, TaskSchedulerConformance, ::testing::Values(factory));   \
  INSTANTIATE_TEST_SUITE_P(prefix, TrustConformance, ::testing::Values(factory));           \
  INSTANTIATE_TEST_SUITE_P(prefix, FoldersConformance, ::testing::Values(factory));         \
  INSTANTIATE_TEST_SUITE_P(prefix, ShellLinksConformance, ::testing::Values(factory));      \
  INSTANTIATE_TEST_SUITE_P(prefix, ServiceManagerConformance, ::testing::Values(factory));  \
  INSTANTIATE_TEST_SUITE_P(prefix, IndirectStringsConformance, ::testing::Values(factory)); \
  INSTANTIATE_TEST_SUITE_P(prefix, RegistryConformance, ::testing::Values(factory));          \
  /* The writes and launches of the change flows. */                                         \
  INSTANTIATE_TEST_SUITE_P(prefix, RegistryWritesConformance, ::testing::Values(factory));    \
  INSTANTIATE_TEST_SUITE_P(prefix, FileHandlesConformance, ::testing::Values(factory));       \
  INSTANTIATE_TEST_SUITE_P(prefix, ServiceChangesConformance, ::testing::Values(factory));    \
  INSTANTIATE_TEST_SUITE_P(prefix, TaskChangesConformance, ::testing::Values(factory));       \
  INSTANTIATE_TEST_SUITE_P(prefix, ClipboardConformance, ::testing::Values(factory));         \
  INSTANTIATE_TEST_SUITE_P(prefix, ProcessesConformance, ::testing::Values(factory));         \
  /* The desktop and the task creation of the change commands. */                            \
  INSTANTIATE_TEST_SUITE_P(prefix, TaskCreationConformance, ::testing::Values(factory));     \
  INSTANTIATE_TEST_SUITE_P(prefix, DesktopConformance, ::testing::Values(factory))
