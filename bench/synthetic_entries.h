// A large, varied entry list for the benchmarks of the row rules: every source, a mix of
// signers, unsigned, missing and pending files, and names that repeat; every entry's key text
// (source, location, value name) is its own.
#pragma once

#include <vector>

#include "model/entry.h"
#include "platform/system_text.h"

namespace wisp::bench {

inline std::vector<EntryPtr> SyntheticEntries(int count) {
  static const char16_t* const kWords[] = {u"Updater", u"Tray", u"Helper", u"Sync", u"Agent",
                                           u"Launcher", u"Service", u"Monitor", u"Backup", u"Chat"};
  static const char16_t* const kPublishers[] = {u"Microsoft Windows", u"Contoso Ltd",
                                                u"Northwind Traders Ltd", u"Fabrikam, Inc."};
  std::vector<EntryPtr> entries;
  entries.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    EntryPtr entry = CreateEntry(static_cast<EntrySource>(i % kSourceCount));
    entry->id = static_cast<uint32_t>(i + 1);
    entry->name = Text(kWords[(i * 7) % 10]) + u" " + Text(kWords[(i / 10) % 10]) + u" " +
                  Ascii(std::to_string(i % 997));
    entry->targetPath = u"C:\\Program Files\\Vendor " + Ascii(std::to_string(i % 113)) +
                        u"\\" + entry->name + u".exe";
    entry->command = u"\"" + entry->targetPath + u"\" /background";
    // Each entry its own identity, as every entry of a real scan has: a value of its own.
    entry->location = u"Software\\Vendor " + Ascii(std::to_string(i % 113)) + u"\\Run";
    entry->valueName = entry->name + u" #" + Ascii(std::to_string(i));
    switch (i % 8) {
      case 0: entry->fileState = FileState::Missing; break;
      case 1: entry->fileState = FileState::Present; entry->trustStatus = TrustStatus::NotSigned; break;
      case 2: entry->fileState = FileState::Present; entry->trustStatus = TrustStatus::Pending; break;
      default:
        entry->fileState = FileState::Present;
        entry->trustStatus = TrustStatus::Signed;
        entry->publisher = kPublishers[i % 4];
        entry->isMicrosoft = i % 4 == 0;
        break;
    }
    entry->searchText = ToLower(entry->name + u"\x1f" + entry->command);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace wisp::bench
