/*
 * Helpers that tests use to prepare folders, child processes, COM threads and services on a real
 * system and to clean up afterwards. Folder paths go through one pair of functions that create and
 * remove trees, which the scratch tree's constructor and destructor also use. A child process gets
 * its arguments quoted into one command line and its output sent to temporary files, which are
 * read back after it has ended. Services are removed by name both before creation and on
 * destruction, so a leftover does not block the next run.
 */
#include "wine/wine_support.h"

#include <objbase.h>

#include <thread>

#include "platform/win32/handle_owners.h"

namespace wisp::wine {

namespace {

// Creates each level in turn. The search starts at index 3 to step over a drive prefix: for C:\a\b
// it creates C:\a, then, when no further backslash is found, the whole path.
bool MakeFolders(const Text& path) {
  for (size_t at = path.find(u'\\', 3); ; at = path.find(u'\\', at + 1)) {
    const Text part = path.substr(0, at);
    if (!CreateDirectoryW(Wide(part), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    if (at == Text::npos) return true;
  }
}

// Works depth first, since RemoveDirectoryW only removes an empty folder. Failures are ignored and
// a folder that does not exist is no error, so it can run before the tree is first made.
void RemoveTree(const Text& folder) {
  WIN32_FIND_DATAW data;
  const Text pattern = folder + u"\\*";
  HANDLE find = FindFirstFileW(Wide(pattern), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const Text name(Utf16(data.cFileName));
      // Following these two entries would recurse into the same folder or climb out of it.
      if (name == u"." || name == u"..") continue;
      const Text path = folder + u"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a read-only file, so its attributes are reset first.
        SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Wide(path));
      }
    } while (FindNextFileW(find, &data));
    // An open search handle can keep the folder from being removed, so it is closed before
    // RemoveDirectoryW.
    FindClose(find);
  }
  RemoveDirectoryW(Wide(folder));
}

}  // namespace

ScratchTree::ScratchTree(Text root) : root_(std::move(root)) {
  RemoveTree(root_);
  MakeFolders(root_);
}

ScratchTree::~ScratchTree() { RemoveTree(root_); }

Text ScratchTree::AddFolder(const Text& relative) {
  const Text path = root_ + u"\\" + relative;
  return MakeFolders(path) ? path : Text();
}

Text ScratchTree::AddFile(const Text& relative) {
  const Text path = root_ + u"\\" + relative;
  if (!MakeFolders(ParentFolder(path))) return Text();
  HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Text();
  CloseHandle(file);
  return path;
}

bool IsWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function; Windows' own does not.
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

Text RealSystemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  // When the buffer is too small the call returns the size it needs, which is no length of valid
  // text; that case and a failure (0) both give an empty text.
  return Text(Utf16(buffer), length < MAX_PATH ? length : 0);
}

Text ExecutableFolder() {
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
  return ParentFolder(Text(Utf16(buffer), length));
}

Text QuoteArgument(const Text& argument) {
  // An empty argument has to be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == Text::npos) return argument;
  Text quoted = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they precede a quote: then each must be doubled.
    quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, u'\\');
  quoted += u'"';
  return quoted;
}

// A temporary file for a child's output: a pipe would stay open as long as any process the
// child starts (Wine's desktop or services, which inherit its handles) lives, so reading it to
// its end could wait for ever. The file is read once the child has ended.
HANDLE TemporaryOutputFile() {
  wchar_t folder[MAX_PATH];
  wchar_t path[MAX_PATH];
  // With 0 as its number GetTempFileNameW creates the file itself, so the CREATE_ALWAYS below
  // reopens an existing one.
  if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"wsp", 0, path) == 0)
    return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE |
                     FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string ReadFromStart(HANDLE file) {
  std::string text;
  // The child writes through an inherited handle that shares this file position, which its output
  // leaves at the end; without the rewind nothing would be read.
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

ProcessResult RunProcess(const Text& program, const std::vector<Text>& arguments, DWORD timeoutMs,
                         HANDLE givenOutput) {
  ProcessResult result;
  platform::win32::UniqueFile output(TemporaryOutputFile()), errors(TemporaryOutputFile());
  // Returns with started false and startError still 0, as no start was tried.
  if (!output || !errors) return result;

  Text commandLine = QuoteArgument(program);
  for (const Text& argument : arguments) commandLine += u" " + QuoteArgument(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = givenOutput != nullptr ? givenOutput : output.get();
  startup.hStdError = errors.get();
  PROCESS_INFORMATION process{};
  // Under Wine a start now and then fails at once (seen with reg.exe and with wispc.exe, in
  // single runs of the suite); a process that never started changed nothing, so it is started
  // again, and a start that keeps failing still fails the test.
  constexpr int kStartAttempts = 3;
  for (int attempt = 0; attempt < kStartAttempts && !result.started; ++attempt) {
    if (attempt > 0) Sleep(200);
    result.started = CreateProcessW(Wide(program), Wide(commandLine.data()), nullptr, nullptr,
                                    TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                                    &process) != 0;
    if (!result.started) result.startError = GetLastError();
  }
  if (result.started) {
    // A child that overruns the timeout ends with exit code 99. TerminateProcess does not wait for
    // the end, hence the second wait before the exit code and the files are read.
    if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 5000);
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Stays empty when the caller gave its own output handle, because the child then never wrote
    // to this file.
    result.output = ReadFromStart(output.get());
    result.errors = ReadFromStart(errors.get());
  }
  return result;
}

// The apartment belongs to a thread, so a new one leaves the caller's COM state alone. An
// exception leaving `work` would end the whole process.
void RunInMultithreadedApartment(const std::function<void()>& work) {
  std::thread thread([&work] {
    const HRESULT initialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    work();
    // Each successful CoInitializeEx, S_FALSE included, needs one matching CoUninitialize; a
    // failed one must have none.
    if (SUCCEEDED(initialized)) CoUninitialize();
  });
  thread.join();
}

void DeleteServiceNamed(const std::wstring& name) {
  platform::win32::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager) return;
  platform::win32::UniqueService service(::OpenServiceW(manager.get(), name.c_str(), DELETE));
  if (service) ::DeleteService(service.get());
  // DeleteService only marks the service; it goes once its handles are closed, so this one is
  // closed before the key is deleted.
  service.reset();
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kServicesKey + name).c_str());
}

ScopedService::ScopedService(std::wstring name, const wchar_t* displayName, DWORD type,
                             DWORD startType, const std::wstring& binaryPath)
    : name_(std::move(name)) {
  DeleteServiceNamed(name_);
  platform::win32::UniqueService manager(
      ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (!manager) {
    error_ = ::GetLastError();
    return;
  }
  platform::win32::UniqueService service(::CreateServiceW(
      manager.get(), name_.c_str(), displayName, SERVICE_CHANGE_CONFIG, type, startType,
      SERVICE_ERROR_NORMAL, binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
  // ERROR_SUCCESS here means the service was created. The handles close on return, so later calls
  // open the service again by name.
  error_ = service ? ERROR_SUCCESS : ::GetLastError();
}

DWORD ScopedService::SetDelayedAutoStart() const {
  platform::win32::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  platform::win32::UniqueService service(
      manager ? ::OpenServiceW(manager.get(), name_.c_str(), SERVICE_CHANGE_CONFIG) : nullptr);
  // Covers both failures: without a manager the service is null too, and the last error is that of
  // whichever open failed.
  if (!service) return ::GetLastError();
  SERVICE_DELAYED_AUTO_START_INFO info{TRUE};
  return ::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info)
             ? ERROR_SUCCESS
             : ::GetLastError();
}

}  // namespace wisp::wine
