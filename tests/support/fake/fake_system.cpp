/*
 * Puts the in-memory machine together and itself answers case mapping, message texts, local time
 * and known folders. The constructor builds the shared call counts first, then the other base
 * parts, then the owned fakes, which get references to what already exists. services() gathers
 * pointers to the object itself and to its owned fakes; ScopedFake installs that set for a scope
 * and puts the previous one back. The message and time setters share one mutex with the calls that
 * read their values.
 */
#include "support/fake/fake_system.h"

#include <algorithm>

#include "support/fake/fake_clipboard.h"
#include "support/fake/fake_desktop_shell.h"
#include "support/fake/fake_hive_loading.h"
#include "support/fake/fake_processes.h"
#include "support/fake/fake_service_manager.h"
#include "support/fake/fake_task_scheduler.h"
#include "support/fake/fake_trust.h"
#include "support/fake/fake_threading.h"
#include "support/fake/fake_xml.h"
#include "platform/hresult.h"

namespace wisp::platform::fake {

// The bases are complete before the owned fakes are built, but mutex_ and the message maps are
// declared after those fakes. A fake's constructor may therefore keep the reference to this
// object, but must not ask it for messages or local time yet.
FakeSystem::FakeSystem()
    : FakePaths(static_cast<FakeCallCounts&>(*this)),
      FakeFiles(static_cast<const FakePaths&>(*this), static_cast<FakeCallCounts&>(*this)),
      FakeRegistry(static_cast<const FakePaths&>(*this), static_cast<FakeCallCounts&>(*this)),
      taskScheduler_(std::make_unique<FakeTaskScheduler>()),
      xml_(std::make_unique<FakeXmlDocuments>(*this)),
      serviceManager_(std::make_unique<FakeServiceManager>()),
      indirectStrings_(std::make_unique<FakeIndirectStrings>()),
      trust_(std::make_unique<FakeTrust>(*this)),
      threading_(std::make_unique<FakeThreading>()),
      hiveLoading_(std::make_unique<FakeHiveLoading>(*this)),
      clipboard_(std::make_unique<FakeClipboard>(static_cast<FakeCallCounts&>(*this))),
      processes_(std::make_unique<FakeProcesses>(static_cast<FakeCallCounts&>(*this),
                                                 static_cast<const FakeFiles&>(*this))),
      desktop_(std::make_unique<FakeDesktopShell>(static_cast<const FakeFiles&>(*this))) {
  serviceManager_->UseCallCounts(this);
  taskScheduler_->UseCallCounts(this);
}
// Defined here because the header only forward-declares the owned fakes, and unique_ptr needs
// their complete types to delete them.
FakeSystem::~FakeSystem() = default;

// The pointers are borrowed: the set may be used only while this object lives.
Services FakeSystem::services() {
  Services result;
  result.text = this;
  result.environment = this;
  result.files = this;
  result.messages = this;
  result.shell = this;
  result.registry = this;
  result.folders = this;
  result.shellLinks = this;
  result.taskScheduler = taskScheduler_.get();
  result.xml = xml_.get();
  result.serviceManager = serviceManager_.get();
  result.indirectStrings = indirectStrings_.get();
  result.trust = trust_.get();
  result.threading = threading_.get();
  result.hiveLoading = hiveLoading_.get();
  result.registryWrites = this;
  result.fileHandles = this;
  result.clipboard = clipboard_.get();
  result.processes = processes_.get();
  result.desktopShell = desktop_.get();
  return result;
}

// --- Set-up ---

void FakeSystem::SetDefaultLanguageMessage(uint32_t code, const std::u16string& text) {
  std::lock_guard lock(mutex_);
  defaultLanguageMessages_[code] = text;
}

void FakeSystem::SetMessage(uint32_t code, const std::u16string& text) {
  std::lock_guard lock(mutex_);
  messages_[code] = text;
}

// --- TextServices ---

void FakeSystem::LowerCase(char16_t* text, size_t length) {
  Count(Call::LowerCase);
  for (size_t i = 0; i < length; ++i) text[i] = ToLowerChar(text[i]);
}

int FakeSystem::CompareOrdinalIgnoreCase(std::u16string_view a, std::u16string_view b) {
  Count(Call::CompareOrdinalIgnoreCase);
  // Upper-casing decides the order of characters between the two letter cases: "a" sorts before
  // "_" because 0x41 is less than 0x5F. When the common part is equal the shorter text comes
  // first, so "ab" against "ABC" gives -1.
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    char16_t x = ToUpperChar(a[i]);
    char16_t y = ToUpperChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// --- SystemMessages ---

uint32_t FakeSystem::FormatSystemMessage(uint32_t code, uint32_t languageId,
                                         std::u16string* text) {
  std::lock_guard lock(mutex_);
  Count(Call::FormatSystemMessage);
  text->clear();
  constexpr uint32_t kEnglishUnitedStates = 0x409;
  // Language 0 looks in messages_ first and then in the default-language texts; 0x409 looks in
  // messages_ alone. A result of 0 means no message, and the text is then empty.
  if (languageId != 0 && languageId != kEnglishUnitedStates) return 0;
  auto it = messages_.find(code);
  if (it == messages_.end()) {
    if (languageId != 0) return 0;
    it = defaultLanguageMessages_.find(code);
    if (it == defaultLanguageMessages_.end()) return 0;
  }
  *text = it->second;
  return static_cast<uint32_t>(text->size());
}

void FakeSystem::SetLocalTimeOffset(int32_t minutes) {
  std::lock_guard lock(mutex_);
  localTimeOffsetMinutes_ = minutes;
}

bool FakeSystem::LocalFileTime(uint64_t utc, uint64_t* local) {
  std::lock_guard lock(mutex_);
  Count(Call::LocalFileTime);
  // FileTimeToSystemTime refuses a time with the top bit set.
  constexpr uint64_t kLastSystemTime = 0x7FFFFFFFFFFFFFFFull;
  constexpr int64_t kTicksPerMinute = 600000000;
  // Tested before the cast below, which would turn such a time negative.
  if (utc > kLastSystemTime) return false;
  // File times count 100 ns ticks, so an offset of 60 minutes adds 36,000,000,000. With an offset
  // of -60, a UTC time of 0 falls below zero and is refused.
  const int64_t shifted = static_cast<int64_t>(utc) + localTimeOffsetMinutes_ * kTicksPerMinute;
  if (shifted < 0 || static_cast<uint64_t>(shifted) > kLastSystemTime) return false;
  *local = static_cast<uint64_t>(shifted);
  return true;
}

// --- Shell ---

int32_t FakeSystem::GetKnownFolderPath(const Guid& id, uint32_t flags, std::u16string* path) {
  Count(Call::GetKnownFolderPath);
  path->clear();
  // The caller's text stays empty on both failures, since it is written only after the last check.
  std::u16string value;
  if (!KnownFolder(id, &value)) return hresult::kFileNotFound;
  // Without KF_FLAG_DONT_VERIFY the shell checks that the folder exists.
  if ((flags & kKnownFolderDontVerify) == 0 && !PathExists(value)) return hresult::kFileNotFound;
  *path = value;
  return 0;
}

// --- ScopedFake ---

ScopedFake::ScopedFake(std::unique_ptr<FakeSystem> system)
    : system_(std::move(system)), previous_(Current()) {
  // previous_ has already read Current() in the initializer list; read after this call, it would
  // hold the fake's own services.
  Install(system_->services());
}

// The body runs before system_ is destroyed, so the installed pointers are replaced while they are
// still valid. Nested scopes must end in reverse order.
ScopedFake::~ScopedFake() { Install(previous_); }

}  // namespace wisp::platform::fake
