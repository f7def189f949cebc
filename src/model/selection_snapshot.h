// The selection of the entry list, held by key text so that it survives every rebuild of the
// rows: taken before the entries change and restored after.
#pragma once

#include <cstdint>
#include <vector>

#include "util/text.h"

namespace wisp {

// Where the list stood when the snapshot was taken, by row number: what decides where it
// stands after the rebuild (ui_model's TopRowAfterRebuild).
struct ListViewport {
  int rowCount = 0;       // rows shown; 0 before the first fill
  int topRow = -1;        // the top visible row
  int focusRow = -1;      // the focused row; -1 for none
  int rowsPerPage = 0;    // rows that fit wholly in the list
  uint64_t rowsSignature = 0;  // of the rows' key texts in their order
  bool known = false;     // taken from the list; false for a selection made up by key alone
};

struct SelectionSnapshot {
  std::vector<Text> selectedKeys;  // the key texts of the selected rows' entries, in row order
  Text focusedKey;                 // the focused row's entry; empty when no row has the focus
  Text topKey;                     // the top visible row's entry; empty when the list is empty
  ListViewport viewport = {};
};

}  // namespace wisp
