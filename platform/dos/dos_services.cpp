// The DOS services on DOS itself: each call is one INT 21h (platform/dos/int21.h). The image runs
// in the tiny memory model (CS = DS = ES = SS = the PSP's segment, set by the start-up code), so
// memory blocks are carved from the program's own 64 KB segment rather than taken from function
// 48h, whose blocks the segment may not reach. A member's file is written beside its target and
// put in its place when good (staged_file.h); what DOS would not let function 3Ch replace, a
// device, and the program's own file are refused as DOS refuses a creation.
#include "platform/dos/dos_services.h"

#include <cstdint>

#include "platform/dos.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/int21.h"
#include "platform/dos/interrupts.h"
#include "platform/dos/staged_file.h"

// The PSP, at offset 0 of the program's segment (the linker script places the symbol there). The
// program reads it where it lies: the command tail before anything could overwrite it as the
// default transfer area, which the program never uses (each search has a transfer area of its
// own), and the environment's segment.
extern "C" const std::uint8_t dos_psp[dos::PSP_SIZE];

// The top of the stack, from the linker script: the end of the program's part of its segment.
extern "C" std::uint8_t __stack_top[];
#ifdef SFX_DOS_STACK_PROBE
// The stack's bottom, and the value the start-up code paints the stack with.
extern "C" std::uint8_t __stack_bottom[];
constexpr std::uint8_t STACK_PAINT = 0x5A;
#endif

namespace dos {
namespace {

constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;      // segment of the environment block
constexpr std::uint32_t ENVIRONMENT_LIMIT = 0x8000;  // the most a DOS environment holds
constexpr std::uint16_t PROGRAM_PATH_SIZE = 128;
constexpr std::uint16_t PARAGRAPH = 16;

// IOCTL 4400h's device information word.
constexpr std::uint16_t DEVICE = 0x80;      // a device, not a file
constexpr std::uint16_t NUL_DEVICE = 0x04;  // with DEVICE: NUL

// The control codes a console acts on, which are written as they are: BEL, BS, TAB, LF and CR.
constexpr std::uint32_t ACTED_ON = 1u << 0x07 | 1u << 0x08 | 1u << 0x09 | 1u << 0x0A | 1u << 0x0D;

std::uint16_t program_segment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

class DosServices final : public Services {
 public:
  // At start: nothing carved yet, and the handlers of Ctrl-C and critical errors set.
  void start() {
    carved_end_ = static_cast<std::uint16_t>((offset_of(__stack_top) + PARAGRAPH - 1) / PARAGRAPH);
    block_end_ = carved_end_;
    version_ = get_version();
    install_interrupt_handlers(version_);
  }

  // Function 01h waits for a key for ever, and at the end of a redirected input too: it is called
  // only while standard input has a key to give.
  std::uint8_t read_key_with_echo() override {
    if (!input_ended_ && !input_has_key()) input_ended_ = true;
    if (input_ended_) return KEY_END_OF_INPUT;
    return static_cast<std::uint8_t>(int21(function(0x01)).ax);
  }

  // A control code the console does not act on is shown as DOS shows a typed one, a caret and a
  // letter (ESC as ^[): a remark or a name from an archive never reaches a console driver as a
  // command.
  void write_char(std::uint8_t c) override {
    if (c < 0x20 && (ACTED_ON & 1u << c) == 0) {
      int21_dx(function(0x02), '^');
      c = static_cast<std::uint8_t>(c + 0x40);
    }
    int21_dx(function(0x02), c);
  }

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
    if (!keeps_names(path)) return ACCESS_DENIED;
    return int21_dx(function(0x39), offset_of(path)).error();
  }

  std::uint16_t create_file(const char* path, std::uint16_t attribute, Handle& handle) override {
    if (const std::uint16_t refused = replaceable(path)) return refused;
    return staged::create(path, attribute, version_, handle);
  }

  std::uint16_t open_file(const char* path, std::uint8_t access, Handle& handle) override {
    const Result r = int21_dx(function(0x3D, access), offset_of(path));
    handle = r.ax;
    return r.error();
  }

  // A member's file takes the target's place when it is closed.
  std::uint16_t close_file(Handle handle) override {
    if (staged::owns(handle)) return staged::commit(handle);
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
    if (staged::owns(handle)) {
      staged::discard(handle);
      return OK;
    }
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

  // Function 48h's semantics over the program's segment: blocks follow one another from the
  // end of the program's part up to where the program's block ends.
  std::uint16_t allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                         std::uint16_t& largest) override {
    const std::uint16_t free = block_end_ > carved_end_ ? block_end_ - carved_end_ : 0;
    if (paragraphs > free) {
      largest = free;
      return INSUFFICIENT_MEMORY;
    }
    block = reinterpret_cast<std::uint8_t*>(carved_end_ * PARAGRAPH);
    carved_end_ = static_cast<std::uint16_t>(carved_end_ + paragraphs);
    return OK;
  }

  // Function 4Ah resizes the block that ES names: the program's, as ES always is. On failure it
  // hands back the largest size possible in BX, which the block is then given (DOS 2 to 6 do it
  // themselves, not all others): the blocks carved from it are what it reaches.
  std::uint16_t resize_program_block(std::uint16_t paragraphs) override {
    std::uint16_t ax = function(0x4A);
    std::uint16_t bx = paragraphs;
    bool carry;
    asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+b"(bx) : : "memory");
    block_end_ = paragraphs;
    if (carry) {
      const std::uint16_t error = ax;
      block_end_ = int21_bx(function(0x4A), bx).failed ? carved_end_ : bx;
      return error;
    }
    return OK;
  }

  std::uint16_t find_first(const char* path, std::uint16_t attributes) override {
    if (!keeps_names(path)) return FILE_NOT_FOUND;
    return int21_cx_dx(function(0x4E), attributes, offset_of(path)).error();
  }

  std::uint16_t set_file_date_time(Handle handle, std::uint16_t date, std::uint16_t time) override {
    return int21_bx_cx_dx(function(0x57, 1), handle, time, date).error();
  }

  const std::uint8_t* get_psp() override { return dos_psp; }

  // The block lies in its own segment, outside the program's: read through FS, and handed to the
  // program as a copy of what follows its strings (an empty string, the u16 count and the
  // program's path), which is all the program reads of it.
  const std::uint8_t* get_environment() override {
    const std::uint16_t segment =
        static_cast<std::uint16_t>(dos_psp[PSP_ENVIRONMENT] | dos_psp[PSP_ENVIRONMENT + 1] << 8);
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
    const Result made = int21_cx_dx(function(0x3C), 0, offset_of("\\STACK.TXT"));
    if (made.failed) return;
    std::uint16_t written = 0;
    write_file(made.ax, first, static_cast<std::uint16_t>(digits + sizeof digits - first), written);
    int21_bx(function(0x3E), made.ax);
  }
#endif

  // Whether standard input has a key to give: a device but NUL may always bring one (a person
  // types it, at the console or a terminal), NUL never, a redirected file until its end (IOCTL
  // 4406h).
  static bool input_has_key() {
    std::uint16_t info;
    if (!int21_bx_to_dx(function(0x44), 0, info).failed && (info & DEVICE) != 0) {
      return (info & NUL_DEVICE) == 0;
    }
    const Result status = int21_bx(function(0x44, 6), 0);
    return !status.failed && static_cast<std::uint8_t>(status.ax) != 0;
  }

  // What lies at path may make way for a new file: nothing, or a file that is neither read-only
  // (as function 3Ch refuses it), nor a directory, nor a device, nor the program's own file (the
  // one locate_self names). The refusals are ACCESS_DENIED, as DOS refuses a creation it denies;
  // so is a name DOS would cut to 8.3, which would be another file's.
  std::uint16_t replaceable(const char* path) {
    if (!keeps_names(path)) return ACCESS_DENIED;
    char name[FULL_NAME_SIZE];
    char own[FULL_NAME_SIZE];
    if (full_name(path, version_, name) && full_name(locate_self(), version_, own) &&
        same_name(name, own)) {
      return ACCESS_DENIED;
    }
    const Result opened = int21_dx(function(0x3D), offset_of(path));
    if (opened.failed) return opened.ax == FILE_NOT_FOUND ? OK : opened.ax;
    std::uint16_t info;
    const bool device =
        !int21_bx_to_dx(function(0x44), opened.ax, info).failed && (info & DEVICE) != 0;
    int21_bx(function(0x3E), opened.ax);
    std::uint16_t attributes;
    if (device || (!int21_dx_to_cx(function(0x43), offset_of(path), attributes).failed &&
                   (attributes & (ATTR_READ_ONLY | ATTR_DIRECTORY)) != 0)) {
      return ACCESS_DENIED;
    }
    return OK;
  }

  Version version_ = {};
  bool input_ended_ = false;
  // The end of the program's block and of the blocks carved from it, in paragraphs from the PSP.
  std::uint16_t block_end_ = 0;
  std::uint16_t carved_end_ = 0;

  // An empty string, the u16 count, the path and its NUL.
  static inline std::uint8_t environment_copy[1 + 2 + PROGRAM_PATH_SIZE + 1];
};

DosServices services_instance;

}  // namespace
}  // namespace dos

void dos::start_services() {
  install(&services_instance);
  services_instance.start();
}
