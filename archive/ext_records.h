// The extended records behind the end marker: remarks, stored paths (at most 79 bytes kept), other
// types skipped by their length and never backwards; read in step with the member loop, entry by
// entry, with a recovery scan past a damaged record. The rules are written once, for any byte
// source: the extractor reads through record_handle and shows remarks on the console (with
// "Continue?" after the archive's own); the host tools read a file and keep what they find.
#pragma once

#include <cstdint>
#include <cstring>

#include "archive/archive_format.h"
#include "archive/byte_source.h"
#include "archive/marker_scan.h"
#include "platform/file_position.h"

// Once the list has ended the record at hand is marked so for the rest of the run: a marker that
// no record read can have, and the entry RECORD_LIST_ENDED, so that the ended list is told apart
// from a real record of entry 0xFFFF.
inline bool record_list_ended(const ExtRecordHeader& record) {
  return record.marker != RECORD_MARKER;
}
inline void end_record_list(ExtRecordHeader& record) {
  record.marker = 0;
  record.entry = RECORD_LIST_ENDED;
}

// The recovery scan's test of a 0xFE and the 7 bytes behind it, which must all be there.
// candidate (a RecordCandidate) receives them. A candidate is taken only when it could be the
// record that is due: a type the reader acts on (0 ends the list, 1 a remark, 2 a stored path)
// and an entry not below entry_number, since an earlier entry would never be processed and would
// hold back every record behind it. Every other 0xFE (most often a byte of remark text) is passed
// over.
struct RecordCandidate {
  ExtRecordHeader* record;
  std::uint16_t entry_number;
};
inline bool take_record_candidate(void* candidate, const std::uint8_t* tail,
                                  std::uint16_t tail_count) {
  const RecordCandidate& c = *static_cast<RecordCandidate*>(candidate);
  if (tail_count < RECORD_HEADER_SIZE - 1) return false;
  std::memcpy(reinterpret_cast<std::uint8_t*>(c.record) + 1, tail, RECORD_HEADER_SIZE - 1);
  return c.record->type <= RECORD_STORED_PATH && c.record->entry >= c.entry_number;
}

// The bytes of a stored path record that are kept.
constexpr std::uint16_t stored_path_kept(std::uint32_t length) {
  return length < STORED_PATH_MAX ? static_cast<std::uint16_t>(length) : STORED_PATH_MAX;
}

// Reader supplies the surroundings of the record reader:
//   source()          the byte source (archive/byte_source.h); remark text passes through its
//                     block in chunks of at most the block's size - 1 bytes
//   record()          ExtRecordHeader&, the record at hand and the list-ended mark
//   entry_number()    std::uint16_t&, the entry whose records are due
//   scan_position()   std::uint32_t&, one past the marker byte of the record being read
//   stored_path()     char*, STORED_PATH_SIZE bytes: the stored path of the entry
//   bad_header(), skipped(n), read_error(code)   as for the header reader
//   remark_chunk(text, count)  count bytes of a remark, NUL-terminated behind them
//   remark_end(entry)         the remark of that entry is complete

// Reads the next record of type 1 or 2 into record(), skipping other types; true with the source
// on the record's first data byte, false once the list has ended (a type-0 record, a short read,
// a read error, or a damaged-record scan that reached the end of the file).
template <class Reader>
bool read_ext_record_with(Reader& reader) {
  auto source = reader.source();
  ExtRecordHeader& record = reader.record();
  std::uint32_t& scan_position = reader.scan_position();
  for (;;) {
    scan_position = forward_position(source.position(), 1);
    std::uint16_t done = 0;
    std::uint16_t error = source.read(&record, RECORD_HEADER_SIZE, done);
    if (error != 0) reader.read_error(error);
    if (error != 0 || done < RECORD_HEADER_SIZE) {
      end_record_list(record);  // the two-byte final record ends the list this way
      return false;
    }
    if (record.marker != RECORD_MARKER) {
      // Damaged: scan from one past its first byte for a 0xFE that is taken.
      reader.bad_header();
      const std::uint32_t scan_start = scan_position;
      RecordCandidate candidate = {&record, reader.entry_number()};
      const ScanTarget target = {RECORD_MARKER, RECORD_HEADER_SIZE - 1, take_record_candidate,
                                 &candidate};
      error = scan_for_candidate(source, scan_position, target);
      if (error != SCAN_FOUND) {
        if (error != SCAN_END_OF_FILE) reader.read_error(error);
        end_record_list(record);
        return false;
      }
      record.marker = RECORD_MARKER;
      reader.skipped(scan_position - scan_start);
    }

    switch (record.type) {
      case RECORD_END:
        end_record_list(record);
        return false;
      case RECORD_REMARK:
      case RECORD_STORED_PATH:
        return true;
      default:
        source.seek(forward_position(source.position(), record.length));
        break;
    }
  }
}

// Processes, in file order, every record whose entry equals entry_number, then advances
// entry_number by one (on every call, whatever happens in it). A read error inside a remark or a
// stored path ends the list.
template <class Reader>
void process_ext_records_with(Reader& reader) {
  auto source = reader.source();
  ExtRecordHeader& record = reader.record();
  std::uint16_t& entry_number = reader.entry_number();
  while (!record_list_ended(record) && record.entry == entry_number) {
    std::uint16_t error = 0;
    const std::uint32_t length = record.length;
    if (record.type == RECORD_REMARK) {
      const ScanBlock block = source.block();
      const auto chunk_limit = static_cast<std::uint16_t>(block.size - 1);
      std::uint32_t remaining = length;
      while (remaining != 0) {
        const std::uint16_t chunk =
            remaining < chunk_limit ? static_cast<std::uint16_t>(remaining) : chunk_limit;
        std::uint16_t done = 0;
        error = source.read(block.bytes, chunk, done);
        if (error != 0 || done == 0) break;
        block.bytes[done] = 0;
        remaining -= done;
        reader.remark_chunk(reinterpret_cast<const char*>(block.bytes), done);
      }
      if (error == 0) reader.remark_end(record.entry);
    } else {
      const std::uint32_t data_start = source.position();
      char* const path = reader.stored_path();
      std::uint16_t done = 0;
      error = source.read(path, stored_path_kept(length), done);
      if (error == 0) {
        path[done] = '\0';
        source.seek(forward_position(data_start, length));
      }
    }
    if (error != 0) {
      reader.read_error(error);
      end_record_list(record);  // no further record in this run
      break;
    }
    read_ext_record_with(reader);
  }
  entry_number = static_cast<std::uint16_t>(entry_number + 1);
}
