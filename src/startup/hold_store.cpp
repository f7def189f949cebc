#include "startup/hold_store.h"

#include <utility>

#include "model/registry_places.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/registry_writes.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"
#include "startup/exact_value.h"

namespace wisp {

namespace {

namespace error = platform::error;
using platform::RegistryKey;
using platform::UniqueRegistryKey;

constexpr uint32_t kHoldAccess = platform::key_access::kQueryValue |
                                 platform::key_access::kSetValue;
constexpr uint32_t kNameCapacity = 16384;  // characters, with the NUL
constexpr int kMaxNameTries = 1000;

HoldPlace& Place() {
  static HoldPlace place;
  return place;
}

uint64_t Fnv1a64(TextView text) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (char16_t c : text) {
    for (int shift : {0, 8}) {
      hash ^= static_cast<uint8_t>(c >> shift);
      hash *= 0x100000001B3ull;
    }
  }
  return hash;
}

Text HexDigits(uint64_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  Text text(16, u'0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// True when a value of that name exists; `*code` the failure when that cannot be told.
bool ValueExists(RegistryKey key, const Text& name, uint32_t* code) {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  const uint32_t read = ReadValueExact(key, name, &type, &data);
  *code = read == error::kFileNotFound ? error::kSuccess : read;
  return read == error::kSuccess;
}

uint32_t WriteAndFlush(RegistryKey key, const Text& name, const std::vector<uint8_t>& record) {
  platform::RegistryWrites& writes = platform::RegWrites();
  // One value is written whole or not at all; the flush makes it survive a power cut.
  const uint32_t written = Win32CodeOfStatus(writes.SetValueKey(
      key, name, platform::reg_type::kBinary, record.data(),
      static_cast<uint32_t>(record.size())));
  if (written != error::kSuccess) return written;
  const uint32_t flushed = writes.FlushKey(key);
  if (flushed != error::kSuccess) {
    // Not known to be on disk: the caller must not change the system on its strength.
    (void)writes.DeleteValueKey(key, name);
    return flushed;
  }
  return error::kSuccess;
}

uint32_t OpenHold(const HoldPlace& place, uint32_t access, UniqueRegistryKey* key) {
  return platform::Reg().OpenKey(place.root, place.keyPath, access, key->put());
}

uint32_t CreateHold(const HoldPlace& place, UniqueRegistryKey* key) {
  return platform::RegWrites().CreateKey(place.root, place.keyPath, kHoldAccess, key->put(),
                                         nullptr);
}

// "S-1-5-21-...\" in front of another user's HKCU paths below HKEY_USERS.
Text UserPrefix(const HoldPlace& place) { return place.userSid + u"\\"; }

// The names of the hold's values, in the order the system lists them.
uint32_t RecordNames(RegistryKey key, std::vector<Text>* names) {
  std::vector<char16_t> buffer(kNameCapacity);
  for (uint32_t index = 0;; ++index) {
    uint32_t chars = kNameCapacity;
    const uint32_t got =
        platform::Reg().EnumValue(key, index, buffer.data(), &chars, nullptr, nullptr, nullptr);
    if (got == error::kNoMoreItems) return error::kSuccess;
    if (got != error::kSuccess) return got;
    names->emplace_back(buffer.data(), chars);
  }
}

}  // namespace

const HoldPlace& CurrentHoldPlace() { return Place(); }
HoldPlace OwnHoldPlace() { return HoldPlace(); }
void SetHoldPlace(HoldPlace place) { Place() = std::move(place); }

Text HoldKeyText(const HoldPlace& place) {
  const Text root = place.root == platform::kUsers         ? Text(u"HKEY_USERS")
                    : place.root == platform::kLocalMachine ? Text(u"HKEY_LOCAL_MACHINE")
                                                            : Text(u"HKEY_CURRENT_USER");
  return root + u"\\" + place.keyPath;
}

bool IsSidText(TextView text) {
  constexpr size_t kMaxSidChars = 184;
  if (text.size() > kMaxSidChars || text.substr(0, 4) != u"S-1-") return false;
  size_t parts = 0;
  size_t digits = 0;
  for (char16_t c : text.substr(4)) {
    if (c == u'-') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= u'0' && c <= u'9' && digits < 10) {
      ++digits;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  ++parts;
  return parts >= 2 && parts <= 16;  // the authority and 1 to 15 sub-authorities
}

bool UseHoldOfUser(TextView sid) {
  if (!IsSidText(sid)) return false;
  Text own;
  if (platform::ProcessLauncher().GetCurrentUserSid(&own) == error::kSuccess &&
      EqualsIgnoreCase(own, sid))
    return true;  // the same account: its HKCU is that user's
  UniqueRegistryKey hive;
  if (platform::Reg().OpenKey(platform::kUsers, Text(sid), platform::key_access::kQueryValue,
                              hive.put()) != error::kSuccess)
    return false;  // not a user whose profile is loaded here
  SetHoldPlace({platform::kUsers, Text(sid) + u"\\Software\\Wisp", Text(sid)});
  return true;
}

HoldPlace HoldPlaceFor(const StartupEntry& entry) {
  const HoldPlace& place = Place();
  if (place.userSid.empty()) return place;
  const bool ownPlace =
      (IsHeldValueSource(entry.source) && entry.rootKey == platform::kCurrentUser) ||
      entry.source == EntrySource::UserStartupFolder;
  return ownPlace ? OwnHoldPlace() : place;
}

uint32_t WriteHeldEntry(StartupEntry& entry, const std::vector<uint8_t>& data, Text* recordName) {
  const HoldPlace place = HoldPlaceFor(entry);
  const Text prefix = UserPrefix(place);
  const bool otherUsersValue = !place.userSid.empty() && entry.rootKey == platform::kUsers &&
                               StartsWithIgnoreCase(entry.location, prefix);
  if (!otherUsersValue)
    return WriteHeldRecord(EntryKeyText(entry), EncodeHeldEntry(entry, data), recordName, place);
  // Recorded as the user's own HKCU value, as that user's own start reads it.
  const platform::RegistryKey root = entry.rootKey;
  const Text location = entry.location;
  entry.rootKey = platform::kCurrentUser;
  entry.location = location.substr(prefix.size());
  const std::vector<uint8_t> record = EncodeHeldEntry(entry, data);
  entry.rootKey = root;
  entry.location = location;
  return WriteHeldRecord(EntryKeyText(entry), record, recordName, place);
}

uint32_t WriteHeldRecord(TextView identity, const std::vector<uint8_t>& record,
                         Text* recordName, const HoldPlace& place) {
  UniqueRegistryKey key;
  if (uint32_t created = CreateHold(place, &key); created != error::kSuccess) return created;
  const Text base = u"Entry " + HexDigits(Fnv1a64(ToLower(identity)));
  for (int n = 1; n <= kMaxNameTries; ++n) {
    Text name = n == 1 ? base : base + u"-" + FormatText(u"%d", {n});
    uint32_t code = error::kSuccess;
    if (ValueExists(key.get(), name, &code)) continue;
    if (code != error::kSuccess) return code;
    const uint32_t written = WriteAndFlush(key.get(), name, record);
    if (written == error::kSuccess) *recordName = std::move(name);
    return written;
  }
  return error::kAlreadyExists;
}

Text HeldServiceRecordName(TextView serviceName) { return u"Service " + ToLower(serviceName); }

uint32_t WriteHeldService(const HeldService& service) {
  UniqueRegistryKey key;
  if (uint32_t created = CreateHold(Place(), &key); created != error::kSuccess) return created;
  return WriteAndFlush(key.get(), HeldServiceRecordName(service.name), EncodeHeldService(service));
}

uint32_t RemoveHeldRecord(const Text& recordName, const HoldPlace& place) {
  UniqueRegistryKey key;
  const uint32_t opened = OpenHold(place, kHoldAccess, &key);
  if (opened == error::kFileNotFound) return error::kSuccess;  // nothing is held at all
  if (opened != error::kSuccess) return opened;
  platform::RegistryWrites& writes = platform::RegWrites();
  const uint32_t removed = Win32CodeOfStatus(writes.DeleteValueKey(key.get(), recordName));
  if (removed != error::kSuccess && removed != error::kFileNotFound) return removed;
  // The key itself stays, empty: deleting it would also delete a record that another
  // instance writes at that moment.
  return writes.FlushKey(key.get());
}

namespace {

void ReadHoldAt(const HoldPlace& place, HoldContents* contents) {
  UniqueRegistryKey key;
  const uint32_t opened = OpenHold(place, platform::key_access::kQueryValue, &key);
  if (opened == error::kFileNotFound) return;
  if (opened != error::kSuccess) {
    contents->errors.push_back(u"Held entries: " + ErrorText(opened));
    return;
  }
  std::vector<Text> names;
  if (uint32_t listed = RecordNames(key.get(), &names); listed != error::kSuccess) {
    contents->errors.push_back(u"Held entries: " + ErrorText(listed));
  }
  for (const Text& name : names) {
    uint32_t type = 0;
    std::vector<uint8_t> record;
    const uint32_t read = ReadValueExact(key.get(), name, &type, &record);
    if (read != error::kSuccess) {
      contents->errors.push_back(u"Held entries: \"" + name + u"\": " + ErrorText(read));
      continue;
    }
    DecodedHold decoded;
    if (type != platform::reg_type::kBinary || !DecodeHeldRecord(record, &decoded)) {
      contents->errors.push_back(u"Held entries: \"" + name +
                                 u"\" is not a whole record and was left as it is");
      continue;
    }
    if (decoded.kind == HeldKind::Service) {
      contents->services.push_back(std::move(decoded.service));
      continue;
    }
    StartupEntry& entry = *decoded.entry;
    if (!place.userSid.empty() && entry.rootKey == platform::kCurrentUser) {
      entry.rootKey = platform::kUsers;  // that user's key, not this account's
      entry.location = UserPrefix(place) + entry.location;
    }
    entry.heldRecord = name;
    contents->entries.push_back(std::move(decoded.entry));
  }
}

}  // namespace

void ReadHold(HoldContents* contents) {
  ReadHoldAt(Place(), contents);
  if (!Place().userSid.empty()) ReadHoldAt(OwnHoldPlace(), contents);
}

}  // namespace wisp
