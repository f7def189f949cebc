// The program's one modal dialog, "Wisp.Dialog": self-drawn, dark, with an optional number
// field and owner-drawn buttons, run in its own message loop. Main thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "model/dialog_request.h"
#include "util/text.h"

namespace wisp::ui {

inline constexpr wchar_t kDialogClass[] = L"Wisp.Dialog";
inline constexpr int kDialogEditId = 900;

// Shows `request` over `owner` (disabled meanwhile; may be null) until a button, Enter, Escape
// or the close box ends it. Returns the chosen button's id, or the request's cancelId; after a
// validated choice `request.inputText` holds the number field's text. When the application
// quits meanwhile the quit is posted again and the result is 2.
int32_t RunDialog(HWND owner, DialogRequest& request);

// The validation message a shown dialog has below its number field (empty: none); for tests.
Text DialogErrorText(HWND dialog);

// A message with one "OK" button.
void ShowMessage(HWND owner, const Text& title, const Text& text);

}  // namespace wisp::ui
