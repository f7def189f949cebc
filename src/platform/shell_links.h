// Reading shortcut (.lnk) files through the shell link object (CLSID_ShellLink with
// IShellLinkW and IPersistFile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hresult.h"
#include "platform/services.h"

namespace wisp::platform {

// The capacity, in characters with the NUL, that shortcut texts are read into.
inline constexpr uint32_t kShortcutTextCapacity = 32768;

// One loaded shortcut. Not shared between threads: each thread loads its own.
class ShellLink {
 public:
  virtual ~ShellLink() = default;
  // IShellLinkW::GetPath(buffer, capacity, null, SLGP_RAWPATH): the target as stored, with
  // environment references unexpanded. S_OK with the text; S_FALSE (with an empty text) when
  // the target is no file-system path; a failing HRESULT otherwise. A text longer than the
  // capacity is cut to capacity - 1 characters. The buffer always ends in a NUL when
  // `capacity` > 0 and the call does not fail.
  [[nodiscard]] virtual int32_t GetRawPath(char16_t* buffer, uint32_t capacity) = 0;
  // IShellLinkW::GetIDList and SHGetNameFromIDList(SIGDN_DESKTOPABSOLUTEPARSING): S_OK with the
  // target item's parsing name ("::{CLSID}" for a virtual folder), or the failing HRESULT with
  // `*name` empty (a shortcut without an item list gives a failure). The list and the system's
  // string are freed by the backend.
  [[nodiscard]] virtual int32_t GetTargetParsingName(std::u16string* name) = 0;
  // IShellLinkW::GetArguments and IShellLinkW::GetWorkingDirectory, with GetRawPath's buffer
  // rules.
  [[nodiscard]] virtual int32_t GetArguments(char16_t* buffer, uint32_t capacity) = 0;
  [[nodiscard]] virtual int32_t GetWorkingDirectory(char16_t* buffer, uint32_t capacity) = 0;
};

class ShellLinks {
 public:
  virtual ~ShellLinks() = default;
  // CoCreateInstance(CLSID_ShellLink, null, CLSCTX_INPROC_SERVER, IID_IShellLinkW), then
  // IPersistFile::Load(path, STGM_READ). On success `*result` is S_OK and the link is returned;
  // otherwise `*result` is the failing HRESULT of the first step that failed and the result is
  // null. The calling thread must be in a COM apartment (else CO_E_NOTINITIALIZED).
  [[nodiscard]] virtual std::unique_ptr<ShellLink> Load(const std::u16string& path,
                                                        int32_t* result) = 0;

  // --- Writing shortcuts ---
  // CoCreateInstance(CLSID_ShellLink, IShellLinkW); SetPath(target); SetArguments when
  // `arguments` is not empty; SetWorkingDirectory when `workingDirectory` is not empty; then
  // IPersistFile::Save(path, TRUE), which replaces a file of that name. S_OK, or the failing
  // HRESULT of the first step that failed (a missing folder: HRESULT_FROM_WIN32(3)).
  [[nodiscard]] virtual int32_t Save(const std::u16string& path, const std::u16string& target,
                                     const std::u16string& arguments,
                                     const std::u16string& workingDirectory) = 0;
};

inline ShellLinks& Shortcuts() { return *Current().shellLinks; }

}  // namespace wisp::platform
