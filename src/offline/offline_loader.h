// Opening another, not running, Windows installation reachable as a folder: its SOFTWARE and
// SYSTEM hives and every user's NTUSER.DAT are loaded privately and read-only into one shared
// OfflineTarget. Nothing of the installation is ever written. Runs on the main thread at
// start-up, before the worker receives any job.
#pragma once

#include <vector>

#include "model/offline_target.h"
#include "model/path_variables.h"
#include "platform/registry.h"
#include "platform/vocabulary.h"
#include "util/text.h"

namespace wisp {

inline constexpr char16_t kNotAWindowsFolderText[] =
    u"This folder is not a Windows folder: System32\\config\\SOFTWARE was not found.";
inline constexpr char16_t kRunningInstallationText[] =
    u"This is the running Windows installation. Choose the Windows folder of another installation.";
inline constexpr char16_t kSoftwareNotLoadedText[] = u"The SOFTWARE hive could not be loaded.";
inline constexpr char16_t kFolderMissingText[] = u"This folder does not exist.";
inline constexpr char16_t kNotAFolderText[] = u"This is a file, not a folder.";

// Exactly one of the two is set: the opened target, or the text that tells why the folder
// was rejected.
struct OfflineOpenResult {
  OfflineTargetRef target;
  Text rejection;
};

// Opens the installation whose Windows folder is `folder` (trailing \ and / allowed). The
// target's messages hold every warning and failure met while loading, in order, the damage
// the program's own hive reader had to skip included. A rejection names what is wrong: a
// folder that does not exist or is a file, one without a SOFTWARE hive, the running
// installation, or every message of a SOFTWARE hive that did not load, one to a line.
OfflineOpenResult OpenOfflineTarget(TextView folder);

// Loads the hive file at `path` privately and read-only and returns its root key, or none.
// Warnings and failures are appended to `messages`, each beginning with `label` ("SOFTWARE
// hive", "SYSTEM hive", "NTUSER.DAT (user1)"). Where the system has no application hives the
// program's own hive reader loads the file instead.
[[nodiscard]] platform::UniqueRegistryKey LoadHive(const Text& path, TextView label,
                                                   std::vector<Text>& messages);

// The same, always through the program's own hive reader: the file is read, never loaded into
// the system's registry (for the profiles of the running system, whose registry must not
// change). Returns the error code of a file that could not be read (then `*root` is none and
// nothing is added to `messages`, so that the caller says it); the warnings of a hive that was
// read go to `messages`.
[[nodiscard]] uint32_t ReadHiveWithOwnReader(const Text& path, TextView label,
                                             std::vector<Text>& messages,
                                             platform::UniqueRegistryKey* root);

// "\REGISTRY\A\" and the GUID in registry form ({8-4-4-4-12}, upper-case, braces).
Text HiveMountName(const platform::Guid& guid);
// The NT name of a file path: \??\UNC\server\share\... for \\server\share\..., else \??\path.
Text NativeFileName(TextView path);

}  // namespace wisp
