// The fake's failures on demand: a chosen call fails with a chosen code, every time or only the
// nth time from now, and a failing call changes nothing.
#include <gtest/gtest.h>

#include "support/fake/fake_clipboard.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_task_scheduler.h"
#include "platform/file_handles.h"
#include "platform/registry_writes.h"

namespace wisp::platform::fake {
namespace {

TEST(FakeFailures, OnlyTheNthCallFromNowFailsAndTheOthersRun) {
  auto system = FakeSystem::TypicalWindows();
  system->AddFolder(u"C:\\data");
  FileHandles& io = *system;
  FileHandle file;
  ASSERT_EQ(io.OpenFile(u"C:\\data\\a", file_access::kGenericWrite, 0,
                        file_disposition::kCreateNew, attribute::kNormal, &file),
            error::kSuccess);
  system->FailCall(Call::WriteFile, error::kWriteFault, 2);
  const uint8_t bytes[] = {1, 2, 3};
  uint32_t written = 0;
  EXPECT_EQ(io.WriteFile(file, bytes, 3, &written), error::kSuccess);
  EXPECT_EQ(io.WriteFile(file, bytes, 3, &written), error::kWriteFault);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(io.WriteFile(file, bytes, 3, &written), error::kSuccess);
  ASSERT_EQ(io.CloseFile(file), error::kSuccess);
  std::vector<uint8_t> contents;
  ASSERT_TRUE(system->FileContentsOf(u"C:\\DATA\\A", &contents));
  EXPECT_EQ(contents, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));  // the failed write wrote nothing
}

TEST(FakeFailures, EveryCallFailsUntilTheFailuresAreCleared) {
  auto system = FakeSystem::TypicalWindows();
  system->SetRegistryString(kCurrentUser, u"Software\\X", u"v", u"a");
  RegistryKey key;
  ASSERT_EQ(system->OpenKey(kCurrentUser, u"Software\\X",
                            key_access::kQueryValue | key_access::kSetValue, &key),
            error::kSuccess);
  system->FailCall(Call::RegDeleteValue, error::kAccessDenied);
  EXPECT_EQ(system->DeleteValue(key, u"v"), error::kAccessDenied);
  EXPECT_EQ(system->DeleteValue(key, u"v"), error::kAccessDenied);
  EXPECT_TRUE(system->RegistryValueOf(kCurrentUser, u"software\\x", u"V", nullptr, nullptr));
  system->ClearFailures();
  EXPECT_EQ(system->DeleteValue(key, u"v"), error::kSuccess);
  EXPECT_FALSE(system->RegistryValueOf(kCurrentUser, u"software\\x", u"V", nullptr, nullptr));
  EXPECT_EQ(system->CallCount(Call::RegDeleteValue), 3u);
  EXPECT_EQ(system->CloseKey(key), error::kSuccess);
}

TEST(FakeFailures, ServicesTasksAndTheClipboardFailOnDemandToo) {
  auto system = FakeSystem::TypicalWindows();
  system->serviceManager().AddService(AutoStartService(u"Svc", u"Service", u"C:\\s.exe"));
  ServiceManager& scm = system->serviceManager();
  ServiceHandle manager, service;
  ASSERT_EQ(scm.OpenManager(service_access::kManagerConnect, &manager), error::kSuccess);
  ASSERT_EQ(scm.OpenNamedService(manager, u"svc", service_access::kChangeConfig, &service),
            error::kSuccess);
  system->FailCall(Call::ChangeServiceConfig, 1051);  // ERROR_DEPENDENT_SERVICES_RUNNING
  EXPECT_EQ(scm.ChangeStartType(service, service_start::kDisabled), 1051u);
  FakeService stored;
  ASSERT_TRUE(system->serviceManager().ServiceOf(u"SVC", &stored));
  EXPECT_EQ(stored.startType, service_start::kAuto);
  EXPECT_EQ(scm.CloseServiceHandle(service), error::kSuccess);
  EXPECT_EQ(scm.CloseServiceHandle(manager), error::kSuccess);

  FakeTask task;
  task.name = u"T";
  system->taskScheduler().AddTask(u"\\", task);
  system->FailCall(Call::DeleteTask, static_cast<uint32_t>(hresult::kAccessDenied));
  std::unique_ptr<TaskService> tasks;
  ASSERT_EQ(system->taskScheduler().CreateService(&tasks), hresult::kOk);
  ASSERT_EQ(tasks->Connect(), hresult::kOk);
  std::unique_ptr<TaskFolder> root;
  ASSERT_EQ(tasks->GetFolder(u"\\", &root), hresult::kOk);
  EXPECT_EQ(root->DeleteTask(u"T", 0), hresult::kAccessDenied);
  EXPECT_TRUE(system->taskScheduler().TaskOf(u"\\T", &task));

  system->FailCall(Call::OpenClipboard, error::kAccessDenied, 1);
  EXPECT_EQ(system->clipboard().OpenClipboard(0), error::kAccessDenied);
  EXPECT_EQ(system->clipboard().OpenClipboard(0), error::kSuccess);
  EXPECT_EQ(system->clipboard().CloseClipboard(), error::kSuccess);
}

}  // namespace
}  // namespace wisp::platform::fake
