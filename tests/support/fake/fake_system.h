// An in-memory Windows for tests: one object that implements every platform interface over a
// registry tree, a file tree, an environment, drives, known folders and message texts.
// It models the system's rules exactly where the logic depends on them: case-insensitive
// names and paths, the same error codes and the same buffer-capacity rules. Thread-safe.
//
// The machine is made of parts, one per kind of system state, each in its own file: the
// paths and the environment (fake_paths.h), the files with their folder listings and
// shortcuts (fake_files.h), the registry (fake_registry.h); the call counts they share
// (fake_calls.h); and the other fakes it owns (Task Scheduler, MSXML, services, WinTrust,
// threads, hive loading). This class puts them together, answers the case mapping, the
// messages and the known folders itself, and hands the set to Install().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/services.h"
#include "platform/shell.h"
#include "platform/system_messages.h"
#include "platform/text_services.h"
#include "platform/vocabulary.h"
#include "support/fake/fake_calls.h"
#include "support/fake/fake_case.h"
#include "support/fake/fake_files.h"
#include "support/fake/fake_paths.h"
#include "support/fake/fake_registry.h"
#include "support/fake/fake_shell_links.h"

namespace wisp::platform::fake {

class FakeTaskScheduler;  // fake_task_scheduler.h
class FakeXmlDocuments;   // fake_xml.h
class FakeTrust;          // fake_trust.h
class FakeServiceManager;   // fake_service_manager.h
class FakeIndirectStrings;  // fake_service_manager.h
class FakeThreading;        // fake_threading.h
class FakeHiveLoading;      // fake_hive_loading.h
class FakeClipboard;        // fake_clipboard.h
class FakeProcesses;        // fake_processes.h
class FakeDesktopShell;     // fake_desktop_shell.h

// The set-up and the interfaces of the parts are the machine's own: AddFile, SetRegistryValue,
// SetEnvironmentVariable, GetFileAttributes, GetValue and the rest are called on it directly.
// The call counts come first, so that they exist before the parts that count into them.
class FakeSystem final : public FakeCallCounts,
                         public FakePaths,
                         public FakeFiles,
                         public FakeRegistry,
                         public TextServices,
                         public SystemMessages,
                         public Shell {
 public:
  // An empty machine: no drives, no files, no environment, no registry keys, no messages.
  FakeSystem();
  ~FakeSystem() override;

  // A machine laid out as a fresh 64-bit Windows 10 on C: (C:\Windows, its System32 with the
  // usual programs and DLLs, Program Files, the user profile C:\Users\user, the standard
  // environment variables, known folders, the English messages of common codes, C: fixed).
  static std::unique_ptr<FakeSystem> TypicalWindows();

  // The interface set to Install().
  Services services();

  // --- Set-up of the messages (those of the paths, files and registry are theirs) ---
  void SetMessage(uint32_t code, const std::u16string& text);  // as FormatMessageW returns it
  // A message that exists only in the system's default language (asked for with language 0),
  // not in English (United States).
  void SetDefaultLanguageMessage(uint32_t code, const std::u16string& text);
  // The local time's distance from UTC in minutes (0 at start), for every date.
  void SetLocalTimeOffset(int32_t minutes);

  // --- TextServices ---
  void LowerCase(char16_t* text, size_t length) override;
  int CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) override;
  // --- SystemMessages ---
  uint32_t FormatSystemMessage(uint32_t code, uint32_t languageId,
                               std::u16string* text) override;
  bool LocalFileTime(uint64_t utc, uint64_t* local) override;
  // --- Shell ---
  int32_t GetKnownFolderPath(const Guid& id, uint32_t flags, std::u16string* path) override;

  // The fake's own case mapping (fake_case.h).
  static char16_t ToLowerChar(char16_t c) { return fake::ToLowerChar(c); }
  static char16_t ToUpperChar(char16_t c) { return fake::ToUpperChar(c); }

  // The Task Scheduler and the MSXML documents of this machine (the documents read its files).
  FakeTaskScheduler& taskScheduler() { return *taskScheduler_; }
  FakeXmlDocuments& xml() { return *xml_; }
  // The service control manager and the indirect-string loader of this machine.
  FakeServiceManager& serviceManager() { return *serviceManager_; }
  FakeIndirectStrings& indirectStrings() { return *indirectStrings_; }
  // WinTrust and the catalog database of this machine (its files are this machine's).
  FakeTrust& trust() { return *trust_; }
  // Threads, events and the queue of posted messages.
  FakeThreading& threading() { return *threading_; }
  // Private hive loading (NtLoadKeyEx), answered with keys of this machine's registry.
  FakeHiveLoading& hiveLoading() { return *hiveLoading_; }
  // The writes and launches of the change flows: the registry and the files are the machine's
  // own parts (RegistryWrites, FileHandles); the clipboard and the shell's starts are these.
  FakeClipboard& clipboard() { return *clipboard_; }
  FakeProcesses& processes() { return *processes_; }
  // The desktop of the change commands: file dialog, Explorer, drops, windows, keys.
  FakeDesktopShell& desktop() { return *desktop_; }

 private:
  std::unique_ptr<FakeTaskScheduler> taskScheduler_;
  std::unique_ptr<FakeXmlDocuments> xml_;
  std::unique_ptr<FakeServiceManager> serviceManager_;
  std::unique_ptr<FakeIndirectStrings> indirectStrings_;
  std::unique_ptr<FakeTrust> trust_;
  std::unique_ptr<FakeThreading> threading_;
  std::unique_ptr<FakeHiveLoading> hiveLoading_;
  std::unique_ptr<FakeClipboard> clipboard_;
  std::unique_ptr<FakeProcesses> processes_;
  std::unique_ptr<FakeDesktopShell> desktop_;
  mutable std::mutex mutex_;
  std::map<uint32_t, std::u16string> messages_;
  std::map<uint32_t, std::u16string> defaultLanguageMessages_;  // answered for language 0 only
  int32_t localTimeOffsetMinutes_ = 0;
};

// Installs a fake for the lifetime of the object and restores the previous services after.
class ScopedFake {
 public:
  explicit ScopedFake(std::unique_ptr<FakeSystem> system = FakeSystem::TypicalWindows());
  ~ScopedFake();
  ScopedFake(const ScopedFake&) = delete;
  ScopedFake& operator=(const ScopedFake&) = delete;
  FakeSystem& operator*() { return *system_; }
  FakeSystem* operator->() { return system_.get(); }

 private:
  std::unique_ptr<FakeSystem> system_;
  Services previous_;
};

}  // namespace wisp::platform::fake
