/*
 * Keeps entries as blobs in a scratch file, written through a memory buffer, and gives them back
 * by number. Keep appends to the buffer, and Flush moves the whole buffer to the file once it
 * reaches kWriteBytes. Load finds an entry in held_, the buffer or the file from its record's
 * length and its offset against written_. After a failed write the buffered entries move to held_,
 * and later ones go there directly. Sources, names and ids stay in memory, so ListingOrder sorts
 * without reading the file.
 */
#include "scan/spilled_entries.h"

#include <algorithm>

#include "model/entry_blob.h"
#include "platform/environment.h"
#include "platform/services.h"
#include "platform/system_text.h"

namespace wisp {

namespace {

// What the buffer gathers before one write: few calls, and little held.
constexpr size_t kWriteBytes = 64 * 1024;
constexpr int kNameAttempts = 16;

// Digits come lowest first and go in at the front: 0x1f gives "f", then "1f". The do-while makes 0
// come out as "0" instead of an empty text.
Text Hex(uint64_t value) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  Text text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

}  // namespace

SpilledEntries::SpilledEntries(const Text& folder) {
  // A TEMP on a share could hold the listing on a server that does not answer: never used.
  if (folder.empty() || IsRemotePath(folder)) return;
  Text base = folder;
  if (base.back() != u'\\') base += u'\\';
  base += u"wisp-list-" + Hex(platform::Env().CurrentFileTime());
  // kCreateNew refuses a name that is already there, so two runs with the same time part end up
  // with different suffixes, from "-0" up to "-f". Only a taken name is worth another attempt.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const Text path = base + u"-" + Hex(static_cast<uint64_t>(attempt)) + u".tmp";
    platform::FileHandle handle;
    const uint32_t opened = platform::FileIo().OpenFile(
        path, platform::file_access::kGenericRead | platform::file_access::kGenericWrite,
        platform::file_share::kNone, platform::file_disposition::kCreateNew,
        platform::file_flag::kAttributeTemporary | platform::file_flag::kDeleteOnClose, &handle);
    if (opened == platform::error::kSuccess) {
      file_.reset(handle);
      writable_ = true;
      return;
    }
    if (opened != platform::error::kFileExists) return;  // no file here: all held in memory
  }
}

// held_ only grows, so the position stored here stays valid as long as the object lives.
void SpilledEntries::HoldInMemory(EntryPtr entry, Kept& kept) {
  kept.offset = held_.size();
  kept.length = 0;
  held_.push_back(std::move(entry));
}

void SpilledEntries::Keep(EntryPtr entry) {
  Kept kept;
  // What sorting needs is copied out first, because HoldInMemory moves the entry away.
  kept.id = entry->id;
  kept.source = entry->source;
  kept.nameAt = static_cast<uint32_t>(names_.size());
  kept.nameLength = static_cast<uint32_t>(entry->name.size());
  names_ += entry->name;
  if (writable_) {
    const size_t before = buffer_.size();
    AppendEntryBlob(*entry, buffer_);
    // The offset is the place the blob will have in the file: with 70000 bytes written and 500
    // buffered it is 70500. A successful Flush therefore leaves the records as they are.
    kept.offset = written_ + before;
    kept.length = static_cast<uint32_t>(buffer_.size() - before);
  } else {
    HoldInMemory(std::move(entry), kept);
  }
  // The record must be in kept_ before Flush runs: Flush sets firstBuffered_ to kept_.size(), and
  // after a failed write it rescues only the entries it finds in kept_.
  kept_.push_back(kept);
  if (buffer_.size() >= kWriteBytes) Flush();
}

void SpilledEntries::Flush() {
  size_t at = 0;
  while (at < buffer_.size()) {
    const auto piece =
        static_cast<uint32_t>(std::min<size_t>(buffer_.size() - at, kWriteBytes * 4));
    uint32_t wrote = 0;
    const uint32_t result = platform::FileIo().WriteFile(
        file_.get(), reinterpret_cast<const uint8_t*>(buffer_.data() + at), piece, &wrote);
    // A write may take only part of a piece, and the loop goes on from there. One that succeeds
    // with 0 bytes counts as a failure, since it would otherwise repeat for ever.
    if (result != platform::error::kSuccess || wrote == 0) break;
    at += wrote;
  }
  if (at == buffer_.size()) {
    written_ += buffer_.size();
    buffer_.clear();
    firstBuffered_ = kept_.size();
    return;
  }
  // A full disk, say: what the file did not take whole comes back from the buffer into memory.
  // The bytes of a piece written in part lie beyond written_, where nothing is ever read.
  writable_ = false;
  for (size_t i = firstBuffered_; i < kept_.size(); ++i) {
    Kept& kept = kept_[i];
    if (kept.length == 0) continue;
    auto entry = std::make_unique<StartupEntry>();
    if (!ReadEntryBlob(BufferedBytes(kept), entry.get())) continue;  // cannot fail: its own bytes
    // This rewrites the record's offset and length, so the blob has to be decoded from the buffer
    // before it.
    HoldInMemory(std::move(entry), kept);
  }
  buffer_.clear();
  buffer_.shrink_to_fit();
  firstBuffered_ = kept_.size();
}

size_t SpilledEntries::InFile() const {
  return static_cast<size_t>(
      std::count_if(kept_.begin(), kept_.end(), [](const Kept& k) { return k.length != 0; }));
}

uint32_t SpilledEntries::Load(uint32_t index, StartupEntry* entry) {
  const Kept& kept = kept_.at(index);
  std::string_view bytes;
  if (kept.length == 0) {
    // Held in memory: given as a copy through its own bytes, so that the caller's entry is
    // the one thing it changes.
    readBuffer_.clear();
    AppendEntryBlob(*held_[kept.offset], readBuffer_);
    bytes = readBuffer_;
  } else if (kept.offset >= written_) {
    // Flush adds to written_ only when the whole buffer went out, so a blob is never split between
    // file and buffer, and its start alone tells where it lies.
    bytes = BufferedBytes(kept);
  } else {
    readBuffer_.resize(kept.length);
    uint32_t read = 0;
    const uint32_t result =
        platform::FileIo().ReadFileAt(file_.get(), kept.offset,
                                      reinterpret_cast<uint8_t*>(readBuffer_.data()), kept.length,
                                      &read);
    if (result != platform::error::kSuccess) return result;
    // A short read would leave the rest of the resized buffer without the entry's bytes, so it is
    // reported as an error instead of being decoded.
    if (read != kept.length) return platform::error::kReadFault;
    bytes = readBuffer_;
  }
  return ReadEntryBlob(bytes, entry) ? platform::error::kSuccess : platform::error::kInvalidData;
}

// Held entries are visited in place, while those with a blob are loaded one after another into the
// same object. The visitor must copy what it wants to keep beyond its call. An entry that cannot
// be loaded is passed over.
void SpilledEntries::ForEachKept(const std::function<void(const StartupEntry&)>& visit) {
  StartupEntry entry;
  for (uint32_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].length == 0) {
      visit(*held_[kept_[i].offset]);
    } else if (Load(i, &entry) == platform::error::kSuccess) {
      visit(entry);
    }
  }
}

std::vector<SpilledEntries::Listed> SpilledEntries::ListingOrder(
    const std::vector<const StartupEntry*>& others) {
  std::vector<Listed> order;
  order.reserve(kept_.size() + others.size());
  // An index counts within its own list: 2 kept entries and 1 other start as 0, 1 (kept), then 0
  // (other). The stable sort turns this starting order into the order of ties.
  for (uint32_t i = 0; i < kept_.size(); ++i) order.push_back({i, true});
  for (uint32_t i = 0; i < others.size(); ++i) order.push_back({i, false});
  const auto keyOf = [&](const Listed& listed) {
    if (!listed.kept) return ListingKeyOf(*others[listed.index]);
    const Kept& kept = kept_[listed.index];
    return ListingKey{kept.source, NameOf(kept), kept.id};
  };
  std::stable_sort(order.begin(), order.end(), [&](const Listed& a, const Listed& b) {
    return ListingBefore(keyOf(a), keyOf(b));
  });
  return order;
}

}  // namespace wisp
