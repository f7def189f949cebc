// A drop handle as the shell hands one to WM_DROPFILES: movable global memory holding a
// DROPFILES header and the wide paths after it, each with its NUL and one more NUL at the
// end. DragFinish frees it.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wisp {

inline uintptr_t MakeDropHandle(const std::vector<std::u16string>& paths) {
  size_t chars = 1;
  for (const std::u16string& path : paths) chars += path.size() + 1;
  const size_t bytes = sizeof(DROPFILES) + chars * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (memory == nullptr) return 0;
  auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->pt = POINT{40, 30};
  header->fNC = FALSE;
  header->fWide = TRUE;
  auto* text = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(header) + sizeof(DROPFILES));
  for (const std::u16string& path : paths) {
    std::memcpy(text, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    text += path.size() + 1;
  }
  *text = u'\0';
  ::GlobalUnlock(memory);
  return reinterpret_cast<uintptr_t>(memory);
}

}  // namespace wisp
