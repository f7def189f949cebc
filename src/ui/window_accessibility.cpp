#include "ui/window_accessibility.h"

#include "ui/entry_list.h"
#include "ui/graphics.h"
#include "ui/toolbar_band.h"
#include "ui_model/status_line.h"

namespace wisp::ui {

namespace {

// The toolbar's buttons but its separators, in table order.
std::vector<int> AccessibleButtons(const Application& app) {
  std::vector<int> buttons;
  const ToolbarButtons& table = app.state.layout.toolbar.buttons;
  for (int i = 0; i < static_cast<int>(table.size()); ++i)
    if (table[static_cast<size_t>(i)].commandId != 0) buttons.push_back(i);
  return buttons;
}

bool ToggleIsOn(Application& app, int command) {
  const bool* flag = toggleFlag(app, command);
  return flag != nullptr && *flag;
}

// The main window's client: the buttons, the filter box, the list, the details band (while
// shown), the problem filter and the status text.
class MainWindowTree final : public AccessibleTree {
 public:
  explicit MainWindowTree(Application& app) : app_(app) {}

  AccessibleItem Self() override {
    AccessibleItem item;
    item.role = msaa::kRoleClient;
    wchar_t title[256] = {};
    GetWindowTextW(app_.state.mainWindow, title, ARRAYSIZE(title));
    item.name = reinterpret_cast<const char16_t*>(title);
    item.state = msaa::kStateFocusable |
                 (GetFocus() == app_.state.mainWindow ? msaa::kStateFocused : 0);
    return item;
  }

  int Count() override { return static_cast<int>(AccessibleButtons(app_).size()) + 5; }

  AccessibleChild Child(int index) override {
    const MainWindowState& s = app_.state;
    const std::vector<int> buttons = AccessibleButtons(app_);
    const int count = static_cast<int>(buttons.size());
    AccessibleChild child;
    if (index < count) {
      const int button = buttons[static_cast<size_t>(index)];
      const ToolbarButton& b = s.layout.toolbar.buttons[static_cast<size_t>(button)];
      child.item = ToolbarButtonAccessible(
          b, isCommandAvailable(b.commandId, app_.commandContext()), ToggleIsOn(app_, b.commandId),
          s.bandFocus == FocusPart::Toolbar && s.focusedButton == button &&
              GetFocus() == s.mainWindow);
      return child;
    }
    const StatusTexts texts = StatusLineTexts(
        CountEntries(app_.scan.entries, app_.ProblemFolderPrefixes()),
        static_cast<int32_t>(s.rows.shownRows.size()), IsListNarrowed(s.rows));
    switch (index - count) {
      case 0: child.window = s.filterBox; break;
      case 1: child.window = s.listView; break;
      case 2: child.window = s.detailsBox; break;
      case 3:
        child.item = ProblemFilterAccessible(
            texts.problems, s.rows.showOnlyProblems,
            s.bandFocus == FocusPart::Problems && GetFocus() == s.mainWindow, s.problemsArea);
        break;
      default: {
        const bool notice =
            !app_.scan.mainSourceErrors.empty() || !app_.scan.workerSourceErrors.empty();
        const Text progress = ProgressText(app_.workProgress());
        const Text besides = !s.transientMessage.empty() ? s.transientMessage
                             : !progress.empty()         ? progress
                             : notice                    ? Text(kSourcesUnreadableNotice)
                                                         : Text();
        child.item = StatusTextAccessible(texts.counts, texts.shown, besides, s.statusBar);
        break;
      }
    }
    return child;
  }

  int FocusedChild() override { return accessibleBandFocus(app_); }

  bool DoDefaultAction(int index) override {
    const std::vector<int> buttons = AccessibleButtons(app_);
    const int count = static_cast<int>(buttons.size());
    HWND window = app_.state.mainWindow;
    if (index < count) {
      const int button = buttons[static_cast<size_t>(index)];
      if (button == kMoreButton) return PostMessageW(window, kShowMoreMenuMessage, 0, 0) != 0;
      const int command = app_.state.layout.toolbar.buttons[static_cast<size_t>(button)].commandId;
      return PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, 0), 0) != 0;
    }
    if (index == count + 3) return PostMessageW(window, kToggleProblemsMessage, 0, 0) != 0;
    return false;
  }

 private:
  Application& app_;
};

// The list: a row per shown entry.
class EntryListTree final : public AccessibleTree {
 public:
  explicit EntryListTree(Application& app) : app_(app) {}

  AccessibleItem Self() override {
    AccessibleItem item;
    item.name = kListAccessibleName;
    item.role = msaa::kRoleList;
    item.state = msaa::kStateFocusable | msaa::kStateMultiSelectable |
                 (GetFocus() == app_.state.listView ? msaa::kStateFocused : 0);
    return item;
  }

  int Count() override { return static_cast<int>(app_.state.rows.shownRows.size()); }

  AccessibleChild Child(int index) override {
    HWND list = app_.state.listView;
    AccessibleChild child;
    StartupEntry* entry = entryAtRow(app_, index);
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
    HWND list = app_.state.listView;
    if (GetFocus() != list) return -1;
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  }

  int ChildAt(POINT client) override {
    LVHITTESTINFO hit = {};
    hit.pt = client;
    return static_cast<int>(
        SendMessageW(app_.state.listView, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  }

  bool DoDefaultAction(int index) override {
    return index < Count() &&
           PostMessageW(app_.state.listView, kSwitchRowMessage, static_cast<WPARAM>(index), 0) != 0;
  }

 private:
  Application& app_;
};

}  // namespace

void createWindowAccessibility(Application& app) {
  app.windowTree = std::make_unique<MainWindowTree>(app);
  app.listTree = std::make_unique<EntryListTree>(app);
  app.windowAccessible = std::make_unique<AccessibleRoot>(app.state.mainWindow, app.windowTree.get());
  app.listAccessible = std::make_unique<AccessibleRoot>(app.state.listView, app.listTree.get());
}

int accessibleBandFocus(Application& app) {
  const MainWindowState& s = app.state;
  if (GetFocus() != s.mainWindow) return -1;
  const std::vector<int> buttons = AccessibleButtons(app);
  if (s.bandFocus == FocusPart::Problems) return static_cast<int>(buttons.size()) + 3;
  if (s.bandFocus != FocusPart::Toolbar) return -1;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i] == s.focusedButton) return static_cast<int>(i);
  return -1;
}

void notifyBandFocus(Application& app) {
  const int index = accessibleBandFocus(app);
  if (index >= 0) NotifyAccessibleFocus(app.state.mainWindow, index);
}

}  // namespace wisp::ui
