// The service control manager's size rules (EnumServicesStatusExW, QueryServiceConfigW), its
// errors for missing services and bad handles, and the indirect-string loader's handling of
// plain and unresolvable texts: what the services source relies on.
#include <algorithm>
#include <cstring>

#include "platform/conformance.h"
#include "platform/indirect_strings.h"
#include "platform/service_manager.h"

namespace wisp::platform::conformance {

namespace {

constexpr const char16_t* kAutoName = u"WispConformanceAuto";
constexpr const char16_t* kAutoDisplay = u"Wisp Conformance Automatic";
constexpr const char16_t* kAutoBinary = u"\"C:\\windows\\system32\\notepad.exe\" -service";
constexpr const char16_t* kSharedName = u"WispConformanceShared";
constexpr const char16_t* kSharedDisplay = u"Wisp Conformance Shared";
constexpr const char16_t* kSharedBinary = u"C:\\windows\\system32\\svchost.exe -k WispConformance";
constexpr uint32_t kLargeBuffer = 1 << 20;

constexpr uint32_t kManagerAccess =
    service_access::kManagerConnect | service_access::kManagerEnumerateService;

const ServiceStatusRecord* FindRecord(const std::vector<ServiceStatusRecord>& records,
                                      std::u16string_view name) {
  for (const ServiceStatusRecord& record : records)
    if (SameIgnoringAsciiCase(record.serviceName, name)) return &record;
  return nullptr;
}

uint32_t TotalBytes(const std::vector<ServiceStatusRecord>& records) {
  uint32_t total = 0;
  for (const ServiceStatusRecord& record : records) total += RecordBytes(record);
  return total;
}

}  // namespace

void ServiceManagerConformance::SetUp() {
  ConformanceTest::SetUp();
  ASSERT_TRUE(backend().MakeService(kAutoName, kAutoDisplay, service_type::kOwnProcess,
                                    service_start::kAuto, kAutoBinary));
  ASSERT_TRUE(backend().MakeService(kSharedName, kSharedDisplay, service_type::kShareProcess,
                                    service_start::kDemand, kSharedBinary));
}

namespace {

// A connection to the service control manager for one test, closed at its end.
class Connection {
 public:
  explicit Connection(ServiceManager& scm) : scm_(scm) {
    EXPECT_EQ(scm_.OpenManager(kManagerAccess, &handle_), error::kSuccess);
    EXPECT_TRUE(handle_);
  }
  ~Connection() {
    if (handle_) {
      EXPECT_EQ(scm_.CloseServiceHandle(handle_), error::kSuccess);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ServiceManager& scm() { return scm_; }
  ServiceHandle get() const { return handle_; }

  uint32_t Enumerate(uint32_t bufferBytes, uint32_t* needed,
                     std::vector<ServiceStatusRecord>* records,
                     uint32_t state = service_state::kAll) {
    uint32_t resume = 0;
    return scm_.EnumerateServices(handle_, service_type::kWin32, state, bufferBytes, needed,
                                  &resume, records);
  }

 private:
  ServiceManager& scm_;
  ServiceHandle handle_;
};

}  // namespace

TEST_P(ServiceManagerConformance, EnumerationListsCreatedServicesWithTheirNamesAndTypes) {
  Connection manager(*services().serviceManager);
  std::vector<ServiceStatusRecord> records;
  uint32_t needed = 1;
  uint32_t resume = 0;
  ASSERT_EQ(
      manager.scm().EnumerateServices(manager.get(), service_type::kWin32, service_state::kAll,
                                      kLargeBuffer, &needed, &resume, &records),
      error::kSuccess);
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(resume, 0u);

  const ServiceStatusRecord* automatic = FindRecord(records, kAutoName);
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(automatic->displayName, kAutoDisplay);
  EXPECT_EQ(automatic->serviceType, service_type::kOwnProcess);
  EXPECT_EQ(automatic->currentState, service_state::kStopped);
  const ServiceStatusRecord* shared = FindRecord(records, kSharedName);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->displayName, kSharedDisplay);
  EXPECT_EQ(shared->serviceType, service_type::kShareProcess);

  // Stopped services are inactive.
  std::vector<ServiceStatusRecord> active;
  ASSERT_EQ(manager.Enumerate(kLargeBuffer, &needed, &active, service_state::kActive),
            error::kSuccess);
  EXPECT_EQ(FindRecord(active, kAutoName), nullptr);
  std::vector<ServiceStatusRecord> inactive;
  ASSERT_EQ(manager.Enumerate(kLargeBuffer, &needed, &inactive, service_state::kInactive),
            error::kSuccess);
  EXPECT_NE(FindRecord(inactive, kAutoName), nullptr);
}

TEST_P(ServiceManagerConformance, EnumerationNeedsTheRecordsAndTheirStrings) {
  Connection manager(*services().serviceManager);
  std::vector<ServiceStatusRecord> all;
  uint32_t needed = 0;
  ASSERT_EQ(manager.Enumerate(kLargeBuffer, &needed, &all), error::kSuccess);
  const uint32_t total = TotalBytes(all);

  // Nothing fits: no records, and at least the whole list is asked for.
  std::vector<ServiceStatusRecord> records;
  EXPECT_EQ(manager.Enumerate(0, &needed, &records), error::kMoreData);
  EXPECT_TRUE(records.empty());
  EXPECT_GE(needed, total);

  // Exactly the records and their strings fit.
  EXPECT_EQ(manager.Enumerate(total, &needed, &records), error::kSuccess);
  EXPECT_EQ(records.size(), all.size());

  // One byte less: what came back and what is still needed cover the list, and a second call
  // from the beginning with that much more room succeeds.
  EXPECT_EQ(manager.Enumerate(total - 1, &needed, &records), error::kMoreData);
  EXPECT_LT(records.size(), all.size());
  EXPECT_GE(TotalBytes(records) + needed, total);
  EXPECT_EQ(manager.Enumerate(total - 1 + needed, &needed, &records), error::kSuccess);
  EXPECT_EQ(records.size(), all.size());
}

TEST_P(ServiceManagerConformance, ConfigurationNeedsTheRecordAndItsStrings) {
  Connection manager(*services().serviceManager);
  ServiceHandle service;
  ASSERT_EQ(manager.scm().OpenNamedService(manager.get(), kAutoName, service_access::kQueryConfig,
                                           &service),
            error::kSuccess);
  ServiceConfig config;
  uint32_t needed = 0;
  ASSERT_EQ(manager.scm().QueryConfig(service, 0, &needed, &config), error::kInsufficientBuffer);
  const uint32_t size = needed;
  EXPECT_GT(size, kQueryServiceConfigBytes);
  needed = 0;
  EXPECT_EQ(manager.scm().QueryConfig(service, size - 1, &needed, &config),
            error::kInsufficientBuffer);
  EXPECT_EQ(needed, size);

  ASSERT_EQ(manager.scm().QueryConfig(service, size, &needed, &config), error::kSuccess);
  EXPECT_EQ(config.serviceType, service_type::kOwnProcess);
  EXPECT_EQ(config.startType, service_start::kAuto);
  EXPECT_EQ(config.errorControl, 1u);
  EXPECT_EQ(config.binaryPathName, kAutoBinary);
  EXPECT_EQ(config.displayName, kAutoDisplay);
  EXPECT_TRUE(config.loadOrderGroup.empty());
  EXPECT_TRUE(config.dependencies.empty());
  EXPECT_EQ(config.serviceStartName, u"LocalSystem");
  EXPECT_EQ(RecordBytes(config), size);
  EXPECT_EQ(manager.scm().CloseServiceHandle(service), error::kSuccess);
}

TEST_P(ServiceManagerConformance, DelayedAutoStartOfANewServiceIsOff) {
  Connection manager(*services().serviceManager);
  ServiceHandle service;
  ASSERT_EQ(manager.scm().OpenNamedService(manager.get(), kAutoName, service_access::kQueryConfig,
                                           &service),
            error::kSuccess);
  uint32_t delayed = 7;
  const uint32_t result = manager.scm().QueryDelayedAutoStart(service, &delayed);
  EXPECT_EQ(manager.scm().CloseServiceHandle(service), error::kSuccess);
  if (backend().IsWine()) {
    EXPECT_EQ(result, service_error::kInvalidLevel);
    EXPECT_EQ(delayed, 7u) << "a failing call leaves the value";
    GTEST_SKIP() << "Wine has no delayed automatic start (QueryServiceConfig2W fails with 124)";
  }
  ASSERT_EQ(result, error::kSuccess);
  EXPECT_EQ(delayed, 0u);
}

TEST_P(ServiceManagerConformance, MissingServicesAndBadHandlesFailWithTheSystemsCodes) {
  Connection manager(*services().serviceManager);
  ServiceHandle service;
  EXPECT_EQ(manager.scm().OpenNamedService(manager.get(), u"WispConformanceMissing",
                                           service_access::kQueryConfig, &service),
            service_error::kServiceDoesNotExist);
  EXPECT_EQ(
      manager.scm().OpenNamedService(manager.get(), u"", service_access::kQueryConfig, &service),
      error::kInvalidName);
  EXPECT_FALSE(service);
  ServiceConfig config;
  uint32_t needed = 0;
  EXPECT_EQ(manager.scm().QueryConfig(ServiceHandle{}, 0, &needed, &config), error::kInvalidHandle);
  std::vector<ServiceStatusRecord> records;
  uint32_t resume = 0;
  EXPECT_EQ(
      manager.scm().EnumerateServices(ServiceHandle{}, service_type::kWin32, service_state::kAll,
                                      kLargeBuffer, &needed, &resume, &records),
      error::kInvalidHandle);
  EXPECT_EQ(manager.scm().CloseServiceHandle(ServiceHandle{}), error::kInvalidHandle);
}

TEST_P(IndirectStringsConformance, PlainTextIsCopiedAndCutToTheBuffer) {
  struct Case {
    const char16_t* source;
    uint32_t capacity;
    const char16_t* result;
  } cases[] = {
      {u"plain text", 512, u"plain text"},
      {u"", 512, u""},
      {u"plain text", 5, u"plai"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.source));
    char16_t buffer[512];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(services().indirectStrings->LoadIndirectString(c.source, buffer, c.capacity), 0);
    EXPECT_EQ(std::u16string(buffer), c.result);
  }
}

TEST_P(IndirectStringsConformance, ReferenceToAMissingFileFails) {
  char16_t buffer[512] = {};
  const std::u16string reference = u"@" + Scratch(u"missing.dll") + u",-100";
  EXPECT_LT(services().indirectStrings->LoadIndirectString(reference, buffer, 512), 0);
}

}  // namespace wisp::platform::conformance
