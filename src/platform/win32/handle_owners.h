// Move-only owners of system handles and COM interfaces: every handle the program opens is
// held by one of these, so that it is closed on every path, exactly once. The handles are owned
// by the one owner template of util/owner.h; COM interfaces, which count references, by ComPtr.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>
#include <winsvc.h>

#include <utility>

#include "util/owner.h"

namespace wisp::platform::win32 {

// The system's "no handle" values that are not a null pointer.
inline HANDLE InvalidFileHandle() { return INVALID_HANDLE_VALUE; }

// Each closer discards the system's result: there is nothing useful to do when a close fails.
inline void CloseKey(HKEY key) { ::RegCloseKey(key); }
inline void CloseObject(HANDLE handle) { ::CloseHandle(handle); }
inline void CloseFind(HANDLE handle) { ::FindClose(handle); }
inline void CloseService(SC_HANDLE handle) { ::CloseServiceHandle(handle); }
inline void FreeLocal(HLOCAL memory) { ::LocalFree(memory); }
inline void FreeCoTaskString(wchar_t* text) { ::CoTaskMemFree(text); }

using UniqueKey = Owner<HKEY, CloseKey>;
// Process, thread, event and other kernel objects, whose "no handle" is null.
using UniqueHandle = Owner<HANDLE, CloseObject>;
// CreateFileW results, whose "no handle" is INVALID_HANDLE_VALUE.
using UniqueFile = Owner<HANDLE, CloseObject, InvalidFileHandle>;
using UniqueFind = Owner<HANDLE, CloseFind, InvalidFileHandle>;
using UniqueService = Owner<SC_HANDLE, CloseService>;
using UniqueLocal = Owner<HLOCAL, FreeLocal>;
using UniqueCoTaskString = Owner<wchar_t*, FreeCoTaskString>;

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
  [[nodiscard]] HRESULT As(ComPtr<U>* other) const {
    if (pointer_ == nullptr) return E_POINTER;
    return pointer_->QueryInterface(__uuidof(U), other->putVoid());
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace wisp::platform::win32
