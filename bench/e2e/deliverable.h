// The benchmark's deliverables: every file of a content set packed with one method, the archive
// bound to the extractor image.
#pragma once

#include <cstdint>
#include <string>

#include "bench/e2e/content.h"

// Writes the deliverable at path (executable) and returns the size of its archive.
std::uint64_t write_bench_deliverable(const std::string& image_path, const ContentSet& content,
                                      int method, const std::string& path);
