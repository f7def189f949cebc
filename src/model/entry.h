// The startup entry record, its sources and the list that carries the entries of one scan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/startup_approval.h"
#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp {

// The places autostart entries are read from. The numbers appear in key texts and their
// ranges are tested (0-5 Run keys, 6-7 files, 8 tasks, 9 services, from 10 the other registry
// places of model/registry_places.h): never reorder, only add at the end.
enum class EntrySource : uint8_t {
  HkcuRun = 0,
  HkcuRunOnce = 1,
  HklmRun = 2,
  HklmRunOnce = 3,
  HklmRun32 = 4,
  HklmRunOnce32 = 5,
  UserStartupFolder = 6,
  CommonStartupFolder = 7,
  TaskScheduler = 8,
  Services = 9,
  HkcuPolicyRun = 10,
  HklmPolicyRun = 11,
  HklmPolicyRun32 = 12,
  HkcuWindowsLoadRun = 13,
  HklmWinlogon = 14,
  HkcuWinlogon = 15,
  HklmRunOnceEx = 16,
  HkcuRunOnceEx = 17,
  HklmRunOnceEx32 = 18,
  HklmRunOnceSetup = 19,
  HkcuRunOnceSetup = 20,
  HklmRunOnceSetup32 = 21,
  TerminalServerRun = 22,
  TerminalServerRunOnce = 23,
  TerminalServerRunOnceEx = 24,
  HklmActiveSetup = 25,
  HklmActiveSetup32 = 26,
  HklmDebugger = 27,
  HklmDebugger32 = 28,
  BootExecute = 29,
};
inline constexpr size_t kSourceCount = 30;
inline constexpr uint8_t kFirstPlaceSource = 10;
inline constexpr size_t kRunKeySourceCount = 6;

// Registry entries (a Run value) and file entries (a Startup-folder file): the two kinds that
// switching off, deleting and delaying take out of the system themselves, each in its own way.
constexpr bool IsRunKeySource(EntrySource s) { return static_cast<uint8_t>(s) <= 5; }
// The registry places beyond the Run keys (model/registry_places.h).
constexpr bool IsPlaceSource(EntrySource s) {
  return static_cast<uint8_t>(s) >= kFirstPlaceSource && static_cast<uint8_t>(s) < kSourceCount;
}
constexpr bool IsFolderSource(EntrySource s) {
  return s == EntrySource::UserStartupFolder || s == EntrySource::CommonStartupFolder;
}

// The RunOnce keys: Windows runs and removes their values at the next logon only.
constexpr bool IsRunOnceSource(EntrySource s) {
  return s == EntrySource::HkcuRunOnce || s == EntrySource::HklmRunOnce ||
         s == EntrySource::HklmRunOnce32;
}

// What is known of the entry's target file.
enum class FileState : uint8_t { NoFile = 0, Present = 1, Missing = 2, Unknown = 3, ProbePending = 4 };

// The result of signature verification.
enum class TrustStatus : uint8_t {
  Pending = 0,
  Signed = 1,
  NotSigned = 2,
  InvalidSignature = 3,
  Unavailable = 4,
};

// What a host program (cmd, PowerShell, mshta, the script hosts, rundll32, regsvr32) runs when
// it is not a file that can be looked at and verified. The host's own signature says nothing
// about such a payload.
enum class HostPayload : uint8_t {
  None = 0,        // the target is the program itself, or the file its host runs
  Inline = 1,      // script or command text in the command line itself: mshta vbscript:,
                   // PowerShell -Command and -EncodedCommand, cmd with only built-in commands
  WebAddress = 2,  // fetched from a web address: mshta https://..., regsvr32 /i:https://...
  NotFound = 3,    // a script the host runs by a bare name that could not be found
};

// What the list says of a target outside an offline installation (outsideInstallation).
inline constexpr char16_t kOutsideInstallationText[] =
    u"outside the analysed installation: not checked";

// The words by which an error text says that a whole place was not read (a Tasks folder, the
// Users folder, a user's profile), so that the listing is known to be incomplete.
inline constexpr char16_t kNotReadMark[] = u" could not be read: ";
inline bool SaysAPlaceWasNotRead(TextView error) {
  return error.find(kNotReadMark) != TextView::npos;
}

// Key path of Run-key sources 0 to 5 below their root (HKCU for 0 and 1, HKLM for 2 to 5).
TextView RunKeyPath(EntrySource source);
// HKCU for sources 0 and 1, HKLM for 2 to 5, no key otherwise.
platform::RegistryKey RunKeyRoot(EntrySource source);

// One autostart item. Entries live on the heap and have exactly one owner at a time (the list
// being filled, a scan result on its way, or the shown list); they are moved, never copied.
struct StartupEntry {
  StartupEntry() = default;
  StartupEntry(const StartupEntry&) = delete;
  StartupEntry& operator=(const StartupEntry&) = delete;

  uint32_t id = 0;
  EntrySource source = EntrySource::HkcuRun;
  uint8_t enabled = 1;
  uint8_t removedThisSession = 0;
  uint8_t isComHandler = 0;
  uint8_t accessDenied = 0;
  uint8_t isMicrosoft = 0;
  uint8_t delayedStart = 0;
  // Offline: the target lies outside the analysed installation (another drive, a network
  // path), so it was not looked at on this machine.
  uint8_t outsideInstallation = 0;
  HostPayload payload = HostPayload::None;
  FileState fileState = FileState::NoFile;
  TrustStatus trustStatus = TrustStatus::Pending;
  Text name;
  Text command;
  Text targetPath;
  Text programPath;
  Text arguments;
  Text workingDirectory;
  Text publisher;
  Text userName;
  platform::RegistryKey rootKey;
  Text location;
  Text valueName;
  uint32_t valueType = 0;
  uint32_t serviceStartType = 0;
  uint32_t fileAttributes = 0;
  uint64_t creationTime = 0;   // FILETIME: 100 ns since 1601-01-01
  uint64_t lastWriteTime = 0;  // FILETIME
  // A file entry's size as its folder listed it; with the last-write time, how a change tells
  // whether the file is still the one listed.
  uint64_t fileSize = 0;
  std::vector<uint8_t> savedData;
  Text heldRecord;  // the name of its record in the hold while switched off; else empty
  // Windows' own switch (Task Manager, Settings): the entry's StartupApproved value. Switched
  // off there, the entry is read with `enabled` 0 though its value or file is in place.
  StartupApproval approval;
  // The last-write time of the registry key the entry's value was read from (FILETIME, UTC);
  // 0 when it is not a registry value or the time could not be read.
  uint64_t keyLastWriteTime = 0;
  // The SID of the user whose hive or profile the entry was read from, when that is not the
  // process user (another user of the running system, an offline user); else empty.
  Text userSid;
  Text searchText;
  Text keyText;  // cached identity, empty until EntryKeyText first runs
  // What the place makes of this entry, for the tooltip and the readable listing: the Windows
  // default that a changed Winlogon value replaces, the program that a debugger replaces.
  Text note;
};

using EntryPtr = std::unique_ptr<StartupEntry>;

// A new entry of `source` with every other field zero or empty, and enabled.
EntryPtr CreateEntry(EntrySource source);

// The entries and error texts of one scan, in reading order.
struct EntryList {
  std::vector<EntryPtr> entries;
  std::vector<Text> errors;
  // While set, the entries are handed on in batches as they are read, so that a listing of a
  // great many never holds them all: a reader calls PassOnIfDue where every entry in the list
  // is complete (its own passes over them done), and `passOn` takes the entries it is given.
  std::function<void(std::vector<EntryPtr>& batch)> passOn;
  size_t passOnAt = 1024;

  void Append(EntryPtr entry) { entries.push_back(std::move(entry)); }
  void AppendError(Text text) { errors.push_back(std::move(text)); }
  // True when the next call of PassOnIfDue hands the entries on.
  bool PassOnDue() const { return passOn && entries.size() >= passOnAt; }
  void PassOnIfDue() {
    if (!PassOnDue()) return;
    passOn(entries);
    entries.clear();
  }
};

// What a listing is ordered by: the source, then the name (ordinal, case ignored, through the
// platform's comparison), then the id.
struct ListingKey {
  EntrySource source = EntrySource::HkcuRun;
  TextView name;
  uint32_t id = 0;
};
inline ListingKey ListingKeyOf(const StartupEntry& entry) {
  return {entry.source, entry.name, entry.id};
}
bool ListingBefore(const ListingKey& a, const ListingKey& b);

// The source's label, with " (userName)" appended when a user name is given. A source outside
// the table has an empty label.
Text SourceLabel(uint8_t source, TextView userName);
inline Text SourceLabel(EntrySource source, TextView userName) {
  return SourceLabel(static_cast<uint8_t>(source), userName);
}

// Gives the entries of `list` from `first` on, the values of the open registry `key`, the
// key's last-write time (none when the registry cannot say it).
void StampKeyLastWriteTime(platform::RegistryKey key, EntryList& list, size_t first);

// The kind of place the source is, without its root or view ("Run", "Winlogon", "Service"):
// the same for the user's, the machine's and the 32-bit form. Empty outside the table.
TextView SourceCategory(EntrySource source);

// The error text of a source that could not be read: its label, ": " and the system's text.
Text SourceErrorText(EntrySource source, TextView userName, uint32_t code);

// The identity text "source|user|location|value", lower-cased; computed once and cached.
const Text& EntryKeyText(StartupEntry& entry);

}  // namespace wisp
