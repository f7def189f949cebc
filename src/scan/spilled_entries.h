// The main-thread entries of one listing, kept in a scratch file as they are read, so that a
// listing of a great many holds only what sorts them: a source, a name, an id and where the
// entry lies in the file (some 60 bytes an entry against the kilobyte of the entry itself).
// An entry the file could not take is held in memory instead; without a file, all are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handles.h"
#include "scan/scan.h"

namespace wisp {

class SpilledEntries final : public EntrySpill {
 public:
  // The scratch file is made in `folder` (the user's temporary folder), readable by this
  // process alone and deleted by the system when it is closed, also when the process ends.
  // A folder on a network path is not used: the entries are then held.
  explicit SpilledEntries(const Text& folder);
  SpilledEntries(const SpilledEntries&) = delete;
  SpilledEntries& operator=(const SpilledEntries&) = delete;

  void Keep(EntryPtr entry) override;
  void ForEachKept(const std::function<void(const StartupEntry&)>& visit) override;

  size_t size() const { return kept_.size(); }
  // How many of the kept entries are in the file (the others are held in memory).
  size_t InFile() const;

  // A kept entry (`kept` true, its number) or one of the others given to ListingOrder.
  struct Listed {
    uint32_t index = 0;
    bool kept = false;
  };
  // The kept entries and `others` in the listing's order (ListingBefore); those that agree
  // on source, name and id keep the order they came in, the kept ones first.
  std::vector<Listed> ListingOrder(const std::vector<const StartupEntry*>& others);

  // Kept entry `index` as it was kept, into `*entry` (its fields overwritten, its memory
  // reused). error::kSuccess, or the system's code when the file could not give it back.
  [[nodiscard]] uint32_t Load(uint32_t index, StartupEntry* entry);

 private:
  struct Kept {
    uint64_t offset = 0;  // in the file; for an entry held in memory, its place in held_
    uint32_t length = 0;  // of its bytes in the file; 0 for an entry held in memory
    uint32_t id = 0;
    uint32_t nameAt = 0;  // in names_
    uint32_t nameLength = 0;
    EntrySource source = EntrySource::HkcuRun;
  };
  TextView NameOf(const Kept& kept) const {
    return TextView(names_).substr(kept.nameAt, kept.nameLength);
  }
  // The bytes of an entry not yet written, in the buffer.
  std::string_view BufferedBytes(const Kept& kept) const {
    return std::string_view(buffer_).substr(kept.offset - written_, kept.length);
  }
  // Writes what the buffer holds. On failure the entries in it are taken back into memory
  // and the file takes no more.
  void Flush();
  void HoldInMemory(EntryPtr entry, Kept& kept);

  platform::UniqueFileHandle file_;
  bool writable_ = false;
  uint64_t written_ = 0;  // bytes in the file
  std::string buffer_;    // blobs not yet written, from offset written_ on
  size_t firstBuffered_ = 0;  // the first entry of kept_ whose bytes are in buffer_
  std::vector<Kept> kept_;
  std::u16string names_;
  std::vector<EntryPtr> held_;
  std::string readBuffer_;
};

}  // namespace wisp
