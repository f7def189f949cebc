#include "ui/window_change_host.h"

#include "scan/scan.h"
#include "ui/dialog.h"
#include "ui/entry_list.h"
#include "ui/popup_menu.h"
#include "ui/window_owners.h"
#include "ui/window_services.h"

namespace wisp::ui {

ScanState& WindowChangeHost::Scan() { return window_.Scan(); }
std::vector<StartupEntry*> WindowChangeHost::SelectedEntries() { return list_.SelectedEntries(); }
StartupEntry* WindowChangeHost::CurrentEntry() { return list_.CurrentEntry(); }
void WindowChangeHost::SelectEntriesByKey(const std::vector<Text>& keys) {
  list_.SelectEntriesByKey(keys);
}
void WindowChangeHost::ShowTransientMessage(const Text& text) { window_.showTransientMessage(text); }

// Held for the length of a flow's dialog or menu: see Application::BeginFlowModal.
class FlowModal {
 public:
  explicit FlowModal(WindowServices& app) : window_(app) { window_.BeginFlowModal(); }
  ~FlowModal() { window_.EndFlowModal(); }
  FlowModal(const FlowModal&) = delete;
  FlowModal& operator=(const FlowModal&) = delete;

 private:
  WindowServices& window_;
};

int32_t WindowChangeHost::RunDialog(DialogRequest& request) {
  const FlowModal modal(window_);
  return ui::RunDialog(window_.MainWindow(), request);
}

void WindowChangeHost::ShowMessage(const Text& title, const Text& text) {
  const FlowModal modal(window_);
  ui::ShowMessage(window_.MainWindow(), title, text);
}

bool WindowChangeHost::IsAdministrator() { return window_.IsAdministrator(); }

uintptr_t WindowChangeHost::MainWindowHandle() {
  return reinterpret_cast<uintptr_t>(window_.MainWindow());
}

void WindowChangeHost::DestroyMainWindow() {
  if (window_.MainWindow() != nullptr && IsWindow(window_.MainWindow()))
    DestroyWindow(window_.MainWindow());
}

int32_t WindowChangeHost::TrackChoiceMenu(const std::vector<changes::MenuChoice>& items, int32_t x,
                                    int32_t y) {
  const UniqueMenu owner(CreateDarkPopupMenu());
  HMENU menu = owner.get();
  if (menu == nullptr) return 0;
  for (const changes::MenuChoice& item : items) {
    if (item.isSeparator) AppendMenuSeparator(menu);
    else AppendMenuCommand(menu, item.id, item.text, true, false);
  }
  AppendMenuSpacer(menu);
  HWND window = window_.MainWindow();
  // A menu of a window that is not in the foreground does not close when clicked away.
  SetForegroundWindow(window);
  const FlowModal modal(window_);
  const int32_t chosen = window_.TrackMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y);
  return chosen;
}

}  // namespace wisp::ui
