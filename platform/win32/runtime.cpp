// What the compiler expects of a C and C++ runtime in the Windows image, which links kernel32 and
// nothing else: the memory and string functions the image calls or the compiler emits for copies
// and clears, and the functions a class with virtual functions refers to. The image creates no
// object with new and deletes none, and calls no pure virtual function: reaching one is a fault.
// Built without the compiler's own forms of these functions, so that none calls itself.
#include <cstddef>

extern "C" {

#include "platform/x86_memory_functions.h"

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (; count != 0; --count, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

std::size_t strlen(const char* text) {
  const char* p = text;
  while (*p != '\0') ++p;
  return static_cast<std::size_t>(p - text);
}

std::size_t strnlen(const char* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

int strncmp(const char* a, const char* b, std::size_t count) {
  for (; count != 0; --count, ++a, ++b) {
    const auto x = static_cast<unsigned char>(*a);
    const auto y = static_cast<unsigned char>(*b);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

int strcmp(const char* a, const char* b) { return strncmp(a, b, static_cast<std::size_t>(-1)); }

char* strcpy(char* destination, const char* source) {
  char* d = destination;
  while ((*d++ = *source++) != '\0') {
  }
  return destination;
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == static_cast<char>(c)) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

char* strrchr(const char* text, int c) {
  const char* found = nullptr;
  for (;; ++text) {
    if (*text == static_cast<char>(c)) found = text;
    if (*text == '\0') return const_cast<char*>(found);
  }
}

void __cxa_pure_virtual() { __builtin_trap(); }

}  // extern "C"

void operator delete(void*) noexcept { __builtin_trap(); }
void operator delete(void*, std::size_t) noexcept { __builtin_trap(); }
