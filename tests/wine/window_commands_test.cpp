// The window's commands, toolbar, filter box, status line and menus in this process, through
// its real window procedure and posted messages; the change flows are replaced by recorders.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include "changes/command_flows.h"
#include "changes/save_list.h"
#include "util/version.h"
#include "ui/dialog.h"
#include "ui/entry_list.h"
#include "ui/graphics.h"
#include "ui/popup_menu.h"
#include "ui/toolbar_band.h"
#include "ui_model/entry_rows.h"
#include "ui_model/menus.h"
#include "ui_model/status_line.h"
#include "wine/window_fixture.h"

namespace wisp::wine {
namespace {

// What the recorders saw: the command ids of the flows run, in order.
struct FlowLog {
  std::vector<int> flows;
  // The WPARAM of each WM_DROPFILES as the entry point received it, kept as a plain number.
  std::vector<uintptr_t> drops;
  int closeQuestions = 0;
  // The answers that the replaced questions give. A test may change them between two messages, and
  // the next call picks up the new value.
  bool allowClose = true;
  bool donationPage = true;
};
FlowLog& Log() {
  // The recorders capture nothing, so they reach the log through this function instead of through
  // a pointer of their own.
  static FlowLog log;
  return log;
}

template <int Command>
void Record(changes::ChangeHost&) {
  // A flow is handed only the host and not the command that started it. The id is therefore a
  // template argument, one function per command: Record<102> adds 102.
  Log().flows.push_back(Command);
}

// The tests send the commands in this order and expect the log in the same order, so a new id has
// to be added to their expected lists too.
constexpr int kChangeCommands[] = {100, 101, 102, 104, 111, 112, 113, 114, 115, 116, 117, 118, 126};

// The pack walks the indices of kChangeCommands at compile time, because the id has to be a
// constant to serve as Record's template argument. Index 2, for example, puts Record<102> in slot
// 102 - kFirstCommand. A run-time loop could not do that.
template <size_t... I>
void InstallAll(ui::ChangeEntryPoints& points, std::index_sequence<I...>) {
  ((points.flows[kChangeCommands[I] - ui::kFirstCommand] = &Record<kChangeCommands[I]>), ...);
}

class WindowCommandsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The log is shared by the whole process, so without this a test would start with the flows
    // and changed answers of the one before it.
    Log() = FlowLog();
  }

  // Starts the window with recorders in place of the change flows, elevation as given.
  void StartRecording(bool administrator = false) {
    // The entry points belong to the application, which is reached through app_ once the window is
    // started. The Run values a test needs are added before this call so that the starting scan
    // can find them.
    Start();
    ui::ChangeEntryPoints& points = app_->changeEntryPoints;
    InstallAll(points, std::make_index_sequence<std::size(kChangeCommands)>());
    // The drop is stored but neither opened nor freed, which lets a test send a number that is no
    // real drop handle.
    points.dropFiles = [](changes::ChangeHost&, uintptr_t drop) { Log().drops.push_back(drop); };
    points.confirmClose = [](changes::ChangeHost&) {
      ++Log().closeQuestions;
      return Log().allowClose;
    };
    points.hasDonationPage = [] { return Log().donationPage; };
    app_->SetAdministrator(administrator);
    UpdateWindow(app_->mainWindow());  // the status line's areas are laid out as painted
  }

};

TEST_F(WindowCommandsTest, EveryChangeCommandReachesItsEntryPoint) {
  // The defaults are taken fresh here, because StartRecording later overwrites the entry points in
  // the application.
  const ui::ChangeEntryPoints defaults = ui::DefaultChangeEntryPoints();
  const struct {
    int command;
    ui::ChangeEntryPoints::Flow flow;
  } table[] = {
      {100, &changes::AddProgramFromDialog}, {101, &changes::DeleteSelectedEntries},
      {102, &changes::ToggleSelectedEntries}, {104, &changes::DelaySelectedEntry},
      {111, &changes::OpenFileLocation},     {112, &changes::OpenCommandPromptHere},
      {113, &changes::JumpToRegistryEntry},  {114, &changes::ShowFileProperties},
      {115, &changes::CopyEntryPath},        {116, &changes::SearchWeb},
      {117, &changes::RunAsAdministrator},   {118, &changes::OpenDonationPage},
      {126, &changes::SaveListToFile},
  };
  for (const auto& row : table) EXPECT_EQ(defaults.FlowOf(row.command), row.flow) << row.command;
  // Ids without a flow have to give null, including 99, which lies below the lowest flow id, and
  // 119, which lies in the gap between 118 and 126.
  for (int command : {103, 105, 106, 107, 108, 109, 110, 99, 119})
    EXPECT_EQ(defaults.FlowOf(command), nullptr) << command;
  // The table's change flows are the commands with an entry point, and no other has one.
  for (const ui::CommandRow& row : ui::kCommandTable)
    EXPECT_EQ(defaults.FlowOf(row.id) != nullptr, row.runner == ui::CommandRunner::Flow) << row.id;
  EXPECT_EQ(defaults.dropFiles, &changes::HandleDroppedFiles);
  EXPECT_EQ(defaults.confirmClose, &changes::ConfirmClose);
  EXPECT_EQ(defaults.hasDonationPage, &changes::HasDonationPage);

  // Through WM_COMMAND as menus and accelerators send it, on one present, enabled user entry.
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  SelectOnly(RowNamed(u"Signed"));
  // SendMessageW returns after the window has handled the command, so the log is complete when the
  // loop ends. The high word 0 marks a menu command; the next test sends 1, as an accelerator
  // does.
  for (int command : kChangeCommands) SendMessageW(window(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
  EXPECT_EQ(Log().flows,
            (std::vector<int>{100, 101, 102, 104, 111, 112, 113, 114, 115, 116, 117, 118, 126}));
}

TEST_F(WindowCommandsTest, CommandsThatCannotRunNowReachNoFlow) {
  AddRunValue(u"Gone", tree_.root() + u"\\gone.exe");
  StartRecording(/*administrator=*/true);
  Log().donationPage = false;
  // Index -1 addresses every row, and state 0 under this mask clears both selection and focus.
  // Selecting a row at start-up would otherwise spoil the case of nothing selected.
  SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  for (int command : kChangeCommands) SendMessageW(window(), WM_COMMAND, MAKEWPARAM(command, 1), 0);
  // Nothing selected: only add and saving the list; elevated: no restart; no donation page: no
  // donation.
  EXPECT_EQ(Log().flows, (std::vector<int>{100, 126}));

  Log().flows.clear();
  SelectOnly(RowNamed(u"Gone"));
  // Of the 13 commands three stay away: 114 because the file is missing, 117 because the process
  // counts as elevated, and 118 because there is no donation page.
  for (int command : kChangeCommands) SendMessageW(window(), WM_COMMAND, MAKEWPARAM(command, 1), 0);
  // A missing file: no properties; the rest of the entry's actions still run.
  EXPECT_EQ(Log().flows, (std::vector<int>{100, 101, 102, 104, 111, 112, 113, 115, 116, 126}));
}

TEST_F(WindowCommandsTest, ListKeysSwitchClickEnterAndDoubleClickRunTheirCommands) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const int row = RowNamed(u"Signed");
  SetFocus(list());
  SelectOnly(row);
  // The three keys are posted together and handled in order, so Space, Delete and Enter have to
  // give 102, 101 and 114 in that sequence.
  PostKey(list(), VK_SPACE);
  PostKey(list(), VK_DELETE);
  PostKey(list(), VK_RETURN);
  PumpFor(50);
  EXPECT_EQ(Log().flows, (std::vector<int>{102, 101, 114}));

  Log().flows.clear();
  // With the selection cleared, the row can become selected only through the click on the switch,
  // which the check of the selected rows relies on.
  SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  ClickSwitch(row);
  EXPECT_EQ(Log().flows, (std::vector<int>{102})) << "the switch selects its row and toggles it";
  EXPECT_EQ(Rows(LVNI_SELECTED), (std::vector<int>{row}));

  Log().flows.clear();
  // LVM_GETITEMRECT reads from the left field which rectangle is wanted, so LVIR_BOUNDS goes in
  // before the call and is overwritten by the result.
  RECT name = {LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&name));
  const LPARAM onName = MAKELPARAM(name.left + 40, (name.top + name.bottom) / 2);
  PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, onName);
  PostMessageW(list(), WM_LBUTTONUP, 0, onName);
  // Windows delivers a double click as press, release, double click, release. The third message
  // takes the place of a second press, so a handler that listens only for WM_LBUTTONDOWN misses
  // it.
  PostMessageW(list(), WM_LBUTTONDBLCLK, MK_LBUTTON, onName);
  PostMessageW(list(), WM_LBUTTONUP, 0, onName);
  PumpFor(50);
  EXPECT_EQ(Log().flows, (std::vector<int>{114})) << "a double click opens the properties";
}

TEST_F(WindowCommandsTest, TheSwitchActsOnReleaseOverItAndADoubleClickOnItIsOneSwitch) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const int row = RowNamed(u"Signed");
  ASSERT_GE(row, 0);
  RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
  RECT header = {};
  // The header gives the horizontal extent of the switch column and the row gives the vertical
  // one. A column from 0 to 48 and a row from 20 to 50 put the click at (24, 35).
  SendMessageW(app_->list().header(), HDM_GETITEMRECT, ui::kSwitchColumn, reinterpret_cast<LPARAM>(&header));
  const int y = (bounds.top + bounds.bottom) / 2;
  const LPARAM onSwitch = MAKELPARAM((header.left + header.right) / 2, y);
  const LPARAM onName = MAKELPARAM(bounds.left + 40, y);

  // A press waits for its release; one that moves off the switch does nothing.
  PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, onSwitch);
  PumpFor(30);
  EXPECT_EQ(Log().flows, (std::vector<int>{})) << "nothing on the press";
  EXPECT_EQ(Rows(LVNI_SELECTED), (std::vector<int>{row})) << "the press selects the row";
  PostMessageW(list(), WM_MOUSEMOVE, MK_LBUTTON, onName);
  PostMessageW(list(), WM_LBUTTONUP, 0, onName);
  PumpFor(30);
  EXPECT_EQ(Log().flows, (std::vector<int>{})) << "released away from the switch";
  // A list that kept the mouse capture after the release would go on receiving mouse input meant
  // for other windows.
  EXPECT_NE(GetCapture(), list());

  // A double-click on the switch switches once and opens no properties.
  PostMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, onSwitch);
  PostMessageW(list(), WM_LBUTTONUP, 0, onSwitch);
  // The first press and release already switch once. If the double click counted as another press,
  // the log would hold 102 twice, and if it went to the row it would hold 114 as well.
  PostMessageW(list(), WM_LBUTTONDBLCLK, MK_LBUTTON, onSwitch);
  PostMessageW(list(), WM_LBUTTONUP, 0, onSwitch);
  PumpFor(50);
  EXPECT_EQ(Log().flows, (std::vector<int>{102}));
}

TEST_F(WindowCommandsTest, TabReachesEveryPartAndTheToolbarAndProblemFilterWorkFromTheKeys) {
  AddRunValue(u"Signed", SignedCommand());
  AddRunValue(u"Gone", tree_.root() + u"\\gone.exe");
  StartRecording();
  const Application& s = *app_;
  SetForegroundWindow(window());
  SetFocus(list());
  SelectOnly(RowNamed(u"Signed"));
  // The key goes to whatever has the focus at that moment and is handled before the lambda
  // returns, so each press starts from the result of the one before.
  const auto key = [&](WPARAM k) {
    PostKey(GetFocus(), k);
    PumpFor(30);
  };
  // The ring is looked for halfway down the left side, away from the corners, and may lie on the
  // edge itself or one pixel further in.
  const auto ringAt = [&](const ui::Rect& r) {
    const COLORREF edge = PixelAt(window(), r.left, (r.top + r.bottom) / 2);
    const COLORREF inside = PixelAt(window(), r.left + 1, (r.top + r.bottom) / 2);
    return edge == ui::palette::kAccent || inside == ui::palette::kAccent;
  };

  key(VK_TAB);
  EXPECT_EQ(GetFocus(), s.detailsBox()) << "below the list, the details band";
  key(VK_TAB);
  // The parts of the band are no windows of their own. The system focus is on the main window, and
  // the band keeps track of which part the keys go to.
  ASSERT_EQ(GetFocus(), window());
  EXPECT_EQ(s.band().focus(), ui::FocusPart::Problems);
  EXPECT_TRUE(ringAt(s.band().problemsArea())) << "the problem filter shows the focus";
  key(VK_SPACE);
  EXPECT_TRUE(s.rows().showOnlyProblems);
  key(VK_RETURN);
  EXPECT_FALSE(s.rows().showOnlyProblems);

  key(VK_TAB);
  EXPECT_EQ(s.band().focus(), ui::FocusPart::Toolbar);
  EXPECT_EQ(s.band().focusedButton(), 0);
  EXPECT_TRUE(ringAt(Button(0)));
  EXPECT_FALSE(ringAt(s.band().problemsArea()));
  // Two presses move from button 0 to button 2. The arrows move inside the toolbar, while Tab
  // leaves it as a whole.
  key(VK_RIGHT);
  key(VK_RIGHT);
  EXPECT_EQ(s.band().focusedButton(), 2);
  EXPECT_TRUE(ringAt(Button(2)));
  EXPECT_FALSE(ringAt(Button(0)));
  SelectOnly(RowNamed(u"Signed"));  // the problem filter's round trip left nothing selected
  key(VK_SPACE);
  EXPECT_EQ(Log().flows, (std::vector<int>{ui::kCommandToggle}));
  // From button 2 the three presses visit 3, 4 and 6, because index 5 is the gap and is stepped
  // over.
  key(VK_RIGHT);
  key(VK_RIGHT);
  key(VK_RIGHT);
  EXPECT_EQ(s.band().focusedButton(), ui::kFirstToggleButton) << "over the gap";
  key(VK_RETURN);
  EXPECT_FALSE(s.rows().showPrograms);
  key(VK_SPACE);
  EXPECT_TRUE(s.rows().showPrograms);
  key(VK_END);
  EXPECT_EQ(s.band().focusedButton(), ui::kMoreButton);
  {
    // #32768 is the system's window class for popup menus. An open menu runs its own message loop,
    // so the key that closes it has to be arranged before the menu is opened.
    ScriptedSteps steps(L"#32768", {[](HWND popup) { PostKey(popup, VK_ESCAPE); }});
    key(VK_RETURN);
    PumpUntil([&] { return steps.done() == 1; }, 3000);
  }
  EXPECT_EQ(app_->counters().menusTracked, 1u) << "Enter on More opens its menu";
  key(VK_HOME);
  EXPECT_EQ(s.band().focusedButton(), 0);

  key(VK_TAB);
  EXPECT_EQ(GetFocus(), s.band().filterBox());
  key(VK_TAB);
  EXPECT_EQ(GetFocus(), list());
  {
    // While Shift is held in this block, the same Tab key walks the ring backwards, from the list
    // to the filter box and on to the toolbar.
    HeldKey shift(VK_SHIFT);
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), s.band().filterBox());
    key(VK_TAB);
    EXPECT_EQ(GetFocus(), window());
    EXPECT_EQ(s.band().focus(), ui::FocusPart::Toolbar);
  }
  key(VK_ESCAPE);
  EXPECT_EQ(GetFocus(), list()) << "Escape from the toolbar goes back to the list";

  // Escape in the list clears the filter; Ctrl+A selects every row.
  SetWindowTextW(s.band().filterBox(), L"wisp window sig");
  // Nothing is pumped between setting the text and this check, so the rows have to be narrowed
  // while SetWindowTextW is still running. The text matches "Signed" but not "Gone", which leaves
  // one of the two rows.
  ASSERT_EQ(OwnRows().size(), 1u);
  SetFocus(list());
  key(VK_ESCAPE);
  EXPECT_EQ(GetWindowTextLengthW(s.band().filterBox()), 0);
  EXPECT_EQ(OwnRows().size(), 2u);
  {
    // A posted key carries no modifiers. The letter counts as Ctrl+A because the key state says
    // that Ctrl is down when the message is handled.
    HeldKey control(VK_CONTROL);
    key('A');
  }
  EXPECT_EQ(static_cast<int>(Rows(LVNI_SELECTED).size()), RowCount());
}

// What a screen reader reads of one accessible object and child.
struct ReadOut {
  Text name, value, description, shortcut;
  long role = 0, state = 0;
};
// Child 0, CHILDID_SELF, reads the object itself, and numbers from 1 read its simple children. A
// property the object does not offer stays empty or 0 in the result.
ReadOut Read(IAccessible* object, long child) {
  ReadOut out;
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = child;
  // The result code is ignored on purpose: a getter that has no text leaves the string null, which
  // becomes an empty Text. The caller owns the string it gets, so it is copied with its stored
  // length and then freed.
  const auto text = [](HRESULT, BSTR b) {
    Text t = b != nullptr ? Text(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : Text();
    SysFreeString(b);
    return t;
  };
  BSTR b = nullptr;
  HRESULT hr = object->get_accName(id, &b);
  out.name = text(hr, b);
  // The helper has just freed the last string. Without this reset, a getter that writes nothing
  // would leave the freed pointer to be read and freed again.
  b = nullptr;
  hr = object->get_accValue(id, &b);
  out.value = text(hr, b);
  b = nullptr;
  hr = object->get_accDescription(id, &b);
  out.description = text(hr, b);
  b = nullptr;
  hr = object->get_accKeyboardShortcut(id, &b);
  out.shortcut = text(hr, b);
  VARIANT v;
  VariantInit(&v);
  // A role may also come back as a string. Only the numeric form is taken, and anything else
  // leaves the 0 in place.
  if (SUCCEEDED(object->get_accRole(id, &v)) && v.vt == VT_I4) out.role = v.lVal;
  VariantInit(&v);
  if (SUCCEEDED(object->get_accState(id, &v)) && v.vt == VT_I4) out.state = v.lVal;
  return out;
}

// The client object of a window, as a screen reader asks for it.
IAccessible* ClientObject(HWND window) {
  IAccessible* object = nullptr;
  // The object comes with a reference that the caller has to release. Any result other than S_OK
  // gives null, which the tests assert against before they use it.
  if (AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), ui::kIidAccessible,
                                 reinterpret_cast<void**>(&object)) != S_OK)
    return nullptr;
  return object;
}

// The accessible object (the window's own) of a child that is a window.
IAccessible* ChildObject(IAccessible* parent, long child) {
  VARIANT id;
  VariantInit(&id);
  id.vt = VT_I4;
  id.lVal = child;
  IDispatch* dispatch = nullptr;
  // A simple element has no object of its own and answers S_FALSE with a null pointer, so it gives
  // null here just as a failure does.
  if (parent->get_accChild(id, &dispatch) != S_OK || dispatch == nullptr) return nullptr;
  IAccessible* object = nullptr;
  // QueryInterface adds a reference for the returned object, so the dispatch pointer can be
  // released right after it. The caller releases the object. If the interface is refused, the
  // result stays null.
  dispatch->QueryInterface(ui::kIidAccessible, reinterpret_cast<void**>(&object));
  dispatch->Release();
  return object;
}

TEST_F(WindowCommandsTest, AScreenReaderFindsTheNameRoleAndStateOfEverythingPainted) {
  AddRunValue(u"Signed", SignedCommand());
  AddRunValue(u"Gone", tree_.root() + u"\\gone.exe");
  StartRecording();
  const Application& s = *app_;
  IAccessible* client = ClientObject(window());
  ASSERT_NE(client, nullptr);
  long count = 0;
  ASSERT_EQ(client->get_accChildCount(&count), S_OK);
  int buttons = 0;
  // The separator is in the layout's button list with command id 0 and has no accessible child, so
  // it is left out of the count.
  for (const ui::ToolbarButton& b : s.layout().toolbar.buttons) buttons += b.commandId != 0;
  // After the buttons come five more children: +1 to +3 are child windows, with the list at +2,
  // then the problem filter at +4 and the status text at +5. The ids further down are built on
  // this order.
  ASSERT_EQ(count, buttons + 5);

  // The toolbar, button by button: names, roles, the toggles' pressed state.
  ReadOut add = Read(client, 1);
  EXPECT_EQ(add.name, u"Add program to startup");
  EXPECT_EQ(add.role, ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(add.shortcut, u"Ctrl+N");
  EXPECT_EQ(Read(client, 2).state & STATE_SYSTEM_UNAVAILABLE, STATE_SYSTEM_UNAVAILABLE)
      << "delete: nothing is selected";
  // Indices start at 0 and child ids at 1, so indices 0 to 4 are children 1 to 5. The gap at index
  // 5 uses up the difference, which makes the button at index 6 child 6.
  const long programs = ui::kFirstToggleButton;  // the separator has no child: id = index
  ReadOut toggle = Read(client, programs);
  EXPECT_EQ(toggle.name, u"Programs");
  EXPECT_EQ(toggle.role, ROLE_SYSTEM_CHECKBUTTON);
  EXPECT_EQ(toggle.state & STATE_SYSTEM_CHECKED, STATE_SYSTEM_CHECKED);
  SendMessageW(window(), WM_COMMAND, MAKEWPARAM(ui::kCommandShowPrograms, 0), 0);
  EXPECT_EQ(Read(client, programs).state & STATE_SYSTEM_CHECKED, 0) << "switched off";
  // The toggle is switched back on so that the rows it hides are in the list again for the checks
  // below.
  SendMessageW(window(), WM_COMMAND, MAKEWPARAM(ui::kCommandShowPrograms, 0), 0);
  ReadOut more = Read(client, buttons);
  EXPECT_EQ(more.name, u"More");
  EXPECT_EQ(more.role, ROLE_SYSTEM_BUTTONMENU);

  // The child windows in screen order, then the problem filter and the status text.
  // A child window is a child object (its window's own), whose client is the list.
  IAccessible* listWindow = ChildObject(client, buttons + 2);
  ASSERT_NE(listWindow, nullptr);
  listWindow->Release();
  IAccessible* list = ClientObject(s.list().window());
  ASSERT_NE(list, nullptr);
  ReadOut listSelf = Read(list, CHILDID_SELF);
  EXPECT_EQ(listSelf.name, u"Startup entries");
  EXPECT_EQ(listSelf.role, ROLE_SYSTEM_LIST);
  long rows = 0;
  ASSERT_EQ(list->get_accChildCount(&rows), S_OK);
  EXPECT_EQ(rows, RowCount());
  const int goneRow = RowNamed(u"Gone");
  // Row numbers start at 0 and child ids at 1, so the row's child id is one higher.
  ReadOut gone = Read(list, goneRow + 1);
  EXPECT_EQ(gone.name, Text(kPrefix) + u"Gone");
  EXPECT_EQ(gone.role, ROLE_SYSTEM_LISTITEM);
  EXPECT_EQ(gone.value, u"On");
  EXPECT_EQ(gone.description, u"File not found");
  EXPECT_EQ(gone.state & STATE_SYSTEM_CHECKED, STATE_SYSTEM_CHECKED);
  // The switch's default action switches that row alone.
  VARIANT row;
  VariantInit(&row);
  row.vt = VT_I4;
  row.lVal = goneRow + 1;
  EXPECT_EQ(list->accDoDefaultAction(row), S_OK);
  PumpFor(30);
  EXPECT_EQ(Log().flows, (std::vector<int>{ui::kCommandToggle}));
  EXPECT_EQ(Rows(LVNI_SELECTED), (std::vector<int>{goneRow}));
  EXPECT_NE(Read(list, goneRow + 1).state & STATE_SYSTEM_SELECTED, 0);
  // The recorder only noted the toggle, so the entry itself is still enabled. Changing the field
  // by hand shows that the list answers from the live entry and not from a copy made earlier.
  app_->list().EntryAtRow(goneRow)->enabled = 0;
  EXPECT_EQ(Read(list, goneRow + 1).value, u"Off");
  EXPECT_EQ(Read(list, goneRow + 1).state & STATE_SYSTEM_CHECKED, 0);
  list->Release();

  IAccessible* details = ClientObject(s.detailsBox());
  ASSERT_NE(details, nullptr);
  // rfind with position 0 can match only at the very start, so this checks the prefix without
  // fixing the rest of the text.
  EXPECT_EQ(Read(details, CHILDID_SELF).value.rfind(u"Command: ", 0), 0u) << "the band's text";
  details->Release();

  ReadOut problems = Read(client, buttons + 4);
  // The expected text is built from the scan's own counts, so the check holds however many other
  // entries happen to be listed or have a problem.
  EXPECT_EQ(problems.name,
            ui::StatusLineTexts(ui::CountEntries(app_->scan().entries(), app_->ProblemFolderPrefixes()), 0,
                                false)
                .problems);
  EXPECT_EQ(problems.role, ROLE_SYSTEM_CHECKBUTTON);
  EXPECT_EQ(problems.state & STATE_SYSTEM_CHECKED, 0);
  VARIANT filter;
  VariantInit(&filter);
  filter.vt = VT_I4;
  filter.lVal = buttons + 4;
  EXPECT_EQ(client->accDoDefaultAction(filter), S_OK);
  PumpFor(30);
  EXPECT_TRUE(s.rows().showOnlyProblems);
  EXPECT_EQ(Read(client, buttons + 4).state & STATE_SYSTEM_CHECKED, STATE_SYSTEM_CHECKED);
  ReadOut status = Read(client, buttons + 5);
  EXPECT_EQ(status.role, ROLE_SYSTEM_STATICTEXT);
  EXPECT_EQ(status.name.rfind(u"Total: ", 0), 0u);

  // The keyboard focus on the toolbar is the focused child.
  app_->band().MoveFocusTo(ui::FocusPart::Toolbar);
  VARIANT focus;
  VariantInit(&focus);
  ASSERT_EQ(client->get_accFocus(&focus), S_OK);
  // VT_I4 means that the focus is on a simple child, named by its number, and not on an object of
  // its own. Number 1 is the first toolbar button.
  EXPECT_EQ(focus.vt, VT_I4);
  EXPECT_EQ(focus.lVal, 1);
  EXPECT_NE(Read(client, 1).state & STATE_SYSTEM_FOCUSED, 0);
  client->Release();
}

TEST_F(WindowCommandsTest, MenuItemsCarryTheirTextForScreenReadersAndTheirLettersChoose) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  SelectOnly(RowNamed(u"Signed"));
  HMENU menu = app_->BuildEntryMenu();
  ASSERT_NE(menu, nullptr);
  std::vector<Text> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    // The call gives 0 for an item without text, so spacers and separators drop out and texts[0]
    // is the first command, although it is not at position 0 of the menu.
    if (GetMenuStringW(menu, static_cast<UINT>(i), text, ARRAYSIZE(text), MF_BYPOSITION) > 0)
      texts.push_back(reinterpret_cast<const char16_t*>(text));
  }
  DestroyMenu(menu);
  ASSERT_GE(texts.size(), 3u);
  // The ampersand marks the letter that chooses the item, and the tab separates the label from its
  // shortcut. The three items use D, e and l, so none of these letters is claimed twice.
  EXPECT_EQ(texts[0], u"&Disable\tSpace");
  EXPECT_EQ(texts[1], u"D&elay startup\u2026\tCtrl+D");
  EXPECT_EQ(texts[2], u"De&lete\tDel");

  // A letter typed in the open "More" menu chooses its item: "h" hides the details band.
  ASSERT_TRUE(app_->showDetails());
  {
    ScriptedSteps steps(L"#32768", {[](HWND popup) { PostMessageW(popup, WM_CHAR, L'h', 0); }});
    Click(Button(ui::kMoreButton));
    PumpUntil([&] { return !app_->showDetails(); }, 3000);
  }
  EXPECT_FALSE(app_->showDetails());
}

TEST_F(WindowCommandsTest, AcceleratorsWorkWhileTheFilterBoxHasTheFocus) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  SelectOnly(RowNamed(u"Signed"));
  HWND box = app_->band().filterBox();
  SetFocus(box);
  {
    HeldKey control(VK_CONTROL);
    // Both keys are posted to the box itself. They become commands 100 and 104 only in a message
    // loop that translates accelerators before it dispatches, which is why this test pumps with
    // its own helper.
    PostKey(box, 'N');
    PostKey(box, 'D');
    PumpWithAccelerators(*app_, 50);
  }
  EXPECT_EQ(Log().flows, (std::vector<int>{100, 104}));
  EXPECT_EQ(GetFocus(), box);

  // The generation counts the scans that were started, so one refresh has to raise it by exactly
  // 1.
  const int32_t generation = app_->scan().scanGeneration();
  PostKey(box, VK_F5);
  PumpWithAccelerators(*app_, 50);
  EXPECT_EQ(app_->scan().scanGeneration(), generation + 1);
  EXPECT_EQ(app_->transientMessage(), u"Refreshed");
  Settle();

  SetWindowTextW(box, L"abc");
  SetFocus(list());
  {
    HeldKey control(VK_CONTROL);
    PostKey(list(), 'F');
    PumpWithAccelerators(*app_, 50);
  }
  EXPECT_EQ(GetFocus(), box);
  // The starting values 1 and 0 differ from the expected 0 and 3, so a message that writes nothing
  // fails the check.
  DWORD start = 1, end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u) << "Ctrl+F selects the filter text";
}

TEST_F(WindowCommandsTest, FilterBoxEscapeClearsItEnterAndDownGoToTheListsFirstRow) {
  AddRunValue(u"Signed", SignedCommand());
  AddRunValue(u"Other", SignedCommand());
  StartRecording();
  HWND box = app_->band().filterBox();
  const int all = RowCount();
  SetFocus(box);
  SetWindowTextW(box, L"wisp window sig");
  ASSERT_EQ(OwnRows(), (std::vector<Text>{u"Signed | Wisp Test Signer"}));
  PostKey(box, VK_ESCAPE);
  // A real press of Escape reaches an edit control twice, as a key and as the character 0x1B, so
  // both are sent.
  PostMessageW(box, WM_CHAR, 0x1B, 1);
  PumpFor(30);
  EXPECT_EQ(GetWindowTextLengthW(box), 0);
  EXPECT_EQ(RowCount(), all);
  EXPECT_EQ(app_->rows().filterText, u"");

  for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_DOWN}, WPARAM{VK_TAB}}) {
    SCOPED_TRACE(key);
    // Each round starts without a focused row, because that is the case in which the first row is
    // chosen. Without the reset, the second round would find row 0 still focused from the first.
    SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(box);
    PostKey(box, key);
    PumpFor(30);
    EXPECT_EQ(GetFocus(), list());
    EXPECT_EQ(Rows(LVNI_FOCUSED), (std::vector<int>{0}));
    EXPECT_EQ(Rows(LVNI_SELECTED), (std::vector<int>{0}));
  }
  // With a focused row the focus moves and the rows stay as they were.
  SelectOnly(1);
  SetFocus(box);
  PostKey(box, VK_DOWN);
  PumpFor(30);
  EXPECT_EQ(GetFocus(), list());
  EXPECT_EQ(Rows(LVNI_SELECTED), (std::vector<int>{1}));
}

TEST_F(WindowCommandsTest, APressReleasedOverAnotherButtonRunsNothing) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const int32_t generation = app_->scan().scanGeneration();
  Click(Centre(Button(3)), Centre(Button(6)));  // refresh pressed, released on "Programs"
  EXPECT_EQ(app_->scan().scanGeneration(), generation);
  EXPECT_TRUE(app_->rows().showPrograms);
  // A release elsewhere still has to end the press. A button left pressed or a capture left behind
  // would make the next mouse message act on the old press.
  EXPECT_EQ(app_->band().pressedButton(), -1);
  EXPECT_EQ(GetCapture(), nullptr);
  Click(Centre(Button(3)), {Button(3).left + 2, 200});  // released off the band
  EXPECT_EQ(app_->scan().scanGeneration(), generation);

  Click(Button(3));
  EXPECT_EQ(app_->scan().scanGeneration(), generation + 1);
  EXPECT_EQ(app_->transientMessage(), u"Refreshed");
  Settle();
  // A toggle flips its flag and narrows the rows at once.
  const int rows = RowCount();
  Click(Button(6));
  EXPECT_FALSE(app_->rows().showPrograms);
  EXPECT_LT(RowCount(), rows);
  Click(Button(6));
  EXPECT_TRUE(app_->rows().showPrograms);
  EXPECT_EQ(RowCount(), rows);
  // An unavailable button is never pressed: delete with nothing selected.
  SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  // The press and the release are posted separately, so that the pressed button can be read
  // between them. After a whole click it would be -1 whether or not the button had been pressed.
  PostMessageW(window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(Centre(Button(1)).x, Centre(Button(1)).y));
  PumpFor(30);
  EXPECT_EQ(app_->band().pressedButton(), -1);
  PostMessageW(window(), WM_LBUTTONUP, 0, MAKELPARAM(Centre(Button(1)).x, Centre(Button(1)).y));
  PumpFor(30);
  EXPECT_TRUE(Log().flows.empty());
  // Hover marks the button under the mouse and leaving clears it.
  SendMessageW(window(), WM_MOUSEMOVE, 0, MAKELPARAM(Centre(Button(2)).x, Centre(Button(2)).y));
  EXPECT_EQ(app_->band().hotButton(), 2);
  SendMessageW(window(), WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(app_->band().hotButton(), -1);
}

TEST_F(WindowCommandsTest, ProblemCountClickShowsOnlyProblemsAndASecondClickShowsAll) {
  AddRunValue(u"Gone 1", tree_.root() + u"\\gone1.exe");
  AddRunValue(u"Gone 2", tree_.root() + u"\\gone2.exe");
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const ui::StatusCounts counts = ui::CountEntries(app_->scan().entries(), app_->ProblemFolderPrefixes());
  // At least 2 and not exactly 2, because the prefix may hold other entries with a problem.
  ASSERT_GE(counts.problems, 2);
  const ui::Rect area = app_->band().problemsArea();
  ASSERT_FALSE(area.empty());
  EXPECT_GT(area.top, app_->layout().statusBar.top);
  EXPECT_LT(area.bottom, app_->layout().statusBar.bottom);
  const int all = RowCount();

  Click(area);
  EXPECT_TRUE(app_->rows().showOnlyProblems);
  // The count was taken before the click, so this also checks that the filter and the counter
  // agree on what a problem is.
  EXPECT_EQ(RowCount(), counts.problems);
  EXPECT_EQ(OwnRows(), (std::vector<Text>{u"Gone 1 | File not found", u"Gone 2 | File not found"}));
  Click(area);
  EXPECT_FALSE(app_->rows().showOnlyProblems);
  EXPECT_EQ(RowCount(), all);
  // Outside the count the status line is no button.
  Click({app_->layout().statusBar.right - 20, area.top + 2, app_->layout().statusBar.right - 10, area.top + 6});
  EXPECT_FALSE(app_->rows().showOnlyProblems);
}

TEST_F(WindowCommandsTest, ASecondTransientMessageReplacesTheFirstAndLastsFromItsOwnArrival) {
  StartRecording();
  app_->showTransientMessage(u"First");
  EXPECT_EQ(app_->transientMessage(), u"First");
  // The first message is 2 s old when the second arrives. After 2.5 s more, the first one's time
  // is up at 4.5 s while the second is still due, so a timer left over from the first would clear
  // the second too early.
  PumpFor(2000);
  app_->showTransientMessage(u"Second");
  const ULONGLONG second = GetTickCount64();
  EXPECT_EQ(app_->transientMessage(), u"Second");
  PumpFor(2500);  // 4.5 s after the first
  EXPECT_EQ(app_->transientMessage(), u"Second");
  ASSERT_TRUE(PumpUntil([&] { return app_->transientMessage().empty(); }, 4000));
  // The tick was read just after the message was shown and the tick count moves in coarse steps,
  // so the measured time may fall a little short. The 50 ms allow for that.
  EXPECT_GE(GetTickCount64() - second, ui::kTransientMessageMs - 50);
}

// One pixel of the main window as it was last painted.
TEST_F(WindowCommandsTest, StatusLineShowsTheNoticeUnlessAMessageAndThePillWhileFiltering) {
  AddRunValue(u"Gone", tree_.root() + u"\\gone.exe");
  StartRecording();
  // The call sets both error lists at once, so the worker's current list is passed back to keep it
  // as it is.
  app_->scan().SetSourceErrors({u"HKLM Run: Access is denied"}, app_->scan().workerSourceErrors());
  const ui::Rect bar = app_->layout().statusBar;
  int noticeWidth = 0;
  {
    HDC dc = GetDC(window());
    noticeWidth = ui::TextWidth(dc, ui::kSourcesUnreadableNotice, ui::UiFont());
    ReleaseDC(window(), dc);
  }
  // The dot's place is worked out from the measured width of the notice, so the test does not
  // depend on how wide the font renders it.
  const ui::StatusLineGeometry g = ui::LayoutStatusLine(bar, bar.width(), 0, 0, 0, noticeWidth, 96);
  const auto dot = [&] {
    // The whole window is marked for repainting first, so that the pixel shows the present state
    // and not an earlier painting.
    InvalidateRect(window(), nullptr, FALSE);
    return PixelAt(window(), static_cast<int>(g.noticeDotX), static_cast<int>(g.noticeDotY));
  };
  EXPECT_EQ(dot(), ui::palette::kWarning) << "the notice's amber dot";
  app_->showTransientMessage(u"Refreshed");
  EXPECT_EQ(dot(), ui::palette::kBand) << "a message hides the notice";
  // Sending the timer message by hand ends the transient message at once, without waiting for its
  // time to pass.
  SendMessageW(window(), WM_TIMER, ui::kTransientTimer, 0);
  EXPECT_EQ(dot(), ui::palette::kWarning);

  // The problem filter puts the count on a dark red pill.
  const ui::Rect area = app_->band().problemsArea();
  // Two pixels in from the left edge, at half height, is meant to hit the background of the count
  // and not its digits.
  const POINT inside = {area.left + 2, (area.top + area.bottom) / 2};
  EXPECT_EQ(PixelAt(window(), inside.x, inside.y), ui::palette::kBand);
  Click(area);
  ASSERT_TRUE(app_->rows().showOnlyProblems);
  EXPECT_EQ(PixelAt(window(), inside.x, inside.y), ui::palette::kDangerDark);
  // A toggle that is on sits on the accent's dark shade, one that is off on the band.
  const ui::Rect& programs = Button(ui::kFirstToggleButton);
  const POINT inToggle = {programs.left + 4, (programs.top + programs.bottom) / 2};
  EXPECT_EQ(PixelAt(window(), inToggle.x, inToggle.y), ui::palette::kAccentDark);
  SendMessageW(window(), WM_COMMAND, MAKEWPARAM(ui::kCommandShowPrograms, 0), 0);
  EXPECT_EQ(PixelAt(window(), inToggle.x, inToggle.y), ui::palette::kBand);
}

TEST_F(WindowCommandsTest, TooltipTextsOfTheButtonsAndTheStatusLine) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const auto tip = [&](UINT tool) {
    // The lambda plays the part of the tooltip control, which asks its window for the text of a
    // tool when it is about to show it. The ids used below are the button indices, and 100 for the
    // status line.
    NMTTDISPINFOW info = {};
    info.hdr.hwndFrom = app_->band().tooltip();
    info.hdr.idFrom = tool;
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    // The window points lpszText at storage of its own choosing, so the text is copied before
    // another request can change it.
    return Text(reinterpret_cast<const char16_t*>(info.lpszText));
  };
  EXPECT_EQ(tip(0), u"Add program to startup (Ctrl+N)");
  EXPECT_EQ(tip(10), u"Hide Microsoft entries");
  EXPECT_EQ(tip(9),
            u"Show the other places where Windows starts programs (policies, Winlogon, RunOnceEx, "
            u"Active Setup, debuggers, BootExecute)");
  EXPECT_EQ(tip(1), u"Delete selected entries (Del)");
  // A Microsoft service selected: the delete button says why it is greyed.
  const int row = RowNamed(u"Signed");
  StartupEntry* entry = app_->list().EntryAtRow(row);
  // The live entry is changed in place, which turns the Run row into a Microsoft service for the
  // checks that follow. The selection is made after that, so it is judged by the new values.
  entry->source = EntrySource::Services;
  entry->isMicrosoft = 1;
  SelectOnly(row);
  EXPECT_EQ(tip(1), u"Microsoft services can be disabled but not deleted.");
  EXPECT_FALSE(ui::isCommandAvailable(ui::kCommandDelete, app_->commandContext()));

  // The status line: the source errors one per line away from the count, the click's meaning
  // on it.
  app_->scan().SetSourceErrors({u"HKLM Run: Access is denied"},
                               {u"Services: The RPC server is unavailable"});
  // The tooltip asks where the cursor is.
  const auto moveTo = [&](POINT client) {
    // The point is converted in place, so the comparisons below are between screen coordinates,
    // which is what SetCursorPos takes and GetCursorPos returns.
    ClientToScreen(window(), &client);
    SetCursorPos(client.x, client.y);
    // The move counts once the cursor is reported at exactly this point, within a second at most.
    // The callers assert the result, because with the cursor elsewhere the window would answer for
    // a different part of the status line.
    PumpUntil([&] {
      POINT at;
      return GetCursorPos(&at) && at.x == client.x && at.y == client.y;
    }, 1000);
    POINT at;
    return GetCursorPos(&at) && at.x == client.x && at.y == client.y;
  };
  const POINT away = {app_->layout().statusBar.right - 30,
                      (app_->layout().statusBar.top + app_->layout().statusBar.bottom) / 2};
  ASSERT_TRUE(moveTo(away));
  // The errors of both lists are joined, the scan's own first and the worker's after them, with a
  // line break between.
  EXPECT_EQ(tip(100), u"HKLM Run: Access is denied\nServices: The RPC server is unavailable");
  ASSERT_TRUE(moveTo(Centre(app_->band().problemsArea())));
  EXPECT_EQ(tip(100), u"Click to show only problems");
  app_->scan().SetSourceErrors({}, {});
  ASSERT_TRUE(moveTo(away));
  EXPECT_EQ(tip(100), u"") << "no errors: no tooltip";
}

// The items of a built menu: "id label|shortcut (grey) (shield)", "---", "...".
std::vector<std::string> MenuLines(HMENU menu) {
  std::vector<std::string> lines;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // The record behind an owner-drawn item holds its label, shortcut and marks. An item without
    // one gets a line of its own, so it shows up in a comparison instead of being skipped.
    const ui::PopupMenuItem* item = ui::MenuItemRecord(menu, static_cast<UINT>(i));
    if (item == nullptr) {
      lines.push_back("(not owner-drawn)");
      continue;
    }
    if (item->isSpacer) {
      lines.push_back("...");
      continue;
    }
    if (item->isSeparator) {
      lines.push_back("---");
      continue;
    }
    std::string line = std::to_string(GetMenuItemID(menu, i)) + " ";
    // A character outside ASCII becomes a tilde, so "Delay startup" with its ellipsis reads "Delay
    // startup~" in the expected lines.
    for (char16_t c : item->label) line += c < 0x80 ? static_cast<char>(c) : '~';
    if (!item->shortcutText.empty()) line += "|" + std::string(item->shortcutText.begin(), item->shortcutText.end());
    if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) line += " (grey)";
    if (item->hasAdminMark) line += " (shield)";
    lines.push_back(line);
  }
  return lines;
}

TEST_F(WindowCommandsTest, MenusAsBuiltWithStatesMarksAndMeasuredSizes) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording(/*administrator=*/false);
  SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  HMENU menu = app_->BuildEntryMenu();
  EXPECT_EQ(MenuLines(menu),
            (std::vector<std::string>{"...", "102 Disable|Space (grey)", "104 Delay startup~|Ctrl+D (grey)",
                                      "101 Delete|Del (grey)", "---", "111 Open file location (grey)",
                                      "112 Open command prompt here (grey)",
                                      "113 Jump to registry entry (grey)",
                                      "114 File properties|Enter (grey)",
                                      "116 Search in Google (grey)", "115 Copy path (grey)", "..."}));
  DestroyMenu(menu);

  // A machine entry, not elevated: the shields on the changes.
  const int row = RowNamed(u"Signed");
  // Changing the source of the live entry makes it a machine-wide one without writing to HKLM.
  // Together with the missing elevation, this brings out the shields.
  app_->list().EntryAtRow(row)->source = EntrySource::HklmRun;
  SelectOnly(row);
  menu = app_->BuildEntryMenu();
  EXPECT_EQ(MenuLines(menu),
            (std::vector<std::string>{"...", "102 Disable|Space (shield)",
                                      "104 Delay startup~|Ctrl+D (shield)", "101 Delete|Del (shield)",
                                      "---", "111 Open file location", "112 Open command prompt here",
                                      "113 Jump to registry entry", "114 File properties|Enter",
                                      "116 Search in Google", "115 Copy path", "..."}));
  // Each item's size as the window measures it for the menu.
  HDC dc = GetDC(window());
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    SCOPED_TRACE(i);
    const ui::PopupMenuItem* item = ui::MenuItemRecord(menu, static_cast<UINT>(i));
    ASSERT_NE(item, nullptr);
    MEASUREITEMSTRUCT measure = {};
    measure.CtlType = ODT_MENU;
    measure.itemID = GetMenuItemID(menu, i);
    // The window recognises the item by the record in itemData and writes the width and height
    // back into the same structure.
    measure.itemData = reinterpret_cast<ULONG_PTR>(item);
    EXPECT_EQ(SendMessageW(window(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)), TRUE);
    // An empty text counts as width 0 without being measured, as for spacers and separators.
    const int label = item->label.empty() ? 0 : ui::TextWidth(dc, item->label, ui::UiFont());
    const int shortcut = item->shortcutText.empty() ? 0 : ui::TextWidth(dc, item->shortcutText, ui::UiFont());
    const ui::Size expected = ui::MeasureMenuItem(*item, label, shortcut, 96);
    EXPECT_EQ(static_cast<int>(measure.itemWidth), expected.width);
    EXPECT_EQ(static_cast<int>(measure.itemHeight), expected.height);
    if (!item->isSpacer && !item->isSeparator) {
      // The expected size comes from MeasureMenuItem itself, so a change inside that function
      // would go unnoticed above. The fixed height of 28 catches it for the command items.
      EXPECT_EQ(measure.itemHeight, 28u);
    }
  }
  ReleaseDC(window(), dc);
  DestroyMenu(menu);

  menu = app_->BuildMoreMenu();
  // The line is built from the current version, so a new version does not break the test. It has
  // id 0 and is greyed because it is a label and no command.
  const std::string version = "0 Wisp " + ToUtf8(ProductVersion()) + " (grey)";
  EXPECT_EQ(MenuLines(menu),
            (std::vector<std::string>{"...", "117 Run as Admin (shield)", "118 Donate", "---",
                                      "125 Hide details|Ctrl+I", "126 Save list~", "---", version,
                                      "..."}));
  DestroyMenu(menu);
  // Both answers change before the menu is built again. The restart item stays but is greyed and
  // loses its shield, while the donation item disappears altogether.
  app_->SetAdministrator(true);
  Log().donationPage = false;
  menu = app_->BuildMoreMenu();
  EXPECT_EQ(MenuLines(menu), (std::vector<std::string>{"...", "117 Run as Admin (grey)", "---",
                                                        "125 Hide details|Ctrl+I", "126 Save list~",
                                                        "---", version, "..."}));
  DestroyMenu(menu);
}

TEST_F(WindowCommandsTest, MenuItemsArePaintedOnTheMenuColourWithTheHotItemHighlighted) {
  StartRecording();
  HMENU menu = ui::CreateDarkPopupMenu();
  ui::AppendMenuCommand(menu, 7, u"Copy path\tCtrl+C", true, true);
  // Position 0 holds the spacer at the top of the menu, so the command just added is at 1. The tab
  // in its text has been split into label and shortcut.
  const ui::PopupMenuItem* item = ui::MenuItemRecord(menu, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->label, u"Copy path");
  EXPECT_EQ(item->shortcutText, u"Ctrl+C");
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made from the screen's context, because a new memory context holds a monochrome
  // bitmap and one made to match it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 28);
  ReleaseDC(nullptr, screen);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  // The plain state is drawn first and the selected one over it on the same bitmap. The second
  // round therefore has to paint the pixel at (8, 4) anew, while the one at (1, 14) keeps the menu
  // colour in both.
  for (UINT state : {UINT{0}, UINT{ODS_SELECTED}}) {
    DRAWITEMSTRUCT draw = {};
    draw.CtlType = ODT_MENU;
    draw.itemState = state;
    draw.hDC = dc;
    draw.rcItem = {0, 0, 200, 28};
    draw.itemData = reinterpret_cast<ULONG_PTR>(item);
    EXPECT_EQ(SendMessageW(window(), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)), TRUE);
    EXPECT_EQ(GetPixel(dc, 1, 14), ui::palette::kMenu) << "outside the highlight";
    EXPECT_EQ(GetPixel(dc, 8, 4), state ? ui::palette::kMenuHot : ui::palette::kMenu);
  }
  // A bitmap cannot be deleted properly while it is selected into a context, so the old one goes
  // back in first. The menu is destroyed last, after the final use of its item record.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DestroyMenu(menu);
}

struct MenuKeyCase {
  const char* name;
  // The messages are part of the case because F10 is a system key: it arrives as WM_SYSKEYDOWN and
  // WM_SYSKEYUP, unlike the context menu key.
  UINT down, up;
  WPARAM key;
  bool shift;
};

class ContextMenuKeyTest : public WindowCommandsTest,
                           public testing::WithParamInterface<MenuKeyCase> {};

TEST_P(ContextMenuKeyTest, OpensTheRowMenuBelowTheFocusedRowOnce) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const int row = RowNamed(u"Signed");
  SetFocus(list());
  SelectOnly(row);
  RECT bounds = {LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
  // The menu is expected 24 pixels in from the row's left edge and level with its bottom. A row
  // with left 0 and bottom 60 gives (24, 60) in the list, which is then converted to screen
  // coordinates like the recorded point.
  POINT expected = {bounds.left + 24, bounds.bottom};
  ClientToScreen(list(), &expected);
  {
    // Shift is held through a pointer so that the step below can let go of it while the menu is
    // open, before this block ends.
    std::unique_ptr<HeldKey> shift;
    if (GetParam().shift) shift = std::make_unique<HeldKey>(VK_SHIFT);
    // Down to "Disable" (the first item after the spacer), and Enter.
    ScriptedSteps steps(L"#32768", {[&](HWND popup) {
      // Shift is released before the two keys are posted, so that the menu sees a plain Down and a
      // plain Enter.
      shift.reset();
      PostKey(popup, VK_DOWN);
      PostKey(popup, VK_RETURN);
    }});
    PostMessageW(list(), GetParam().down, GetParam().key, 1);
    // The two top bits say that the key was down before and is now going up, and the low 1 is the
    // repeat count, as in a real release.
    PostMessageW(list(), GetParam().up, GetParam().key, 0xC0000001);
    PumpUntil([&] { return !Log().flows.empty(); }, 3000);
    // The extra time lets a second menu show itself, for instance one opened by the release after
    // the press had already opened one. The count of 1 below would then fail.
    PumpFor(100);
  }
  EXPECT_EQ(app_->counters().menusTracked, 1u);
  EXPECT_EQ(app_->counters().lastMenuPoint.x, expected.x);
  EXPECT_EQ(app_->counters().lastMenuPoint.y, expected.y);
  EXPECT_EQ(Log().flows, (std::vector<int>{102})) << "the chosen item is dispatched";
}

const MenuKeyCase kMenuKeys[] = {
    {"ContextMenuKey", WM_KEYDOWN, WM_KEYUP, VK_APPS, false},
    {"ShiftF10", WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F10, true},
};
INSTANTIATE_TEST_SUITE_P(Keys, ContextMenuKeyTest, testing::ValuesIn(kMenuKeys),
                         [](const testing::TestParamInfo<MenuKeyCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WindowCommandsTest, ARightClickOnARowOpensTheMenuAtTheClickAndNotOnTheBand) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const int row = RowNamed(u"Signed");
  SelectOnly(row);
  {
    ScriptedSteps steps(L"#32768", {[](HWND popup) { PostKey(popup, VK_ESCAPE); }});
    // WM_CONTEXTMENU carries screen coordinates, so the point has to come out in the counters
    // unchanged.
    POINT at = {300, 200};
    SendMessageW(list(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list()), MAKELPARAM(at.x, at.y));
    PumpFor(50);
  }
  EXPECT_EQ(app_->counters().menusTracked, 1u);
  EXPECT_EQ(app_->counters().lastMenuPoint.x, 300);
  EXPECT_EQ(app_->counters().lastMenuPoint.y, 200);
  // The toolbar band opens none.
  SendMessageW(window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window()), MAKELPARAM(50, 20));
  EXPECT_EQ(app_->counters().menusTracked, 1u);
  EXPECT_TRUE(Log().flows.empty());
}

TEST_F(WindowCommandsTest, ARightClickOnTheEmptySpaceOffersAddAndRefresh) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  RECT client;
  GetClientRect(list(), &client);
  RECT last = {LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list(), LVM_GETITEMRECT, RowCount() - 1, reinterpret_cast<LPARAM>(&last));
  // Without free space under the last row, the point chosen next would fall on a row and open the
  // other menu.
  ASSERT_LT(last.bottom + 10, client.bottom) << "the test needs room below the rows";
  // The point lies midway between the last row and the bottom of the list: with the row ending at
  // 100 and the list at 300, that is 200.
  POINT below = {client.right / 2, (last.bottom + client.bottom) / 2};
  ClientToScreen(list(), &below);
  std::vector<Text> labels;
  const int32_t generation = app_->scan().scanGeneration();
  {
    ScriptedSteps steps(L"#32768", {[&](HWND popup) {
      // MN_GETHMENU asks the popup window which menu it shows. This is how the step reads the
      // items of a menu that the test did not build itself.
      HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
      for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (const ui::PopupMenuItem* item = ui::MenuItemRecord(menu, static_cast<UINT>(i)))
          if (!item->isSpacer && !item->isSeparator) labels.push_back(item->label);
      PostMessageW(popup, WM_CHAR, L'r', 0);  // "Refresh"
    }});
    SendMessageW(list(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list()), MAKELPARAM(below.x, below.y));
    PumpFor(50);
  }
  EXPECT_EQ(labels, (std::vector<Text>{u"Add program to startup\u2026", u"Refresh"}));
  EXPECT_EQ(app_->scan().scanGeneration(), generation + 1) << "Refresh chosen by its letter";
  Settle();
  // Over a row, the row's menu as before.
  labels.clear();
  RECT row = {LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  POINT onRow = {row.left + 60, (row.top + row.bottom) / 2};
  ClientToScreen(list(), &onRow);
  {
    ScriptedSteps steps(L"#32768", {[&](HWND popup) {
      HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
      // Position 0 is the spacer, so position 1 holds the first command, which is enough to tell
      // the two menus apart.
      labels.push_back(ui::MenuItemRecord(menu, 1)->label);
      PostKey(popup, VK_ESCAPE);
    }});
    SendMessageW(list(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list()), MAKELPARAM(onRow.x, onRow.y));
    PumpFor(50);
  }
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_NE(labels[0], u"Add program to startup\u2026");
}

TEST_F(WindowCommandsTest, MoreOpensUnderItsButtonAndDispatchesTheChoice) {
  StartRecording(/*administrator=*/false);
  {
    ScriptedSteps steps(L"#32768", {[](HWND popup) {
      PostKey(popup, VK_DOWN);
      PostKey(popup, VK_RETURN);
    }});
    Click(Button(ui::kMoreButton));
    PumpUntil([&] { return !Log().flows.empty(); }, 3000);
  }
  EXPECT_EQ(app_->counters().menusTracked, 1u);
  // The menu hangs from the button's right edge, 2 pixels below it. The right-align flag checked
  // below makes it extend to the left from that corner.
  POINT corner = {Button(ui::kMoreButton).right, Button(ui::kMoreButton).bottom + 2};
  ClientToScreen(window(), &corner);
  EXPECT_EQ(app_->counters().lastMenuPoint.x, corner.x);
  EXPECT_EQ(app_->counters().lastMenuPoint.y, corner.y);
  EXPECT_NE(app_->counters().lastMenuFlags & TPM_RIGHTALIGN, 0u);
  EXPECT_EQ(Log().flows, (std::vector<int>{117}));
}

TEST_F(WindowCommandsTest, DropsGoToTheFlowAndCloseAsksItFirst) {
  StartRecording();
  // Any number will do as the drop, because the recorder just stores it.
  PostMessageW(window(), WM_DROPFILES, 0x5150, 0);
  PumpFor(30);
  EXPECT_EQ(Log().drops, (std::vector<uintptr_t>{0x5150}));
  // The same message is sent twice with different answers. The first close has to leave the window
  // standing, and the second has to ask again instead of remembering the refusal.
  Log().allowClose = false;
  PostMessageW(window(), WM_CLOSE, 0, 0);
  PumpFor(30);
  EXPECT_EQ(Log().closeQuestions, 1);
  EXPECT_TRUE(IsWindow(window())) << "the flow said no";
  Log().allowClose = true;
  bool quit = false;
  PostMessageW(window(), WM_CLOSE, 0, 0);
  // PumpUntil is the one to set the flag, through its last argument, and the condition reads the
  // same flag. The pumping therefore ends when the loop reports the quit, or after 5 s.
  PumpUntil([&] { return quit; }, 5000, &quit);
  EXPECT_EQ(Log().closeQuestions, 2);
  EXPECT_FALSE(IsWindow(window()));
}

TEST_F(WindowCommandsTest, TheHostRunsDialogsOverTheWindowAndTracksChoiceMenus) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  changes::ChangeHost& host = app_->host();
  EXPECT_EQ(host.MainWindowHandle(), reinterpret_cast<uintptr_t>(window()));
  EXPECT_EQ(&host.Scan(), &app_->scan());
  DialogRequest request;
  request.mainText = u"Question";
  request.buttons = {{1, u"Yes", ButtonStyle::Accent}, {2, u"No", ButtonStyle::Normal}};
  bool disabled = false;
  int32_t result = 0;
  {
    ScriptedSteps steps(ui::kDialogClass, {[&](HWND dialog) {
      // This is sampled while the dialog is open, because RunDialog returns after the answer, when
      // the window has to be enabled again.
      disabled = !IsWindowEnabled(window());
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), window());
      PostKey(GetFocus(), VK_RETURN);
    }});
    result = host.RunDialog(request);
  }
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(IsWindowEnabled(window()));

  // Selecting by key text focuses the first and scrolls it into view.
  const int row = RowNamed(u"Signed");
  const Text key = EntryKeyText(*app_->list().EntryAtRow(row));
  // With the selection cleared, the selected and focused row found below can come only from the
  // key text.
  SetRowState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  host.SelectEntriesByKey({key});
  EXPECT_EQ(Rows(LVNI_SELECTED), (std::vector<int>{row}));
  EXPECT_EQ(Rows(LVNI_FOCUSED), (std::vector<int>{row}));
  ASSERT_EQ(host.SelectedEntries().size(), 1u);
  EXPECT_EQ(host.CurrentEntry(), app_->list().EntryAtRow(row));
  host.ShowTransientMessage(u"Disabled");
  EXPECT_EQ(app_->transientMessage(), u"Disabled");

  int32_t chosen = -1;
  {
    ScriptedSteps steps(L"#32768", {[](HWND popup) {
      // The first Down lands on 119 and the second on 120, because the separator between them
      // takes no step.
      PostKey(popup, VK_DOWN);
      PostKey(popup, VK_DOWN);
      PostKey(popup, VK_RETURN);
    }});
    chosen = host.TrackChoiceMenu({{119, u"Add to startup", false}, {0, u"", true}, {120, u"Delay", false}},
                                  200, 200);
  }
  EXPECT_EQ(chosen, 120) << "the separator is skipped";
  {
    ScriptedSteps steps(L"#32768", {[](HWND popup) { PostKey(popup, VK_ESCAPE); }});
    chosen = host.TrackChoiceMenu({{119, u"Add to startup", false}}, 200, 200);
  }
  // Dismissing the menu gives 0. The variable still held 120 from the first menu, so a result that
  // was not written would fail here.
  EXPECT_EQ(chosen, 0);
}

TEST_F(WindowCommandsTest, AFullScanArrivingWhileAFlowAsksIsMergedOnlyAfterTheAnswer) {
  AddRunValue(u"Signed", SignedCommand());
  StartRecording();
  const auto heldResult = [&] {
    // The result goes to the window as a pointer in a posted message, so it is made on the heap
    // and outlives this lambda. It carries the current generation, like a result of the scan now
    // shown.
    auto* result = new ScanResult;
    result->generation = app_->scan().scanGeneration();
    EntryPtr task = CreateEntry(EntrySource::TaskScheduler);
    task->name = kPrefix + Text(u"Held task");
    task->location = u"\\Held task";
    result->list.Append(std::move(task));
    return result;
  };
  // A task whose file is not verified yet is hidden with the Microsoft entries.
  app_->rows().hideMicrosoft = false;
  DialogRequest request;
  request.mainText = u"Delete the selected service?";
  bool heldDuring = false, absentDuring = false;
  {
    ScriptedSteps steps(ui::kDialogClass, {
        [&](HWND) { PostMessageW(window(), kScanResultMessage, 0, reinterpret_cast<LPARAM>(heldResult())); },
        [&](HWND) {
          // The first step posted the result and left the dialog open, so the dialog's own message
          // loop delivers it before this second step looks. It then has to be counted as held,
          // with its row not yet in the list.
          heldDuring = app_->heldScanResultCount() == 1;
          absentDuring = RowNamed(u"Held task") < 0;
          PostKey(GetFocus(), VK_ESCAPE);
        },
    });
    (void)app_->host().RunDialog(request);
  }
  EXPECT_TRUE(heldDuring);
  EXPECT_TRUE(absentDuring) << "the entries a flow holds stay while it waits";
  // The merge may need further messages after RunDialog returns, so the row is waited for and not
  // expected at once.
  PumpUntil([&] { return RowNamed(u"Held task") >= 0; }, 2000);
  EXPECT_GE(RowNamed(u"Held task"), 0) << "merged once the dialog is answered";
  EXPECT_EQ(app_->heldScanResultCount(), 0u);
}

TEST_F(WindowCommandsTest, ARefusedOfflineFolderIsSaidOverTheShownWindow) {
  Text reported;
  // The callback captures nothing, so it reaches the local text through this static pointer, which
  // is set again each time the test runs.
  static Text* sink = nullptr;
  sink = &reported;
  ui::StartOptions options;
  options.offlineWindowsFolder = L"C:\\wisp-no-such-installation\\Windows";
  options.reportRejection = [](const Text& text) { *sink = text; };
  bool visibleWhenSaid = false;
  Text said;
  {
    ScriptedSteps steps(ui::kDialogClass, {[&](HWND dialog) {
      // app_ is assigned when StartApplication returns. A dialog shown during the start would
      // still find it null and leave the flag false, so the report has to come after the window is
      // up.
      visibleWhenSaid = app_ != nullptr && IsWindowVisible(app_->mainWindow());
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), app_->mainWindow());
      PostKey(GetFocus(), VK_RETURN);
    }});
    // The application is started directly here and not through StartRecording, because the offline
    // folder has to be in the start options.
    app_ = ui::StartApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL, options);
    ASSERT_NE(app_, nullptr);
    PumpUntil([&] { return steps.done() == 1 && FindWindowW(ui::kDialogClass, nullptr) == nullptr; }, 5000);
    said = reported;
  }
  EXPECT_FALSE(said.empty());
  EXPECT_TRUE(visibleWhenSaid);
  EXPECT_EQ(app_->scan().offlineTarget(), nullptr) << "the running system is shown instead";
  Settle();
}

}  // namespace
}  // namespace wisp::wine
