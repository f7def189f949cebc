// The machine and the window the native change-flow tests share: a typical Windows in the fake,
// a recording host over a real scan, and helpers that put Run values, Startup files, tasks and
// services where the flows find them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "changes/recording_host.h"
#include "support/fake/fake_clipboard.h"
#include "support/fake/fake_processes.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_task_scheduler.h"
#include "platform/system_text.h"

namespace wisp::changes::testing {

inline const Text kUserStartup =
    u"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
inline const Text kCommonStartup =
    u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";

// The UTF-16 bytes of `text`, with its NUL unless `terminated` is false.
inline std::vector<uint8_t> StringBytes(const Text& text, bool terminated = true) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

class ChangesTest : public ::testing::Test {
 protected:
  ChangesTest() {
    fake->AddFolder(kUserStartup);
    fake->AddFolder(kCommonStartup);
    fake->AddFile(u"C:\\Program Files\\Tool\\tool.exe");
  }

  // A Run value as RegSetValueExW would store it.
  void AddRunValue(EntrySource source, const Text& name, uint32_t type,
                   const std::vector<uint8_t>& data) {
    fake->SetRegistryValue(RunKeyRoot(source), Text(RunKeyPath(source)), name, type, data);
  }
  void AddRunCommand(EntrySource source, const Text& name, const Text& command) {
    AddRunValue(source, name, platform::reg_type::kString, StringBytes(command));
  }
  bool RunValue(EntrySource source, const Text& name, uint32_t* type = nullptr,
                std::vector<uint8_t>* data = nullptr) {
    return fake->RegistryValueOf(RunKeyRoot(source), Text(RunKeyPath(source)), name, type, data);
  }
  Text StartupPath(const Text& fileName, EntrySource source = EntrySource::UserStartupFolder) {
    return (source == EntrySource::UserStartupFolder ? kUserStartup : kCommonStartup) + u"\\" +
           fileName;
  }
  void AddStartupFile(const Text& fileName, const std::vector<uint8_t>& bytes,
                      uint32_t attributes = platform::attribute::kArchive,
                      EntrySource source = EntrySource::UserStartupFolder) {
    const Text path = StartupPath(fileName, source);
    fake->SetFileContents(path, bytes);
    fake->AddFile(path, attributes);
  }

  // A task entry as the worker would list it, and the task behind it.
  StartupEntry& AddTask(const Text& folder, const Text& name, bool enabled = true,
                        int32_t changeResult = platform::hresult::kOk) {
    platform::fake::FakeTask task;
    task.name = name;
    task.enabled = enabled;
    task.changeResult = changeResult;
    fake->taskScheduler().AddTask(folder, task);
    EntryPtr entry = CreateEntry(EntrySource::TaskScheduler);
    entry->name = name;
    entry->location = (folder == u"\\" ? Text() : folder) + u"\\" + name;
    entry->command = u"C:\\Program Files\\Tool\\tool.exe /task " + name;
    entry->enabled = enabled ? 1 : 0;
    return Keep(std::move(entry));
  }
  // A service entry as the worker would list it, and the service behind it.
  StartupEntry& AddService(const Text& name, bool delayed = false, bool microsoft = false) {
    platform::fake::FakeService service = platform::fake::AutoStartService(
        name, name + u" service", u"C:\\Program Files\\Tool\\tool.exe -service " + name);
    service.delayedAutoStart = delayed;
    fake->serviceManager().AddService(service);
    EntryPtr entry = CreateEntry(EntrySource::Services);
    entry->name = name + u" service";
    entry->location = name;
    entry->command = service.binaryPath;
    entry->delayedStart = delayed ? 1 : 0;
    entry->isMicrosoft = microsoft ? 1 : 0;
    return Keep(std::move(entry));
  }
  StartupEntry& Keep(EntryPtr entry) {
    entry->id = host.scan.TakeEntryId();
    host.scan.AppendEntry(std::move(entry));
    return *host.scan.entries().back();
  }

  void Refresh() { host.scan.Refresh(); }
  // Drops every entry of the scan, and the selection that points into them first, so that the
  // next refresh starts from nothing.
  void ForgetEntries() {
    host.selected.clear();
    host.focused = nullptr;
    host.scan.ClearEntries();
  }
  StartupEntry* Named(TextView name) {
    for (const EntryPtr& entry : host.scan.entries()) {
      if (entry->name == name) return entry.get();
    }
    return nullptr;
  }
  // Selects the entries of these names in this order; the first is focused.
  void SelectNamed(std::initializer_list<TextView> names) {
    host.selected.clear();
    for (TextView name : names) {
      StartupEntry* entry = Named(name);
      ASSERT_NE(entry, nullptr) << ToUtf8(name);
      host.selected.push_back(entry);
    }
    host.focused = host.selected.empty() ? nullptr : host.selected.front();
  }
  std::vector<RecordingHost::Message> Messages() const { return host.messages; }
  // The names of the records in the hold (HKCU\Software\Wisp), in the order they were written.
  std::vector<Text> HoldRecords() {
    std::vector<Text> names;
    platform::UniqueRegistryKey key;
    if (platform::Reg().OpenKey(platform::kCurrentUser, u"Software\\Wisp",
                                platform::key_access::kQueryValue, key.put()) != 0)
      return names;
    std::vector<char16_t> name(16384);
    for (uint32_t index = 0;; ++index) {
      uint32_t chars = 16384;
      if (platform::Reg().EnumValue(key.get(), index, name.data(), &chars, nullptr, nullptr,
                                    nullptr) != 0)
        return names;
      names.emplace_back(name.data(), chars);
    }
  }
  std::optional<Text> Clipboard() { return fake->clipboard().ClipboardText(); }

  platform::fake::ScopedFake fake;
  RecordingHost host;
};

}  // namespace wisp::changes::testing
