// The bands around the list, painted into the main window: the toolbar's buttons with their
// hover, press and click, the filter frame and its box's keys, the offline banner, and the
// status line with its counts, clickable problem count, message and notice; and the keyboard
// focus between the window's parts. Its state is its own (ToolbarBandRoom, toolbar_band.cpp);
// it reaches the window through WindowServices. Main thread only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "ui/window_services.h"
#include "ui_model/keyboard_focus.h"

namespace wisp::ui {

struct ToolbarBandRoom;

// The flag of a toolbar toggle's command in `rows`; null for any other command.
bool* ToggleFlag(RowView& rows, int command);

class ToolbarBand {
 public:
  explicit ToolbarBand(WindowServices& window);
  ~ToolbarBand();
  ToolbarBand(const ToolbarBand&) = delete;
  ToolbarBand& operator=(const ToolbarBand&) = delete;

  // The filter box (its keys: Escape clears it; Tab, Enter and Down go to the list), and the
  // tooltip of the buttons and the status line; the layout places them.
  void CreateFilterBox(HWND mainWindow);
  void CreateTooltip();
  void PlaceFilterBox();
  void PlaceTools();
  // After a DPI change.
  void ApplyFonts();
  void ApplyTooltipFont();

  // Into the main window's paint buffer.
  void Paint(HDC dc);
  // The main window's mouse messages over the bands (client coordinates).
  void OnMouseMove(int x, int y);
  void OnButtonDown(int x, int y);
  void OnButtonUp(int x, int y);
  void OnMouseLeave();
  // The cursor at a client point: the hand over any button (also an unavailable one) and over
  // the problem count, else the arrow.
  void SetCursorAt(int x, int y);
  // TTN_GETDISPINFOW of the band's tooltip answered; false for any other notification.
  bool AnswerTooltip(NMHDR* notification);

  // EN_CHANGE of the filter box: the rows narrow at each keystroke.
  void OnFilterChanged();
  // Command 105: the focus to the filter box, its text selected.
  void FocusFilterBox();
  // Escape in the list: the filter box emptied, whose EN_CHANGE clears the filter.
  void ClearFilter();

  // The keyboard: which part has the focus now, the focus to a part, and Tab (forward) or
  // Shift+Tab from the part that has it.
  FocusPart CurrentFocusPart();
  void MoveFocusTo(FocusPart part);
  void TabFrom(bool forward);
  // The main window's keys while it stands for the toolbar or the problem filter: the arrows,
  // Home and End between the buttons, Space and Enter to press, Tab, Escape to the list. True
  // when the key was used.
  bool OnKey(WPARAM key);
  // The problem filter on or off, as a click on the problem count does.
  void ToggleProblemFilter();
  // A child window (the list, the filter box, the details box) has the focus now.
  void ChildTookFocus();

  // The part the main window stands for while it has the focus itself (List: none), and the
  // toolbar's focused button.
  FocusPart focus() const;
  int focusedButton() const;
  // What the window and the tests read.
  HWND filterBox() const;
  HWND tooltip() const;
  int hotButton() const;
  int pressedButton() const;
  const Rect& problemsArea() const;

 private:
  std::unique_ptr<ToolbarBandRoom> room_;
};

}  // namespace wisp::ui
