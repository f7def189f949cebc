/*
 * Takes a path from the save dialog, turns the scan's current entries and source errors into one
 * JSON text in memory, and writes that as UTF-8. The listing is complete before the target is
 * opened, so the file step handles only bytes. Cancelling ends quietly; other failures end in a
 * message box, success in a transient message.
 */
#include "changes/save_list.h"

#include "console/format/console_commands.h"
#include "console/format/list_format.h"
#include "platform/desktop_shell.h"
#include "platform/file_handles.h"
#include "platform/system_text.h"

namespace wisp::changes {

namespace {

constexpr char16_t kTitle[] = u"Save list";

// Collects a listing as text.
class TextCapture final : public console::OutputStream {
 public:
  void Write(TextView text) override { text_ += text; }
  Text text_;
};

Text ListingOf(ScanState& scan) {
  // Borrowed pointers: the scan keeps ownership, so its entries must not be refreshed before the
  // listing is written.
  std::vector<const StartupEntry*> entries;
  entries.reserve(scan.entries().size());
  for (const EntryPtr& entry : scan.entries()) entries.push_back(entry.get());
  // A copy, so adding the worker errors leaves the scan's own list as it was.
  std::vector<Text> errors = scan.mainSourceErrors();
  errors.insert(errors.end(), scan.workerSourceErrors().begin(), scan.workerSourceErrors().end());
  TextCapture listing;
  TextCapture unused;  // the JSON form carries the errors itself
  console::WriteListing(console::ListOptions::Json, std::move(entries), errors, listing, unused);
  // A member is not moved implicitly on return; without the move the whole text would be copied.
  return std::move(listing.text_);
}

// Creates (or replaces) the file at `path` with `bytes`; on failure nothing of it is left.
uint32_t WriteWholeFile(const Text& path, const std::string& bytes) {
  platform::FileHandles& io = platform::FileIo();
  platform::FileHandle opened;
  if (const uint32_t error = io.OpenFile(path, platform::file_access::kGenericWrite,
                                         platform::file_share::kNone,
                                         platform::file_disposition::kCreateAlways,
                                         platform::attribute::kNormal, &opened);
      error != platform::error::kSuccess) {
    return error;
  }
  uint32_t error = platform::error::kSuccess;
  {
    platform::UniqueFileHandle file(opened);
    size_t at = 0;
    while (at < bytes.size() && error == platform::error::kSuccess) {
      // At most 1 MiB a call: 2,500,000 bytes go out as 1,048,576, 1,048,576 and 402,848. Empty
      // input skips the loop and leaves an empty file.
      const auto piece = static_cast<uint32_t>(std::min<size_t>(bytes.size() - at, 1u << 20));
      uint32_t written = 0;
      error = io.WriteFile(file.get(), reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                           piece, &written);
      // A write that succeeds with no bytes would otherwise repeat forever.
      if (error == platform::error::kSuccess && written == 0) error = platform::error::kWriteFault;
      at += written;
    }
    // Closing can fail too and then counts as a failed save; release() keeps the destructor from
    // closing the handle twice.
    if (error == platform::error::kSuccess) error = io.CloseFile(file.release());
  }
  // Runs after the inner scope has closed the handle, since a file opened without sharing cannot
  // be deleted while open.
  if (error != platform::error::kSuccess) (void)io.DeleteFile(path);
  return error;
}

}  // namespace

void SaveListToFile(ChangeHost& host) {
  platform::FileSaveRequest request;
  request.owner = host.MainWindowHandle();
  request.title = kTitle;
  request.filters = {{u"Startup list (*.json)", u"*.json"}, {u"All files (*.*)", u"*.*"}};
  request.fileName = u"Startup entries.json";
  request.defaultExtension = u"json";
  // The overwrite prompt is the only question asked before an existing file is replaced.
  request.addedOptions = platform::file_dialog_option::kOverwritePrompt |
                         platform::file_dialog_option::kForceFileSystem |
                         platform::file_dialog_option::kNoReadOnlyReturn;
  Text path;
  const int32_t shown = platform::Desktop().PickSaveFile(request, &path);
  if (shown == platform::kDialogCancelled) return;
  if (!platform::hresult::Succeeded(shown) || path.empty()) {
    host.ShowMessage(kTitle, u"The save dialog could not be shown: " +
                                 ErrorText(ReduceWin32Hresult(static_cast<uint32_t>(shown))));
    return;
  }
  const std::string bytes = ToUtf8(ListingOf(host.Scan()));
  if (const uint32_t error = WriteWholeFile(path, bytes); error != platform::error::kSuccess) {
    host.ShowMessage(kTitle, u"The list could not be saved to " + path + u": " + ErrorText(error));
    return;
  }
  host.ShowTransientMessage(u"List saved to " + path);
}

}  // namespace wisp::changes
