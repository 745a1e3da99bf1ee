// What the compiler expects of a C and C++ runtime in the DOS image, which links no library: the
// memory functions it may call for copies and clears, and the functions a class with virtual
// functions refers to. The string instructions work on DS:SI and ES:DI, which are the program's
// segment throughout.
#include <cstddef>

extern "C" {

#include "platform/x86_memory_functions.h"

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; count != 0; --count, ++p, ++q) {
    if (*p != *q) return *p - *q;
  }
  return 0;
}

// A call of a pure virtual function is a fault.
void __cxa_pure_virtual() { __builtin_trap(); }

}  // extern "C"

// Every class with a virtual destructor refers to a deallocation function; the image creates no
// object with new, so none is ever called.
void operator delete(void*) noexcept { __builtin_trap(); }
void operator delete(void*, std::size_t) noexcept { __builtin_trap(); }
