// The selection of the entry list, held by key text so that it survives every rebuild of the
// rows: taken before the entries change and restored after.
#pragma once

#include <vector>

#include "util/text.h"

namespace wisp {

struct SelectionSnapshot {
  std::vector<Text> selectedKeys;  // the key texts of the selected rows' entries, in row order
  Text focusedKey;                 // the focused row's entry; empty when no row has the focus
  Text topKey;                     // the top visible row's entry; empty when the list is empty
};

}  // namespace wisp
