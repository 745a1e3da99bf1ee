// The memory functions that the freestanding images (DOS and Windows) define for themselves, with
// the x86 string instructions: text included once, inside extern "C", by each image's runtime.cpp,
// so that each image keeps them in its own translation unit and layout.
#pragma once

// The including file has <cstddef> before its extern "C" block.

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
