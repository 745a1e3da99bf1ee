// The file calls of the tools that differ between hosts: a read at an offset, a second descriptor
// of an open file, an unnamed temporary file, and a file's modification stamp.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// Copies up to count bytes of fd from offset into `into`, leaving fd's own position alone; done
// tells how many (fewer only at the end of the file). Returns 0, or the errno of a failed read.
int read_at(int fd, std::uint64_t offset, void* into, std::size_t count, std::size_t& done);

// A new descriptor of the file fd has open, closed on exec; -1 with errno when none can be had.
int duplicate_descriptor(int fd);

// A temporary file in dir, open for reading and writing, that has no name (or has lost it) and
// goes when it is closed; -1 with errno when none can be made.
int open_unnamed_temporary(const std::string& dir);

// When a file's data last changed, to the finest step the host keeps.
struct FileStamp {
  std::int64_t seconds;
  long nanoseconds;
  bool operator==(const FileStamp&) const = default;
};
FileStamp modification_stamp(const struct stat& st);

}  // namespace host
