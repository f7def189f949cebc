// A small offline Windows installation for tests: hive files written by the test hive writer,
// a user profile, the two Startup folders, a task file and the program files that the entries
// name. The same description is written into the in-memory fake and onto disk under Wine,
// through callbacks, and the installation says what a reader of it should find.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/entry.h"
#include "util/text.h"

namespace wisp::test {

// Creates the file at `path` (an absolute path) with exactly `bytes`, making its parent
// folders; and makes the folder at `path` with its parents. Each returns false on failure.
struct InstallationWriter {
  std::function<bool(const Text& path, const std::vector<uint8_t>& bytes)> writeFile;
  std::function<bool(const Text& path)> makeFolder;
};

// One entry a reader of the installation lists.
struct ExpectedEntry {
  EntrySource source = EntrySource::HkcuRun;
  Text userName;    // the profile's name for the user's places, else empty
  Text name;        // as listed
  Text valueName;   // Run values only
  Text command;     // as stored
  Text targetPath;  // the file that runs, inside the installation's folder
  Text label;       // SourceLabel of the entry's source and user ("HKCU Run (user1)")
  // The other registry places: the key path inside the hive; else empty.
  Text location = {};
  // Windows' own switch as the installation's hives hold it for the entry.
  ApprovalState approval = ApprovalState::None;
  uint64_t approvalTime = 0;
  bool enabled() const { return approval != ApprovalState::Disabled; }
};

struct OfflineInstallation {
  Text root;           // ends in a backslash (D:\ for D:\Windows)
  Text windowsFolder;  // root + "Windows"
  Text userName;       // the one profile with an NTUSER.DAT
  Text profileFolder;  // root + "Users\" + userName
  // Per source, in the order the offline readers list them.
  std::vector<ExpectedEntry> runEntries;      // machine Run, RunOnce, 32-bit Run, the user's Run
  std::vector<ExpectedEntry> startupEntries;  // the user's Startup folder, then the common one
  std::vector<ExpectedEntry> serviceEntries;  // the automatic services only
  std::vector<ExpectedEntry> taskEntries;     // the logon task
  // The other registry places: the machine's (SOFTWARE, then SYSTEM), then the user's.
  std::vector<ExpectedEntry> placeEntries;
  std::vector<Text> files;                    // every file written, as full paths
  std::vector<Text> folders;                  // every folder made on purpose, as full paths

  // Every expected entry, sources in the order above.
  std::vector<ExpectedEntry> AllEntries() const;
};

// Writes the installation below `root` (ending in a backslash) and describes it. The SOFTWARE
// hive is written dirty when `dirtySoftware` is set. False when a write failed; `*written`
// then describes what was meant to be written.
bool WriteOfflineInstallation(const Text& root, const InstallationWriter& writer,
                              OfflineInstallation* written, bool dirtySoftware = false);

}  // namespace wisp::test
