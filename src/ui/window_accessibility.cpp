#include "ui/window_accessibility.h"

#include "scan/scan.h"
#include "ui/graphics.h"
#include "ui_model/status_line.h"

namespace wisp::ui {

namespace {

// The toolbar's buttons but its separators, in table order.
std::vector<int> AccessibleButtons(const WindowParts& app) {
  std::vector<int> buttons;
  const ToolbarButtons& table = app.window.Layout().toolbar.buttons;
  for (int i = 0; i < static_cast<int>(table.size()); ++i)
    if (table[static_cast<size_t>(i)].commandId != 0) buttons.push_back(i);
  return buttons;
}

bool ToggleIsOn(const WindowParts& app, int command) {
  const bool* flag = ToggleFlag(app.window.Rows(), command);
  return flag != nullptr && *flag;
}

// The main window's client: the buttons, the filter box, the list, the details band (while
// shown), the problem filter and the status text.
class MainWindowTree final : public AccessibleTree {
 public:
  explicit MainWindowTree(const WindowParts& app) : app_(app) {}

  AccessibleItem Self() override {
    AccessibleItem item;
    item.role = msaa::kRoleClient;
    wchar_t title[256] = {};
    GetWindowTextW(app_.window.MainWindow(), title, ARRAYSIZE(title));
    item.name = reinterpret_cast<const char16_t*>(title);
    item.state = msaa::kStateFocusable |
                 (GetFocus() == app_.window.MainWindow() ? msaa::kStateFocused : 0);
    return item;
  }

  int Count() override { return static_cast<int>(AccessibleButtons(app_).size()) + 5; }

  AccessibleChild Child(int index) override {
      const std::vector<int> buttons = AccessibleButtons(app_);
    const int count = static_cast<int>(buttons.size());
    AccessibleChild child;
    if (index < count) {
      const int button = buttons[static_cast<size_t>(index)];
      const ToolbarButton& b = app_.window.Layout().toolbar.buttons[static_cast<size_t>(button)];
      child.item = ToolbarButtonAccessible(
          b, isCommandAvailable(b.commandId, app_.window.commandContext()), ToggleIsOn(app_, b.commandId),
          app_.band.focus() == FocusPart::Toolbar && app_.band.focusedButton() == button &&
              GetFocus() == app_.window.MainWindow());
      return child;
    }
    const StatusTexts texts = StatusLineTexts(
        CountEntries(app_.window.Scan().entries(), app_.window.ProblemFolderPrefixes()),
        static_cast<int32_t>(app_.window.Rows().shownRows.size()), IsListNarrowed(app_.window.Rows()));
    switch (index - count) {
      case 0: child.window = app_.band.filterBox(); break;
      case 1: child.window = app_.list.window(); break;
      case 2: child.window = app_.window.DetailsBox(); break;
      case 3:
        child.item = ProblemFilterAccessible(
            texts.problems, app_.window.Rows().showOnlyProblems,
            app_.band.focus() == FocusPart::Problems && GetFocus() == app_.window.MainWindow(), app_.band.problemsArea());
        break;
      default: {
        const bool notice =
            !app_.window.Scan().mainSourceErrors().empty() || !app_.window.Scan().workerSourceErrors().empty();
        const Text progress = ProgressText(app_.window.workProgress());
        const Text besides = !app_.window.TransientMessage().empty() ? app_.window.TransientMessage()
                             : !progress.empty()         ? progress
                             : notice                    ? Text(kSourcesUnreadableNotice)
                                                         : Text();
        child.item = StatusTextAccessible(texts.counts, texts.shown, besides, app_.window.Layout().statusBar);
        break;
      }
    }
    return child;
  }

  int FocusedChild() override { return AccessibleBandFocus(app_); }

  bool DoDefaultAction(int index) override {
    const std::vector<int> buttons = AccessibleButtons(app_);
    const int count = static_cast<int>(buttons.size());
    HWND window = app_.window.MainWindow();
    if (index < count) {
      const int button = buttons[static_cast<size_t>(index)];
      if (button == kMoreButton) return PostMessageW(window, kShowMoreMenuMessage, 0, 0) != 0;
      const int command = app_.window.Layout().toolbar.buttons[static_cast<size_t>(button)].commandId;
      return PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0) != 0;
    }
    if (index == count + 3) return PostMessageW(window, kToggleProblemsMessage, 0, 0) != 0;
    return false;
  }

 private:
  const WindowParts app_;
};

// The list: a row per shown entry.
class EntryListTree final : public AccessibleTree {
 public:
  explicit EntryListTree(const WindowParts& app) : app_(app) {}

  AccessibleItem Self() override {
    AccessibleItem item;
    item.name = kListAccessibleName;
    item.role = msaa::kRoleList;
    item.state = msaa::kStateFocusable | msaa::kStateMultiSelectable |
                 (GetFocus() == app_.list.window() ? msaa::kStateFocused : 0);
    return item;
  }

  int Count() override { return static_cast<int>(app_.window.Rows().shownRows.size()); }

  AccessibleChild Child(int index) override {
    HWND list = app_.list.window();
    AccessibleChild child;
    StartupEntry* entry = app_.list.EntryAtRow(index);
    if (entry == nullptr) return child;
    const UINT state = static_cast<UINT>(
        SendMessageW(list, LVM_GETITEMSTATE, index, LVIS_SELECTED | LVIS_FOCUSED));
    RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&bounds));
    child.item = EntryRowAccessible(*entry, (state & LVIS_SELECTED) != 0,
                                    (state & LVIS_FOCUSED) != 0 && GetFocus() == list,
                                    FromRECT(bounds));
    return child;
  }

  int FocusedChild() override {
    HWND list = app_.list.window();
    if (GetFocus() != list) return -1;
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  }

  int ChildAt(POINT client) override {
    LVHITTESTINFO hit = {};
    hit.pt = client;
    return static_cast<int>(
        SendMessageW(app_.list.window(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  }

  bool DoDefaultAction(int index) override {
    return index < Count() &&
           PostMessageW(app_.list.window(), kSwitchRowMessage, static_cast<WPARAM>(index), 0) != 0;
  }

 private:
  const WindowParts app_;
};

}  // namespace

void CreateWindowAccessibility(WindowAccessibility& accessibility, const WindowParts& parts) {
  accessibility.windowTree = std::make_unique<MainWindowTree>(parts);
  accessibility.listTree = std::make_unique<EntryListTree>(parts);
  accessibility.windowAccessible = std::make_unique<AccessibleRoot>(
      parts.window.MainWindow(), accessibility.windowTree.get());
  accessibility.listAccessible =
      std::make_unique<AccessibleRoot>(parts.list.window(), accessibility.listTree.get());
}
int AccessibleBandFocus(const WindowParts& app) {
  if (GetFocus() != app.window.MainWindow()) return -1;
  const std::vector<int> buttons = AccessibleButtons(app);
  if (app.band.focus() == FocusPart::Problems) return static_cast<int>(buttons.size()) + 3;
  if (app.band.focus() != FocusPart::Toolbar) return -1;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i] == app.band.focusedButton()) return static_cast<int>(i);
  return -1;
}

void NotifyBandFocus(const WindowParts& app) {
  const int index = AccessibleBandFocus(app);
  if (index >= 0) NotifyAccessibleFocus(app.window.MainWindow(), index);
}

}  // namespace wisp::ui
