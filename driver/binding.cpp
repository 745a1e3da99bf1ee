// The binding block itself. It lives in writable data and is read through volatile accesses, so
// that the compiler never folds the bare image's values into the code: the values that count are
// the ones a tool wrote into the file.
#include "driver/binding.h"

#include <cstddef>

namespace {

BindingBlock binding_block = {
    {'@', '@', 'S', 'F', 'X', '-', 'B', 'I', 'N', 'D', 'I', 'N', 'G', '@', '@', '\0'},
    {{0x00, 0xFF, 0xFF, 0xFF}},  // UNBOUND_ARCHIVE_OFFSET
    {},
};

char self_name_copy[SELF_NAME_SIZE + 1];

BindingBlock read_block() {
  BindingBlock copy;
  const volatile unsigned char* from =
      reinterpret_cast<const volatile unsigned char*>(&binding_block);
  unsigned char* to = reinterpret_cast<unsigned char*>(&copy);
  for (std::size_t i = 0; i < sizeof copy; ++i) to[i] = from[i];
  return copy;
}

}  // namespace

void set_binding(std::uint32_t archive_offset, const char* self_name) {
  BindingBlock block = read_block();
  block.archive_offset = archive_offset;
  std::size_t i = 0;
  for (; i < SELF_NAME_SIZE && self_name[i] != '\0'; ++i) block.self_name[i] = self_name[i];
  for (; i < SELF_NAME_SIZE; ++i) block.self_name[i] = '\0';
  volatile unsigned char* to = reinterpret_cast<volatile unsigned char*>(&binding_block);
  const unsigned char* from = reinterpret_cast<const unsigned char*>(&block);
  for (std::size_t k = 0; k < sizeof block; ++k) to[k] = from[k];
}

std::uint32_t bound_archive_offset() { return read_block().archive_offset; }

const char* bound_self_name() {
  const BindingBlock block = read_block();
  for (std::size_t i = 0; i < SELF_NAME_SIZE; ++i) self_name_copy[i] = block.self_name[i];
  self_name_copy[SELF_NAME_SIZE] = '\0';
  return self_name_copy;
}
