#include "offline/offline_installation.h"

#include <algorithm>

#include "offline/hive_writer.h"
#include "startup/approval_cases.h"
#include "startup/task_xml.h"
#include "test_bytes.h"

namespace wisp::test {

namespace {

constexpr uint32_t kExpandString = 2;
constexpr char16_t kRunPath[] = u"Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kRunOncePath[] = u"Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char16_t kRun32Path[] = u"WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kUserRunPath[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Windows' own switch: below SOFTWARE without its "Software\", below NTUSER.DAT with it.
constexpr char16_t kApprovedBelowSoftware[] =
    u"Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
constexpr char16_t kApprovedBelowUser[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
constexpr uint32_t kBinary = 3;
constexpr char16_t kStartupBelowProfile[] =
    u"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\";
constexpr char16_t kCommonStartupBelowRoot[] =
    u"ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\";

// Enough of a program for the file checks: they look at attributes, never at contents.
const std::vector<uint8_t> kProgramBytes = {'M', 'Z', 0x90, 0x00};

class Builder {
 public:
  Builder(const Text& root, const InstallationWriter& writer, OfflineInstallation* out)
      : writer_(writer), out_(*out) {
    out_ = OfflineInstallation{};
    out_.root = root;
    out_.windowsFolder = root + u"Windows";
    out_.userName = u"user1";
    out_.profileFolder = root + u"Users\\" + out_.userName;
  }

  void File(const Text& path, const std::vector<uint8_t>& bytes) {
    out_.files.push_back(path);
    if (!writer_.writeFile(path, bytes)) ok_ = false;
  }
  void Folder(const Text& path) {
    out_.folders.push_back(path);
    if (!writer_.makeFolder(path)) ok_ = false;
  }
  // A program below the root; its path is returned as the installation itself names it (C:).
  Text Program(const Text& belowRoot) {
    File(out_.root + belowRoot, kProgramBytes);
    return u"C:\\" + belowRoot;
  }

  // An entry of one of the other registry places, named `name`, at `location` in its hive.
  ExpectedEntry Place(EntrySource source, const Text& user, const Text& name,
                      const Text& valueName, const Text& command, const Text& target,
                      const Text& location) {
    return ExpectedEntry{source, user, name, valueName, command, target, SourceLabel(source, user),
                         location};
  }

  ExpectedEntry Run(EntrySource source, const Text& user, const Text& valueName,
                    const Text& command, const Text& target) {
    return ExpectedEntry{source, user, valueName, valueName, command, target,
                         SourceLabel(source, user), {}};
  }

  OfflineInstallation& out() { return out_; }
  bool ok() const { return ok_; }

 private:
  const InstallationWriter& writer_;
  OfflineInstallation& out_;
  bool ok_ = true;
};

}  // namespace

std::vector<ExpectedEntry> OfflineInstallation::AllEntries() const {
  std::vector<ExpectedEntry> all;
  for (const auto* part :
       {&runEntries, &startupEntries, &serviceEntries, &taskEntries, &placeEntries})
    all.insert(all.end(), part->begin(), part->end());
  return all;
}

bool WriteOfflineInstallation(const Text& root, const InstallationWriter& writer,
                              OfflineInstallation* written, bool dirtySoftware) {
  Builder build(root, writer, written);
  OfflineInstallation& out = build.out();
  const Text& user = out.userName;
  const Text sample = u"Program Files\\Wisp Sample\\";

  // SOFTWARE: the 64-bit Run and RunOnce keys and the 32-bit Run key.
  HiveKey software{u"ROOT", {}, {}};
  const Text machine = build.Program(sample + u"machine.exe");
  const Text machineCommand = Quoted(machine) + u" /background";
  software.Key(kRunPath).SetString(u"WispMachineRun", machineCommand);
  build.Program(sample + u"once.exe");
  const Text onceCommand = u"\"%ProgramFiles%\\Wisp Sample\\once.exe\" /once";
  software.Key(kRunOncePath).SetString(u"WispMachineRunOnce", onceCommand, kExpandString);
  const Text legacyCommand = Quoted(build.Program(u"Program Files (x86)\\Wisp Sample\\legacy.exe"));
  software.Key(kRun32Path).SetString(u"WispMachineRun32", legacyCommand);
  // Every other registry place of the machine, each with one entry, beside what Windows itself
  // keeps there and which is not listed.
  const Text placeProgram = build.Program(sample + u"place.exe");
  const Text placeTarget = root + sample + u"place.exe";
  const Text placeCommand = Quoted(placeProgram);
  std::vector<ExpectedEntry> machinePlaces;
  auto machinePlace = [&](EntrySource source, const Text& path, const Text& name,
                          const Text& valueName, const Text& command) {
    machinePlaces.push_back(build.Place(source, u"", name, valueName, command, placeTarget, path));
  };
  const Text policyRun = u"Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
  software.Key(policyRun).SetString(u"WispPolicyMachine", placeCommand + u" /policy");
  machinePlace(EntrySource::HklmPolicyRun, policyRun, u"WispPolicyMachine", u"WispPolicyMachine",
               placeCommand + u" /policy");
  const Text policyRun32 = u"WOW6432Node\\" + policyRun;
  software.Key(policyRun32).SetString(u"WispPolicyMachine32", placeCommand + u" /policy32");
  machinePlace(EntrySource::HklmPolicyRun32, policyRun32, u"WispPolicyMachine32",
               u"WispPolicyMachine32", placeCommand + u" /policy32");
  const Text winlogon = u"Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
  const Text shell = u"explorer.exe," + placeCommand;
  software.Key(winlogon).SetString(u"Shell", shell);
  software.Key(winlogon).SetString(u"Userinit", u"C:\\Windows\\system32\\userinit.exe,");
  machinePlace(EntrySource::HklmWinlogon, winlogon, u"Shell", u"Shell", shell);
  const Text onceEx = u"Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
  software.Key(onceEx).SetString(u"Title", u"Wisp setup");
  software.Key(onceEx + u"\\0001").SetString(u"", u"Step one");
  software.Key(onceEx + u"\\0001").SetString(u"WispOnceEx", u"||" + placeCommand + u" /ex");
  machinePlace(EntrySource::HklmRunOnceEx, onceEx + u"\\0001", u"0001\\WispOnceEx",
               u"WispOnceEx", u"||" + placeCommand + u" /ex");
  const Text onceSetup32 = u"WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\Setup";
  software.Key(onceSetup32).SetString(u"WispSetup32", placeCommand + u" /setup");
  machinePlace(EntrySource::HklmRunOnceSetup32, onceSetup32, u"WispSetup32", u"WispSetup32",
               placeCommand + u" /setup");
  const Text activeSetup = u"Microsoft\\Active Setup\\Installed Components\\{0E5E7A51-0000-4000-8000-000000000001}";
  software.Key(activeSetup).SetString(u"", u"Wisp Active Setup");
  software.Key(activeSetup).SetString(u"StubPath", placeCommand + u" /stub");
  software.Key(u"Microsoft\\Active Setup\\Installed Components\\NoStub").SetString(u"", u"x");
  machinePlace(EntrySource::HklmActiveSetup, activeSetup, u"Wisp Active Setup", u"StubPath",
               placeCommand + u" /stub");
  const Text debugger32 =
      u"WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\wisphost.exe";
  software.Key(debugger32).SetString(u"Debugger", placeCommand);
  software.Key(u"Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\calc.exe")
      .SetDword(u"GlobalFlag", 0x200);
  machinePlace(EntrySource::HklmDebugger32, debugger32,
               u"wisphost.exe is replaced by " + placeCommand, u"Debugger", placeCommand);

  // Windows' own switch: the machine's Run value switched off, its 32-bit one switched on
  // again, the common Startup file switched off from the 06 state; a value whose entry is gone.
  const Text approved = kApprovedBelowSoftware;
  software.Key(approved + u"Run").SetValue(u"WispMachineRun", kBinary, ApprovalBytes(3, kSwitchTime));
  software.Key(approved + u"Run").SetValue(u"WispMachineGone", kBinary, ApprovalBytes(3, kSwitchTime));
  // RunOnce keys have no approvals: a Run approval of the RunOnce value's name is not its.
  software.Key(approved + u"Run").SetValue(u"WispMachineRunOnce", kBinary, ApprovalBytes(3, 0));
  software.Key(approved + u"Run32").SetValue(u"WispMachineRun32", kBinary, ApprovalBytes(2, 0));
  software.Key(approved + u"StartupFolder")
      .SetValue(u"WispCommonStartup.cmd", kBinary, ApprovalBytes(7, kSwitchTime));
  const Text config = out.windowsFolder + u"\\System32\\config\\";
  build.File(config + u"SOFTWARE", WriteHive(software, HiveWriteOptions{.dirty = dirtySoftware}));

  // SYSTEM: one automatic service and one started on demand, which is not listed.
  HiveKey system{u"ROOT", {}, {}};
  system.Key(u"Select").SetDword(u"Current", 1);
  const Text serviceCommand = Quoted(build.Program(sample + u"service.exe")) + u" -service";
  HiveKey& service = system.Key(u"ControlSet001\\Services\\WispSampleService");
  service.SetDword(u"Type", 0x10).SetDword(u"Start", 2);
  service.SetString(u"ImagePath", serviceCommand, kExpandString);
  service.SetString(u"DisplayName", u"Wisp Sample Service");
  HiveKey& manual = system.Key(u"ControlSet001\\Services\\WispManualService");
  manual.SetDword(u"Type", 0x10).SetDword(u"Start", 3);
  manual.SetString(u"ImagePath", serviceCommand, kExpandString);
  // The SYSTEM hive's places, in its current control set.
  const Text terminalRun =
      u"ControlSet001\\Control\\Terminal Server\\Install\\Software\\Microsoft\\Windows\\"
      u"CurrentVersion\\Run";
  system.Key(terminalRun).SetString(u"WispTerminalRun", placeCommand + u" /ts");
  machinePlace(EntrySource::TerminalServerRun, terminalRun, u"WispTerminalRun", u"WispTerminalRun",
               placeCommand + u" /ts");
  const Text sessionManager = u"ControlSet001\\Control\\Session Manager";
  build.File(out.windowsFolder + u"\\System32\\wispnative.exe", kProgramBytes);
  Text bootItems = u"autocheck autochk *";
  bootItems += u'\0';
  bootItems += u"wispnative /boot";
  bootItems += u'\0';
  system.Key(sessionManager).SetValue(u"BootExecute", 7, Utf16Bytes(bootItems, 1));
  machinePlaces.push_back(build.Place(EntrySource::BootExecute, u"", u"wispnative /boot",
                                      u"BootExecute", u"wispnative /boot",
                                      out.windowsFolder + u"\\System32\\wispnative.exe",
                                      sessionManager));
  build.File(config + u"SYSTEM", WriteHive(system));

  // The one user: a Run value in NTUSER.DAT and a file in the Startup folder.
  HiveKey ntuser{u"ROOT", {}, {}};
  const Text userProgram = out.profileFolder + u"\\AppData\\Local\\Wisp Sample\\user.exe";
  build.File(userProgram, kProgramBytes);
  const Text userCommand = u"\"%LOCALAPPDATA%\\Wisp Sample\\user.exe\" -tray";
  ntuser.Key(kUserRunPath).SetString(u"WispUserRun", userCommand, kExpandString);
  // The user's places: the policy key, the Load value, a changed Winlogon and RunOnceEx.
  std::vector<ExpectedEntry> userPlaces;
  const Text userPolicy = u"Software\\" + policyRun;
  ntuser.Key(userPolicy).SetString(u"WispPolicyUser", placeCommand + u" /user");
  userPlaces.push_back(build.Place(EntrySource::HkcuPolicyRun, user, u"WispPolicyUser",
                                   u"WispPolicyUser", placeCommand + u" /user", placeTarget,
                                   userPolicy));
  const Text windows = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
  ntuser.Key(windows).SetString(u"Load", placeCommand);
  ntuser.Key(windows).SetString(u"Device", u"printer,winspool,Ne00:");
  userPlaces.push_back(build.Place(EntrySource::HkcuWindowsLoadRun, user, u"Load", u"Load",
                                   placeCommand, placeTarget, windows));
  const Text userWinlogon = u"Software\\" + winlogon;
  ntuser.Key(userWinlogon).SetString(u"Taskman", placeCommand + u" /taskman");
  userPlaces.push_back(build.Place(EntrySource::HkcuWinlogon, user, u"Taskman", u"Taskman",
                                   placeCommand + u" /taskman", placeTarget, userWinlogon));
  const Text userOnceEx = u"Software\\" + onceEx + u"\\0002";
  ntuser.Key(userOnceEx).SetString(u"WispUserOnceEx", placeCommand + u" /userex");
  userPlaces.push_back(build.Place(EntrySource::HkcuRunOnceEx, user, u"0002\\WispUserOnceEx",
                                   u"WispUserOnceEx", placeCommand + u" /userex", placeTarget,
                                   userOnceEx));
  // The user's Run value is on in the 06 form; the user's Startup file is switched off without
  // a time; a value of the machine's Run name is the user's own, and switches nothing.
  const Text userApproved = kApprovedBelowUser;
  ntuser.Key(userApproved + u"Run").SetValue(u"WispUserRun", kBinary, ApprovalBytes(6, 0));
  ntuser.Key(userApproved + u"Run").SetValue(u"WispMachineRun32", kBinary, ApprovalBytes(3, 0));
  ntuser.Key(userApproved + u"StartupFolder")
      .SetValue(u"WispUserStartup.cmd", kBinary, ApprovalBytes(3, 0));
  build.File(out.profileFolder + u"\\NTUSER.DAT", WriteHive(ntuser));
  const Text userStartup = out.profileFolder + kStartupBelowProfile + u"WispUserStartup.cmd";
  build.File(userStartup, Utf8Bytes(u"@echo off\r\n"));
  // A shared profile without a hive.
  build.Folder(root + u"Users\\Public");
  const Text commonStartup = root + kCommonStartupBelowRoot + u"WispCommonStartup.cmd";
  build.File(commonStartup, Utf8Bytes(u"@echo off\r\n"));

  // One task that starts at logon, as the Task Scheduler stores it.
  const Text taskProgram = build.Program(sample + u"task.exe");
  const Text taskName = u"Wisp Sample Logon";
  build.File(out.windowsFolder + u"\\System32\\Tasks\\" + taskName,
             Utf16WithBom(TaskXml(u"<LogonTrigger><Enabled>true</Enabled></LogonTrigger>",
                                  u"<Exec><Command>" + taskProgram +
                                      u"</Command><Arguments>/logon</Arguments></Exec>")));

  const Text programs = root + sample;
  const auto switched = [](ExpectedEntry entry, ApprovalState state, uint64_t time = 0) {
    entry.approval = state;
    entry.approvalTime = time;
    return entry;
  };
  out.runEntries = {
      switched(build.Run(EntrySource::HklmRun, u"", u"WispMachineRun", machineCommand,
                         programs + u"machine.exe"),
               ApprovalState::Disabled, kSwitchTime),
      build.Run(EntrySource::HklmRunOnce, u"", u"WispMachineRunOnce", onceCommand,
                programs + u"once.exe"),
      switched(build.Run(EntrySource::HklmRun32, u"", u"WispMachineRun32", legacyCommand,
                         root + u"Program Files (x86)\\Wisp Sample\\legacy.exe"),
               ApprovalState::Enabled),
      switched(build.Run(EntrySource::HkcuRun, user, u"WispUserRun", userCommand, userProgram),
               ApprovalState::Enabled),
  };
  out.startupEntries = {
      switched(ExpectedEntry{EntrySource::UserStartupFolder, user, u"WispUserStartup.cmd", u"",
                             Quoted(userStartup), userStartup,
                             SourceLabel(EntrySource::UserStartupFolder, user)},
               ApprovalState::Disabled),
      switched(ExpectedEntry{EntrySource::CommonStartupFolder, u"", u"WispCommonStartup.cmd",
                             u"", Quoted(commonStartup), commonStartup,
                             SourceLabel(EntrySource::CommonStartupFolder, u"")},
               ApprovalState::Disabled, kSwitchTime),
  };
  out.serviceEntries = {
      ExpectedEntry{EntrySource::Services, u"", u"Wisp Sample Service", u"", serviceCommand,
                    programs + u"service.exe", SourceLabel(EntrySource::Services, u""), {}},
  };
  out.taskEntries = {
      ExpectedEntry{EntrySource::TaskScheduler, u"", taskName, u"",
                    Quoted(taskProgram) + u" /logon", programs + u"task.exe",
                    SourceLabel(EntrySource::TaskScheduler, u""), {}},
  };
  // The readers list the places by source.
  std::stable_sort(machinePlaces.begin(), machinePlaces.end(),
                   [](const ExpectedEntry& a, const ExpectedEntry& b) { return a.source < b.source; });
  out.placeEntries = std::move(machinePlaces);
  out.placeEntries.insert(out.placeEntries.end(), userPlaces.begin(), userPlaces.end());
  return build.ok();
}

}  // namespace wisp::test
