// A window for the change flows in tests: a real ScanState over a queue that only records, a
// selection kept by entry, and every message, dialog and menu the flows show, recorded with
// scripted answers.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "changes/change_host.h"
#include "model/offline_target.h"
#include "scan/scan_run.h"

namespace wisp::changes::testing {

// Takes the jobs of a refresh and runs none of them: the task and service entries are the
// ones a test places in the scan itself.
class IdleJobQueue final : public JobQueue {
 public:
  void QueueFullScan(int32_t, OfflineTargetRef, std::vector<Text> disabledServices) override {
    ++fullScans;
    lastDisabledServices = std::move(disabledServices);
  }
  void QueueSignatureCheck(const Text&) override {}
  void QueueProbe(const Text&) override {}
  int fullScans = 0;
  std::vector<Text> lastDisabledServices;
};

class RecordingHost : public ChangeHost, public ScanView {
 public:
  RecordingHost() : scan(jobs, *this) {}

  // --- ChangeHost ---
  ScanState& Scan() override { return scan; }
  std::vector<StartupEntry*> SelectedEntries() override { return selected; }
  StartupEntry* CurrentEntry() override {
    for (StartupEntry* entry : selected) {
      if (entry == focused) return entry;
    }
    return selected.empty() ? nullptr : selected.front();
  }
  void SelectEntriesByKey(const std::vector<Text>& keys) override {
    selectedKeys.push_back(keys);
    selected.clear();
    for (const Text& key : keys) {
      for (const EntryPtr& entry : scan.entries()) {
        if (EntryKeyText(*entry) == key) selected.push_back(entry.get());
      }
    }
    focused = selected.empty() ? nullptr : selected.front();
  }
  void ShowTransientMessage(const Text& text) override { transientMessages.push_back(text); }
  int32_t RunDialog(DialogRequest& request) override {
    dialogs.push_back(request);
    if (dialogAnswers.empty()) return request.cancelId;
    const int32_t answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    if (!inputAnswers.empty()) {
      request.inputText = inputAnswers.front();
      inputAnswers.pop_front();
    }
    return answer;
  }
  void ShowMessage(const Text& title, const Text& text) override {
    messages.push_back({title, text});
  }
  bool IsAdministrator() override { return administrator; }
  uintptr_t MainWindowHandle() override { return mainWindow; }
  void DestroyMainWindow() override { ++destroyRequests; }
  int32_t TrackChoiceMenu(const std::vector<MenuChoice>& items, int32_t x, int32_t y) override {
    menus.push_back({items, x, y});
    return menuAnswer;
  }

  // --- ScanView: no rows; the selection is the host's own, kept by key text across a
  // refresh as the window keeps it, so that it never points at an entry the refresh replaced ---
  void ReplaceEntries(const std::function<void()>& replace,
                      const std::vector<Text>& selectKeys) override {
    SelectionSnapshot snapshot;
    for (StartupEntry* entry : selected) snapshot.selectedKeys.push_back(EntryKeyText(*entry));
    if (focused != nullptr) snapshot.focusedKey = EntryKeyText(*focused);
    selected.clear();
    focused = nullptr;
    replace();
    for (const Text& key : snapshot.selectedKeys) {
      if (StartupEntry* entry = Find(key)) selected.push_back(entry);
    }
    if (!snapshot.focusedKey.empty()) focused = Find(snapshot.focusedKey);
    // The keys the flow asked for, as the window selects them after its rebuild.
    if (!selectKeys.empty()) SelectEntriesByKey(selectKeys);
  }
  void ResultsArrived(bool) override {}

  // Selects entries of the scan by their place in `scan.entries()`; the first is focused.
  void Select(std::initializer_list<size_t> indexes) {
    selected.clear();
    for (size_t index : indexes) selected.push_back(scan.entries().at(index).get());
    focused = selected.empty() ? nullptr : selected.front();
  }
  // The scan's entry with this key text, or null.
  StartupEntry* Find(const Text& key) {
    for (const EntryPtr& entry : scan.entries()) {
      if (EntryKeyText(*entry) == key) return entry.get();
    }
    return nullptr;
  }

  struct Message {
    Text title;
    Text text;
  };
  struct Menu {
    std::vector<MenuChoice> items;
    int32_t x = 0;
    int32_t y = 0;
  };

  IdleJobQueue jobs;
  ScanState scan;
  std::vector<StartupEntry*> selected;
  StartupEntry* focused = nullptr;
  bool administrator = false;
  uintptr_t mainWindow = 0x1234;
  std::deque<int32_t> dialogAnswers;  // the ids RunDialog returns in turn; then cancelId
  std::deque<Text> inputAnswers;      // what the user typed into each answered number field
  int32_t menuAnswer = 0;
  std::vector<Text> transientMessages;
  std::vector<DialogRequest> dialogs;
  std::vector<Message> messages;
  std::vector<Menu> menus;
  std::vector<std::vector<Text>> selectedKeys;
  int destroyRequests = 0;
};

}  // namespace wisp::changes::testing
