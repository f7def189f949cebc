// Where the entry list stands after its rows are rebuilt: which row is at the top. Decided from
// what was in view before and whether the rows are still the same rows in the same order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model/selection_snapshot.h"
#include "util/text.h"

namespace wisp::ui {

// One number for the shown rows' identities in their order: equal sequences of key texts give
// equal signatures; any insertion, removal or move changes it (but for a 64-bit collision).
// An empty sequence gives 0.
uint64_t RowSequenceSignature(int rowCount, const std::function<const Text&(int)>& keyAt);

// True when the focused row was on screen: from the top row through the last fully shown one.
bool FocusWasInView(const ListViewport& before);

// The top row after a rebuild to `rowCount` rows whose signature is `rowsSignature`, with the
// focused entry now at `newFocusRow` (-1 when it is gone or none had the focus):
//  - the same rows in the same order keep the scroll position;
//  - otherwise a focused row that was in view stays where it was on screen;
//  - otherwise (a new order, another filter, the first fill) the list starts at its top.
// Always within 0 .. rowCount - rowsPerPage, and 0 for an empty list.
int TopRowAfterRebuild(const ListViewport& before, int rowCount, uint64_t rowsSignature,
                       int newFocusRow, int rowsPerPage);

}  // namespace wisp::ui
