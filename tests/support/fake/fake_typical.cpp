// The machine most tests start from: a fresh 64-bit Windows 10 installed on C:.
#include "support/fake/fake_system.h"

namespace wisp::platform::fake {

namespace {

using Text = std::u16string;

constexpr const char16_t* kSystem32Files[] = {
    u"cmd.exe",      u"notepad.exe",  u"rundll32.exe", u"regsvr32.exe", u"wscript.exe",
    u"cscript.exe",  u"mshta.exe",    u"svchost.exe",  u"shell32.dll",  u"kernel32.dll",
    u"user32.dll",   u"WindowsPowerShell\\v1.0\\powershell.exe",
};

// notepad.exe is listed here and for System32, so a search finds the copy whose folder it visits
// first; PATH below names system32 before the Windows folder.
constexpr const char16_t* kWindowsFiles[] = {u"notepad.exe", u"explorer.exe", u"regedit.exe"};

// A subset of the System32 names: a look-up of, say, wscript.exe in SysWOW64 finds nothing from
// this list, while cmd.exe exists in both folders.
constexpr const char16_t* kSysWow64Files[] = {u"cmd.exe", u"notepad.exe", u"rundll32.exe",
                                              u"regsvr32.exe", u"shell32.dll"};

// Folders that tests expect without any file in them. The two start-up folders must stay equal to
// the paths given for kStartup and kCommonStartup below, or the known folders would point at
// places that were never added.
constexpr const char16_t* kFolders[] = {
    u"C:\\Windows\\System32\\Wbem",
    u"C:\\Program Files\\Common Files",
    u"C:\\Program Files (x86)\\Common Files",
    u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp",
    u"C:\\Users\\Public",
    u"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
    u"C:\\Users\\user\\AppData\\Local\\Temp",
    u"C:\\Wisp",
};

// Both pointers refer to string literals, so the table can be constexpr and owns nothing.
struct Variable {
  const char16_t* name;
  const char16_t* value;
};

// Values are final text: nothing here refers to another variable, so a changed folder must be
// changed in each entry that repeats it. ProgramFiles equals ProgramW6432, as a 64-bit process
// sees it; a 32-bit one would get the (x86) folder there.
constexpr Variable kEnvironment[] = {
    {u"SystemRoot", u"C:\\Windows"},
    {u"windir", u"C:\\Windows"},
    {u"SystemDrive", u"C:"},
    {u"ProgramFiles", u"C:\\Program Files"},
    {u"ProgramFiles(x86)", u"C:\\Program Files (x86)"},
    {u"ProgramW6432", u"C:\\Program Files"},
    {u"CommonProgramFiles", u"C:\\Program Files\\Common Files"},
    {u"CommonProgramFiles(x86)", u"C:\\Program Files (x86)\\Common Files"},
    {u"CommonProgramW6432", u"C:\\Program Files\\Common Files"},
    {u"ProgramData", u"C:\\ProgramData"},
    {u"ALLUSERSPROFILE", u"C:\\ProgramData"},
    {u"PUBLIC", u"C:\\Users\\Public"},
    {u"USERPROFILE", u"C:\\Users\\user"},
    {u"APPDATA", u"C:\\Users\\user\\AppData\\Roaming"},
    {u"LOCALAPPDATA", u"C:\\Users\\user\\AppData\\Local"},
    {u"TEMP", u"C:\\Users\\user\\AppData\\Local\\Temp"},
    {u"TMP", u"C:\\Users\\user\\AppData\\Local\\Temp"},
    {u"USERNAME", u"user"},
    {u"COMPUTERNAME", u"DESKTOP"},
    {u"PATH", u"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
};

// Pairs a Win32 error code with its text. Each text ends in CR LF, so an expected string in a test
// must include that ending unless the code under test trims it.
struct Message {
  uint32_t code;
  const char16_t* text;
};

// The system's English (0x409) message table, as FormatMessageW returns it.
constexpr Message kMessages[] = {
    {0, u"The operation completed successfully.\r\n"},
    {2, u"The system cannot find the file specified.\r\n"},
    {3, u"The system cannot find the path specified.\r\n"},
    {5, u"Access is denied.\r\n"},
    {6, u"The handle is invalid.\r\n"},
    {8, u"Not enough memory resources are available to process this command.\r\n"},
    {29, u"The system cannot write to the specified device.\r\n"},
    {30, u"The system cannot read from the specified device.\r\n"},
    {32, u"The process cannot access the file because it is being used by another process.\r\n"},
    {50, u"The request is not supported.\r\n"},
    {53, u"The network path was not found.\r\n"},
    {80, u"The file exists.\r\n"},
    {87, u"The parameter is incorrect.\r\n"},
    {122, u"The data area passed to a system call is too small.\r\n"},
    {123, u"The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {183, u"Cannot create a file when that file already exists.\r\n"},
    {223, u"The file size exceeds the limit allowed and cannot be saved.\r\n"},
    {234, u"More data is available.\r\n"},
    {259, u"No more data is available.\r\n"},
    {740, u"The requested operation requires elevation.\r\n"},
    {1060, u"The specified service does not exist as an installed service.\r\n"},
    {1062, u"The service has not been started.\r\n"},
    {1072, u"The specified service has been marked for deletion.\r\n"},
    {1168, u"Element not found.\r\n"},
    {1223, u"The operation was canceled by the user.\r\n"},
    {1629, u"The data present in the buffer is not of the expected type.\r\n"},
    {1630, u"Data of this type is not supported.\r\n"},
};

// The id is held by address and dereferenced when the table is applied, so it must not be null.
struct Folder {
  const Guid* id;
  const char16_t* path;
};

}  // namespace

// Builds a new system on each call and hands its ownership to the caller, so a test can alter its
// machine without affecting another test's.
std::unique_ptr<FakeSystem> FakeSystem::TypicalWindows() {
  auto system = std::make_unique<FakeSystem>();
  system->SetDriveType(u'C', DriveType::Fixed);
  // Ends in a backslash because the file names are appended directly.
  const Text system32 = u"C:\\Windows\\System32\\";
  for (const char16_t* name : kSystem32Files) system->AddFile(system32 + name);
  // The first literal is made a Text because two plain character pointers cannot be joined with +.
  for (const char16_t* name : kWindowsFiles) system->AddFile(Text(u"C:\\Windows\\") + name);
  for (const char16_t* name : kSysWow64Files)
    system->AddFile(Text(u"C:\\Windows\\SysWOW64\\") + name);
  for (const char16_t* folder : kFolders) system->AddFolder(folder);
  for (const Variable& variable : kEnvironment)
    system->SetEnvironmentVariable(variable.name, variable.value);
  for (const Message& message : kMessages) system->SetMessage(message.code, message.text);

  // Spelled with a small s, unlike the files added under System32 above, so a path built from this
  // directory equals theirs only when case is ignored.
  system->SetSystemDirectory(u"C:\\Windows\\system32");
  system->SetWindowsDirectory(u"C:\\Windows");
  // Differs from the application directory, so a test can tell which of the two a relative path
  // was resolved against.
  system->SetCurrentDirectory(u"C:\\Users\\user");
  system->SetApplicationDirectory(u"C:\\Wisp");
  system->AddFile(u"C:\\Wisp\\wisp.exe");  // the running program, as GetModuleFileNameW names it

  // These paths repeat the directories set above and the values in kEnvironment; keep them in
  // step, so that code gets the same answer whichever source it asks.
  const Folder folders[] = {
      {&known_folder::kStartup,
       u"C:\\Users\\user\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
      {&known_folder::kCommonStartup,
       u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
      {&known_folder::kProgramFiles, u"C:\\Program Files"},
      {&known_folder::kProgramFilesX86, u"C:\\Program Files (x86)"},
      {&known_folder::kWindows, u"C:\\Windows"},
      {&known_folder::kSystem, u"C:\\Windows\\system32"},
      {&known_folder::kRoamingAppData, u"C:\\Users\\user\\AppData\\Roaming"},
      {&known_folder::kLocalAppData, u"C:\\Users\\user\\AppData\\Local"},
      {&known_folder::kProgramData, u"C:\\ProgramData"},
  };
  for (const Folder& folder : folders) system->SetKnownFolder(*folder.id, folder.path);
  return system;
}

}  // namespace wisp::platform::fake
