// The DOS services on DOS itself: each call is one INT 21h. The image runs in the tiny memory
// model (CS = DS = ES = SS = the PSP's segment, set by the start-up code), so a pointer is an
// offset into that one 64 KB segment and is what DS:DX wants; memory blocks from function 48h are
// usable only where the segment reaches them.
#include <cstdint>

#include "driver/program.h"
#include "platform/dos.h"

// Filled by the start-up code: the PSP as it lies at offset 0 of the segment.
extern "C" std::uint8_t dos_psp_copy[dos::PSP_SIZE];
std::uint8_t dos_psp_copy[dos::PSP_SIZE];

namespace dos {
namespace {

constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;      // segment of the environment block
constexpr std::uint32_t ENVIRONMENT_LIMIT = 0x8000;  // the most a DOS environment holds
constexpr std::uint16_t PROGRAM_PATH_SIZE = 128;
constexpr std::uint16_t SEGMENT_PARAGRAPHS = 0x1000;  // 64 KB

// The registers a call passes and DOS hands back; AH holds the function.
struct Registers {
  std::uint16_t ax;
  std::uint16_t bx;
  std::uint16_t cx;
  std::uint16_t dx;
};

// INT 21h; true when DOS set the carry flag (AX then holds the error code).
inline bool int21(Registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
               :
               : "memory");
  return carry;
}

// The result of a call that reports failure by the carry flag: 0 or the DOS error code.
inline std::uint16_t call(Registers& r) { return int21(r) ? r.ax : 0; }

inline std::uint16_t offset_of(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

inline std::uint16_t function(std::uint8_t ah, std::uint8_t al = 0) {
  return static_cast<std::uint16_t>(ah << 8 | al);
}

std::uint16_t program_segment() {
  std::uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

std::uint16_t path_call(std::uint8_t ah, const char* path, std::uint16_t cx = 0) {
  Registers r{function(ah), 0, cx, offset_of(path)};
  return call(r);
}

class DosServices final : public Services {
 public:
  std::uint8_t read_key_with_echo() override {
    Registers r{function(0x01), 0, 0, 0};
    int21(r);
    return static_cast<std::uint8_t>(r.ax);
  }

  void write_char(std::uint8_t c) override {
    Registers r{function(0x02), 0, 0, c};
    int21(r);
  }

  void set_dta(std::uint8_t* dta) override {
    Registers r{function(0x1A), 0, 0, offset_of(dta)};
    int21(r);
  }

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

  Version get_version() override {
    Registers r{function(0x30), 0, 0, 0};
    int21(r);
    return {static_cast<std::uint8_t>(r.ax), static_cast<std::uint8_t>(r.ax >> 8)};
  }

  std::uint16_t make_directory(const char* path) override { return path_call(0x39, path); }

  std::uint16_t create_file(const char* path, std::uint16_t attribute, Handle& handle) override {
    Registers r{function(0x3C), 0, attribute, offset_of(path)};
    const std::uint16_t error = call(r);
    handle = r.ax;
    return error;
  }

  std::uint16_t open_file(const char* path, std::uint8_t access, Handle& handle) override {
    Registers r{function(0x3D, access), 0, 0, offset_of(path)};
    const std::uint16_t error = call(r);
    handle = r.ax;
    return error;
  }

  std::uint16_t close_file(Handle handle) override {
    Registers r{function(0x3E), handle, 0, 0};
    return call(r);
  }

  std::uint16_t read_file(Handle handle, void* buffer, std::uint16_t count,
                          std::uint16_t& done) override {
    return transfer(0x3F, handle, buffer, count, done);
  }

  std::uint16_t write_file(Handle handle, const void* buffer, std::uint16_t count,
                           std::uint16_t& done) override {
    return transfer(0x40, handle, buffer, count, done);
  }

  std::uint16_t delete_file(const char* path) override { return path_call(0x41, path); }

  std::uint16_t discard_file(Handle handle, const char* path) override {
    close_file(handle);
    return delete_file(path);
  }

  std::uint16_t seek(Handle handle, SeekOrigin origin, std::uint32_t distance,
                     std::uint32_t& position) override {
    Registers r{function(0x42, static_cast<std::uint8_t>(origin)), handle,
                static_cast<std::uint16_t>(distance >> 16), static_cast<std::uint16_t>(distance)};
    const std::uint16_t error = call(r);
    position = static_cast<std::uint32_t>(r.dx) << 16 | r.ax;
    return error;
  }

  // A block is handed out only when all of it lies inside the program's segment; one that does
  // not is given back and refused as DOS refuses a block it lacks.
  std::uint16_t allocate(std::uint16_t paragraphs, std::uint8_t*& block,
                         std::uint16_t& largest) override {
    Registers r{function(0x48), paragraphs, 0, 0};
    if (int21(r)) {
      largest = r.bx;
      return r.ax;
    }
    const std::uint16_t start = static_cast<std::uint16_t>(r.ax - program_segment());
    if (start >= SEGMENT_PARAGRAPHS || paragraphs > SEGMENT_PARAGRAPHS - start) {
      const std::uint16_t segment = r.ax;
      asm volatile("pushw %%es\n\tmovw %%bx, %%es\n\tint $0x21\n\tpopw %%es"
                   : "+a"(r.ax)
                   : "a"(function(0x49)), "b"(segment)
                   : "memory", "cc");
      largest = 0;
      return INSUFFICIENT_MEMORY;
    }
    block = reinterpret_cast<std::uint8_t*>(static_cast<std::uint32_t>(start) * 16u);
    return OK;
  }

  // Function 4Ah resizes the block that ES names: the program's, as ES always is.
  std::uint16_t resize_program_block(std::uint16_t paragraphs) override {
    Registers r{function(0x4A), paragraphs, 0, 0};
    return call(r);
  }

  std::uint16_t find_first(const char* path, std::uint16_t attributes) override {
    return path_call(0x4E, path, attributes);
  }

  std::uint16_t set_file_date_time(Handle handle, std::uint16_t date, std::uint16_t time) override {
    Registers r{function(0x57, 1), handle, time, date};
    return call(r);
  }

  const std::uint8_t* get_psp() override { return dos_psp_copy; }

  // The block lies in its own segment, outside the program's: read through FS, and handed to the
  // program as a copy of what follows its strings (an empty string, the u16 count and the
  // program's path), which is all the program reads of it.
  const std::uint8_t* get_environment() override {
    const std::uint16_t segment = static_cast<std::uint16_t>(
        dos_psp_copy[PSP_ENVIRONMENT] | dos_psp_copy[PSP_ENVIRONMENT + 1] << 8);
    asm volatile("movw %0, %%fs" : : "r"(segment));
    std::uint32_t at = 0;
    while (at < ENVIRONMENT_LIMIT && far_byte(at) != 0) {
      while (at < ENVIRONMENT_LIMIT && far_byte(at) != 0) ++at;
      ++at;
    }
    // environment_[0] stays the empty string; the count and the path follow it.
    for (std::uint16_t i = 1; i < sizeof environment_ - 1 && at + i < ENVIRONMENT_LIMIT; ++i) {
      environment_[i] = far_byte(at + i);
      if (i > 2 && environment_[i] == 0) break;
    }
    return environment_;
  }

 protected:
  void end_program(std::uint8_t exit_code) override {
    Registers r{function(0x4C, exit_code), 0, 0, 0};
    int21(r);
  }

 private:
  static std::uint16_t transfer(std::uint8_t ah, Handle handle, const void* buffer,
                                std::uint16_t count, std::uint16_t& done) {
    Registers r{function(ah), handle, count, offset_of(buffer)};
    const std::uint16_t error = call(r);
    done = error != 0 ? 0 : r.ax;
    return error;
  }

  static std::uint8_t far_byte(std::uint32_t offset) {
    std::uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(offset) : "memory");
    return value;
  }

  // An empty string, the u16 count, the path and its NUL.
  std::uint8_t environment_[1 + 2 + PROGRAM_PATH_SIZE + 1] = {};
};

DosServices services_instance;

}  // namespace
}  // namespace dos

// Entered from the start-up code, never returns.
extern "C" [[noreturn]] void dos_main() {
  dos::install(&dos::services_instance);
  program_start();
}
