// Move-only owners of system handles and COM interfaces: every handle the program opens is
// held by one of these, so that it is closed on every path, exactly once.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>
#include <winsvc.h>

#include <utility>

namespace wisp::platform::win32 {

// Owns one handle of type T whose "no handle" value is Invalid(); Close releases it.
template <typename T, auto Close, T (*Invalid)()>
class Owner {
 public:
  Owner() = default;
  explicit Owner(T value) : value_(value) {}
  ~Owner() { reset(); }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& other) noexcept : value_(other.release()) {}
  Owner& operator=(Owner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Invalid(); }

  // Releases what is held and returns the slot for a call that writes a new handle into it.
  T* put() {
    reset();
    return &value_;
  }
  void reset(T value = Invalid()) {
    T old = std::exchange(value_, value);
    if (old != Invalid()) Close(old);
  }
  // Gives up ownership without closing.
  [[nodiscard]] T release() { return std::exchange(value_, Invalid()); }

 private:
  T value_ = Invalid();
};

template <typename T>
constexpr T NullHandle() {
  return nullptr;
}
inline HANDLE InvalidFileHandle() { return INVALID_HANDLE_VALUE; }

// Each closer discards the system's result: there is nothing useful to do when a close fails.
inline void CloseKey(HKEY key) { ::RegCloseKey(key); }
inline void CloseObject(HANDLE handle) { ::CloseHandle(handle); }
inline void CloseFind(HANDLE handle) { ::FindClose(handle); }
inline void CloseService(SC_HANDLE handle) { ::CloseServiceHandle(handle); }
inline void FreeLocal(HLOCAL memory) { ::LocalFree(memory); }
inline void FreeCoTaskString(wchar_t* text) { ::CoTaskMemFree(text); }

using UniqueKey = Owner<HKEY, CloseKey, NullHandle<HKEY>>;
// Process, thread, event and other kernel objects, whose "no handle" is null.
using UniqueHandle = Owner<HANDLE, CloseObject, NullHandle<HANDLE>>;
// CreateFileW results, whose "no handle" is INVALID_HANDLE_VALUE.
using UniqueFile = Owner<HANDLE, CloseObject, InvalidFileHandle>;
using UniqueFind = Owner<HANDLE, CloseFind, InvalidFileHandle>;
using UniqueService = Owner<SC_HANDLE, CloseService, NullHandle<SC_HANDLE>>;
using UniqueLocal = Owner<HLOCAL, FreeLocal, NullHandle<HLOCAL>>;
using UniqueCoTaskString = Owner<wchar_t*, FreeCoTaskString, NullHandle<wchar_t*>>;

// Holds one reference to a COM interface.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(other.release()) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = other.release();
    }
    return *this;
  }

  // Takes a new reference to `pointer` (AddRef), for interfaces received without one.
  static ComPtr Share(T* pointer) {
    ComPtr result;
    result.pointer_ = pointer;
    if (pointer != nullptr) pointer->AddRef();
    return result;
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  T** put() {
    reset();
    return &pointer_;
  }
  // For calls that take a void** out-parameter (QueryInterface, CoCreateInstance).
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (T* old = std::exchange(pointer_, nullptr)) old->Release();
  }
  [[nodiscard]] T* release() { return std::exchange(pointer_, nullptr); }

  // QueryInterface into another owner.
  template <typename U>
  HRESULT As(ComPtr<U>* other) const {
    if (pointer_ == nullptr) return E_POINTER;
    return pointer_->QueryInterface(__uuidof(U), other->putVoid());
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace wisp::platform::win32
