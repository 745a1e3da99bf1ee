// DOS's conventional memory as a host models it: the program owns everything from its PSP on when
// it starts and then shrinks its block; blocks are allocated from what is free and never freed, so
// that allocation succeeds and fails, and reports the largest free block, as it would on DOS.
#pragma once

#include <cstdint>

namespace dos {

class ConventionalMemory {
 public:
  // The default: 576 KB from the PSP on, the program's block included.
  static constexpr std::uint32_t DEFAULT_PARAGRAPHS = 0x9000;

  // Total conventional memory from the PSP on, in paragraphs; the program owns all of it again.
  void set_total(std::uint32_t paragraphs) {
    total_ = paragraphs;
    program_ = paragraphs;
    allocated_ = 0;
  }

  // Function 48h's accounting: true when the block fits, which then counts as allocated; false
  // with largest the size of the largest free block (at most 0xFFFF paragraphs).
  bool take(std::uint16_t paragraphs, std::uint16_t& largest) {
    const std::uint32_t free = total_ - program_ - allocated_;
    if (paragraphs > free) {
      largest = static_cast<std::uint16_t>(free > 0xFFFF ? 0xFFFF : free);
      return false;
    }
    allocated_ += paragraphs;
    return true;
  }
  // Gives back a block that take counted but the host could not supply.
  void give_back(std::uint16_t paragraphs) { allocated_ -= paragraphs; }

  // Function 4Ah on the program's block: false when the memory is not there.
  bool resize_program(std::uint16_t paragraphs) {
    if (paragraphs > total_ - allocated_) return false;
    program_ = paragraphs;
    return true;
  }

 private:
  std::uint32_t total_ = DEFAULT_PARAGRAPHS;
  std::uint32_t program_ = DEFAULT_PARAGRAPHS;
  std::uint32_t allocated_ = 0;
};

}  // namespace dos
