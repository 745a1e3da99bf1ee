// What the archive reader needs of the file it reads: the calls a DOS handle offers. The image
// reads through a DOS handle (DosHandleSource, below); the host tools read a file or bytes in
// memory through a source of their own with the same three calls, so that both run the reader's
// rules as they are written here, once.
//
// A byte source is any type with
//   std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done);
//       reads up to count bytes from where it stands and moves on by done; done < count only at
//       the end of the file. Returns 0, or a DOS error code (done then counts for nothing).
//   std::uint32_t position();           where it stands
//   void seek(std::uint32_t position);  moves to an absolute position (behind the end is allowed:
//                                       reads there deliver nothing)
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "platform/file_position.h"

// The recovery scans read the file in blocks through this buffer: the extractor's input buffer,
// which holds nothing else while headers and records are read.
struct ScanBlock {
  std::uint8_t* bytes;
  std::uint16_t size;
};

// A DOS handle on the extractor's own file; its position is the handle's own.
struct DosHandleSource {
  dos::Handle handle;

  std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done) {
    return dos::services().read_file(handle, into, count, done);
  }
  std::uint32_t position() { return current_position(handle); }
  void seek(std::uint32_t position) { seek_to(handle, position); }
};
