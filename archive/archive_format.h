// The on-disk layout of a deliverable: the binding block inside the extractor image, and the
// archive behind the image (member headers and data, the end marker, extended records and the
// final record). All numbers on disk are little-endian; the records are held in memory exactly in
// their file layout, so they are read and written as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoders/byte_order.h"  // LeField, the records' field type

// ---- Member headers -------------------------------------------------------------------------

inline constexpr std::uint8_t MEMBER_MARKER = 0x1A;

// Storage methods. 1 and 3..9 are well-formed headers of methods the extractor does not handle;
// anything above METHOD_MAX is not a header at all.
inline constexpr std::uint8_t METHOD_END = 0;  // the end marker 0x1A 0x00
inline constexpr std::uint8_t METHOD_STORED = 2;
inline constexpr std::uint8_t METHOD_10 = 10;  // adaptive LZW with 0x90 run-length stage
inline constexpr std::uint8_t METHOD_11 = 11;  // 8 KB sliding window with a prefix-code tree
inline constexpr std::uint8_t METHOD_MAX = 11;

inline constexpr std::size_t MEMBER_NAME_SIZE = 13;  // at most 12 characters and a NUL

// Largest unpacked size a header may claim: high 16 bits at most 0x01CA.
inline constexpr std::uint32_t MAX_UNPACKED_SIZE = 0x01CAFFFF;  // 30,081,023

struct MemberHeader {
  std::uint8_t marker;          // always MEMBER_MARKER
  std::uint8_t method;          // METHOD_*; METHOD_END marks the end of the member list
  char name[MEMBER_NAME_SIZE];  // DOS 8.3 name, NUL-terminated within the field
  LeU32 packed_size;            // bytes of packed data behind the header
  LeU16 date;                   // DOS date: year-1980 << 9 | month << 5 | day
  LeU16 time;                   // DOS time: hour << 11 | minute << 5 | second / 2
  LeU16 crc;                    // CRC-16 of the unpacked bytes
  LeU32 unpacked_size;          // bytes once extracted
};

inline constexpr std::uint16_t MEMBER_HEADER_SIZE = 29;
static_assert(sizeof(MemberHeader) == MEMBER_HEADER_SIZE);
static_assert(offsetof(MemberHeader, method) == 1);
static_assert(offsetof(MemberHeader, name) == 2);
static_assert(offsetof(MemberHeader, packed_size) == 15);
static_assert(offsetof(MemberHeader, date) == 19);
static_assert(offsetof(MemberHeader, time) == 21);
static_assert(offsetof(MemberHeader, crc) == 23);
static_assert(offsetof(MemberHeader, unpacked_size) == 25);

// ---- Extended records -----------------------------------------------------------------------

inline constexpr std::uint8_t RECORD_MARKER = 0xFE;

inline constexpr std::uint8_t RECORD_END = 0;          // ends the record list
inline constexpr std::uint8_t RECORD_REMARK = 1;       // text shown on the console
inline constexpr std::uint8_t RECORD_STORED_PATH = 2;  // directory path of the member, for /P

// A stored path keeps at most 79 bytes of its record; with its NUL it fills 80.
inline constexpr std::uint16_t STORED_PATH_MAX = 79;
inline constexpr std::size_t STORED_PATH_SIZE = STORED_PATH_MAX + 1;

// The `entry` value that marks a record list that has ended.
inline constexpr std::uint16_t RECORD_LIST_ENDED = 0xFFFF;

struct ExtRecordHeader {
  std::uint8_t marker;  // always RECORD_MARKER
  std::uint8_t type;    // RECORD_*; others are skipped by their length
  LeU16 entry;          // 0: the archive; k: the k-th member
  LeU32 length;         // bytes of data behind the header
};

inline constexpr std::uint16_t RECORD_HEADER_SIZE = 8;
static_assert(sizeof(ExtRecordHeader) == RECORD_HEADER_SIZE);
static_assert(offsetof(ExtRecordHeader, type) == 1);
static_assert(offsetof(ExtRecordHeader, entry) == 2);
static_assert(offsetof(ExtRecordHeader, length) == 4);

// ---- Binding block --------------------------------------------------------------------------
//
// The image carries the two binding fields adjacent, behind a tag that occurs exactly once in the
// image, so that a tool can find and set them: the 15 characters of the tag and a NUL, then
// archive_offset (u32), then self_name (13 bytes, NUL-filled).

inline constexpr char BINDING_TAG[] = "@@SFX-BINDING@@";
inline constexpr std::size_t BINDING_TAG_SIZE = 16;  // the tag and its NUL
static_assert(sizeof(BINDING_TAG) == BINDING_TAG_SIZE);

inline constexpr std::size_t SELF_NAME_SIZE = 13;

// archive_offset of the bare image: far behind any real file, so the header reader meets the end
// of the file at once. (Not 0xFFFFFFFF: one past it would wrap to 0 and scan the image itself.)
inline constexpr std::uint32_t UNBOUND_ARCHIVE_OFFSET = 0xFFFFFF00;

struct BindingBlock {
  char tag[BINDING_TAG_SIZE];
  LeU32 archive_offset;            // file offset of the first member header
  char self_name[SELF_NAME_SIZE];  // the deliverable's own 8.3 name, used on DOS below 3
};

static_assert(sizeof(BindingBlock) == 33);
static_assert(offsetof(BindingBlock, archive_offset) == 16);
static_assert(offsetof(BindingBlock, self_name) == 20);

// Where the binding fields lie in a deliverable made for DOS: the MZ image's own header gives the
// image size, and the fields sit at this file offset.
inline constexpr std::uint32_t DOS_IMAGE_ARCHIVE_OFFSET_FIELD = 0x0A89;
inline constexpr std::uint32_t DOS_IMAGE_SELF_NAME_FIELD = 0x0A8D;
