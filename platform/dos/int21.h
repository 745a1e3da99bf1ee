// INT 21h from the DOS image's C++: the register forms the DOS services call with. The image runs
// in the tiny memory model (CS = DS = ES = SS = the PSP's segment), so a pointer is an offset into
// that one 64 KB segment and is what DS:DX, DS:SI and ES:DI want.
#pragma once

#include <cstdint>

namespace dos {

// What a call hands back in AX (a result, or the error code when DOS sets the carry flag).
struct Result {
  std::uint16_t ax;
  bool failed;
  std::uint16_t error() const { return failed ? ax : 0; }
};

constexpr std::uint16_t function(std::uint8_t ah, std::uint8_t al = 0) {
  return static_cast<std::uint16_t>(ah << 8 | al);
}

inline std::uint16_t offset_of(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// INT 21h with the registers a function reads; DOS keeps the others, and those given, unless the
// function hands something back in them (those calls have a form of their own where they are
// made).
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

// Functions that hand back DX as well (IOCTL 4400h: the device information word).
inline Result int21_bx_to_dx(std::uint16_t ax, std::uint16_t bx, std::uint16_t& dx) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "=d"(dx) : "b"(bx) : "memory");
  return {ax, carry};
}
// Functions that hand back CX (43h: the attributes).
inline Result int21_dx_to_cx(std::uint16_t ax, std::uint16_t dx, std::uint16_t& cx) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "=c"(cx) : "d"(dx) : "memory");
  return {ax, carry};
}
// Functions that read DX, DS:SI and ES:DI (47h: the current directory of the drive in DL into
// DS:SI; 60h: the full name of the path at DS:SI into ES:DI).
inline Result int21_dx_si_di(std::uint16_t ax, std::uint16_t dx, std::uint16_t si,
                             std::uint16_t di) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+S"(si), "+D"(di) : "d"(dx) : "memory");
  return {ax, carry};
}
// Functions that read DS:DX and ES:DI (56h: rename).
inline Result int21_dx_di(std::uint16_t ax, std::uint16_t dx, std::uint16_t di) {
  bool carry;
  asm volatile("int $0x21" : "=@ccc"(carry), "+a"(ax), "+D"(di) : "d"(dx) : "memory");
  return {ax, carry};
}

}  // namespace dos
