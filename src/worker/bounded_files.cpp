/*
 * Runs a thread's file questions on a helper thread with a time limit and keeps a process-wide
 * table of the roots whose calls hang. A layer puts itself into the thread's file system slot;
 * each overridden question then copies its texts into a shared record and goes through Ask, which
 * refuses a marked root at once and marks one whose call runs out of time. The late call takes its
 * mark back when it returns, even if the layer is long gone.
 */
#include "worker/bounded_files.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/forwarding_file_system.h"
#include "platform/system_text.h"
#include "worker/bounded_call.h"
#include "util/path_forms.h"

namespace wisp {

namespace {

// The roots with calls that ran out of time and have not returned: how many, and since when.
struct HungRoots {
  struct Hung {
    uint32_t count = 0;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex lock;
  std::condition_variable cleared;  // a root's last hung call has returned
  // An entry exists only while its count is at least 1, and `total` is the sum of the counts: two
  // hung calls on c: make one entry and a total of 2.
  std::unordered_map<Text, Hung> roots;
  std::atomic<uint32_t> total{0};  // lets the common case (nothing hung) skip the lock
};

HungRoots& Hung() {
  static HungRoots* roots = new HungRoots;  // never destroyed: stuck calls may outlive statics
  return *roots;
}

// One question's record, shared by the asker and the call, which may outlive the asker's wait.
struct Question {
  // Whichever side exchanges second sees the other's value and takes the mark back, so it is
  // removed exactly once. A call that returns in time finds kRunning and touches no mark.
  enum : int32_t { kRunning = 0, kReturned = 1, kGivenUp = 2 };
  Text root;
  std::atomic<int32_t> state{kRunning};

  // Called by the call once it has returned.
  void Returned() {
    if (state.exchange(kReturned, std::memory_order_acq_rel) == kGivenUp) NoLongerHung(root);
  }
  // Called by the asker when its wait ran out.
  void GivenUp() {
    // Marked before the state changes: in the other order the call could return in between, find
    // no mark to remove, and leave one that nothing clears.
    MarkHung(root);
    if (state.exchange(kGivenUp, std::memory_order_acq_rel) == kReturned) NoLongerHung(root);
  }
};

}  // namespace

// Strips the prefix forms first so that one drive or share has one key: \\?\C:\x and C:/x both
// give c:, and \\?\UNC\Srv\Data\f gives \\srv\data. Paths without a drive or server share the
// empty key, and so one mark.
Text AnswerRootOf(TextView path) {
  const Text normal = NormalizeSeparators(path);
  TextView rest = normal;
  if (StartsWithIgnoreCase(rest, u"\\\\?\\UNC\\") || StartsWithIgnoreCase(rest, u"\\\\.\\UNC\\")) {
    rest.remove_prefix(8);
  } else if (StartsWithIgnoreCase(rest, u"\\\\?\\") || StartsWithIgnoreCase(rest, u"\\\\.\\")) {
    rest.remove_prefix(4);
    if (rest.size() >= 2 && rest[1] == u':') return ToLower(rest.substr(0, 2));
    // A volume or device name: up to its first separator.
    return ToLower(Text(u"\\\\?\\") + Text(rest.substr(0, rest.find(u'\\'))));
  } else if (rest.size() >= 2 && rest[1] == u':') {
    return ToLower(rest.substr(0, 2));
  } else if (StartsWithIgnoreCase(rest, u"\\\\")) {
    rest.remove_prefix(2);
  } else {
    return Text();
  }
  // server\share
  const size_t server = rest.find(u'\\');
  // A server named without a share is a root of its own.
  if (server == TextView::npos) return ToLower(Text(u"\\\\") + Text(rest));
  const size_t share = rest.find(u'\\', server + 1);
  return ToLower(Text(u"\\\\") + Text(rest.substr(0, share)));
}

bool IsNotAnswering(const Text& root) {
  HungRoots& hung = Hung();
  if (hung.total.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard guard(hung.lock);
  return hung.roots.count(root) != 0;
}

bool AwaitAnswering(const Text& root, uint32_t waitMs) {
  HungRoots& hung = Hung();
  if (hung.total.load(std::memory_order_acquire) == 0) return true;
  std::unique_lock guard(hung.lock);
  for (;;) {
    const auto found = hung.roots.find(root);
    if (found == hung.roots.end()) return true;
    // The limit counts from the first mark, not from this call: with 3000 ms and a root marked 2 s
    // ago, 1 s is left. The entry is looked up again after each wake, as it may have been erased
    // while the lock was released.
    const auto until = found->second.since + std::chrono::milliseconds(waitMs);
    if (std::chrono::steady_clock::now() >= until) return false;
    hung.cleared.wait_until(guard, until);
  }
}

void MarkHung(const Text& root) {
  HungRoots& hung = Hung();
  std::lock_guard guard(hung.lock);
  HungRoots::Hung& marked = hung.roots[root];
  // Only the first of several overlapping calls sets the clock, so further time-outs do not extend
  // a probe's wait.
  if (marked.count++ == 0) marked.since = std::chrono::steady_clock::now();
  hung.total.fetch_add(1, std::memory_order_acq_rel);
}

void NoLongerHung(const Text& root) {
  HungRoots& hung = Hung();
  {
    std::lock_guard guard(hung.lock);
    auto found = hung.roots.find(root);
    if (found == hung.roots.end()) return;
    // Taken off before the count is checked, since it counts calls rather than roots.
    hung.total.fetch_sub(1, std::memory_order_acq_rel);
    if (--found->second.count != 0) return;
    hung.roots.erase(found);
  }
  hung.cleared.notify_all();
}

// The questions that touch a drive go through the caller; the rest straight to the system.
class BoundedFileLayer::Files final : public platform::ForwardingFileSystem {
 public:
  Files(platform::FileSystem& inner, uint32_t waitMs)
      : ForwardingFileSystem(inner), inner_(inner), waitMs_(waitMs) {}

  // The questions below follow the same pattern: the record holds the inputs and a place for the
  // answer, because a late call still uses both after this method has returned. After a time-out
  // the answer is not read, as the call may be writing it.
  uint32_t GetFileAttributes(const std::u16string& path, uint32_t* attributes) override {
    struct Answer : Question {
      std::u16string path;
      uint32_t attributes = platform::attribute::kInvalid;
      uint32_t error = platform::error::kTimeout;
    };
    auto answer = std::make_shared<Answer>();
    answer->path = path;
    const bool answered = Ask(answer, path, [answer, &inner = inner_] {
      answer->error = inner.GetFileAttributes(answer->path, &answer->attributes);
    });
    *attributes = answered ? answer->attributes : platform::attribute::kInvalid;
    return answered ? answer->error : platform::error::kTimeout;
  }

  uint32_t SearchPath(const std::u16string* searchPath, const std::u16string& name,
                      const std::u16string* extension, char16_t* buffer,
                      uint32_t capacity) override {
    struct Answer : Question {
      bool hasSearchPath = false, hasExtension = false;
      std::u16string searchPath, name, extension;
      std::vector<char16_t> buffer;
      uint32_t result = 0;
    };
    auto answer = std::make_shared<Answer>();
    answer->hasSearchPath = searchPath != nullptr;
    if (searchPath != nullptr) answer->searchPath = *searchPath;
    answer->hasExtension = extension != nullptr;
    if (extension != nullptr) answer->extension = *extension;
    answer->name = name;
    answer->buffer.assign(capacity, u'\0');
    // An absolute name is looked for where it says; otherwise in the first folder searched.
    const TextView where = searchPath == nullptr
                               ? TextView(name)
                               : TextView(*searchPath).substr(0, searchPath->find(u';'));
    const bool answered = Ask(answer, where, [answer, &inner = inner_] {
      answer->result = inner.SearchPath(answer->hasSearchPath ? &answer->searchPath : nullptr,
                                        answer->name,
                                        answer->hasExtension ? &answer->extension : nullptr,
                                        answer->buffer.data(),
                                        static_cast<uint32_t>(answer->buffer.size()));
    });
    if (!answered) return 0;
    // Copied only when it fits with its terminator: with room for 12, a result of 11 copies 12
    // characters, while 12 or more goes back as a number alone.
    if (answer->result > 0 && answer->result < capacity)
      std::copy(answer->buffer.begin(), answer->buffer.begin() + answer->result + 1, buffer);
    return answer->result;
  }

  platform::DriveType GetDriveType(const std::u16string& root) override {
    struct Answer : Question {
      std::u16string drive;
      platform::DriveType type = platform::DriveType::Unknown;
    };
    auto answer = std::make_shared<Answer>();
    answer->drive = root;
    const bool answered = Ask(answer, root, [answer, &inner = inner_] {
      answer->type = inner.GetDriveType(answer->drive);
    });
    return answered ? answer->type : platform::DriveType::Unknown;
  }

  uint32_t ReadFileBytes(const std::u16string& path, uint32_t maxBytes,
                         std::vector<uint8_t>* bytes) override {
    struct Answer : Question {
      std::u16string path;
      std::vector<uint8_t> bytes;
      uint32_t error = platform::error::kTimeout;
    };
    auto answer = std::make_shared<Answer>();
    answer->path = path;
    const bool answered = Ask(answer, path, [answer, maxBytes, &inner = inner_] {
      answer->error = inner.ReadFileBytes(answer->path, maxBytes, &answer->bytes);
    });
    // Emptied first, so that a time-out leaves no earlier content behind.
    bytes->clear();
    if (!answered) return platform::error::kTimeout;
    *bytes = std::move(answer->bytes);
    return answer->error;
  }

  uint32_t GetFileType(const std::u16string& path, platform::FileType* type) override {
    struct Answer : Question {
      std::u16string path;
      platform::FileType type = platform::FileType::Unknown;
      uint32_t error = platform::error::kTimeout;
    };
    auto answer = std::make_shared<Answer>();
    answer->path = path;
    const bool answered = Ask(answer, path, [answer, &inner = inner_] {
      answer->error = inner.GetFileType(answer->path, &answer->type);
    });
    if (!answered) return platform::error::kTimeout;
    // On failure or time-out the caller's `type` keeps its value.
    if (answer->error == platform::error::kSuccess) *type = answer->type;
    return answer->error;
  }

  uint32_t ListFolderNames(const std::u16string& folder, size_t limit,
                           std::vector<std::u16string>* names) override {
    struct Answer : Question {
      std::u16string folder;
      std::vector<std::u16string> names;
      uint32_t error = platform::error::kTimeout;
    };
    auto answer = std::make_shared<Answer>();
    answer->folder = folder;
    const bool answered = Ask(answer, folder, [answer, limit, &inner = inner_] {
      answer->error = inner.ListFolderNames(answer->folder, limit, &answer->names);
    });
    names->clear();
    if (!answered) return platform::error::kTimeout;
    *names = std::move(answer->names);
    return answer->error;
  }

 private:
  // True when the call answered in time (its record then holds the answer).
  template <typename Answer, typename Call>
  bool Ask(const std::shared_ptr<Answer>& answer, TextView where, Call call) {
    // Set before the call starts, because Returned and GivenUp both read it, possibly at the same
    // time on two threads.
    answer->root = AnswerRootOf(where);
    if (IsNotAnswering(answer->root)) return false;
    // The work gets copies, so `call` is still usable below when no helper starts.
    const auto end = caller_.Run(
        [answer, call] {
          call();
          answer->Returned();
        },
        waitMs_);
    switch (end) {
      case BoundedCaller::End::Finished:
        return true;
      case BoundedCaller::End::TimedOut:
        // The call may have returned just as the wait ended; GivenUp then sees kReturned and
        // removes the mark it has just made.
        answer->GivenUp();
        return false;
      case BoundedCaller::End::NotStarted:
        break;
    }
    // Without a helper the question is asked here, unbounded, rather than not at all.
    call();
    answer->Returned();
    return true;
  }

  platform::FileSystem& inner_;  // the system's file system; outlives every layer
  const uint32_t waitMs_;
  BoundedCaller caller_;
};

Text NotAnsweringFolderText(const Text& folder, uint32_t waitMs) {
  const BoundedFileLayer bounded(waitMs);
  uint32_t attributes = 0;
  // Only a time-out counts: a missing or refused folder has answered. A root already marked gives
  // the time-out at once.
  if (platform::Files().GetFileAttributes(folder, &attributes) != platform::error::kTimeout)
    return Text();
  // Rounded up to whole seconds: 3000 ms gives 3, 500 ms gives 1. The 64-bit sum cannot wrap for
  // waits near the 32-bit limit.
  return u"This folder does not answer: no answer within " +
         Ascii(std::to_string((uint64_t{waitMs} + 999) / 1000)) + u" s.";
}

// Members are set in their declared order: the old layers are saved and the present file system is
// wrapped before the slot changes, so the layer does not forward to itself.
BoundedFileLayer::BoundedFileLayer(uint32_t waitMs)
    : previous_(platform::CurrentThreadLayers()),
      files_(std::make_unique<Files>(platform::Files(), waitMs)) {
  platform::CurrentThreadLayers().files = files_.get();
}

// The slot is restored before files_ is destroyed. The whole saved set comes back, so nested
// layers have to end in the reverse order of their making.
BoundedFileLayer::~BoundedFileLayer() { platform::CurrentThreadLayers() = previous_; }

}  // namespace wisp
