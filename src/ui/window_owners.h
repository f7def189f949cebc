// Owners of the handles the window makes besides its GDI objects (gdi_owners.h): popup menus,
// accelerator tables, image lists and the SIDs it builds to ask about the token. Each is
// released exactly once, when its owner goes.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "util/owner.h"

namespace wisp::ui {

inline void DestroyMenuHandle(HMENU menu) { ::DestroyMenu(menu); }
inline void DestroyAccelerators(HACCEL table) { ::DestroyAcceleratorTable(table); }
inline void DestroyImageList(HIMAGELIST images) { ::ImageList_Destroy(images); }
inline void FreeBuiltSid(PSID sid) { ::FreeSid(sid); }

using UniqueMenu = Owner<HMENU, DestroyMenuHandle>;
using UniqueAccelerators = Owner<HACCEL, DestroyAccelerators>;
using UniqueImageList = Owner<HIMAGELIST, DestroyImageList>;
// A SID from AllocateAndInitializeSid.
using UniqueSid = Owner<PSID, FreeBuiltSid>;

}  // namespace wisp::ui
