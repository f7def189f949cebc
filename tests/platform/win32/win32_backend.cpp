// The conformance suites over the real system (Wine in the cross build). The set-up writes
// through the plain Win32 calls, below C:\wisp-conformance and Software\WispConformance of
// both HKCU and HKLM, and takes everything away after each test.
#include <windows.h>

#include <shlobj.h>
#include <shobjidl.h>
#include <taskschd.h>

#include <map>
#include <optional>
#include <string_view>

#include <taskschd.h>

#include "wine/drop_files.h"
#include "wine/wine_support.h"
#include "platform/conformance.h"
#include "platform/win32/handle_owners.h"
#include "platform/win32/plain_names.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_system.h"

namespace wisp::platform::conformance {
namespace {

using win32::Wide;

// Runs the shared conformance suites against the real system by giving them a backend that creates
// files, registry values, services, tasks, shortcuts and windows with direct Win32 and COM calls.
// SetUp first clears what an earlier run may have left, then makes the scratch folder and notes
// the current folder. The Make and Set methods record windows, window classes and old variable
// values in members, and TearDown undoes these before it clears the scratch places again. Cleanup
// of files, keys, services and tasks goes by fixed names and not by records, so it also works
// after a run that was cut short.
HKEY RootKey(RegistryKey root) {
  return root == kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Removes a folder and everything below it, read-only files included.
void RemoveTree(const std::wstring& path) {
  // A path that does not exist passes through quietly: the search finds nothing and the two calls
  // at the end fail without effect.
  WIN32_FIND_DATAW data;
  win32::UniqueFind find(::FindFirstFileW((path + L"\\*").c_str(), &data));
  if (find) {
    do {
      std::wstring name = data.cFileName;
      // Every folder lists itself and its parent. Following "." would recurse without end, and
      // ".." would delete outside the tree.
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(child);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find.get(), &data));
  }
  // The search handle keeps the folder open, so it has to be closed before the folder can be
  // removed.
  find.reset();
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_DIRECTORY);
  ::RemoveDirectoryW(path.c_str());
}

// Reads a variable so that it can be restored later, keeping "not set" apart from "set but empty".
// The first call returns the size with the NUL, so an empty variable gives 1 and an unset one 0.
// The second call returns the length without the NUL, and the string is cut to that.
std::optional<std::wstring> Variable(const std::wstring& name) {
  DWORD size = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

// The tasks the conformance suites register.
constexpr const wchar_t* kConformanceTaskNames[] = {L"Wisp Conformance Task"};

// Holds the state that has to be undone after each test. Windows can be destroyed only by the
// thread that created them, so the window methods and TearDown must run on the same thread.
class Win32Backend final : public Backend {
 public:
  Services services() override { return Win32Services(); }
  bool IsWine() const override { return wine::IsWine(); }
  std::u16string ScratchFolder() const override { return u"C:\\wisp-conformance"; }
  std::u16string ScratchKey() const override { return u"Software\\WispConformance"; }
  char16_t UnusedDriveLetter() const override {
    DWORD drives = ::GetLogicalDrives();
    // Bit 0 of the mask stands for A and bit 25 for Z. The search runs from Z down to D, so A, B
    // and C are never offered.
    for (int letter = 'Z'; letter > 'C'; --letter)
      if ((drives & (1u << (letter - 'A'))) == 0) return static_cast<char16_t>(letter);
    // A NUL tells the caller that every letter from D to Z is in use.
    return u'\0';
  }

  void SetUp() override {
    // Clearing first means that a test starts from an empty scratch folder even if the previous
    // run ended before its TearDown.
    RemoveLeftovers();
    ::CreateDirectoryW(Wide(ScratchFolder()), nullptr);
    // The first call gives the size including the NUL, the second the length without it: for
    // "C:\work" these are 8 and 7. The second resize therefore drops the NUL from the string.
    DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    currentFolder_.resize(length);
    currentFolder_.resize(::GetCurrentDirectoryW(length, currentFolder_.data()));
  }

  void TearDown() override {
    // Windows go before their classes, because a class cannot be unregistered while a window of it
    // still exists.
    for (HWND window : windows_) ::DestroyWindow(window);
    windows_.clear();
    for (const std::wstring& name : classes_)
      ::UnregisterClassW(name.c_str(), ::GetModuleHandleW(nullptr));
    classes_.clear();
    ::SetCurrentDirectoryW(currentFolder_.c_str());
    // The current folder has been set back just before this, since Windows does not remove a
    // folder that is a process's current one and the scratch folder might be it. For the
    // variables, an empty optional means that the variable was not set before the test, so it is
    // removed again.
    for (const auto& [name, value] : savedVariables_)
      ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    savedVariables_.clear();
    RemoveLeftovers();
  }

  bool MakeFile(const std::u16string& path, uint32_t attributes) override {
    // CREATE_ALWAYS empties a file that is already there. The handle is closed on return, so the
    // test can open or delete the file straight away, even though the sharing mode here is 0.
    win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         attributes, nullptr));
    return static_cast<bool>(file);
  }

  bool MakeFolder(const std::u16string& path) override {
    return ::CreateDirectoryW(Wide(path), nullptr) != FALSE;
  }

  bool SetRegistryValue(RegistryKey root, const std::u16string& subKey,
                        const std::u16string& valueName, uint32_t type,
                        const std::vector<uint8_t>& data) override {
    win32::UniqueKey key;
    // Creates the missing keys on the way, or opens the existing key. The 64-bit view is named
    // explicitly so that a 32-bit build writes to the same place; RemoveLeftovers uses the same
    // view.
    if (::RegCreateKeyExW(RootKey(root), Wide(subKey), 0, nullptr, 0,
                          KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(),
                          nullptr) != ERROR_SUCCESS)
      return false;
    // RegSetValueExW adds a NUL to string data when the character after the counted bytes is
    // one (the system reads past the count); non-zero padding keeps the bytes exactly as given.
    std::vector<uint8_t> padded(data);
    padded.push_back(0xFF);
    padded.push_back(0xFF);
    // The count is that of the original data, so the two padding bytes are never stored. For empty
    // data a null pointer goes with the count 0.
    return ::RegSetValueExW(key.get(), Wide(valueName), 0, type,
                            data.empty() ? nullptr : padded.data(),
                            static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }

  bool SetVariable(const std::u16string& name, const std::u16string* value) override {
    std::wstring wideName(Wide(name));
    // Only the first change of a variable in a test stores its old value, because try_emplace
    // leaves an existing entry alone. If a test sets X from "a" to "b" and then to "c", TearDown
    // still restores "a".
    savedVariables_.try_emplace(wideName, Variable(wideName));
    // Removing a variable that is not set makes the system call fail, yet the wanted state is
    // reached, so removal always counts as success.
    return ::SetEnvironmentVariableW(wideName.c_str(), value ? Wide(*value) : nullptr) != FALSE ||
           value == nullptr;
  }

  bool SetCurrentFolder(const std::u16string& path) override {
    return ::SetCurrentDirectoryW(Wide(path)) != FALSE;
  }

  bool MakeFileWithContents(const std::u16string& path,
                            const std::vector<uint8_t>& bytes) override {
    win32::UniqueFile file(::CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_ARCHIVE, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // An empty file is complete once it has been created. Otherwise a write that stores fewer
    // bytes than asked is reported as a failure.
    return bytes.empty() ||
           (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                        nullptr) &&
            written == bytes.size());
  }

  bool SetFileTimes(const std::u16string& path, uint64_t creationTime,
                    uint64_t lastWriteTime) override {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, so this works for folders as well as
    // files. Asking only for attribute access avoids needing the right to write the contents.
    win32::UniqueFile file(::CreateFileW(Wide(path), FILE_WRITE_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return false;
    auto fileTime = [](uint64_t value) {
      // FILETIME holds the 64-bit value in two halves: 0x0000000200000001 becomes low 1 and high
      // 2.
      return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
    };
    const FILETIME creation = fileTime(creationTime);
    const FILETIME lastWrite = fileTime(lastWriteTime);
    // The null pointer leaves the last access time as it is.
    return ::SetFileTime(file.get(), &creation, nullptr, &lastWrite) != FALSE;
  }

  bool MakeShortcut(const std::u16string& path, const std::u16string& target,
                    const std::u16string& arguments,
                    const std::u16string& workingDirectory) override {
    // COM has to be initialised for the calling thread. The link exists only in memory until
    // SaveLink writes it to the path.
    win32::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IShellLinkW, link.putVoid())))
      return false;
    if (FAILED(link->SetPath(Wide(target))) || FAILED(link->SetArguments(Wide(arguments))) ||
        FAILED(link->SetWorkingDirectory(Wide(workingDirectory))))
      return false;
    return SaveLink(link, path);
  }

  bool MakeComputerShortcut(const std::u16string& path) override {
    win32::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IShellLinkW, link.putVoid())))
      return false;
    // The Computer folder has no file system path, so the link gets an item ID list in place of
    // SetPath.
    PIDLIST_ABSOLUTE computer = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer))) return false;
    // The result is kept and not tested at once, so that the ID list, which belongs to the caller,
    // is freed on success and failure alike.
    HRESULT set = link->SetIDList(computer);
    ::CoTaskMemFree(computer);
    return SUCCEEDED(set) && SaveLink(link, path);
  }

 private:
  static bool SaveLink(const win32::ComPtr<IShellLinkW>& link, const std::u16string& path) {
    // A shell link is saved through its second interface, IPersistFile. An object that does not
    // offer it makes As fail, and nothing is written.
    win32::ComPtr<IPersistFile> file;
    return SUCCEEDED(link.As(&file)) && SUCCEEDED(file->Save(Wide(path), TRUE));
  }

  bool MakeService(const std::u16string& name, const std::u16string& displayName, uint32_t type,
                   uint32_t startType, const std::u16string& binaryPath) override {
    // The manager handle asks only for the right to create services, and the new service only for
    // the right to read its configuration. The name must begin with "WispConformance", or
    // RemoveServices will not find the service again.
    win32::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) return false;
    win32::UniqueService service(::CreateServiceW(
        manager.get(), Wide(name), Wide(displayName), SERVICE_QUERY_CONFIG, type, startType,
        SERVICE_ERROR_NORMAL, Wide(binaryPath), nullptr, nullptr, nullptr, nullptr, nullptr));
    return static_cast<bool>(service);
  }

  // Deletes every service whose name begins with "WispConformance".
  static void RemoveServices() {
    win32::UniqueService manager(
        ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_CONNECT));
    if (!manager) return;
    // Elements of 8 bytes align the buffer for the records, which contain pointers. The system
    // also puts the strings that those pointers refer to into this buffer, so it must outlive the
    // loop below.
    std::vector<uint64_t> buffer(1 << 17);
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    // If the call fails, which includes a list that does not fit into the buffer, nothing is
    // deleted.
    if (!::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                 SERVICE_STATE_ALL, reinterpret_cast<BYTE*>(buffer.data()),
                                 static_cast<DWORD>(buffer.size() * sizeof(uint64_t)), &needed,
                                 &count, &resume, nullptr))
      return;
    const auto* records = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      // The prefix is 15 characters long and is compared with regard to letter case. A shorter
      // service name gives a shorter piece and simply does not match.
      if (std::wstring_view(records[i].lpServiceName).substr(0, 15) != L"WispConformance") continue;
      win32::UniqueService service(::OpenServiceW(manager.get(), records[i].lpServiceName, DELETE));
      // The system drops a deleted service only when its last open handle is closed, which for
      // this handle happens at the end of the round.
      if (service) ::DeleteService(service.get());
    }
  }

  // Deletes the tasks that the task-creation suite registers, also those a failed run left.
  static void RemoveCreatedTasks() {
    win32::ComPtr<ITaskFolder> root = RootTaskFolder();
    if (!root) return;
    for (const wchar_t* name : kConformanceTaskNames) {
      // The Task Scheduler interfaces take a BSTR, which carries its length in front of the text,
      // so a plain wide string pointer will not do. The result of the deletion is ignored because
      // the task is usually not there.
      BSTR taskName = ::SysAllocString(name);
      (void)root->DeleteTask(taskName, 0);
      ::SysFreeString(taskName);
    }
  }

  // Called from both SetUp and TearDown, so each step has to accept that there is nothing to
  // remove. No step depends on the success of another.
  void RemoveLeftovers() {
    RemoveCreatedTasks();
    RemoveTree(Wide(ScratchFolder()));
    RemoveServices();
    for (RegistryKey root : {kCurrentUser, kLocalMachine}) {
      win32::UniqueKey software;
      // RegDeleteTreeW removes the key with all its subkeys. RegDeleteKeyExW after it can delete
      // only a key without subkeys, and finds nothing if the first call did the work.
      if (::RegOpenKeyExW(RootKey(root), L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                          software.put()) == ERROR_SUCCESS)
        ::RegDeleteTreeW(software.get(), L"WispConformance");
      ::RegDeleteKeyExW(RootKey(root), Wide(ScratchKey()), KEY_WOW64_64KEY, 0);
    }
  }

  bool MakeTask(const std::u16string& name, const std::u16string& command) override {
    win32::ComPtr<ITaskFolder> root = RootTaskFolder();
    if (!root) return false;
    const std::wstring xml =
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
        L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
        L"<Triggers><TimeTrigger><StartBoundary>2030-01-01T00:00:00</StartBoundary>"
        L"</TimeTrigger></Triggers><Settings><Enabled>true</Enabled></Settings>"
        L"<Actions><Exec><Command>" + std::wstring(Wide(command)) +
        L"</Command></Exec></Actions></Task>";
    BSTR taskName = ::SysAllocString(Wide(name));
    BSTR taskXml = ::SysAllocString(xml.c_str());
    VARIANT empty;
    ::VariantInit(&empty);
    win32::ComPtr<IRegisteredTask> task;
    // An existing task of the same name is replaced and does not cause a failure. The empty
    // variants stand for no user, password or security descriptor; the task runs with the token of
    // the logged-on user.
    const HRESULT result = root->RegisterTask(taskName, taskXml, TASK_CREATE_OR_UPDATE, empty,
                                              empty, TASK_LOGON_INTERACTIVE_TOKEN, empty,
                                              task.put());
    ::SysFreeString(taskXml);
    if (SUCCEEDED(result)) {
      tasks_.push_back(taskName);
    } else {
      ::SysFreeString(taskName);
    }
    return SUCCEEDED(result);
  }

  // Connects to the Task Scheduler and returns its root folder, or a null pointer if any step
  // fails, which callers have to test. The folder holds a reference of its own, so it stays usable
  // after the service pointer is released here.
  static win32::ComPtr<ITaskFolder> RootTaskFolder() {
    win32::ComPtr<ITaskService> service;
    win32::ComPtr<ITaskFolder> root;
    if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, service.putVoid())))
      return root;
    VARIANT empty;
    ::VariantInit(&empty);
    BSTR path = ::SysAllocString(L"\\");
    // Four empty variants mean the local computer and the current user. GetFolder may be called
    // only after Connect has succeeded.
    if (SUCCEEDED(service->Connect(empty, empty, empty, empty))) {
      if (FAILED(service->GetFolder(path, root.put()))) root.reset();
    }
    ::SysFreeString(path);
    return root;
  }

  void RemoveTasks() {
    if (tasks_.empty()) return;
    win32::ComPtr<ITaskFolder> root = RootTaskFolder();
    for (BSTR name : tasks_) {
      if (root) root->DeleteTask(name, 0);
      ::SysFreeString(name);
    }
    tasks_.clear();
  }

  WindowHandle MakeMessageWindow() override {
    // The parent HWND_MESSAGE makes a message-only window: it is never shown, is not found among
    // the top-level windows and gets no broadcasts, so only messages sent to it directly arrive.
    // If creation fails, the returned handle has the value 0.
    HWND window = ::CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (window) windows_.push_back(window);
    return WindowHandle{reinterpret_cast<uintptr_t>(window)};
  }

  // Waits for one message to the window and takes it off the queue. It must run on the thread that
  // created the window, since PeekMessageW sees only the calling thread's queue.
  bool TakePostedMessage(WindowHandle window, uint32_t timeoutMs, uint32_t* message,
                         uintptr_t* wParam, intptr_t* lParam) override {
    HWND hwnd = reinterpret_cast<HWND>(window.value);
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
      MSG msg;
      // Looking comes before the time check, so a timeout of 0 still takes a message that is
      // already waiting.
      if (::PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) {
        *message = msg.message;
        *wParam = msg.wParam;
        *lParam = msg.lParam;
        return true;
      }
      const ULONGLONG now = ::GetTickCount64();
      // This check also keeps the subtraction below from going under zero. The wait can end early
      // for a message to another window of the thread; the loop then waits only for the rest, for
      // example 70 ms if 30 of 100 have passed.
      if (now >= deadline) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_POSTMESSAGE);
    }
  }

  bool MakeWindowOfClass(const std::u16string& className) override {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = Wide(className);
    // Registration fails if the module already has a class of that name, so asking twice for one
    // name within a test returns false.
    if (!::RegisterClassW(&windowClass)) return false;
    // Recorded before the window is created, so that TearDown unregisters the class even if the
    // window could not be made.
    classes_.push_back(std::wstring(Wide(className)));
    // WS_POPUP without a parent gives a top-level window, which a search by class name can find,
    // unlike a message-only one. Without WS_VISIBLE it never appears on the screen.
    HWND window = ::CreateWindowExW(0, Wide(className), L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (window) windows_.push_back(window);
    return window != nullptr;
  }

  uintptr_t MakeDrop(const std::vector<std::u16string>& paths) override {
    return MakeDropHandle(paths);
  }

  std::wstring currentFolder_;
  // The value each changed variable had before the test; an empty optional means it was not set.
  std::map<std::wstring, std::optional<std::wstring>> savedVariables_;
  std::vector<HWND> windows_;
  std::vector<BSTR> tasks_;  // registered by MakeTask, deleted by TearDown
  std::vector<std::wstring> classes_;
};

std::unique_ptr<Backend> MakeWin32Backend() { return std::make_unique<Win32Backend>(); }

}  // namespace

WISP_INSTANTIATE_CONFORMANCE(Win32, MakeWin32Backend);

}  // namespace wisp::platform::conformance
