// The DOS services on DOS itself: each call is one INT 21h. The image runs in the tiny memory
// model (CS = DS = ES = SS = the PSP's segment, set by the start-up code), so a pointer is an
// offset into that one 64 KB segment and is what DS:DX wants; memory blocks from function 48h are
// usable only where the segment reaches them.
#include <cstdint>

#include "driver/program.h"
#include "platform/dos.h"
#include "platform/dos/segment_reach.h"

// Filled by the start-up code: the PSP as it lies at offset 0 of the segment.
extern "C" std::uint8_t dos_psp_copy[dos::PSP_SIZE];
std::uint8_t dos_psp_copy[dos::PSP_SIZE];

#ifdef SFX_DOS_STACK_PROBE
// The stack's bounds, from the linker script, and the value the start-up code paints it with.
extern "C" std::uint8_t __stack_bottom[];
extern "C" std::uint8_t __stack_top[];
constexpr std::uint8_t STACK_PAINT = 0x5A;
#endif

namespace dos {
namespace {

constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;      // segment of the environment block
constexpr std::uint32_t ENVIRONMENT_LIMIT = 0x8000;  // the most a DOS environment holds
constexpr std::uint16_t PROGRAM_PATH_SIZE = 128;

// What a call hands back in AX (a result, or the error code when DOS sets the carry flag).
struct Result {
  std::uint16_t ax;
  bool failed;
  std::uint16_t error() const { return failed ? ax : 0; }
};

// INT 21h with the registers a function reads; DOS keeps the others, and those given, unless the
// function hands something back in them (those calls have a form of their own below).
inline Result int21(std::uint16_t ax) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : : "memory");
  return {ax, carry};
}
inline Result int21_bx(std::uint16_t ax, std::uint16_t bx) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "b"(bx) : "memory");
  return {ax, carry};
}
inline Result int21_dx(std::uint16_t ax, std::uint16_t dx) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "d"(dx) : "memory");
  return {ax, carry};
}
inline Result int21_cx_dx(std::uint16_t ax, std::uint16_t cx, std::uint16_t dx) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "c"(cx), "d"(dx) : "memory");
  return {ax, carry};
}
inline Result int21_bx_cx_dx(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx,
                             std::uint16_t dx) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax) : "b"(bx), "c"(cx), "d"(dx) : "memory");
  return {ax, carry};
}

inline std::uint16_t offset_of(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

constexpr std::uint16_t function(std::uint8_t ah, std::uint8_t al = 0) {
  return static_cast<std::uint16_t>(ah << 8 | al);
}

std::uint16_t program_segment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

class DosServices final : public Services {
 public:
  std::uint8_t read_key_with_echo() override {
    return static_cast<std::uint8_t>(int21(function(0x01)).ax);
  }

  void write_char(std::uint8_t c) override { int21_dx(function(0x02), c); }

  void set_dta(std::uint8_t* dta) override { int21_dx(function(0x1A), offset_of(dta)); }

  // Function 2Fh hands back ES:BX; ES must stay the program's segment.
  std::uint8_t* get_dta() override {
    std::uint16_t segment;
    std::uint16_t offset;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%cx\n\tpopw %%es"
                 : "=c"(segment), "=b"(offset)
                 : "a"(function(0x2F))
                 : "memory");
    const std::uint32_t address =
        static_cast<std::uint16_t>(segment - program_segment()) * 16u + offset;
    return reinterpret_cast<std::uint8_t*>(address);
  }

  // Function 30h hands back the version in AX and puts serial numbers into BX and CX.
  Version get_version() override {
    std::uint16_t ax = function(0x30);
    asm volatile("int $0x21" : "+a"(ax) : : "bx", "cx", "memory");
    return {static_cast<std::uint8_t>(ax), static_cast<std::uint8_t>(ax >> 8)};
  }

  std::uint16_t make_directory(const char* path) override {
    return int21_dx(function(0x39), offset_of(path)).error();
  }

  std::uint16_t create_file(const char* path, std::uint16_t attribute, Handle& handle) override {
    const Result r = int21_cx_dx(function(0x3C), attribute, offset_of(path));
    handle = r.ax;
    return r.error();
  }

  std::uint16_t open_file(const char* path, std::uint8_t access, Handle& handle) override {
    const Result r = int21_dx(function(0x3D, access), offset_of(path));
    handle = r.ax;
    return r.error();
  }

  std::uint16_t close_file(Handle handle) override {
    return int21_bx(function(0x3E), handle).error();
  }

  std::uint16_t read_file(Handle handle, void* buffer, std::uint16_t count,
                          std::uint16_t& done) override {
    return transfer(function(0x3F), handle, buffer, count, done);
  }

  std::uint16_t write_file(Handle handle, const void* buffer, std::uint16_t count,
                           std::uint16_t& done) override {
    return transfer(function(0x40), handle, buffer, count, done);
  }

  std::uint16_t delete_file(const char* path) override {
    return int21_dx(function(0x41), offset_of(path)).error();
  }

  std::uint16_t discard_file(Handle handle, const char* path) override {
    close_file(handle);
    return delete_file(path);
  }

  // Function 42h takes the distance in CX:DX and hands back the position in DX:AX.
  std::uint16_t seek(Handle handle, SeekOrigin origin, std::uint32_t distance,
                     std::uint32_t& position) override {
    std::uint16_t ax = function(0x42, static_cast<std::uint8_t>(origin));
    std::uint16_t dx = static_cast<std::uint16_t>(distance);
    bool carry;
    asm volatile("int $0x21"
                 : "=@ccc"(carry), "+a"(ax), "+d"(dx)
                 : "b"(handle), "c"(static_cast<std::uint16_t>(distance >> 16))
                 : "memory");
    position = static_cast<std::uint32_t>(dx) << 16 | ax;
    return carry ? ax : 0;
  }

  // A block is handed out only when all of it lies inside the program's segment; one that does
  // not is given back and refused as DOS refuses a block it lacks. On failure function 48h hands
  // back the largest free block in BX.
  std::uint16_t allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                         std::uint16_t& largest) override {
    std::uint16_t ax = function(0x48);
    std::uint16_t bx = paragraphs;
    bool carry;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx) : : "memory");
    if (carry) {
      largest = bx;
      return ax;
    }
    const std::int32_t start = block_offset_in_segment(program_segment(), ax, paragraphs);
    if (start < 0) {
      // Function 49h frees the block that ES names.
      std::uint16_t free_ax = function(0x49);
      asm volatile("pushw %%es\n\tmovw %%bx, %%es\n\tint $0x21\n\tpopw %%es"
                   : "+a"(free_ax)
                   : "b"(ax)
                   : "memory", "cc");
      largest = 0;
      return INSUFFICIENT_MEMORY;
    }
    block = reinterpret_cast<std::uint8_t*>(static_cast<std::uint32_t>(start) * 16u);
    return OK;
  }

  // Function 4Ah resizes the block that ES names: the program's, as ES always is. On failure it
  // hands back the largest size possible in BX.
  std::uint16_t resize_program_block(std::uint16_t paragraphs) override {
    std::uint16_t ax = function(0x4A);
    bool carry;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(paragraphs) : : "memory");
    return carry ? ax : 0;
  }

  std::uint16_t find_first(const char* path, std::uint16_t attributes) override {
    return int21_cx_dx(function(0x4E), attributes, offset_of(path)).error();
  }

  std::uint16_t set_file_date_time(Handle handle, std::uint16_t date, std::uint16_t time) override {
    return int21_bx_cx_dx(function(0x57, 1), handle, time, date).error();
  }

  const std::uint8_t* get_psp() override { return dos_psp_copy; }

  // The block lies in its own segment, outside the program's: read through FS, and handed to the
  // program as a copy of what follows its strings (an empty string, the u16 count and the
  // program's path), which is all the program reads of it.
  const std::uint8_t* get_environment() override {
    const std::uint16_t segment = static_cast<std::uint16_t>(
        dos_psp_copy[PSP_ENVIRONMENT] | dos_psp_copy[PSP_ENVIRONMENT + 1] << 8);
    if (segment == 0) return environment_copy;  // no environment: an empty path
    asm volatile("movw %0, %%fs" : : "r"(segment));
    std::uint32_t at = 0;
    while (at < ENVIRONMENT_LIMIT && far_byte(at) != 0) {
      while (at < ENVIRONMENT_LIMIT && far_byte(at) != 0) ++at;
      ++at;
    }
    // environment_copy[0] stays the empty string; the count and the path follow it.
    for (std::uint16_t i = 1; i < sizeof environment_copy - 1 && at + i < ENVIRONMENT_LIMIT; ++i) {
      environment_copy[i] = far_byte(at + i);
      if (i > 2 && environment_copy[i] == 0) break;
    }
    return environment_copy;
  }

 protected:
  void end_program(std::uint8_t exit_code) override {
#ifdef SFX_DOS_STACK_PROBE
    record_stack_use();
#endif
    int21(function(0x4C, exit_code));
  }

 private:
  static std::uint16_t transfer(std::uint16_t ax, Handle handle, const void* buffer,
                                std::uint16_t count, std::uint16_t& done) {
    const Result r = int21_bx_cx_dx(ax, handle, count, offset_of(buffer));
    done = r.failed ? 0 : r.ax;
    return r.error();
  }

  static std::uint8_t far_byte(std::uint32_t offset) {
    std::uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(offset) : "memory");
    return value;
  }

#ifdef SFX_DOS_STACK_PROBE
  // The stack probe: the bytes of the stack the program has written to (the start-up code painted
  // it), in decimal into \STACK.TXT of the current drive.
  void record_stack_use() {
    const std::uint8_t* p = __stack_bottom;
    while (p < __stack_top && *p == STACK_PAINT) ++p;
    char digits[5];
    char* first = digits + sizeof digits;
    auto used = static_cast<std::uint16_t>(__stack_top - p);
    do {
      *--first = static_cast<char>('0' + used % 10);
      used = static_cast<std::uint16_t>(used / 10);
    } while (used != 0);
    Handle handle = 0;
    if (create_file("\\STACK.TXT", 0, handle) != OK) return;
    std::uint16_t written = 0;
    write_file(handle, first, static_cast<std::uint16_t>(digits + sizeof digits - first), written);
    close_file(handle);
  }
#endif

  // An empty string, the u16 count, the path and its NUL.
  static inline std::uint8_t environment_copy[1 + 2 + PROGRAM_PATH_SIZE + 1];
};

DosServices services_instance;

}  // namespace
}  // namespace dos

// Entered from the start-up code, never returns.
extern "C" [[noreturn]] void dos_main() {
  dos::install(&dos::services_instance);
  program_start();
}
