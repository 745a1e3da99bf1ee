// The files the inspection library reads: a file on disk read at any offset (never loaded whole),
// or bytes already in memory; and the cursor through which the archive reader's rules read them,
// as the extractor reads through a DOS handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

// A file that cannot be read; the message names it and says why.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes read at any offset: a size, a name for messages, and the read. read_at may be called from
// several threads at once when the read allows it (files and memory do).
class ByteSource {
 public:
  // Copies up to count bytes from offset into `into`; done tells how many (fewer only at the
  // end). Returns 0, or the errno of a failed read.
  using ReadAt =
      std::function<int(std::uint64_t offset, void* into, std::size_t count, std::size_t& done)>;

  ByteSource(std::uint64_t size, ReadAt read_at, std::string name)
      : size_(size), read_at_(std::move(read_at)), name_(std::move(name)) {}

  std::uint64_t size() const { return size_; }
  int read_at(std::uint64_t offset, void* into, std::size_t count, std::size_t& done) const {
    return read_at_(offset, into, count, done);
  }
  // What the source is: the file's path.
  const std::string& name() const { return name_; }

 private:
  std::uint64_t size_;
  ReadAt read_at_;
  std::string name_;
};

// A regular file, read with positioned reads; it stays open while the source lives.
class FileSource : public ByteSource {
 public:
  // InputError when path cannot be opened or is a directory.
  explicit FileSource(const std::string& path);
  // A file already open (a regular file, or a spool of standard input), named name in messages;
  // the source owns fd and closes it. InputError when it cannot be examined or is a directory.
  FileSource(int fd, const std::string& name);
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

 private:
  struct Opened {
    int fd;
    std::uint64_t size;
  };
  static Opened open_for_reading(const std::string& path);
  static Opened examine(int fd, const std::string& name);
  FileSource(const std::string& path, Opened opened);

  int fd_;
};

// Bytes in memory (which must outlive the source).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes, std::string name = "(memory)");
};

// A byte source as the archive reader's rules see it (archive/byte_source.h): a position of its
// own, reads from there, short at the end of the file. Several cursors on one source read side by
// side, as the extractor's two handles on its own file do. A failed read gives the error code
// ERROR_READ and keeps the errno for the message.
class SourceCursor {
 public:
  SourceCursor(const ByteSource& file, std::uint32_t position)
      : file_(&file), position_(position) {}

  std::uint16_t read(void* into, std::uint16_t count, std::uint16_t& done);
  std::uint32_t position() const { return position_; }
  void seek(std::uint32_t position) { position_ = position; }

  // The errno of the first read that failed (0 when none did), and what to say of it.
  int failure() const { return failure_; }
  std::string failure_text() const;

 private:
  const ByteSource* file_;
  std::uint32_t position_;
  int failure_ = 0;
  std::uint32_t failure_position_ = 0;
};
