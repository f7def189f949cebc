// File questions with a time limit. A drive that says it is local may still never answer (a
// dying disk, a virtual or sync-client drive), and so may a share: while a BoundedFileLayer
// lives, the calling thread's questions about files, searches and drives run on a helper
// thread and are waited for at most a given time. A question that does not answer in time
// gives error::kTimeout (a search: nothing found; a drive type: Unknown), and its drive, or
// share, counts as not answering: later questions about it, from any thread, get the same
// answer at once, without a call, until the call that hung has returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/services.h"
#include "util/text.h"

namespace wisp {

// How long a file question is waited for on the worker (a file check there is bounded the
// way a network probe is) and on the window's thread, which must not freeze: there a question
// that takes longer than a moment is handed to the worker's probe instead.
inline constexpr uint32_t kWorkerFileWaitMs = 3000;
inline constexpr uint32_t kWindowFileWaitMs = 500;

// What a path's answers depend on: its drive ("c:") or its share ("\\server\share"), lower-
// cased; the \\?\ and \\.\ forms name the same. Empty for a path with neither (relative).
Text AnswerRootOf(TextView path);

// True while a question about `root` (AnswerRootOf) has not returned after its time ran out.
bool IsNotAnswering(const Text& root);

// For a probe, which may wait a little: true at once when `root` is not marked; while it is,
// waits until it is no longer, but only until it has been marked for `waitMs` (a drive that is
// slow to wake, a disk spinning up, gets a probe's time; one hung longer gets no more). False
// when it is still marked then.
bool AwaitAnswering(const Text& root, uint32_t waitMs);

// A question about `root` that ran out of time and has not returned yet; NoLongerHung when it
// has. Counted, so that each hung call holds the mark until it returns.
void MarkHung(const Text& root);
void NoLongerHung(const Text& root);

// The rejection of a folder to analyse whose drive or server does not answer within `waitMs`
// ("This folder does not answer: no answer within 3 s."); empty when it answers, whatever the
// answer. Asked before anything of the folder is opened, so that neither front end waits on it.
Text NotAnsweringFolderText(const Text& folder, uint32_t waitMs = kWorkerFileWaitMs);

// Puts the bounded questions over the calling thread's file system for the life of the object.
// Made and destroyed on one thread, before any memo of that read (so that a question still
// hanging never reaches a memo that its thread goes on using).
class BoundedFileLayer {
 public:
  explicit BoundedFileLayer(uint32_t waitMs);
  ~BoundedFileLayer();
  BoundedFileLayer(const BoundedFileLayer&) = delete;
  BoundedFileLayer& operator=(const BoundedFileLayer&) = delete;

 private:
  class Files;
  platform::ThreadLayers previous_;
  std::unique_ptr<Files> files_;
};

}  // namespace wisp
