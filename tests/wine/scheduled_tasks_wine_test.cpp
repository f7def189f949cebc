// The scheduled-tasks source against the real Task Scheduler and MSXML under Wine: offline task
// files written here in a folder laid out like an installation, read from a thread in the
// multithreaded apartment as the worker reads them, and the running system's tasks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hresult.h"
#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "startup/scheduled_tasks.h"
#include "startup/task_xml.h"
#include "test_bytes.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

// Feeds task definitions to the offline reader and checks which of them become startup entries,
// then tries the live Task Scheduler. WriteTask puts XML files below a scratch Windows folder,
// RegisterClassServer prepares a registry key as the SOFTWARE hive, and target ties both together
// for ReadOfflineTasks. Files and class registration must exist before the read, which runs
// through RunInMultithreadedApartment. The results are then looked up by task name. The last test
// instead calls the connection function directly on the test's own thread.
constexpr char16_t kClsid[] = u"{6A0F3C21-5E2B-4E4A-9C31-0D4A1B7E9F10}";
// Stands in for the installation's loaded SOFTWARE hive.
constexpr wchar_t kHiveKey[] = L"Software\\WispTasksWineTest";


using test::Utf16WithBom;
// A short name for the byte encoder, to pair with Utf16WithBom. The encoder chosen must agree with
// the encoding that TaskXml declares.
constexpr auto Utf8 = test::Utf8Bytes;

// Puts the XML declaration and then the optional doctype in front of the task, the order XML
// demands. `declared` only sets the text of the declaration; the caller does the encoding.
Text TaskXml(const Text& declared, const Text& triggers, const Text& actions,
             const Text& settings = {}, const Text& doctype = {}) {
  return test::TaskXml(triggers, actions, settings,
                       u"<?xml version=\"1.0\" encoding=\"" + declared + u"\"?>\r\n" + doctype);
}

constexpr char16_t kLogon[] = u"<LogonTrigger><Enabled>true</Enabled></LogonTrigger>";
// Has no Enabled element, unlike kLogon; the task that uses it must still be listed.
constexpr char16_t kBoot[] = u"<BootTrigger/>";
// Not a start with the system or a logon: a task with this trigger alone is left out, while one
// that also has kLogon is listed.
constexpr char16_t kTime[] =
    u"<TimeTrigger><StartBoundary>2020-01-01T00:00:00</StartBoundary></TimeTrigger>";

class ScheduledTasksWineTest : public testing::Test {
 protected:
  // Removes what an interrupted run may have left in the registry. The scratch tree is a member
  // and therefore already exists when its root is used here.
  ScheduledTasksWineTest() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kHiveKey);
    target.windowsFolder = tree.root() + u"\\Windows";
    target.installRoot = tree.root() + u"\\";
  }
  ~ScheduledTasksWineTest() override {
    // The handle is closed first, since a deleted key lives on until its last handle is closed.
    target.softwareHive.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kHiveKey);
  }

  // Creates the file through the tree, then replaces its content with `bytes`. True means that the
  // whole content was written.
  bool WriteFile(const Text& relative, const std::vector<uint8_t>& bytes) {
    const Text path = tree.AddFile(relative);
    if (path.empty()) return false;
    platform::win32::UniqueFile file(CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // The global qualifier is needed because this method hides the Windows function of the same
    // name.
    return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                               &written, nullptr) &&
           written == bytes.size();
  }
  // The path below Tasks becomes the entry's location: Vendor\Utf16Logon is expected as
  // \Vendor\Utf16Logon, with the last part as its name.
  bool WriteTask(const Text& relative, const std::vector<uint8_t>& bytes) {
    return WriteFile(u"Windows\\System32\\Tasks\\" + relative, bytes);
  }

  // The class registration below the stand-in hive, opened as the hive root would be.
  bool RegisterClassServer(const Text& server) {
    platform::win32::UniqueKey key;
    // Must lie below the key named by kHiveKey, which is the one the constructor and destructor
    // delete.
    const Text subKey = Text(u"Software\\WispTasksWineTest\\Classes\\CLSID\\") + kClsid +
                        u"\\InprocServer32";
    if (RegCreateKeyExW(HKEY_CURRENT_USER, Wide(subKey), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        key.put(), nullptr) != ERROR_SUCCESS)
      return false;
    if (RegSetValueExW(key.get(), nullptr, 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(server.c_str()),
                       static_cast<DWORD>((server.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
      return false;
    // Opened after the value is written, because the key has to exist. The reader then sees
    // Classes\CLSID directly below the handle, as in a SOFTWARE hive.
    return platform::Reg().OpenKey(platform::kCurrentUser, u"Software\\WispTasksWineTest",
                                   platform::key_access::kRead,
                                   target.softwareHive.put()) == platform::error::kSuccess;
  }

  // Returns the first entry with exactly this name, or null. The pointer is good for as long as
  // the list keeps the entry.
  const StartupEntry* Find(const EntryList& list, TextView name) const {
    for (const EntryPtr& entry : list.entries)
      if (entry->name == name) return entry.get();
    return nullptr;
  }

  // Declared first, so it is constructed before the tree and the target and destroyed after them.
  ScopedWin32Platform platform_;
  ScratchTree tree{u"C:\\wisp-offline-test"};
  OfflineTarget target;
};

TEST_F(ScheduledTasksWineTest, OfflineTaskFilesAreReadThroughTheRealXmlReader) {
  const Text root = tree.root();
  // These files give the tasks real targets inside the scratch tree, so that a path resolved
  // against the running system would not match.
  ASSERT_FALSE(tree.AddFile(u"Windows\\System32\\tool.exe").empty());
  ASSERT_FALSE(tree.AddFile(u"Windows\\System32\\handler.dll").empty());
  ASSERT_FALSE(tree.AddFile(u"Tools\\app.exe").empty());
  ASSERT_TRUE(RegisterClassServer(u"%SystemRoot%\\System32\\handler.dll"));

  // One of its two triggers is a logon trigger, and that is enough for the task to be listed.
  ASSERT_TRUE(WriteTask(
      u"Vendor\\Utf16Logon",
      Utf16WithBom(TaskXml(u"UTF-16", Text(kTime) + kLogon,
                           u"<Exec><Command>%SystemRoot%\\System32\\tool.exe</Command>"
                           u"<Arguments>/run</Arguments>"
                           u"<WorkingDirectory>%SystemRoot%\\Temp</WorkingDirectory></Exec>"))));
  // Covers the other encoding, and a task switched off in its settings with the value in capitals;
  // it must be listed as disabled, not dropped.
  ASSERT_TRUE(WriteTask(u"Vendor\\Utf8Boot",
                        Utf8(TaskXml(u"UTF-8", kBoot,
                                     u"<Exec><Command>C:\\Tools\\app.exe</Command></Exec>",
                                     u"<Enabled>FALSE</Enabled>"))));
  ASSERT_TRUE(WriteTask(u"TimeOnly",
                        Utf16WithBom(TaskXml(u"UTF-16", kTime,
                                             u"<Exec><Command>C:\\Tools\\app.exe</Command></Exec>"))));
  // The empty command comes first, so the reader has to pass over it to reach the COM handler.
  ASSERT_TRUE(WriteTask(u"Handler",
                        Utf16WithBom(TaskXml(u"UTF-16", kLogon,
                                             u"<Exec><Command></Command></Exec><ComHandler><ClassId>" +
                                                 Text(kClsid) + u"</ClassId></ComHandler>"))));
  // Wine's MSXML loads this file and expands the entity although ProhibitDTD is set; the
  // reader must still leave it out.
  ASSERT_TRUE(WriteTask(
      u"Doctype",
      Utf16WithBom(TaskXml(u"UTF-16", kLogon, u"<Exec><Command>&cmd;</Command></Exec>", {},
                           u"<!DOCTYPE Task [<!ENTITY cmd \"C:\\Tools\\app.exe\">]>\r\n"))));
  // The Task element is never closed. Such a file must be left out without adding an error or
  // stopping the others.
  ASSERT_TRUE(WriteTask(u"Broken", Utf8(u"<Task><Triggers><LogonTrigger/></Triggers>")));

  EntryList list;
  RunInMultithreadedApartment([&] { ReadOfflineTasks(list, target); });

  EXPECT_TRUE(list.errors.empty());
  // Six files were written; the time-only, doctype and broken ones must be missing.
  EXPECT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(Find(list, u"TimeOnly"), nullptr);
  EXPECT_EQ(Find(list, u"Doctype"), nullptr);
  EXPECT_EQ(Find(list, u"Broken"), nullptr);

  const StartupEntry* logon = Find(list, u"Utf16Logon");
  ASSERT_NE(logon, nullptr);
  EXPECT_EQ(logon->source, EntrySource::TaskScheduler);
  EXPECT_EQ(logon->location, u"\\Vendor\\Utf16Logon");
  EXPECT_EQ(logon->enabled, 1);
  // The command keeps the variable as written and gains quotes, while the target below has it
  // replaced by the scratch Windows folder.
  EXPECT_EQ(logon->command, u"\"%SystemRoot%\\System32\\tool.exe\" /run");
  EXPECT_TRUE(EqualsIgnoreCase(logon->targetPath, root + u"\\Windows\\System32\\tool.exe"))
      << ToUtf8(logon->targetPath);
  EXPECT_EQ(logon->arguments, u"/run");
  EXPECT_EQ(logon->workingDirectory, root + u"\\Windows\\Temp");
  EXPECT_EQ(logon->fileState, FileState::Present);

  const StartupEntry* boot = Find(list, u"Utf8Boot");
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->enabled, 0);
  EXPECT_TRUE(EqualsIgnoreCase(boot->targetPath, root + u"\\Tools\\app.exe"))
      << ToUtf8(boot->targetPath);

  const StartupEntry* handler = Find(list, u"Handler");
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->isComHandler, 1);
  EXPECT_EQ(handler->command, Text(u"COM handler ") + kClsid);
  // Found by way of the class id: the InprocServer32 value in the prepared hive, with %SystemRoot%
  // expanded to the scratch Windows folder.
  EXPECT_EQ(handler->targetPath, root + u"\\Windows\\System32\\handler.dll");
  EXPECT_EQ(handler->trustStatus, TrustStatus::Pending);
}

TEST_F(ScheduledTasksWineTest, TheRunningSystemIsReadOrTheFailureSaid) {
  EntryList list;
  RunInMultithreadedApartment([&] { ReadTasks(list); });
  if (IsWine()) {
    // Wine's task collection has no Count: the tasks of the root folder cannot be listed, and
    // that is said rather than reported as an empty, successful read.
    EXPECT_TRUE(list.entries.empty());
    // The cast turns the unsigned literal into the signed form that an HRESULT has.
    EXPECT_EQ(list.errors,
              std::vector<Text>{TaskSchedulerErrorText(static_cast<int32_t>(0x80004001u))});
    GTEST_SKIP() << "Wine's Task Scheduler lists no registered tasks (its task collection has "
                    "no Count) and cannot register logon or boot triggers; the trigger and "
                    "action selection is proven against the fake";
  }
  // Reached only outside Wine, because the skip above returns from the test. Each error becomes a
  // failure with its own text.
  for (const Text& error : list.errors) ADD_FAILURE() << ToUtf8(error);
  for (const EntryPtr& entry : list.entries) {
    EXPECT_EQ(entry->source, EntrySource::TaskScheduler);
    EXPECT_FALSE(entry->location.empty());
  }
}

// Two requests on one thread must give the same object, and it must still answer a call
// afterwards. The pointers are borrowed: the test does not release them.
TEST_F(ScheduledTasksWineTest, TheMainThreadConnectionIsKept) {
  platform::TaskService* first = nullptr;
  ASSERT_EQ(TaskSchedulerConnection(&first), platform::hresult::kOk);
  ASSERT_NE(first, nullptr);
  platform::TaskService* second = nullptr;
  ASSERT_EQ(TaskSchedulerConnection(&second), platform::hresult::kOk);
  EXPECT_EQ(first, second);
  std::unique_ptr<platform::TaskFolder> root;
  EXPECT_EQ(second->GetFolder(u"\\", &root), platform::hresult::kOk);
}

}  // namespace
}  // namespace wisp::wine
