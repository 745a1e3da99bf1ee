// Paths handed in by the build.
#include "tests/support/paths.h"

namespace test_paths {
std::string extractor() { return SFX_EXTRACTOR_PATH; }
std::string binary_dir() { return SFX_BINARY_DIR; }
std::string source_dir() { return SFX_SOURCE_DIR; }
}  // namespace test_paths
