// The details band under the list: what the focused entry runs, where it lives, which file
// really runs and who signed it, and its state with why it counts as a problem, one line each.
// Also the band's height and the texts its copy menu offers.
#pragma once

#include <vector>

#include "model/entry.h"
#include "ui_model/approval_text.h"
#include "ui_model/menus.h"
#include "util/text.h"

namespace wisp::ui {

struct DetailLine {
  Text label;  // "Command", "Location", "Runs", "State"
  Text value;
  bool operator==(const DetailLine&) const = default;
};

// The band's lines for `entry` (every line is there, with a word for what is not known);
// `folderPrefixes` decide, as for the status line, whether an unsigned file counts as a problem.
// The state of an entry switched off here names `holdKey`, the key that keeps it.
std::vector<DetailLine> EntryDetailLines(const StartupEntry& entry,
                                         const std::vector<Text>& folderPrefixes,
                                         TextView holdKey = kOwnHoldKey);
inline constexpr int kDetailLineCount = 4;

// Where the entry lives: the key and value, the file, the task or the service's key.
Text EntryLocationText(const StartupEntry& entry);

// The band's text: "label: value" lines joined by CR LF. Without an entry, the hint below.
Text DetailsText(const std::vector<DetailLine>& lines);
inline constexpr char16_t kNoEntryDetailsText[] = u"Select an entry to see what it runs.";

// One line as the copy menu puts it on the clipboard: the value alone.
inline const Text& CopiedLineText(const DetailLine& line) { return line.value; }

// The band's copy menu: "Copy command", "Copy location", ... (ids 1 to the number of lines),
// then "Copy all" (id kCopyAllDetails); every item greyed without an entry.
inline constexpr int kCopyAllDetails = 100;
std::vector<MenuEntry> DetailsCopyMenuItems(const std::vector<DetailLine>& lines);
// What the menu's choice `id` copies; empty for none.
Text DetailsCopyText(const std::vector<DetailLine>& lines, int id);

// The band's height for the interface font's line height `lineHeight` (pixels, at `dpi`): the
// four lines and a margin of 6 (scaled) above and below.
int DetailsBandHeight(int lineHeight, int dpi);

}  // namespace wisp::ui
