#include "ui/window_host.h"

#include "ui/dialog.h"
#include "ui/entry_list.h"
#include "ui/main_window.h"
#include "ui/popup_menu.h"

namespace wisp::ui {

ScanState& WindowHost::Scan() { return app_.scan; }
std::vector<StartupEntry*> WindowHost::SelectedEntries() { return selectedEntries(app_); }
StartupEntry* WindowHost::CurrentEntry() { return currentEntry(app_); }
void WindowHost::SelectEntriesByKey(const std::vector<Text>& keys) { selectEntriesByKey(app_, keys); }
void WindowHost::ShowTransientMessage(const Text& text) { app_.showTransientMessage(text); }

// Held for the length of a flow's dialog or menu: see Application::BeginFlowModal.
class FlowModal {
 public:
  explicit FlowModal(Application& app) : app_(app) { app_.BeginFlowModal(); }
  ~FlowModal() { app_.EndFlowModal(); }
  FlowModal(const FlowModal&) = delete;
  FlowModal& operator=(const FlowModal&) = delete;

 private:
  Application& app_;
};

int32_t WindowHost::RunDialog(DialogRequest& request) {
  const FlowModal modal(app_);
  return ui::RunDialog(app_.state.mainWindow, request);
}

void WindowHost::ShowMessage(const Text& title, const Text& text) {
  const FlowModal modal(app_);
  ui::ShowMessage(app_.state.mainWindow, title, text);
}

bool WindowHost::IsAdministrator() { return app_.state.isAdministrator; }

uintptr_t WindowHost::MainWindowHandle() {
  return reinterpret_cast<uintptr_t>(app_.state.mainWindow);
}

void WindowHost::DestroyMainWindow() {
  if (app_.state.mainWindow != nullptr && IsWindow(app_.state.mainWindow))
    DestroyWindow(app_.state.mainWindow);
}

int32_t WindowHost::TrackChoiceMenu(const std::vector<changes::MenuChoice>& items, int32_t x,
                                    int32_t y) {
  HMENU menu = CreateDarkPopupMenu();
  if (menu == nullptr) return 0;
  for (const changes::MenuChoice& item : items) {
    if (item.isSeparator) AppendMenuSeparator(menu);
    else AppendMenuCommand(menu, item.id, item.text, true, false);
  }
  AppendMenuSpacer(menu);
  HWND window = app_.state.mainWindow;
  // A menu of a window that is not in the foreground does not close when clicked away.
  SetForegroundWindow(window);
  const FlowModal modal(app_);
  const int32_t chosen = app_.TrackMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y);
  DestroyMenu(menu);
  return chosen;
}

}  // namespace wisp::ui
