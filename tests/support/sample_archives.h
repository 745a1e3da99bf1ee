// The archives that the image of each platform is run on beside the Linux image: every method,
// damage of every kind, remarks, stored paths, members that meet existing files, and the sample
// data they are made of, the same bytes on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "packer/archive_writer.h"
#include "tests/support/archive_builder.h"

namespace sample_archives {

// Text of count bytes made of words and line ends.
Bytes prose(std::size_t count, std::uint32_t seed);
// Data with long runs and many bytes equal to method 10's run marker 0x90.
Bytes runs(std::size_t count);
// A member of the given name, method and stored path, dated 1994-06-01 09:30:00.
NewMember member(const std::string& name, MethodChoice method, const std::string& path = "");

// Every method, with members smaller and larger than a buffer of the DOS image (4 KB), an empty
// one, and one of more than 64 KB.
Bytes methods_archive();
// Damage of every kind between good members: bytes where a header should be, a header with an
// impossible method, a stored member whose CRC is wrong (WRONG.CRC), packed data with a flipped
// byte in each packed method, and a method the extractor does not handle.
Bytes damaged_archive();
// An archive remark of two lines (followed by "Continue?") and a member's remark.
Bytes remarks_archive();
// Members with stored paths up to three directories deep.
Bytes paths_archive();
// Members with host records, sfxtool's and another program's of that type, which the extractor
// skips: the same files and console as without them.
Bytes host_records_archive();
// KEEP.TXT, REPLACE.TXT and NEW.TXT, for runs where the first two exist.
Bytes overwrite_archive();
Bytes empty_archive();

// Members long enough to be caught while they are written: FIRST.TXT, then `count` members
// huge_name(1), huge_name(2)... of HUGE_SIZE zero bytes each in method 10, then LAST.TXT.
constexpr std::size_t HUGE_SIZE = 30'000'000;
std::string huge_name(int k);
Bytes huge_members_archive(int count);

}  // namespace sample_archives
