// The system's message texts and the local form of a time (SystemMessages).
// Mirrors the Win32 calls it stands for (the same arguments, capacity rules and error codes), so
// that the logic behaves the same over the Win32 backend and over the fake. Text is UTF-16; every
// method may be called from several threads at once. platform/services.h reaches the backend
// installed.
#pragma once

#include <cstdint>
#include <string>

namespace wisp::platform {

// System message texts (FormatMessageW), and the local form of a time.
class SystemMessages {
 public:
  virtual ~SystemMessages() = default;
  // FormatMessageW with FROM_SYSTEM | IGNORE_INSERTS | ALLOCATE_BUFFER in `languageId`.
  // Returns the number of characters stored in `*text` (0 when there is no message; `*text`
  // is then empty). The system's buffer is freed by the backend.
  [[nodiscard]] virtual uint32_t FormatSystemMessage(uint32_t code, uint32_t languageId,
                                                     std::u16string* text) = 0;
  // The local wall-clock time of a UTC FILETIME, for the texts that show a time:
  // FileTimeToSystemTime, SystemTimeToTzSpecificLocalTime (the current time zone, with the
  // daylight rule of that date) and SystemTimeToFileTime. False, with `*local` untouched, when
  // a call fails (a time past the year 30827).
  [[nodiscard]] virtual bool LocalFileTime(uint64_t utc, uint64_t* local) = 0;
};

}  // namespace wisp::platform
