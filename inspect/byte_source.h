// The files the inspection library reads: a file on disk read at any offset (never loaded whole),
// or bytes already in memory; and the cursor through which the archive reader's rules read them,
// as the extractor reads through a DOS handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

// A file that cannot be read; the message names it and says why.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes read at any offset. read_at may be called from several threads at once.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Copies up to count bytes from offset into `into`; done tells how many (fewer only at the end).
  // Returns 0, or the errno of a failed read.
  virtual int read_at(std::uint64_t offset, void* into, std::size_t count,
                      std::size_t& done) const = 0;
  // What the source is, for messages: the file's path.
  virtual std::string name() const = 0;
};

// A regular file, read with positioned reads; it stays open while the source lives.
class FileSource : public ByteSource {
 public:
  // InputError when path cannot be opened or is a directory.
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }
  int read_at(std::uint64_t offset, void* into, std::size_t count,
              std::size_t& done) const override;
  std::string name() const override { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Bytes in memory (which must outlive the source).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes, std::string name = "(memory)")
      : bytes_(bytes), name_(std::move(name)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  int read_at(std::uint64_t offset, void* into, std::size_t count,
              std::size_t& done) const override;
  std::string name() const override { return name_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::string name_;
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
