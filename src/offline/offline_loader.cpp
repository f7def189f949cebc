#include "offline/offline_loader.h"

#include <cstring>
#include <map>
#include <string>

#include "analysis/command_line.h"
#include "offline/hive_registry.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/hive_loading.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system_text.h"
#include "platform/vocabulary.h"

namespace wisp {

namespace {

constexpr char16_t kSkippedSuffix[] = u" (skipped; the offline system was not modified)";
constexpr char16_t kDirtySuffix[] =
    u": has unsaved changes in its log files; showing its last saved state";

// Profiles that belong to no user; they are never loaded.
constexpr TextView kSharedProfiles[] = {u"Public", u"Default", u"Default User", u"All Users"};

// Of these attributes a profile folder has only the folder bit: junctions and other reparse
// points lead elsewhere and are not profiles of this installation.
constexpr uint32_t kProfileAttributeMask =
    platform::attribute::kDirectory | platform::attribute::kReparsePoint;

uint32_t Le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A hive whose primary and secondary sequence numbers differ was last written only to its
// transaction logs; what is loaded is its state before those changes.
bool HasUnsavedLogChanges(const Text& path) {
  constexpr uint32_t kHeaderBytes = 12;
  std::vector<uint8_t> header;
  if (platform::Files().ReadFileBytes(path, kHeaderBytes, &header) != platform::error::kSuccess ||
      header.size() != kHeaderBytes)
    return false;
  return std::memcmp(header.data(), "regf", 4) == 0 && Le32(&header[4]) != Le32(&header[8]);
}

Text FailureText(TextView label, uint32_t code) {
  return Text(label) + u": " + ErrorText(code) + kSkippedSuffix;
}

// NtLoadKeyEx into a mount point of its own below \REGISTRY\A.
platform::UniqueRegistryKey LoadApplicationHive(const Text& path, TextView label,
                                                std::vector<Text>& messages) {
  platform::HiveLoading& hives = platform::Hives();
  platform::Guid guid;
  if (const int32_t created = hives.CreateGuid(&guid); created < 0) {
    messages.push_back(FailureText(label, ReduceWin32Hresult(static_cast<uint32_t>(created))));
    return {};
  }
  platform::UniqueRegistryKey root;
  const uint32_t status =
      hives.LoadKey(HiveMountName(guid), NativeFileName(path),
                    platform::hive_flag::kAppHive | platform::hive_flag::kOpenReadOnly,
                    platform::key_access::kRead, root.put());
  if (!platform::nt_status::Succeeded(status) || !root) {
    root.reset();
    messages.push_back(FailureText(label, hives.StatusToDosError(status)));
    return {};
  }
  return root;
}

// The hive is read in spite of damage inside it, but what was left out is said: one message
// per hive, so that fewer entries never go unexplained.
Text DamageText(TextView label, size_t records) {
  return Text(label) + u": " + Ascii(std::to_string(records)) +
         (records == 1 ? u" damaged record skipped" : u" damaged records skipped") +
         u"; some entries may be missing";
}

// A hive with damaged bins, or cut short, is read wherever its bins are sound; the part that
// is not read is said, as damaged records are.
Text UnreadBinsText(TextView label, uint32_t bytes) {
  return Text(label) + u": " + Ascii(std::to_string(bytes)) +
         u" bytes of its hive bins are damaged and were not read; some entries may be missing";
}

// The program's own reader, for systems that cannot load application hives.
platform::UniqueRegistryKey ReadHiveFile(const Text& path, TextView label,
                                         std::vector<Text>& messages) {
  platform::UniqueRegistryKey root;
  const uint32_t code = offline::LoadHiveFile(path, root.put());
  if (code != platform::error::kSuccess || !root) {
    root.reset();
    messages.push_back(FailureText(label, code));
    return {};
  }
  if (const uint32_t unread = offline::HiveUnreadBinBytes(root.get()); unread > 0)
    messages.push_back(UnreadBinsText(label, unread));
  if (const size_t damaged = offline::HiveDamageCount(root.get()); damaged > 0)
    messages.push_back(DamageText(label, damaged));
  return root;
}

// Why `folder` cannot be an installation's Windows folder before anything in it is looked
// for: it does not exist, or it is a file. Empty when it is a folder, or when that cannot be
// told (the check for SOFTWARE then says what is wrong).
Text FolderProblem(const Text& folder) {
  uint32_t attributes = 0;
  const uint32_t result = platform::Files().GetFileAttributes(folder, &attributes);
  if (result == platform::error::kFileNotFound || result == platform::error::kPathNotFound)
    return kFolderMissingText;
  if (result == platform::error::kSuccess && (attributes & platform::attribute::kDirectory) == 0)
    return kNotAFolderText;
  return Text();
}

bool IsLiteralPath(TextView path) {
  return path.starts_with(u"\\\\?\\") || path.starts_with(u"\\??\\");
}

// The folder as the system will read every path built on it, made absolute once at the start:
// a relative folder (img\Windows) against the current folder, a root-relative one (\Windows)
// on the current drive, so that every path of the installation names it and not whatever the
// current folder is when it is read. \\?\ and \??\ forms (\\?\Volume{...}\Windows
// included) are taken as they are, as the system takes them.
Text FullFolderPath(TextView folder) {
  if (folder.empty() || IsLiteralPath(folder)) return Text(folder);
  Text full;
  if (platform::Files().GetFullPathName(Text(folder), &full) != platform::error::kSuccess)
    return Text(folder);  // the check of the folder then says what is wrong
  return full;
}

// \\?\C:\Windows names the folder C:\Windows: the form the running installation's folder
// is compared in.
Text DriveForm(const Text& folder) {
  if (IsLiteralPath(folder) && folder.size() >= 7 && folder[5] == u':' && folder[6] == u'\\')
    return folder.substr(4);
  return folder;
}

bool IsSharedProfile(TextView name) {
  for (TextView shared : kSharedProfiles) {
    if (EqualsIgnoreCase(name, shared)) return true;
  }
  return false;
}

// One OfflineUser per profile folder that holds an NTUSER.DAT, in listing order. The listing
// is closed before the first hive is loaded. A listing that fails adds nothing.
// The SID of each profile folder the installation's ProfileList names, by the folder's name
// (lower-cased): ProfileImagePath is the path the installation knew (C:\Users\alice).
std::map<Text, Text> ProfileSidsByFolderName(const OfflineTarget& target) {
  std::map<Text, Text> sids;
  if (!target.softwareHive) return sids;
  constexpr char16_t kProfileList[] = u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
  platform::Registry& registry = platform::Reg();
  platform::UniqueRegistryKey list;
  if (registry.OpenKey(target.softwareHive.get(), kProfileList, platform::key_access::kRead,
                       list.put()) != platform::error::kSuccess)
    return sids;
  for (uint32_t index = 0; index < 100000; ++index) {
    char16_t name[256];
    uint32_t chars = 256;
    if (registry.EnumKey(list.get(), index, name, &chars) != platform::error::kSuccess) break;
    const Text sid(name, chars);
    const Text image = ReadRegistryString(list.get(), sid, u"ProfileImagePath", 4096);
    if (!image.empty() && sid.find(u'.') == Text::npos)
      sids.try_emplace(ToLower(FileNamePart(image)), sid);
  }
  return sids;
}

void LoadUsers(OfflineTarget& target) {
  const Text usersFolder = target.installRoot + u"Users";
  const std::map<Text, Text> sids = ProfileSidsByFolderName(target);
  std::vector<Text> names;
  {
    platform::FolderListing& listing = platform::Folders();
    platform::UniqueFindHandle find;
    platform::FoundItem item;
    const uint32_t listed = listing.FindFirst(usersFolder + u"\\*", find.put(), &item);
    if (listed != platform::error::kSuccess) {
      // Without the listing no user's entries are read: that is said, unless there is no
      // Users folder at all.
      if (listed != platform::error::kFileNotFound && listed != platform::error::kPathNotFound)
        target.messages.push_back(u"Users folder" + Text(kNotReadMark) + ErrorText(listed));
      return;
    }
    do {
      if ((item.attributes & kProfileAttributeMask) != platform::attribute::kDirectory) continue;
      if (item.name == u"." || item.name == u"..") continue;
      if (IsSharedProfile(item.name)) continue;
      names.push_back(item.name);
    } while (listing.FindNext(find.get(), &item) == platform::error::kSuccess);
  }
  for (Text& name : names) {
    Text profileFolder = usersFolder + u"\\" + name;
    const Text hiveFile = profileFolder + u"\\NTUSER.DAT";
    uint32_t attributes = 0;
    const uint32_t examined = platform::Files().GetFileAttributes(hiveFile, &attributes);
    if (examined == platform::error::kFileNotFound || examined == platform::error::kPathNotFound)
      continue;  // a folder without a user's hive is no user's profile
    if (examined != platform::error::kSuccess) {
      // A profile whose hive cannot even be looked at is still a user whose entries are not
      // listed: that is said.
      target.messages.push_back(u"User profile " + name + kNotReadMark + ErrorText(examined));
      continue;
    }
    if ((attributes & platform::attribute::kDirectory) != 0) continue;
    platform::UniqueRegistryKey hive =
        LoadHive(hiveFile, Text(u"NTUSER.DAT (") + name + u")", target.messages);
    const auto sid = sids.find(ToLower(name));
    target.users.push_back(OfflineUser{std::move(name), std::move(profileFolder), std::move(hive),
                                       sid != sids.end() ? sid->second : Text()});
  }
}

}  // namespace

Text HiveMountName(const platform::Guid& guid) {
  return FormatText(u"\\REGISTRY\\A\\{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                    {guid.data1, uint32_t{guid.data2}, uint32_t{guid.data3},
                     uint32_t{guid.data4[0]}, uint32_t{guid.data4[1]}, uint32_t{guid.data4[2]},
                     uint32_t{guid.data4[3]}, uint32_t{guid.data4[4]}, uint32_t{guid.data4[5]},
                     uint32_t{guid.data4[6]}, uint32_t{guid.data4[7]}});
}

Text NativeFileName(TextView path) {
  // Already the kernel's name.
  if (path.starts_with(u"\\??\\")) return Text(path);
  // \\?\ and \\.\ name the kernel's \??\ directly: \\?\C:\x, \\?\Volume{...}\x and
  // \\?\UNC\server\share\x keep what follows the prefix.
  if (path.starts_with(u"\\\\?\\") || path.starts_with(u"\\\\.\\"))
    return Text(u"\\??\\") + Text(path.substr(4));
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\')
    return Text(u"\\??\\UNC\\") + Text(path.substr(2));
  return Text(u"\\??\\") + Text(path);
}

platform::UniqueRegistryKey LoadHive(const Text& path, TextView label,
                                     std::vector<Text>& messages) {
  if (HasUnsavedLogChanges(path)) messages.push_back(Text(label) + kDirtySuffix);
  if (platform::Hives().SupportsApplicationHives())
    return LoadApplicationHive(path, label, messages);
  return ReadHiveFile(path, label, messages);
}

uint32_t ReadHiveWithOwnReader(const Text& path, TextView label, std::vector<Text>& messages,
                               platform::UniqueRegistryKey* root) {
  platform::UniqueRegistryKey read;
  const uint32_t code = offline::LoadHiveFile(path, read.put());
  if (code != platform::error::kSuccess || !read) {
    return code != platform::error::kSuccess ? code : offline::kBadDatabase;
  }
  if (HasUnsavedLogChanges(path)) messages.push_back(Text(label) + kDirtySuffix);
  if (const uint32_t unread = offline::HiveUnreadBinBytes(read.get()); unread > 0)
    messages.push_back(UnreadBinsText(label, unread));
  if (const size_t damaged = offline::HiveDamageCount(read.get()); damaged > 0)
    messages.push_back(DamageText(label, damaged));
  *root = std::move(read);
  return platform::error::kSuccess;
}

OfflineOpenResult OpenOfflineTarget(TextView folder) {
  Text windowsFolder = FullFolderPath(folder);
  while (windowsFolder.size() > 3 && IsSeparator(windowsFolder.back())) windowsFolder.pop_back();

  OfflineOpenResult result;
  if (Text problem = FolderProblem(windowsFolder); !problem.empty()) {
    result.rejection = std::move(problem);
    return result;
  }
  if (!IsExistingFile(windowsFolder + u"\\System32\\config\\SOFTWARE")) {
    result.rejection = kNotAWindowsFolderText;
    return result;
  }
  if (EqualsIgnoreCase(DriveForm(windowsFolder), WindowsDirectory())) {
    result.rejection = kRunningInstallationText;
    return result;
  }

  // Dropping the target on any path below closes whatever it holds.
  auto target = std::make_shared<OfflineTarget>();
  target->installRoot = ParentFolder(windowsFolder) + u"\\";
  target->windowsFolder = std::move(windowsFolder);
  const Text config = target->windowsFolder + u"\\System32\\config\\";
  target->softwareHive = LoadHive(config + u"SOFTWARE", u"SOFTWARE hive", target->messages);
  if (!target->softwareHive) {
    // Every message of the hive tells the user something (a hive both dirty and damaged has
    // two), one to a line.
    result.rejection = target->messages.empty() ? Text(kSoftwareNotLoadedText) : Text();
    for (const Text& message : target->messages) {
      if (!result.rejection.empty()) result.rejection += u"\r\n";
      result.rejection += message;
    }
    return result;
  }
  target->systemHive = LoadHive(config + u"SYSTEM", u"SYSTEM hive", target->messages);
  LoadUsers(*target);
  result.target = std::move(target);
  return result;
}

}  // namespace wisp
