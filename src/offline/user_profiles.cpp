#include "offline/user_profiles.h"

#include "model/entry.h"
#include "offline/offline_loader.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"

namespace wisp {

namespace {

constexpr char16_t kProfileList[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr uint32_t kMaxKeyNameChars = 255;

std::vector<Text> ProfileSids(std::vector<Text>& errors) {
  std::vector<Text> sids;
  platform::Registry& registry = platform::Reg();
  platform::UniqueRegistryKey list;
  const uint32_t opened = registry.OpenKey(platform::kLocalMachine, kProfileList,
                                           platform::key_access::kRead, list.put());
  if (opened != platform::error::kSuccess) {
    errors.push_back(u"User profiles could not be listed: " + ErrorText(opened));
    return sids;
  }
  for (uint32_t index = 0;; ++index) {
    char16_t name[kMaxKeyNameChars + 1];
    uint32_t chars = kMaxKeyNameChars + 1;
    const uint32_t result = registry.EnumKey(list.get(), index, name, &chars);
    if (result == platform::error::kNoMoreItems) break;
    if (result != platform::error::kSuccess) {
      errors.push_back(u"User profiles could not be listed: " + ErrorText(result));
      break;
    }
    sids.emplace_back(name, chars);
  }
  return sids;
}

// The profile folder ProfileImagePath names, its variables expanded (%SystemDrive%\Users\x).
Text ProfileFolder(const Text& sid) {
  const Text raw = ReadRegistryString(platform::kLocalMachine, Text(kProfileList) + u"\\" + sid,
                                      u"ProfileImagePath", 4096);
  Text expanded;
  if (raw.empty() || !ExpandEnvironment(raw, &expanded)) return raw;
  while (expanded.size() > 3 && IsSeparator(expanded.back())) expanded.pop_back();
  return expanded;
}

}  // namespace

UserProfiles OpenOtherUserProfiles() {
  UserProfiles profiles;
  std::u16string own;
  (void)platform::Env().GetUserSid(&own);
  for (Text& sid : ProfileSids(profiles.errors)) {
    if (!own.empty() && EqualsIgnoreCase(sid, own)) continue;
    // ProfileList keeps a ".bak" twin of a profile the system is repairing: not a user.
    if (sid.find(u'.') != Text::npos) continue;
    Text folder = ProfileFolder(sid);
    if (folder.empty()) continue;
    Text name = FileNamePart(folder);
    OfflineUser user;
    user.name = name;
    user.profileFolder = folder;
    // A logged-on user's hive is already loaded; reading its file would be refused (the
    // system holds it open) and would miss what is not yet flushed.
    platform::UniqueRegistryKey loaded;
    if (platform::Reg().OpenKey(platform::kUsers, sid, platform::key_access::kRead,
                                loaded.put()) == platform::error::kSuccess) {
      user.hive = std::move(loaded);
    } else {
      std::vector<Text> messages;
      const uint32_t read = ReadHiveWithOwnReader(
          folder + u"\\NTUSER.DAT", Text(u"User profile ") + name, messages, &user.hive);
      for (Text& message : messages) profiles.errors.push_back(std::move(message));
      if (read != platform::error::kSuccess) {
        profiles.errors.push_back(u"User profile " + name + kNotReadMark + ErrorText(read));
        continue;
      }
    }
    user.sid = std::move(sid);
    profiles.users.push_back(std::move(user));
  }
  return profiles;
}

}  // namespace wisp
