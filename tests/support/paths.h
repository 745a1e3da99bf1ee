// Where the build put the programs under test.
#pragma once

#include <string>

namespace test_paths {
std::string extractor();   // build/bin/extractor
std::string binary_dir();  // the build tree
std::string source_dir();  // the source tree
}  // namespace test_paths
