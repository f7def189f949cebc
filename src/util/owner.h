// The one owner of every handle the program holds: registry keys, searches, service handles,
// files, catalog contexts, threads, events, and on the Win32 side the system's own handles. Each
// kind of handle is an alias that names the handle's type, the function that closes it and,
// where it is not the type's zero value, its "no handle" value. An owner cannot be copied, so a
// handle is closed exactly once: when its owner is destroyed, handed another handle or assigned
// from another owner.
#pragma once

#include <type_traits>
#include <utility>

namespace wisp {

// The "no handle" value of most handle types: the null pointer, or a zero opaque value.
template <typename T>
constexpr T NoHandle() {
  return T{};
}

// Owns one handle of type T whose "no handle" value is None(); Close releases it. Close returns
// nothing: a close that reports a result says in its own body why that result is not looked at,
// so that no holder has to.
template <typename T, auto Close, T (*None)() = NoHandle<T>>
class Owner {
  static_assert(std::is_void_v<decltype(Close(std::declval<T>()))>,
                "a close function returns nothing: it decides once what a failed close means");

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
  explicit operator bool() const { return value_ != None(); }

  // Closes what is held and returns the slot, for a call that writes a new handle into it.
  T* put() {
    reset();
    return &value_;
  }
  // Closes what is held and holds `value` instead.
  void reset(T value = None()) {
    T old = std::exchange(value_, value);
    if (old != None()) Close(old);
  }
  // Gives the handle up without closing it.
  [[nodiscard]] T release() { return std::exchange(value_, None()); }

 private:
  T value_ = None();
};

}  // namespace wisp
