#include "ui_model/entry_details.h"

#include "ui_model/approval_text.h"
#include "ui_model/publisher_text.h"
#include "ui_model/row_order.h"
#include "ui_model/scaling.h"

namespace wisp::ui {

namespace {

constexpr char16_t kServicesKey[] = u"HKLM\\SYSTEM\\CurrentControlSet\\Services\\";

Text OrUnknown(const Text& text, const char16_t* instead) { return text.empty() ? Text(instead) : text; }

// What is known of the file that runs and of its signature.
Text RunsText(const StartupEntry& entry) {
  if (entry.targetPath.empty()) return u"no file found in the command";
  Text text = entry.targetPath + u" \u2014 ";
  if (entry.fileState == FileState::Missing) return text + u"file not found";
  if (entry.fileState == FileState::ProbePending) return text + u"network file, being looked at";
  if (entry.accessDenied) return text + u"the file cannot be read (access denied)";
  switch (entry.trustStatus) {
    case TrustStatus::Signed:
      return text + u"signed by " + OrUnknown(entry.publisher, u"an unnamed signer");
    case TrustStatus::NotSigned: return text + u"not signed";
    case TrustStatus::InvalidSignature: return text + u"the signature is not valid";
    case TrustStatus::Unavailable: return text + u"the signature could not be checked";
    case TrustStatus::Pending: break;
  }
  return text + u"signature being checked";
}

// Why a flagged entry is flagged, and whether it counts in the status line's problem count.
Text ProblemText(const StartupEntry& entry, const std::vector<Text>& folderPrefixes) {
  const bool problem = countsAsProblem(entry, folderPrefixes);
  if (entry.fileState == FileState::Missing)
    return u"a problem: the file it runs does not exist";
  if (!IsFlagged(entry)) return Text();
  const Text why = entry.trustStatus == TrustStatus::InvalidSignature
                       ? Text(u"its file's signature is not valid")
                       : Text(u"its file is not signed");
  if (problem) return u"a problem: " + why + u" and lives in a Windows or Program Files folder";
  return u"flagged: " + why;
}

}  // namespace

Text EntryLocationText(const StartupEntry& entry) {
  const auto source = static_cast<size_t>(entry.source);
  if (source < kRunKeySourceCount) {
    const bool user = entry.source == EntrySource::HkcuRun || entry.source == EntrySource::HkcuRunOnce;
    Text text = user ? u"HKCU\\" : u"HKLM\\";
    text += entry.location;
    text += entry.valueName.empty() ? Text(u", the default value")
                                    : u", value \"" + entry.valueName + u"\"";
    return text;
  }
  switch (entry.source) {
    case EntrySource::UserStartupFolder:
    case EntrySource::CommonStartupFolder:
      return entry.location;
    case EntrySource::TaskScheduler:
      return u"Scheduled task " + entry.location;
    case EntrySource::Services:
      return kServicesKey + entry.location;
    default:
      return entry.location;
  }
}

std::vector<DetailLine> EntryDetailLines(const StartupEntry& entry,
                                         const std::vector<Text>& folderPrefixes,
                                         TextView holdKey) {
  std::vector<DetailLine> lines;
  lines.reserve(kDetailLineCount);
  lines.push_back({u"Command", OrUnknown(entry.command, u"(none)")});
  lines.push_back({u"Location", SourceLabel(entry.source, entry.userName) + u": " +
                                    EntryLocationText(entry)});
  lines.push_back({u"Runs", RunsText(entry)});
  Text state = entry.enabled ? Text(u"on") : Text(u"off");
  if (entry.removedThisSession)
    state += u", switched off here: kept in " + Text(holdKey) + u" until switched on";
  if (entry.delayedStart) state += u", delayed start";
  const Text windows = WindowsSwitchText(entry);
  if (!windows.empty()) state += u"; " + windows;
  const Text problem = ProblemText(entry, folderPrefixes);
  if (!problem.empty()) state += u"; " + problem;
  lines.push_back({u"State", state});
  return lines;
}

Text DetailsText(const std::vector<DetailLine>& lines) {
  if (lines.empty()) return kNoEntryDetailsText;
  Text text;
  for (const DetailLine& line : lines) {
    if (!text.empty()) text += u"\r\n";
    text += line.label + u": " + line.value;
  }
  return text;
}

std::vector<MenuEntry> DetailsCopyMenuItems(const std::vector<DetailLine>& lines) {
  static constexpr const char16_t* kCopyLabels[kDetailLineCount] = {
      u"Copy command line", u"Copy location", u"Copy what runs", u"Copy state"};
  std::vector<MenuEntry> items;
  for (size_t i = 0; i < kDetailLineCount; ++i)
    items.push_back(MenuCommand(static_cast<int32_t>(i + 1), kCopyLabels[i], i < lines.size(), false));
  items.push_back(MenuSeparator());
  items.push_back(MenuCommand(kCopyAllDetails, u"Copy all", !lines.empty(), false));
  items.push_back(MenuSpacer());
  return items;
}

Text DetailsCopyText(const std::vector<DetailLine>& lines, int id) {
  if (id == kCopyAllDetails) return lines.empty() ? Text() : DetailsText(lines);
  if (id >= 1 && static_cast<size_t>(id) <= lines.size())
    return CopiedLineText(lines[static_cast<size_t>(id - 1)]);
  return Text();
}

int DetailsBandHeight(int lineHeight, int dpi) {
  return kDetailLineCount * lineHeight + 2 * Scale(6, dpi);
}

}  // namespace wisp::ui
