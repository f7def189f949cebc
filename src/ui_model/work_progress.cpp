#include "ui_model/work_progress.h"

namespace wisp::ui {

Text ProgressText(const WorkProgress& p) {
  if (p.signaturesDone < p.signaturesTotal)
    return FormatText(u"Checking signatures: %d of %d",
                      {static_cast<int>(p.signaturesDone), static_cast<int>(p.signaturesTotal)});
  if (p.probesDone < p.probesTotal)
    return FormatText(u"Looking at network files: %d of %d",
                      {static_cast<int>(p.probesDone), static_cast<int>(p.probesTotal)});
  if (p.scanPending) return u"Reading tasks and services\u2026";
  return Text();
}

}  // namespace wisp::ui
