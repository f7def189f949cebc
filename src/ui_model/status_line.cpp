#include "ui_model/status_line.h"

#include <algorithm>

#include "ui_model/scaling.h"

namespace wisp::ui {

StatusCounts CountEntries(const std::vector<EntryPtr>& entries,
                          const std::vector<Text>& folderPrefixes) {
  StatusCounts counts;
  for (const EntryPtr& entry : entries) {
    ++counts.total;
    if (entry->enabled) ++counts.enabled;
    else ++counts.disabled;
    if (countsAsProblem(*entry, folderPrefixes)) ++counts.problems;
  }
  return counts;
}

bool IsListNarrowed(const RowView& view) {
  return !view.filterText.empty() || view.showOnlyProblems || view.hideMicrosoft ||
         !view.showPrograms || !view.showTasks || !view.showServices ||
         !view.showSystem;
}

StatusTexts StatusLineTexts(const StatusCounts& counts, int32_t shownRows, bool narrowed) {
  StatusTexts texts;
  texts.counts = FormatText(u"Total: %d | Enabled: %d | Disabled: %d | ",
                            {counts.total, counts.enabled, counts.disabled});
  texts.problems = FormatText(u"Problems: %d", {counts.problems});
  if (narrowed) texts.shown = FormatText(u" | Shown: %d", {shownRows});
  return texts;
}

StatusLineGeometry LayoutStatusLine(const Rect& s, int clientWidth, int countsWidth,
                                    int problemsWidth, int shownWidth, int noticeWidth, int dpi) {
  StatusLineGeometry g;
  g.countsX = Scale(10, dpi);
  g.problemsX = g.countsX + countsWidth;
  g.shownX = g.problemsX + problemsWidth;
  g.problemsArea = {g.problemsX - Scale(4, dpi), s.top + Scale(3, dpi),
                    g.shownX + Scale(4, dpi), s.bottom - Scale(3, dpi)};
  const int countsEnd = g.shownX + shownWidth + Scale(2, dpi);
  const int right = clientWidth - Scale(10, dpi);
  g.message = {countsEnd + Scale(16, dpi), s.top, right, s.bottom};
  // The notice ends at the right margin but never starts before the counts end (with room
  // for its dot): what does not fit is cut with an ellipsis, and with no room for more than
  // the ellipsis it is left out.
  const int noticeLeft =
      noticeWidth > 0 ? std::max(right - noticeWidth, countsEnd + Scale(28, dpi)) : right;
  if (right - noticeLeft >= Scale(24, dpi)) g.notice = {noticeLeft, s.top, right, s.bottom};
  g.noticeDotX = static_cast<float>(g.notice.left - Scale(9, dpi));
  g.noticeDotY = static_cast<float>(s.top + s.bottom) / 2.0f;
  g.noticeDotRadius = 3.5f * static_cast<float>(dpi) / 96.0f;
  return g;
}

Colour ProblemCountColour(int32_t problems) {
  return problems > 0 ? palette::kDanger : palette::kDimText;
}

Colour ProblemPillColour(int32_t problems) {
  return problems > 0 ? palette::kDangerDark : palette::kHot;
}

Text StatusTooltipText(bool inProblemsArea, bool showOnlyProblems,
                       const std::vector<Text>& mainErrors, const std::vector<Text>& workerErrors) {
  if (inProblemsArea)
    return showOnlyProblems ? u"Click to show all entries" : u"Click to show only problems";
  Text text;
  for (const std::vector<Text>* list : {&mainErrors, &workerErrors}) {
    for (const Text& error : *list) {
      if (!text.empty()) text += u'\n';
      text += error;
    }
  }
  return text;
}

Text OfflineBannerText(TextView windowsFolder) {
  Text text = u"OFFLINE: ";
  text.append(windowsFolder);
  text += u" (read-only)";
  return text;
}

}  // namespace wisp::ui
