// The data the end-to-end benchmark extracts: real files of this machine, gathered into three
// sets (one large text member, one large binary member, and many small files), each written into
// a directory of its own under 8.3 names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ContentFile {
  std::string name;  // 8.3 name, upper case: the member name and the file name alike
  std::uint64_t size;
};

struct ContentSet {
  std::string label;      // "text", "binary", "small files"
  std::string directory;  // holds exactly the files below
  std::vector<ContentFile> files;
  std::uint64_t total_size() const;
};

// Text files (no NUL bytes, not compressed) from /usr/include and /usr/share, in name order,
// joined into one file of at most `limit` bytes.
ContentSet gather_text(const std::string& directory, std::uint64_t limit);

// Executables and shared libraries (ELF files) from /usr/bin, /usr/sbin, /usr/lib and
// /usr/libexec, in name order, joined into one file of at most `limit` bytes.
ContentSet gather_binary(const std::string& directory, std::uint64_t limit);

// `count` files of 1 to 32,768 bytes from /usr/include and /usr/share, in name order, copied as
// F0000.DAT, F0001.DAT, ...
ContentSet gather_small_files(const std::string& directory, std::size_t count);
