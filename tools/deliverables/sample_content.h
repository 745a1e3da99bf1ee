// The sample content of the six deliverables, made from fixed seeds so that every build makes the
// same bytes: prose, tables and binary data of varied sizes, each member with its 8.3 name, its
// method and its DOS date and time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleMember {
  std::string name;  // 8.3, upper case
  std::uint8_t method;
  std::uint16_t date;
  std::uint16_t time;
  std::string name_tail;  // bytes behind the name's NUL in its header field
  std::vector<std::uint8_t> data;
};

struct SampleDeliverable {
  std::string name;       // QAV72EXE, ...
  std::string self_name;  // QAV72EXE.EXE, ...
  std::vector<SampleMember> members;
};

std::vector<SampleDeliverable> sample_deliverables();
