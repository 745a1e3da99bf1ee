// The file calls of the tools that differ between hosts: a read at an offset, a second descriptor
// of an open file, an unnamed temporary file, and a file's modification stamp.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// A file opened for reading, never becoming the controlling terminal; -1 with errno when it
// cannot be opened.
int open_to_read(const std::string& path);

// An input file opened for reading, never through a link in its place (errno ELOOP) and never
// waiting for a FIFO's writer; -1 with errno when it cannot be opened.
int open_input(const std::string& path);

// What stands at a path, and what an open file is.
enum class FileKind { regular, directory, link, fifo, socket, device, other };
FileKind kind_of(const struct stat& st);

// What stands at path itself, a link not followed; -1 with errno when nothing can be learned.
int status_of_link(const std::string& path, struct stat& st);

// Which file a status is of: equal for two names of one file, ordered for sets. st is the status
// of the file at path (links followed), or of the open file fd; a host whose status holds no
// file number finds it through the path or the descriptor.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FileId&) const = default;
};
FileId file_id(const struct stat& st, const std::string& path);
FileId open_file_id(const struct stat& st, int fd);

// The absolute path path leads to, every link resolved; empty when it cannot be resolved.
std::string resolved_path(const std::string& path);

// Puts what was written to fd on the disk; 0, or the errno of the failure.
int flush_to_disk(int fd);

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
