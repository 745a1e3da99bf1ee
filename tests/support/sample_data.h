// Realistic data for tests, read from the sample content the build makes from fixed seeds
// (build/deliverables/content/NAME/, one file per member of a deliverable), so that tests never
// depend on the files of the machine they run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The member files of the named deliverables (QAV72TXT, ...), each deliverable's in name order,
// joined and cut to at most `limit` bytes.
std::vector<std::uint8_t> sample_data(std::initializer_list<std::string> deliverables,
                                      std::size_t limit);
