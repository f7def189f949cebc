// The C++ library's faults in the product. Built without exceptions, the program cannot catch
// what the library would throw (a length beyond max_size, a bad index, a thread that cannot
// start), so each of these ends the process at once with what went wrong, and so does the
// library's terminate handler. Defined here, they also keep the library's exception machinery
// (the exception classes, their strings and the terminate handler's name demangler) out of the
// two programs, which link this file; the test programs keep the library's own.
#include <bits/functexcept.h>

#include <exception>

#include "util/process_heap.h"

namespace {

[[noreturn]] void LibraryFault(const char* what) noexcept {
  wisp::FatalExit(what);
}

}  // namespace

namespace std {

void __throw_bad_exception() { LibraryFault("Wisp: the C++ library failed (bad_exception)"); }
void __throw_bad_alloc() { LibraryFault("Wisp: out of memory (bad_alloc)"); }
void __throw_bad_array_new_length() {
  LibraryFault("Wisp: an array too long to allocate (bad_array_new_length)");
}
void __throw_bad_cast() { LibraryFault("Wisp: the C++ library failed (bad_cast)"); }
void __throw_bad_typeid() { LibraryFault("Wisp: the C++ library failed (bad_typeid)"); }
void __throw_logic_error(const char* what) { LibraryFault(what); }
void __throw_domain_error(const char* what) { LibraryFault(what); }
void __throw_invalid_argument(const char* what) { LibraryFault(what); }
void __throw_length_error(const char* what) { LibraryFault(what); }
void __throw_out_of_range(const char* what) { LibraryFault(what); }
// The format's arguments are left out: the message names the check that failed.
void __throw_out_of_range_fmt(const char* format, ...) { LibraryFault(format); }
void __throw_runtime_error(const char* what) { LibraryFault(what); }
void __throw_range_error(const char* what) { LibraryFault(what); }
void __throw_overflow_error(const char* what) { LibraryFault(what); }
void __throw_underflow_error(const char* what) { LibraryFault(what); }
void __throw_system_error(int) { LibraryFault("Wisp: a system call of the C++ library failed"); }
void __throw_bad_function_call() { LibraryFault("Wisp: an empty function was called"); }

}  // namespace std

namespace __gnu_cxx {

// What std::terminate calls: the library's own would name the exception's type, and with it
// bring the whole name demangler along.
void __verbose_terminate_handler() { LibraryFault("Wisp: the C++ library ended the program"); }

}  // namespace __gnu_cxx
