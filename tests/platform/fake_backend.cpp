// The conformance suites over the in-memory fake.
#include "platform/conformance.h"
#include "support/fake/fake_desktop_shell.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"
#include "support/fake/fake_task_scheduler.h"
#include "support/fake/fake_threading.h"

namespace wisp::platform::conformance {
namespace {

class FakeBackend final : public Backend {
 public:
  FakeBackend() : system_(fake::FakeSystem::TypicalWindows()) {}

  Services services() override { return system_->services(); }
  bool IsWine() const override { return false; }
  std::u16string ScratchFolder() const override { return u"C:\\wisp-conformance"; }
  std::u16string ScratchKey() const override { return u"Software\\WispConformance"; }
  char16_t UnusedDriveLetter() const override { return u'Q'; }

  void SetUp() override { system_->AddFolder(ScratchFolder()); }
  void TearDown() override {
    // Each test has a machine of its own; removing what it made keeps the fake's own
    // removal paths exercised.
    system_->RemovePath(ScratchFolder());
    system_->DeleteRegistryKey(kCurrentUser, ScratchKey());
    system_->DeleteRegistryKey(kLocalMachine, ScratchKey());
  }

  bool MakeFile(const std::u16string& path, uint32_t attributes) override {
    system_->AddFile(path, attributes);
    return true;
  }
  bool MakeFolder(const std::u16string& path) override {
    system_->AddFolder(path);
    return true;
  }
  bool SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                        const std::u16string& valueName, uint32_t type,
                        const std::vector<uint8_t>& data) override {
    system_->SetRegistryValue(root, subKey, valueName, type, data);
    return true;
  }
  bool SetVariable(const std::u16string& name, const std::u16string* value) override {
    if (value == nullptr) {
      system_->RemoveEnvironmentVariable(name);
    } else {
      system_->SetEnvironmentVariable(name, *value);
    }
    return true;
  }
  bool SetCurrentFolder(const std::u16string& path) override {
    system_->SetCurrentDirectory(path);
    return true;
  }
  bool MakeFileWithContents(const std::u16string& path,
                            const std::vector<uint8_t>& bytes) override {
    system_->SetFileContents(path, bytes);
    return true;
  }
  bool SetFileTimes(const std::u16string& path, uint64_t creationTime,
                    uint64_t lastWriteTime) override {
    system_->SetFileTimes(path, creationTime, lastWriteTime);
    return true;
  }
  bool MakeShortcut(const std::u16string& path, const std::u16string& target,
                    const std::u16string& arguments,
                    const std::u16string& workingDirectory) override {
    fake::FakeShortcut data;
    data.rawPath = target;
    data.parsingName = target;
    data.arguments = arguments;
    data.workingDirectory = workingDirectory;
    system_->SetShortcut(path, data);
    return true;
  }
  bool MakeComputerShortcut(const std::u16string& path) override {
    fake::FakeShortcut data;
    data.parsingName = u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    system_->SetShortcut(path, data);
    return true;
  }
  bool MakeService(const std::u16string& name, const std::u16string& displayName, uint32_t type,
                   uint32_t startType, const std::u16string& binaryPath) override {
    fake::FakeService service;
    service.name = name;
    service.displayName = displayName;
    service.type = type;
    service.startType = startType;
    service.binaryPath = binaryPath;
    system_->serviceManager().AddService(service);
    return true;
  }

  bool MakeTask(const std::u16string& name, const std::u16string& command) override {
    fake::FakeTask task;
    task.name = name;
    task.triggers = {task_trigger::kTime};
    task.actions = {fake::FakeTaskAction{task_action::kExec, command, u"", u"", u""}};
    system_->taskScheduler().AddTask(u"\\", task);
    return true;
  }

  WindowHandle MakeMessageWindow() override {
    const WindowHandle window = system_->threading().CreateMessageWindow();
    windows_.push_back(window);
    return window;
  }
  bool TakePostedMessage(WindowHandle window, uint32_t timeoutMs, uint32_t* message,
                         uintptr_t* wParam, intptr_t* lParam) override {
    fake::PostedMessage posted;
    if (!system_->threading().TakePostedMessage(window, timeoutMs, &posted)) return false;
    *message = posted.message;
    *wParam = posted.wParam;
    *lParam = posted.lParam;
    return true;
  }

  bool MakeWindowOfClass(const std::u16string& className) override {
    system_->desktop().SetWindowOfClass(className, true);
    return true;
  }
  uintptr_t MakeDrop(const std::vector<std::u16string>& paths) override {
    return system_->desktop().AddDrop(paths);
  }

 private:
  std::unique_ptr<fake::FakeSystem> system_;
  std::vector<WindowHandle> windows_;
};

std::unique_ptr<Backend> MakeFakeBackend() { return std::make_unique<FakeBackend>(); }

}  // namespace

WISP_INSTANTIATE_CONFORMANCE(Fake, MakeFakeBackend);

}  // namespace wisp::platform::conformance
