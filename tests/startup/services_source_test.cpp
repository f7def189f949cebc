// The services source against the fake service control manager and registry.
#include "startup/services_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system_text.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_system.h"

namespace wisp {
namespace {

using platform::fake::FakeService;
namespace service_type = platform::service_type;
namespace service_start = platform::service_start;

// Ends in a backslash so a service name can be appended directly: with "WispNet" added it is the
// key of that service below the local machine root.
constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";

// Returns the first entry whose location matches, ignoring case, or null if none does. The pointer
// refers to an object owned by the list, so the list must outlive it; callers keep the list in a
// local for that reason.
const StartupEntry* FindEntry(const EntryList& list, TextView location) {
  for (const EntryPtr& entry : list.entries)
    if (EqualsIgnoreCase(entry->location, location)) return entry.get();
  return nullptr;
}

// Keeps the order of the list, so comparing the result with an expected vector checks the order
// and the number of entries as well as the names.
std::vector<Text> Locations(const EntryList& list) {
  std::vector<Text> locations;
  for (const EntryPtr& entry : list.entries) locations.push_back(entry->location);
  return locations;
}

// Builds a service whose fields are filled well enough to be listed; a test then changes the one
// field it is about. An empty binaryPath means the default notepad command, so a service without a
// command has to have binaryPath cleared after the call.
FakeService Service(Text name, uint32_t type, uint32_t start, Text binaryPath = {}) {
  FakeService service;
  service.name = std::move(name);
  // Reads service.name, not the parameter, which was moved from on the line before.
  service.displayName = service.name + u" display";
  service.type = type;
  service.startType = start;
  service.binaryPath = binaryPath.empty() ? u"\"C:\\Windows\\notepad.exe\" -service" : binaryPath;
  return service;
}

// GoogleTest builds a new fixture object for each test, so services, registry values and recorded
// calls of one test are not seen by the next.
class ServicesSourceTest : public testing::Test {
 protected:
  platform::fake::FakeServiceManager& scm() { return system_->serviceManager(); }
  void Add(const FakeService& service) { scm().AddService(service); }
  // The open handles are counted after the read whatever its outcome, so tests with failing
  // services or a failing connection check the clean-up too. The check is non-fatal and the list
  // is still returned.
  EntryList Read(const std::vector<Text>& disabled = {}) {
    EntryList list;
    ReadServices(list, disabled);
    EXPECT_EQ(scm().OpenHandleCount(), 0u) << "every handle is closed";
    return list;
  }

  // ReadServices takes no system argument, so the fake reaches it only through what this object
  // sets up for its lifetime. It must exist before the first read.
  platform::fake::ScopedFake system_;
};

// --- Which services are listed ---

struct ListingCase {
  const char* label;
  uint32_t type;
  uint32_t start;
  // True passes the service's own name as a disabled name; false passes an unrelated one, so the
  // list of names is not empty in either case.
  bool inDisabledNames;
  bool listed;
};

class ServiceListingTest : public ServicesSourceTest,
                           public testing::WithParamInterface<ListingCase> {};

// Runs one service of the given kind through the reader. The disabled name is spelled "wispcase"
// while the service is "WispCase", so the DisabledInThisSession row also needs the match to ignore
// case.
TEST_P(ServiceListingTest, FollowsStartTypeServiceTypeAndTheSessionsDisabledNames) {
  const ListingCase& c = GetParam();
  Add(Service(u"WispCase", c.type, c.start));
  // A service that has to be listed in each row. Without it, a row expecting absence would also
  // pass if the reader had returned nothing at all.
  Add(Service(u"WispOther", service_type::kOwnProcess, service_start::kAuto));
  const EntryList list = Read(c.inDisabledNames ? std::vector<Text>{u"wispcase"}
                                                : std::vector<Text>{u"wispunrelated"});
  EXPECT_TRUE(list.errors.empty());
  ASSERT_NE(FindEntry(list, u"WispOther"), nullptr);
  const StartupEntry* entry = FindEntry(list, u"WispCase");
  // Fatal on purpose: a row that expects an entry but finds none must stop here, before the
  // pointer is used.
  ASSERT_EQ(entry != nullptr, c.listed);
  if (entry == nullptr) return;
  EXPECT_EQ(entry->source, EntrySource::Services);
  EXPECT_EQ(entry->serviceStartType, c.start);
  // A disabled service that is listed because its name was passed in is reported with enabled 0;
  // an automatic one has 1.
  EXPECT_EQ(entry->enabled, c.start == service_start::kDisabled ? 0 : 1);
}

// Two conditions have to hold together. The type needs an own-process or share-process bit and no
// user-service-instance bit, so a template is listed and its instance is not. The start type has
// to be automatic, or disabled with the name among the disabled names. Being named does not help a
// demand-start service: DemandStartInDisabledNames stays out.
const ListingCase kListingCases[] = {
    {"AutomaticOwnProcess", service_type::kOwnProcess, service_start::kAuto, false, true},
    {"AutomaticShareProcess", service_type::kShareProcess, service_start::kAuto, false, true},
    {"DemandStart", service_type::kOwnProcess, service_start::kDemand, false, false},
    {"BootStart", service_type::kOwnProcess, service_start::kBoot, false, false},
    {"SystemStart", service_type::kShareProcess, service_start::kSystem, false, false},
    {"DisabledElsewhere", service_type::kOwnProcess, service_start::kDisabled, false, false},
    {"DisabledInThisSession", service_type::kOwnProcess, service_start::kDisabled, true, true},
    {"DemandStartInDisabledNames", service_type::kOwnProcess, service_start::kDemand, true, false},
    {"UserServiceTemplate", service_type::kShareProcess | service_type::kUserService,
     service_start::kAuto, false, true},
    {"UserServiceInstance",
     service_type::kShareProcess | service_type::kUserService | service_type::kUserServiceInstance,
     service_start::kAuto, false, false},
    {"OwnProcessUserServiceInstance",
     service_type::kOwnProcess | service_type::kUserServiceInstance, service_start::kAuto, false,
     false},
    {"KernelDriver", service_type::kKernelDriver, service_start::kAuto, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServiceListingTest, testing::ValuesIn(kListingCases),
                         [](const testing::TestParamInfo<ListingCase>& info) {
                           // The label becomes part of the test name, so labels must be unique
                           // within the table and use only characters GoogleTest accepts there.
                           return std::string(info.param.label);
                         });

// The two services differ in what they leave out: the first sets a display name and delayed start,
// the second has neither, which shows the fallback values.
TEST_F(ServicesSourceTest, EntryCarriesNameCommandLocationAndDelayedStart) {
  FakeService delayed = Service(u"WispDelayed", service_type::kOwnProcess, service_start::kAuto,
                                u"\"C:\\Windows\\notepad.exe\" /service");
  delayed.displayName = u"Wisp Delayed Service";
  delayed.delayedAutoStart = true;
  Add(delayed);
  FakeService plain = Service(u"WispPlain", service_type::kOwnProcess, service_start::kAuto);
  // Service() fills in a display name, so it has to be cleared to reach the fallback to the
  // service name.
  plain.displayName.clear();
  Add(plain);

  const EntryList list = Read();
  // Fatal because the lines below index entries 0 and 1; a shorter list must not get that far.
  ASSERT_EQ(Locations(list), (std::vector<Text>{u"WispDelayed", u"WispPlain"}));
  const StartupEntry& first = *list.entries[0];
  EXPECT_EQ(first.name, u"Wisp Delayed Service");
  EXPECT_EQ(first.command, u"\"C:\\Windows\\notepad.exe\" /service");
  EXPECT_EQ(first.programPath, u"C:\\Windows\\notepad.exe");
  EXPECT_EQ(first.arguments, u"/service");
  EXPECT_EQ(first.targetPath, u"C:\\Windows\\notepad.exe");
  // No file is added in this test, so the fake system must already hold notepad.exe for the state
  // to be Present.
  EXPECT_EQ(first.fileState, FileState::Present);
  EXPECT_EQ(first.delayedStart, 1);
  EXPECT_EQ(first.enabled, 1);
  EXPECT_EQ(first.serviceStartType, service_start::kAuto);
  EXPECT_TRUE(first.userName.empty());
  EXPECT_FALSE(first.rootKey);

  const StartupEntry& second = *list.entries[1];
  EXPECT_EQ(second.name, u"WispPlain") << "no display name: the service name";
  EXPECT_EQ(second.delayedStart, 0);
}

// One service fails when it is opened and one when its configuration is queried. WispC comes after
// both, so the read has to go on past a failure, and no error text is recorded. WispB is the case
// where a handle is already open when the failure comes; Read() checks that it is closed.
TEST_F(ServicesSourceTest, ServicesThatCannotBeOpenedOrQueriedAreLeftOutSilently) {
  FakeService unopenable = Service(u"WispA", service_type::kOwnProcess, service_start::kAuto);
  unopenable.openError = platform::error::kAccessDenied;
  FakeService unqueryable = Service(u"WispB", service_type::kOwnProcess, service_start::kAuto);
  unqueryable.queryError = platform::error::kAccessDenied;
  Add(unopenable);
  Add(unqueryable);
  Add(Service(u"WispC", service_type::kOwnProcess, service_start::kAuto));

  const EntryList list = Read();
  EXPECT_EQ(Locations(list), std::vector<Text>{u"WispC"});
  EXPECT_TRUE(list.errors.empty());
}

// --- The shared-process DLL ---

struct ServiceDllCase {
  const char* label;
  const char16_t* command;
  // An empty string differs from null here: it writes a value that exists but holds nothing.
  const char16_t* parametersDll;  // null: no value
  const char16_t* besideDll;      // null: no value
  // Compared ignoring case, because the commands write "system32" and the DLL paths "System32".
  const char16_t* target;
  FileState state;
};

class ServiceDllTest : public ServicesSourceTest,
                       public testing::WithParamInterface<ServiceDllCase> {};

// Places ServiceDll in the Parameters subkey, in the service's own key, in both or in neither, and
// checks which file the entry is traced to. Both DLLs exist in each row, so a wrong choice between
// them shows up as a wrong path and not as a missing file.
TEST_P(ServiceDllTest, SvchostServicesAreTracedToTheirDll) {
  const ServiceDllCase& c = GetParam();
  system_->AddFile(u"C:\\Windows\\System32\\wispnet.dll");
  system_->AddFile(u"C:\\Windows\\System32\\wispother.dll");
  const Text key = Text(kServicesKey) + u"WispNet";
  if (c.parametersDll != nullptr)
    system_->SetRegistryString(platform::kLocalMachine, key + u"\\Parameters", u"ServiceDll",
                               c.parametersDll, platform::reg_type::kExpandString);
  if (c.besideDll != nullptr)
    system_->SetRegistryString(platform::kLocalMachine, key, u"ServiceDll", c.besideDll,
                               platform::reg_type::kExpandString);
  Add(Service(u"WispNet", service_type::kShareProcess, service_start::kAuto, c.command));

  const EntryList list = Read();
  ASSERT_EQ(list.entries.size(), 1u);
  const StartupEntry& entry = *list.entries[0];
  // The command is reported as configured: variables such as %SystemRoot% stay unexpanded here and
  // are resolved only in the paths.
  EXPECT_EQ(entry.command, c.command);
  EXPECT_TRUE(EqualsIgnoreCase(entry.targetPath, c.target)) << ToUtf8(entry.targetPath);
  EXPECT_EQ(entry.fileState, c.state);
}

// The value under Parameters is preferred, and the one beside it counts only if the first is
// absent or empty. In KernelFormAndNoExtension, \SystemRoot\System32\wispnet becomes
// C:\Windows\System32\wispnet.dll: the prefix is replaced and the extension added. A DLL that does
// not exist is still the target, with state Missing, and does not fall back to svchost.exe. In
// NotSvchost a ServiceDll is present but ignored, because the program is not svchost.
const ServiceDllCase kServiceDllCases[] = {
    {"UnderParameters", u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p",
     u"%SystemRoot%\\System32\\wispnet.dll", nullptr, u"C:\\Windows\\System32\\wispnet.dll",
     FileState::Present},
    {"BesideParameters", u"C:\\Windows\\system32\\svchost.exe -k netsvcs", nullptr,
     u"%SystemRoot%\\System32\\wispnet.dll", u"C:\\Windows\\System32\\wispnet.dll",
     FileState::Present},
    {"ParametersWinsOverBeside", u"C:\\Windows\\system32\\svchost.exe -k netsvcs",
     u"%SystemRoot%\\System32\\wispnet.dll", u"%SystemRoot%\\System32\\wispother.dll",
     u"C:\\Windows\\System32\\wispnet.dll", FileState::Present},
    {"EmptyParametersValueFallsBackToBeside", u"C:\\Windows\\system32\\svchost.exe -k netsvcs", u"",
     u"%SystemRoot%\\System32\\wispother.dll", u"C:\\Windows\\System32\\wispother.dll",
     FileState::Present},
    {"KernelFormAndNoExtension", u"C:\\Windows\\system32\\svchost.exe -k netsvcs",
     u"\\SystemRoot\\System32\\wispnet", nullptr, u"C:\\Windows\\System32\\wispnet.dll",
     FileState::Present},
    {"MissingDllKeepsTheExpandedPath", u"C:\\Windows\\system32\\svchost.exe -k netsvcs",
     u"%SystemRoot%\\System32\\gone.dll", nullptr, u"C:\\Windows\\System32\\gone.dll",
     FileState::Missing},
    {"NoServiceDll", u"C:\\Windows\\system32\\svchost.exe -k netsvcs", nullptr, nullptr,
     u"C:\\Windows\\system32\\svchost.exe", FileState::Present},
    {"NotSvchost", u"C:\\Windows\\notepad.exe", u"%SystemRoot%\\System32\\wispnet.dll", nullptr,
     u"C:\\Windows\\notepad.exe", FileState::Present},
};

INSTANTIATE_TEST_SUITE_P(Cases, ServiceDllTest, testing::ValuesIn(kServiceDllCases),
                         [](const testing::TestParamInfo<ServiceDllCase>& info) {
                           return std::string(info.param.label);
                         });

// Tracing to the DLL changes only targetPath. The program and its arguments must still describe
// svchost.exe, with %SystemRoot% expanded in the program path.
TEST_F(ServicesSourceTest, SvchostKeepsItsOwnPathAsProgram) {
  system_->AddFile(u"C:\\Windows\\System32\\wispnet.dll");
  system_->SetRegistryString(platform::kLocalMachine, Text(kServicesKey) + u"WispNet\\Parameters",
                             u"ServiceDll", u"%SystemRoot%\\System32\\wispnet.dll",
                             platform::reg_type::kExpandString);
  Add(Service(u"WispNet", service_type::kShareProcess, service_start::kAuto,
              u"%SystemRoot%\\system32\\svchost.exe -k netsvcs -p"));
  const EntryList list = Read();
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_TRUE(EqualsIgnoreCase(list.entries[0]->programPath, u"C:\\Windows\\system32\\svchost.exe"))
      << ToUtf8(list.entries[0]->programPath);
  EXPECT_EQ(list.entries[0]->arguments, u"-k netsvcs -p");
}

// --- Buffer sizes ---

TEST_F(ServicesSourceTest, LongConfigurationIsReadAgainWithTheNeededSizeAndTheBufferStaysGrown) {
  // 23 characters of path and space plus 5000 give 5023 characters, or 10046 bytes in UTF-16,
  // which cannot fit the first buffer of 8192 bytes.
  const Text longCommand = u"C:\\Windows\\notepad.exe " + Text(5000, u'x');
  Add(Service(u"WispA", service_type::kOwnProcess, service_start::kAuto, longCommand));
  Add(Service(u"WispB", service_type::kOwnProcess, service_start::kAuto));

  const EntryList list = Read();
  ASSERT_EQ(Locations(list), (std::vector<Text>{u"WispA", u"WispB"}));
  EXPECT_EQ(list.entries[0]->command, longCommand);
  const std::vector<uint32_t> capacities = scm().ConfigQueryCapacities();
  // One capacity is recorded per query: WispA with the first buffer, WispA again with a larger
  // one, then WispB. Fatal because the three are indexed below.
  ASSERT_EQ(capacities.size(), 3u);
  EXPECT_EQ(capacities[0], 8192u);
  EXPECT_GT(capacities[1], 8192u);
  EXPECT_EQ(capacities[2], capacities[1]) << "the next service reuses the grown buffer";
}

// The padding alone is 524288 characters of two bytes, exactly 1048576 bytes, so the path in front
// of it takes the configuration over the limit. Such a service is dropped without an error text,
// and the ones after it are still read.
TEST_F(ServicesSourceTest, ConfigurationOverOneMebibyteIsSkippedWithoutRetry) {
  Add(Service(u"WispA", service_type::kOwnProcess, service_start::kAuto,
              u"C:\\Windows\\notepad.exe " + Text(524288, u'x')));
  Add(Service(u"WispB", service_type::kOwnProcess, service_start::kAuto));

  const EntryList list = Read();
  EXPECT_EQ(Locations(list), std::vector<Text>{u"WispB"});
  EXPECT_TRUE(list.errors.empty());
  // One query for each service, both with the first size: the oversized one was neither retried
  // nor allowed to grow the buffer that WispB then uses.
  EXPECT_EQ(scm().ConfigQueryCapacities(), (std::vector<uint32_t>{8192, 8192}));
}

TEST_F(ServicesSourceTest, EnumerationBufferGrowsByTheNeededBytesAndSomeRoomForFourAttempts) {
  // Each growth of the table beats the room the reader adds, so an attempt fails for every
  // growth; a fourth failure gives up.
  for (uint32_t growths = 0; growths <= 4; ++growths) {
    SCOPED_TRACE(growths);
    // Each round has its own fake, so recorded calls and added services do not carry over. The
    // fixture's Read() looks at the fixture's fake, which is why this test calls ReadServices
    // directly and counts the open handles itself at the end of the round.
    platform::fake::ScopedFake system;
    platform::fake::FakeServiceManager& scm = system->serviceManager();
    scm.AddService(Service(u"WispAuto", service_type::kOwnProcess, service_start::kAuto));
    scm.AddServicesBeforeEnumerations(growths, 300000);

    EntryList list;
    ReadServices(list, {});

    const std::vector<platform::fake::EnumerationCall> calls = scm.EnumerationCalls();
    // No growth takes one call and three growths take four. Four growths would need a fifth call,
    // but the count stays at four.
    ASSERT_EQ(calls.size(), std::min(growths + 1, 4u));
    EXPECT_EQ(calls[0].bufferBytes, 262144u);
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].resumeHandle, 0u) << "every attempt starts from the beginning";
      // The last call has no successor to compare with; its result is checked below, where it
      // depends on the number of growths.
      if (i + 1 < calls.size()) {
        EXPECT_EQ(calls[i].result, platform::error::kMoreData);
        // The new size is the old one plus the bytes still needed plus 16384. With 100000 bytes
        // needed, for example, the second buffer would be 262144 + 100000 + 16384 = 378528 bytes.
        EXPECT_EQ(calls[i + 1].bufferBytes, calls[i].bufferBytes + calls[i].bytesNeeded + 16384);
      }
    }
    if (growths < 4) {
      EXPECT_EQ(calls.back().result, platform::error::kSuccess);
      EXPECT_TRUE(list.errors.empty());
      // The services added by the growths must not appear, so the list is the same however many
      // attempts it took.
      EXPECT_EQ(Locations(list), std::vector<Text>{u"WispAuto"});
    } else {
      EXPECT_EQ(calls.back().result, platform::error::kMoreData);
      EXPECT_TRUE(list.entries.empty());
      // 234 is the Windows code for "more data". Giving up reports one error and no entries, not a
      // partial list. The next check pins the wording itself, which this one would miss if
      // ErrorText changed.
      EXPECT_EQ(list.errors, std::vector<Text>{u"Services: " + ErrorText(234)});
      EXPECT_EQ(list.errors[0], u"Services: More data is available");
    }
    EXPECT_EQ(scm.OpenHandleCount(), 0u);
  }
}

// A service is present, so the empty list can only come from the failed connection. The error is
// recorded once, with 5 as the Windows code for "access denied", and no enumeration is attempted
// afterwards.
TEST_F(ServicesSourceTest, NoConnectionToTheServiceManagerGivesOneErrorText) {
  Add(Service(u"WispAuto", service_type::kOwnProcess, service_start::kAuto));
  scm().SetOpenManagerError(platform::error::kAccessDenied);
  const EntryList list = Read();
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(list.errors, std::vector<Text>{u"Services: " + ErrorText(5)});
  EXPECT_EQ(list.errors[0], u"Services: Access is denied");
  EXPECT_TRUE(scm().EnumerationCalls().empty());
}

// --- Offline ---

class OfflineServicesTest : public testing::Test {
 protected:
  // Builds an installation on drive D: beside the fake's own C:, so that a path which was not
  // mapped is told apart from one that was. An ordinary key below the local machine root takes the
  // place of a loaded SYSTEM hive.
  void SetUp() override {
    system_->SetDriveType(u'D', platform::DriveType::Fixed);
    system_->AddFile(u"D:\\Windows\\System32\\svchost.exe");
    system_->AddFile(u"D:\\Windows\\System32\\wispoff.dll");
    system_->AddFile(u"D:\\Program Files\\Wisp Tool\\tool.exe");
    system_->CreateRegistryKey(platform::kLocalMachine, u"OfflineSystem");
    // A fatal failure in SetUp keeps the test body from running, so no test reads through a hive
    // handle that was not opened.
    ASSERT_EQ(system_->OpenKey(platform::kLocalMachine, u"OfflineSystem",
                               platform::key_access::kRead, target_.systemHive.put()),
              platform::error::kSuccess);
    target_.windowsFolder = u"D:\\Windows";
    target_.installRoot = u"D:\\";
    // No SOFTWARE hive: this source does not read it.
  }
  void TearDown() override {
    // Checked before the hive is released, so the expected count is one. A higher count means that
    // the reader left a key of its own open.
    EXPECT_EQ(system_->OpenRegistryKeyCount(), 1u) << "only the stand-in hive stays open";
    target_.systemHive.reset();
  }

  // A service key of control set `set` below the stand-in hive.
  Text ServiceKey(const Text& name, uint32_t set = 1) {
    return FormatText(u"OfflineSystem\\ControlSet%03u\\Services\\", {set}) + name;
  }
  // The ImagePath names drive C:, as the installation would see itself, while the file was added
  // on D:. The reader has to map the one to the other to find it.
  void AddService(const Text& name, uint32_t type, uint32_t start, uint32_t set = 1) {
    const Text key = ServiceKey(name, set);
    system_->SetRegistryDword(platform::kLocalMachine, key, u"Type", type);
    system_->SetRegistryDword(platform::kLocalMachine, key, u"Start", start);
    system_->SetRegistryString(platform::kLocalMachine, key, u"ImagePath",
                               u"\"C:\\Program Files\\Wisp Tool\\tool.exe\" /run",
                               platform::reg_type::kExpandString);
  }
  // Writes to control set 1 only and replaces a value AddService has already set, such as
  // ImagePath; call it after AddService.
  void SetString(const Text& name, const Text& value, const Text& text) {
    system_->SetRegistryString(platform::kLocalMachine, ServiceKey(name), value, text,
                               platform::reg_type::kExpandString);
  }
  // Unlike the online fixture, this one checks for leftover keys in TearDown, so tests that call
  // ReadOfflineServices themselves are covered too.
  EntryList Read() {
    EntryList list;
    ReadOfflineServices(list, target_);
    return list;
  }

  platform::fake::ScopedFake system_;
  // Declared after system_ and therefore destroyed before it, so a hive handle still held is
  // released while the fake exists.
  OfflineTarget target_;
};

// An ImagePath longer than what is shown of it: the service is listed with the start of its
// command, analysed as far as it goes, and the command says it was cut and how long it was.
TEST_F(OfflineServicesTest, ALongImagePathIsShownCutAndMarked) {
  const Text padding(5000, u'x');
  // The part before the padding is 43 characters, so the whole value has 5043, well over the 4096
  // that are shown.
  const Text image = u"\"C:\\Program Files\\Wisp Tool\\tool.exe\" /run " + padding;
  for (const char16_t* name : {u"Long", u"Short"}) {
    // Both services start with the short command; only Long has it replaced below.
    AddService(name, service_type::kOwnProcess, service_start::kAuto);
  }
  SetString(u"Long", u"ImagePath", image);
  // The size counts the terminating null: (5043 + 1) * 2 = 10088 bytes, the number the marker has
  // to show.
  const uint32_t bytes = static_cast<uint32_t>((image.size() + 1) * sizeof(char16_t));
  const EntryList list = Read();
  const StartupEntry* entry = FindEntry(list, u"Long");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->command, image.substr(0, 4096) +
                                FormatText(u" \x2026 (cut: the value holds %u bytes)", {bytes}));
  EXPECT_EQ(entry->programPath, u"D:\\Program Files\\Wisp Tool\\tool.exe");
  // The 5 is the length of "/run ", which belongs to the arguments. That leaves 5043 - 5000 - 5 =
  // 38 characters before them, so 4096 - 38 = 4058 are expected. The marker is added to the
  // command only and is not counted as arguments.
  EXPECT_EQ(entry->arguments.size(), 4096u - (image.size() - padding.size() - 5));
  const StartupEntry* shortEntry = FindEntry(list, u"Short");
  ASSERT_NE(shortEntry, nullptr);
  // The neighbour has to come back whole and unmarked, so neither the cut nor the long text
  // carries over to another service.
  EXPECT_EQ(shortEntry->command, u"\"C:\\Program Files\\Wisp Tool\\tool.exe\" /run");
}

// The offline read takes no list of disabled names, so a disabled service has no way into the
// list. As online, an instance of a user service is left out while its template stays, and a type
// without a process bit does not qualify.
TEST_F(OfflineServicesTest, OnlyAutomaticWin32ServicesAreListedAndDisabledOnesNever) {
  struct Case {
    const char16_t* name;
    uint32_t type;
    uint32_t start;
    bool listed;
  } cases[] = {
      {u"OwnAuto", service_type::kOwnProcess, service_start::kAuto, true},
      {u"ShareAuto", service_type::kShareProcess, service_start::kAuto, true},
      {u"InteractiveAuto", service_type::kOwnProcess | 0x100, service_start::kAuto, true},
      {u"UserTemplate", service_type::kShareProcess | service_type::kUserService,
       service_start::kAuto, true},
      {u"UserInstance",
       service_type::kShareProcess | service_type::kUserService |
           service_type::kUserServiceInstance,
       service_start::kAuto, false},
      {u"Demand", service_type::kOwnProcess, service_start::kDemand, false},
      {u"Disabled", service_type::kOwnProcess, service_start::kDisabled, false},
      {u"Driver", service_type::kKernelDriver, service_start::kAuto, false},
      {u"FileSystemDriver", service_type::kFileSystemDriver, service_start::kAuto, false},
      {u"NoProcessBit", service_type::kUserService, service_start::kAuto, false},
  };
  for (const Case& c : cases) AddService(c.name, c.type, c.start);
  // No Type counts as 0, no Start as disabled.
  system_->SetRegistryDword(platform::kLocalMachine, ServiceKey(u"NoType"), u"Start", 2);
  // Type 0x10 is an own-process service, so the type would qualify and the start value is what is
  // missing.
  system_->SetRegistryDword(platform::kLocalMachine, ServiceKey(u"NoStart"), u"Type", 0x10);

  const EntryList list = Read();
  EXPECT_TRUE(list.errors.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    const StartupEntry* entry = FindEntry(list, c.name);
    ASSERT_EQ(entry != nullptr, c.listed);
    // Rows that expect no entry are done; the checks below need one.
    if (entry == nullptr) continue;
    EXPECT_EQ(entry->enabled, 1);
    EXPECT_EQ(entry->serviceStartType, service_start::kAuto);
  }
  EXPECT_EQ(FindEntry(list, u"NoType"), nullptr);
  EXPECT_EQ(FindEntry(list, u"NoStart"), nullptr);
  // The four rows marked as listed. The count catches an extra entry that no lookup by name would
  // notice.
  EXPECT_EQ(list.entries.size(), 4u);
}

// Covers the two ways a path gets into the installation: a C: path moved to D:, and a relative or
// %SystemRoot% path placed below the offline Windows folder.
TEST_F(OfflineServicesTest, EntryIsBuiltFromTheKeyAndMappedIntoTheInstallation) {
  AddService(u"WispTool", service_type::kOwnProcess, service_start::kAuto);
  SetString(u"WispTool", u"DisplayName", u"Wisp Tool Service");
  system_->SetRegistryDword(platform::kLocalMachine, ServiceKey(u"WispTool"), u"DelayedAutostart",
                            1);
  AddService(u"WispNet", service_type::kShareProcess, service_start::kAuto);
  // A path relative to the Windows folder, without a drive: it has to resolve to
  // D:\Windows\System32\svchost.exe.
  SetString(u"WispNet", u"ImagePath", u"system32\\svchost.exe -k netsvcs");
  system_->SetRegistryString(platform::kLocalMachine, ServiceKey(u"WispNet") + u"\\Parameters",
                             u"ServiceDll", u"%SystemRoot%\\System32\\wispoff.dll",
                             platform::reg_type::kExpandString);

  const EntryList list = Read();
  // WispTool was added first but comes second: the entries follow the order in which the keys are
  // enumerated, not that of their creation.
  ASSERT_EQ(Locations(list), (std::vector<Text>{u"WispNet", u"WispTool"}));
  const StartupEntry& net = *list.entries[0];
  EXPECT_EQ(net.name, u"WispNet") << "no display name: the key name";
  EXPECT_EQ(net.command, u"system32\\svchost.exe -k netsvcs");
  EXPECT_TRUE(EqualsIgnoreCase(net.programPath, u"D:\\Windows\\System32\\svchost.exe"))
      << ToUtf8(net.programPath);
  EXPECT_TRUE(EqualsIgnoreCase(net.targetPath, u"D:\\Windows\\System32\\wispoff.dll"))
      << ToUtf8(net.targetPath);
  EXPECT_EQ(net.fileState, FileState::Present);
  EXPECT_EQ(net.delayedStart, 0);

  const StartupEntry& tool = *list.entries[1];
  EXPECT_EQ(tool.source, EntrySource::Services);
  EXPECT_EQ(tool.name, u"Wisp Tool Service");
  // The command keeps the C: path as stored in the hive; only the paths derived from it are moved
  // to D:.
  EXPECT_EQ(tool.command, u"\"C:\\Program Files\\Wisp Tool\\tool.exe\" /run");
  EXPECT_EQ(tool.targetPath, u"D:\\Program Files\\Wisp Tool\\tool.exe");
  EXPECT_EQ(tool.fileState, FileState::Present);
  EXPECT_EQ(tool.delayedStart, 1);
  EXPECT_TRUE(tool.userName.empty());
}

TEST_F(OfflineServicesTest, IndirectDisplayNamesAreResolvedInsideTheInstallation) {
  // Only the D: spelling is registered, so a name resolves only if the reader has expanded or
  // mapped the path before asking for it.
  system_->indirectStrings().SetIndirectString(u"@D:\\Windows\\system32\\wispres.dll,-100",
                                               u"Resolved Name");
  struct Case {
    const char16_t* key;
    const char16_t* displayName;
    const char16_t* name;
  } cases[] = {
      {u"Expanded", u"@%SystemRoot%\\system32\\wispres.dll,-100", u"Resolved Name"},
      {u"Mapped", u"@C:\\Windows\\system32\\wispres.dll,-100", u"Resolved Name"},
      {u"Unresolvable", u"@%SystemRoot%\\system32\\wispres.dll,-999", u"Unresolvable"},
      {u"Plain", u"Plain Name", u"Plain Name"},
      {u"Empty", u"", u"Empty"},
      // Outside the installation nothing is loaded: the key's name stands.
      {u"OnAShare", u"@\\\\server\\share\\wispres.dll,-100", u"OnAShare"},
      {u"OnAnotherDrive", u"@E:\\wispres.dll,-100", u"OnAnotherDrive"},
  };
  for (const Case& c : cases) {
    AddService(c.key, service_type::kOwnProcess, service_start::kAuto);
    SetString(c.key, u"DisplayName", c.displayName);
  }

  const EntryList list = Read();
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.key));
    const StartupEntry* entry = FindEntry(list, c.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, c.name);
  }
  // The names alone cannot show that nothing was requested from outside, because a failed lookup
  // also falls back to the key's name. The recorded requests can.
  const std::vector<Text> requests = system_->indirectStrings().Requests();
  for (const Text& request : requests) {
    EXPECT_FALSE(request.starts_with(u"@\\\\") || request.starts_with(u"@E:")) << ToUtf8(request);
  }
  // Expanded and Mapped are written differently but have to end in the same request, hence two.
  EXPECT_EQ(std::count(requests.begin(), requests.end(),
                       Text(u"@D:\\Windows\\system32\\wispres.dll,-100")),
            2);
  // The unknown resource is asked for once and not tried again before the key's name is used.
  EXPECT_EQ(std::count(requests.begin(), requests.end(),
                       Text(u"@D:\\Windows\\system32\\wispres.dll,-999")),
            1);
}

// Each control set holds a service of its own, so the one listed tells which set was read, and a
// mix of both sets would fail. Without a Select key, or without its Current value, set 1 is used.
TEST_F(OfflineServicesTest, TheControlSetIsTheOneSelectCurrentNames) {
  AddService(u"InSetOne", service_type::kOwnProcess, service_start::kAuto, 1);
  AddService(u"InSetTwo", service_type::kOwnProcess, service_start::kAuto, 2);
  struct Case {
    const char* label;
    bool hasSelect;
    uint32_t current;  // 0: no value
    const char16_t* listed;
  } cases[] = {
      {"NoSelectKey", false, 0, u"InSetOne"},
      {"SelectWithoutCurrent", true, 0, u"InSetOne"},
      {"CurrentTwo", true, 2, u"InSetTwo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the row before left behind; otherwise an older Current value could decide the
    // result.
    system_->DeleteRegistryKey(platform::kLocalMachine, u"OfflineSystem\\Select");
    if (c.hasSelect) system_->CreateRegistryKey(platform::kLocalMachine, u"OfflineSystem\\Select");
    if (c.current != 0)
      system_->SetRegistryDword(platform::kLocalMachine, u"OfflineSystem\\Select", u"Current",
                                c.current);
    const EntryList list = Read();
    EXPECT_TRUE(list.errors.empty());
    EXPECT_EQ(Locations(list), std::vector<Text>{c.listed});
  }
}

// Current names ControlSet007, which does not exist. The reader must report that and not fall back
// to set 1, although a service is waiting there.
TEST_F(OfflineServicesTest, MissingControlSetGivesItsErrorText) {
  AddService(u"InSetOne", service_type::kOwnProcess, service_start::kAuto, 1);
  system_->SetRegistryDword(platform::kLocalMachine, u"OfflineSystem\\Select", u"Current", 7);
  const EntryList list = Read();
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(list.errors, std::vector<Text>{u"Services (offline): control set not found"});
}

// The folders are set and a service exists in the registry, so only the absent hive handle can
// stop the read. That counts as nothing to do, not as an error.
TEST_F(OfflineServicesTest, NothingIsReadWithoutASystemHive) {
  AddService(u"InSetOne", service_type::kOwnProcess, service_start::kAuto, 1);
  OfflineTarget noHive;
  noHive.windowsFolder = target_.windowsFolder;
  noHive.installRoot = target_.installRoot;
  EntryList list;
  // Drops the calls counted so far, so the zero expected at the end concerns the read alone.
  system_->ResetCallCounts();
  ReadOfflineServices(list, noHive);
  EXPECT_TRUE(list.entries.empty());
  EXPECT_TRUE(list.errors.empty());
  EXPECT_EQ(system_->CallCount(platform::fake::Call::RegGetValue), 0u);
}

}  // namespace
}  // namespace wisp
