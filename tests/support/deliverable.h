// Making deliverables for tests: the built extractor image with an archive bound to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The image bytes with the binding block set (archive_offset = the image's size, self_name
// NUL-filled) and the archive appended, as the packer's binder makes it (self_name must be a
// valid 8.3 name).
std::vector<std::uint8_t> bind_archive(const std::vector<std::uint8_t>& image,
                                       const std::vector<std::uint8_t>& archive,
                                       const std::string& self_name);

// Writes the built extractor image bound to archive as an executable file at path.
void write_deliverable(const std::string& path, const std::vector<std::uint8_t>& archive,
                       const std::string& self_name = "TEST.EXE");

std::vector<std::uint8_t> read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
