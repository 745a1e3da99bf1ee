// DOS memory on Linux: conventional memory as DOS allocates it, each block on its own mapping that
// ends at a page no one may touch.
#include <sys/mman.h>

#include "host/host_faults.h"
#include "platform/linux/host_dos.h"

namespace dos {

void HostDos::set_conventional_memory(std::uint32_t paragraphs) { memory_.set_total(paragraphs); }

std::uint16_t HostDos::allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                                std::uint16_t& largest) {
  if (!memory_.take(paragraphs, largest)) return INSUFFICIENT_MEMORY;
  // Each block is mapped on its own and ends right at a page that may not be touched, so that a
  // write past its end is a fault at once rather than damage to another block.
  const std::size_t bytes = (paragraphs == 0 ? 1u : paragraphs) * 16u;
  constexpr std::size_t page = 4096;  // x86-64's page
  const std::size_t usable = (bytes + page - 1) / page * page;
  void* mapping = block_count_ < MAX_BLOCKS && !host_faults::fails(host_faults::Call::map, -1, "")
                      ? ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                      : MAP_FAILED;
  if (mapping == MAP_FAILED) {
    memory_.give_back(paragraphs);
    largest = 0;
    return INSUFFICIENT_MEMORY;
  }
  auto* base = static_cast<std::uint8_t*>(mapping);
  ::mprotect(base + usable, page, PROT_NONE);
  blocks_[block_count_++] = {mapping, usable + page};
  block = base + (usable - bytes);
  return OK;
}

}  // namespace dos
