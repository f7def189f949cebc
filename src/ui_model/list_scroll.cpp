#include "ui_model/list_scroll.h"

#include <algorithm>

namespace wisp::ui {

uint64_t RowSequenceSignature(int rowCount, const std::function<const Text&(int)>& keyAt) {
  if (rowCount <= 0) return 0;
  // FNV-1a over the key texts, each ended by a unit no key holds, so that "ab"+"c" differs
  // from "a"+"bc".
  uint64_t hash = 14695981039346656037ull;
  const auto mix = [&](uint32_t unit) {
    hash ^= unit;
    hash *= 1099511628211ull;
  };
  for (int row = 0; row < rowCount; ++row) {
    for (char16_t unit : keyAt(row)) mix(unit);
    mix(0x10000u);
  }
  return hash == 0 ? 1 : hash;
}

bool FocusWasInView(const ListViewport& before) {
  return before.focusRow >= 0 && before.topRow >= 0 && before.focusRow >= before.topRow &&
         before.focusRow < before.topRow + std::max(before.rowsPerPage, 1);
}

int TopRowAfterRebuild(const ListViewport& before, int rowCount, uint64_t rowsSignature,
                       int newFocusRow, int rowsPerPage) {
  if (rowCount <= 0) return 0;
  const int lastTop = std::max(rowCount - std::max(rowsPerPage, 1), 0);
  int top = 0;
  if (before.rowCount > 0 && before.rowCount == rowCount &&
      before.rowsSignature == rowsSignature) {
    top = before.topRow;
  } else if (FocusWasInView(before) && newFocusRow >= 0) {
    top = newFocusRow - (before.focusRow - before.topRow);
  }
  return std::clamp(top, 0, lastTop);
}

}  // namespace wisp::ui
