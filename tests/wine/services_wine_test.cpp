// The services source against Wine's service control manager: services created for the test
// with CreateServiceW, read from a thread of the multithreaded apartment as the worker reads
// them, and deleted again on every path. The offline reader runs over a key that stands in for
// a loaded SYSTEM hive.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/indirect_strings.h"
#include "platform/system_text.h"
#include "platform/win32/handle_owners.h"
#include "startup/services_source.h"
#include "wine/wine_support.h"

namespace wisp::wine {
namespace {

// Creates services in the live service manager, or registry keys laid out like a SYSTEM hive, and
// checks the startup entries read from them. The live tests make ScopedService objects, read
// through ReadFromWorkerThread and look entries up by service name with FindEntry. The offline
// tests build a control set with AddService, open it with OpenTarget once it exists, and only then
// call Read. WriteString and WriteDword do the registry writes for both groups, creating missing
// keys on the way.
bool WriteString(HKEY root, const std::wstring& subKey, const wchar_t* name,
                 const std::wstring& text, DWORD type = REG_EXPAND_SZ) {
  platform::win32::UniqueKey key;
  if (::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  return ::RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Names the 64-bit view explicitly, as WriteString does, so that values written by either helper
// land in the same key.
bool WriteDword(HKEY root, const std::wstring& subKey, const wchar_t* name, DWORD value) {
  platform::win32::UniqueKey key;
  if (::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return false;
  return ::RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

// Searches by location, which for a service is its service name; the entry's name is the display
// name. Case is ignored. The pointer is into `list`, which must outlive it.
const StartupEntry* FindEntry(const EntryList& list, TextView location) {
  for (const EntryPtr& entry : list.entries)
    if (EqualsIgnoreCase(entry->location, location)) return entry.get();
  return nullptr;
}

class ServicesWineTest : public testing::Test {
 protected:
  // `disabled` names the services that were switched off in this session. A disabled service is
  // expected in the result only if it is named there.
  EntryList ReadFromWorkerThread(const std::vector<Text>& disabled) {
    EntryList list;
    RunInMultithreadedApartment([&] { ReadServices(list, disabled); });
    return list;
  }

  ScopedWin32Platform platform_;
  // Declared before systemWide, which is initialized from it; members are initialized in the order
  // of their declaration.
  const Text system = RealSystemDirectory();
  const std::wstring systemWide = Wide(system);
};

TEST_F(ServicesWineTest, AutomaticServicesAndThoseDisabledInThisSessionAreListed) {
  // The quotes end the program path, so that -service is read as the arguments.
  const std::wstring notepad = L"\"" + systemWide + L"\\notepad.exe\" -service";
  ScopedService automatic(L"WispTestAuto1", L"Wisp Test Automatic", SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_AUTO_START, notepad);
  ScopedService demand(L"WispTestDemand1", L"Wisp Test Demand", SERVICE_WIN32_OWN_PROCESS,
                       SERVICE_DEMAND_START, notepad);
  // Created with an empty display name on purpose, to check what the entry is called then.
  ScopedService disabledHere(L"WispTestDisabled1", L"", SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED,
                             notepad);
  ScopedService disabledElsewhere(L"WispTestDisabled2", L"Wisp Test Disabled Elsewhere",
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, notepad);
  // A service that could not be created would make the checks for absent entries below pass for
  // the wrong reason.
  for (const ScopedService* service : {&automatic, &demand, &disabledHere, &disabledElsewhere})
    ASSERT_EQ(service->error(), 0u);

  // Written in lower case although the service was created as WispTestDisabled1, so the comparison
  // with the session's list has to ignore case.
  const EntryList list = ReadFromWorkerThread({u"wisptestdisabled1"});
  EXPECT_TRUE(list.errors.empty()) << (list.errors.empty() ? "" : ToUtf8(list.errors[0]));

  const StartupEntry* entry = FindEntry(list, u"WispTestAuto1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->source, EntrySource::Services);
  EXPECT_EQ(entry->name, u"Wisp Test Automatic");
  EXPECT_EQ(entry->command, Quoted(system + u"\\notepad.exe") + u" -service");
  EXPECT_TRUE(EqualsIgnoreCase(entry->programPath, system + u"\\notepad.exe"))
      << ToUtf8(entry->programPath);
  EXPECT_EQ(entry->arguments, u"-service");
  EXPECT_TRUE(EqualsIgnoreCase(entry->targetPath, system + u"\\notepad.exe"));
  EXPECT_EQ(entry->fileState, FileState::Present);
  EXPECT_EQ(entry->enabled, 1);
  // 2 is SERVICE_AUTO_START; the disabled service further down has 4, SERVICE_DISABLED.
  EXPECT_EQ(entry->serviceStartType, 2u);
  EXPECT_EQ(entry->delayedStart, 0);

  // A demand-start service does not start by itself, and the second disabled one was not named in
  // the session's list, so neither may appear.
  EXPECT_EQ(FindEntry(list, u"WispTestDemand1"), nullptr);
  EXPECT_EQ(FindEntry(list, u"WispTestDisabled2"), nullptr);
  const StartupEntry* disabled = FindEntry(list, u"WispTestDisabled1");
  ASSERT_NE(disabled, nullptr);
  EXPECT_EQ(disabled->enabled, 0);
  EXPECT_EQ(disabled->serviceStartType, 4u);
  // CreateServiceW stores no display name when it is empty: the enumeration reports the name
  // or nothing, and either way the entry shows the service name.
  EXPECT_EQ(disabled->name, u"WispTestDisabled1");
}

// The three services share one command line and differ in where ServiceDll is stored: in the
// Parameters subkey, on the service key itself, or nowhere.
TEST_F(ServicesWineTest, SharedProcessServicesAreTracedToTheirServiceDll) {
  const std::wstring svchost = systemWide + L"\\svchost.exe -k WispTest";
  ScopedService underParameters(L"WispTestShared1", L"Wisp Test Shared 1",
                                SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START, svchost);
  ScopedService beside(L"WispTestShared2", L"Wisp Test Shared 2", SERVICE_WIN32_SHARE_PROCESS,
                       SERVICE_AUTO_START, svchost);
  ScopedService without(L"WispTestShared3", L"Wisp Test Shared 3", SERVICE_WIN32_SHARE_PROCESS,
                        SERVICE_AUTO_START, svchost);
  for (const ScopedService* service : {&underParameters, &beside, &without})
    ASSERT_EQ(service->error(), 0u);
  // Written after the services are created, since their registry keys come from the service
  // manager.
  ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, underParameters.key() + L"\\Parameters",
                          L"ServiceDll", L"%SystemRoot%\\system32\\shell32.dll"));
  ASSERT_TRUE(WriteString(HKEY_LOCAL_MACHINE, beside.key(), L"ServiceDll",
                          L"%SystemRoot%\\system32\\shlwapi.dll"));

  const EntryList list = ReadFromWorkerThread({});
  struct Case {
    const char16_t* location;
    Text target;
  } cases[] = {
      {u"WispTestShared1", system + u"\\shell32.dll"},
      {u"WispTestShared2", system + u"\\shlwapi.dll"},
      {u"WispTestShared3", system + u"\\svchost.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.location));
    const StartupEntry* entry = FindEntry(list, c.location);
    ASSERT_NE(entry, nullptr);
    // The program stays svchost.exe in each case; only the target moves on to the DLL.
    EXPECT_TRUE(EqualsIgnoreCase(entry->programPath, system + u"\\svchost.exe"))
        << ToUtf8(entry->programPath);
    EXPECT_EQ(entry->arguments, u"-k WispTest");
    EXPECT_TRUE(EqualsIgnoreCase(entry->targetPath, c.target)) << ToUtf8(entry->targetPath);
    EXPECT_EQ(entry->fileState, FileState::Present);
  }
}

TEST_F(ServicesWineTest, PerUserServiceInstancesAreLeftOutAndTheirTemplatesListed) {
  const std::wstring svchost = systemWide + L"\\svchost.exe -k WispTest";
  // With SERVICE_WIN32_SHARE_PROCESS at 0x20, the template's type is 0x60 and the instance's 0xE0.
  // Both carry the 0x40 bit, so the reader has to look at 0x80 to tell them apart.
  constexpr DWORD kUserService = 0x40;
  constexpr DWORD kUserServiceInstance = 0x80;
  ScopedService userTemplate(L"WispTestUserTemplate1", L"Wisp Test User Template",
                             SERVICE_WIN32_SHARE_PROCESS | kUserService, SERVICE_AUTO_START,
                             svchost);
  // An instance is named after its template with a suffix, so the lookups below must match whole
  // names.
  ScopedService instance(L"WispTestUserTemplate1_1a2b3", L"Wisp Test User Instance",
                         SERVICE_WIN32_SHARE_PROCESS | kUserService | kUserServiceInstance,
                         SERVICE_AUTO_START, svchost);
  // Either refusal makes the comparison meaningless, so the test is skipped rather than failed.
  if (userTemplate.error() != 0 || instance.error() != 0)
    GTEST_SKIP() << "CreateServiceW refuses the per-user service types here (errors "
                 << userTemplate.error() << ", " << instance.error() << ")";

  const EntryList list = ReadFromWorkerThread({});
  EXPECT_NE(FindEntry(list, u"WispTestUserTemplate1"), nullptr);
  EXPECT_EQ(FindEntry(list, u"WispTestUserTemplate1_1a2b3"), nullptr);
}

TEST_F(ServicesWineTest, DelayedAutomaticStartIsReported) {
  ScopedService delayed(L"WispTestDelayed1", L"Wisp Test Delayed", SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_AUTO_START, L"\"" + systemWide + L"\\notepad.exe\"");
  ASSERT_EQ(delayed.error(), 0u);
  // Delayed start is a separate setting on top of SERVICE_AUTO_START, so it is added after
  // creation. The result is a Windows error code: 0 means set, ERROR_INVALID_LEVEL leads to the
  // skip, and other codes fail the assertion below.
  const DWORD set = delayed.SetDelayedAutoStart();
  if (set == ERROR_INVALID_LEVEL)
    GTEST_SKIP() << "Wine has no delayed automatic start: ChangeServiceConfig2W and "
                    "QueryServiceConfig2W fail with 124; the fake's tests cover the flag";
  ASSERT_EQ(set, 0u);
  const EntryList list = ReadFromWorkerThread({});
  const StartupEntry* entry = FindEntry(list, u"WispTestDelayed1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->delayedStart, 1);
}

// --- Offline, over a key that stands in for the loaded SYSTEM hive ---

class OfflineServicesWineTest : public ServicesWineTest {
 protected:
  static constexpr const wchar_t* kHiveKey = L"Software\\WispServicesOffline";

  // Starts from an absent key, so that values left by an interrupted run cannot add services or a
  // control set.
  void SetUp() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kHiveKey); }
  void TearDown() override {
    // The reader's handle has to go first, because a deleted key remains until its last handle is
    // closed.
    target_.systemHive.reset();
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kHiveKey);
  }

  // Always in ControlSet001, which is the set in use only when Select\Current is 1.
  std::wstring ServiceKey(const wchar_t* name) {
    return std::wstring(kHiveKey) + L"\\ControlSet001\\Services\\" + name;
  }
  // Writes the four values that make an automatic service, stopping at the first failure.
  // DisplayName is a plain REG_SZ even when it contains %SystemRoot%, so its type does not ask for
  // the expansion.
  bool AddService(const wchar_t* name, const std::wstring& displayName) {
    const std::wstring key = ServiceKey(name);
    return WriteDword(HKEY_LOCAL_MACHINE, key, L"Type", SERVICE_WIN32_OWN_PROCESS) &&
           WriteDword(HKEY_LOCAL_MACHINE, key, L"Start", SERVICE_AUTO_START) &&
           WriteString(HKEY_LOCAL_MACHINE, key, L"ImagePath",
                       L"\"%SystemRoot%\\system32\\notepad.exe\" -service") &&
           WriteString(HKEY_LOCAL_MACHINE, key, L"DisplayName", displayName, REG_SZ);
  }
  // The installation is the running one, reached through its own C:\ .
  bool OpenTarget() {
    // Real folders are used here, so the entries' files can be found on disk.
    target_.windowsFolder = WindowsDirectory();
    // Keeps the drive and its backslash: C:\Windows gives C:\.
    target_.installRoot = target_.windowsFolder.substr(0, 3);
    // Opens the key without creating it, so at least one value must have been written since SetUp
    // deleted it.
    return platform::Reg().OpenKey(platform::kLocalMachine, Text(u"Software\\WispServicesOffline"),
                                   platform::key_access::kRead,
                                   target_.systemHive.put()) == platform::error::kSuccess;
  }
  EntryList Read() {
    EntryList list;
    RunInMultithreadedApartment([&] { ReadOfflineServices(list, target_); });
    return list;
  }

  OfflineTarget target_;
};

TEST_F(OfflineServicesWineTest, IndirectDisplayNamesAreExpandedAndLoadedFromTheirFile) {
  // Selects control set 1, the ControlSet001 that AddService fills.
  ASSERT_TRUE(WriteDword(HKEY_LOCAL_MACHINE, std::wstring(kHiveKey) + L"\\Select", L"Current", 1));
  ASSERT_TRUE(AddService(L"WispOffline1", L"@%SystemRoot%\\system32\\shell32.dll,-8964"));
  // Refers to a DLL that does not exist, so the name cannot be loaded and the entry must fall back
  // to the service name.
  ASSERT_TRUE(AddService(L"WispOffline2", L"@%SystemRoot%\\system32\\wispnosuch.dll,-1"));
  ASSERT_TRUE(AddService(L"WispOffline3", L"Plain Offline Name"));
  ASSERT_TRUE(OpenTarget());

  // What the system's loader gives for the reference once %SystemRoot% is expanded (Wine's
  // loader does not expand variables itself, so the reader must).
  const Text reference = u"@" + target_.windowsFolder + u"\\system32\\shell32.dll,-8964";
  char16_t expected[512] = {};
  ASSERT_EQ(platform::Current().indirectStrings->LoadIndirectString(reference, expected, 512), 0);
  // An empty result would prove nothing when compared with the entry's name.
  ASSERT_NE(expected[0], u'\0');

  const EntryList list = Read();
  EXPECT_TRUE(list.errors.empty());
  const StartupEntry* resolved = FindEntry(list, u"WispOffline1");
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(resolved->name, Text(expected));
  // The command is kept as stored, variable and quotes included; the expansion shows in the target
  // path.
  EXPECT_EQ(resolved->command, u"\"%SystemRoot%\\system32\\notepad.exe\" -service");
  EXPECT_TRUE(EqualsIgnoreCase(resolved->targetPath, system + u"\\notepad.exe"))
      << ToUtf8(resolved->targetPath);
  EXPECT_EQ(resolved->fileState, FileState::Present);
  const StartupEntry* unresolved = FindEntry(list, u"WispOffline2");
  ASSERT_NE(unresolved, nullptr);
  EXPECT_EQ(unresolved->name, u"WispOffline2");
  const StartupEntry* plain = FindEntry(list, u"WispOffline3");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->name, u"Plain Offline Name");
}

// A missing control set must give one error and no entries.
TEST_F(OfflineServicesWineTest, MissingControlSetGivesItsErrorText) {
  // Points to a fifth control set while the service is written to ControlSet001. The reader must
  // not fall back to the set that does exist.
  ASSERT_TRUE(WriteDword(HKEY_LOCAL_MACHINE, std::wstring(kHiveKey) + L"\\Select", L"Current", 5));
  ASSERT_TRUE(AddService(L"WispOffline1", L"Name"));
  ASSERT_TRUE(OpenTarget());
  const EntryList list = Read();
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(list.errors, std::vector<Text>{u"Services (offline): control set not found"});
}

}  // namespace
}  // namespace wisp::wine
