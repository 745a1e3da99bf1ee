// What the compiler expects of a C and C++ runtime in the DOS image, which links no library: the
// memory functions it may call for copies and clears, and the functions a class with virtual
// functions refers to. The string instructions work on DS:SI and ES:DI, which are the program's
// segment throughout.
#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
  void* d = destination;
  asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
  void* d = destination;
  if (d <= source || static_cast<const char*>(source) + count <= d) {
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
  } else {
    // Overlapping with the destination above: copy from the last byte down.
    d = static_cast<char*>(d) + count - 1;
    source = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
  }
  return destination;
}

void* memset(void* destination, int value, std::size_t count) {
  void* d = destination;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return destination;
}

void* memchr(const void* block, int value, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(block);
  for (; count != 0; --count, ++p) {
    if (*p == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p);
  }
  return nullptr;
}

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
