// The build's sample content joined into test data.
#include "tests/support/sample_data.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/paths.h"

// Joins the files of each named directory into one byte vector, in the order the names are given,
// and stops reading once limit is reached. Files are read whole and the surplus is cut at the end:
// files of 60 and 70 bytes with a limit of 100 give 130 bytes, then 100.
std::vector<std::uint8_t> sample_data(std::initializer_list<std::string> deliverables,
                                      std::size_t limit) {
  namespace fs = std::filesystem;
  std::vector<std::uint8_t> data;
  for (const std::string& name : deliverables) {
    std::vector<fs::path> files;
    for (const auto& entry :
         fs::directory_iterator(test_paths::binary_dir() + "/deliverables/content/" + name)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting keeps the joined bytes the same from run
    // to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      data.insert(data.end(), std::istreambuf_iterator<char>(in), {});
      if (data.size() >= limit) break;
    }
    if (data.size() >= limit) break;
  }
  data.resize(std::min(data.size(), limit));
  return data;
}
