// What the archive reader needs of the file it reads: the calls a DOS handle offers, and the buffer
// it reads through. The image reads through a DOS handle (DosHandleSource,
// driver/reader_console.h); the host tools read a file or bytes in memory through a source of
// their own with the same calls (inspect/), so that both run the reader's rules as they are
// written in archive/, once.
//
// A byte source is a small value (a handle, or a reference to a cursor: copies read and move the
// same file position) of a type with
//   std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done);
//       reads up to count bytes from where it stands and moves on by done; done < count only at
//       the end of the file. Returns 0, or a DOS error code (done then counts for nothing).
//   std::uint32_t position();           where it stands
//   void seek(std::uint32_t position);  moves to an absolute position (behind the end is allowed:
//                                       reads there deliver nothing)
//   ScanBlock block();                  the buffer the recovery scans read the file through in
//                                       blocks, and remark text passes through in chunks
#pragma once

#include <cstdint>

// A buffer of a byte source: in the extractor its input buffer, which holds nothing else while
// headers and records are read.
struct ScanBlock {
  std::uint8_t* bytes;
  std::uint16_t size;
};
