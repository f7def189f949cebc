// What every libFuzzer target shares: the trap on a broken property, the decoding of fuzz input
// into text held in a buffer of exactly its size (so that any read past the end is an
// AddressSanitizer report), and the one fake machine the analysis targets run against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/fake/fake_system.h"
#include "util/text.h"

namespace wisp::fuzz {

// A broken property is a finding, as a crash is.
inline void Check(bool property) {
  if (!property) __builtin_trap();
}

// UTF-16 little-endian units of `data`; an odd last byte is dropped. The units live in a heap
// block of exactly their number, so that `view()` ends where the allocation ends.
class FuzzText {
 public:
  FuzzText(const uint8_t* data, size_t size) : size_(size / 2), units_(new char16_t[size_]) {
    for (size_t i = 0; i < size_; ++i) {
      units_[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
  }
  TextView view() const { return TextView(units_.get(), size_); }

 private:
  size_t size_;
  std::unique_ptr<char16_t[]> units_;
};

// The typical Windows 10 machine of the tests, installed once for the whole run, with an
// offline installation under D:\ that holds the host programs and a few files to find. Nothing
// changes it afterwards, so every input meets the same machine.
inline platform::fake::FakeSystem& Machine() {
  static platform::fake::ScopedFake* fake = [] {
    auto* scoped = new platform::fake::ScopedFake();
    platform::fake::FakeSystem& system = **scoped;
    system.SetDriveType(u'D', platform::DriveType::Fixed);
    for (const char16_t* file :
         {u"D:\\Windows\\System32\\cmd.exe", u"D:\\Windows\\System32\\rundll32.exe",
          u"D:\\Windows\\System32\\regsvr32.exe", u"D:\\Windows\\System32\\wscript.exe",
          u"D:\\Windows\\System32\\mshta.exe", u"D:\\Windows\\System32\\shell32.dll",
          u"D:\\Windows\\System32\\svchost.exe", u"D:\\Windows\\explorer.exe",
          u"D:\\Program Files\\Vendor\\app.exe", u"D:\\Users\\user1\\AppData\\Roaming\\a.vbs",
          u"C:\\Program Files\\Vendor\\app.exe", u"C:\\Tools\\script.ps1",
          u"C:\\Users\\user\\AppData\\Roaming\\helper.dll"}) {
      system.AddFile(file);
    }
    return scoped;
  }();
  return **fake;
}

}  // namespace wisp::fuzz
