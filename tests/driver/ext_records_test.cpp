// The record reader on its own: the ended list against entry 0xFFFF, and remarks chunked through
// a small input buffer.
#include "archive/ext_records.h"

#include <gtest/gtest.h>

#include "driver/ext_records.h"
#include "driver/run_state.h"
#include "tests/support/in_process_run.h"

namespace {

// Writes the records to a file, opens it through the test DOS and points the global run state at
// it, so the reader runs without an archive in front.
struct RecordRig {
  explicit RecordRig(const Bytes& records, std::uint16_t buffer_size = 1024) : buffer(buffer_size) {
    reset_run_state();
    write_file_bytes(dir / "RECORDS", records);
    dos::Handle h = 0;
    EXPECT_EQ(dos.open_file((dir / "RECORDS").c_str(), 0, h), 0);
    run_state.record_handle = h;
    // A bare pointer into the rig's own buffer: the rig must outlive every reader call.
    run_state.input_buffer = buffer.data();
    run_state.input_buffer_size = buffer_size;
    options.no_pause = 1;
  }
  TempDir dir;
  TestDos dos;
  Bytes buffer;
};

TEST(ExtRecords, EndedListIsNotARecordOfEntryFFFF) {
  ArchiveBuilder records;
  records.record(RECORD_REMARK, 0xFFFF, "last member");
  records.final_record();
  RecordRig rig(records.bytes());
  // Loads the first record, which process_ext_records then matches against entry_number.
  ASSERT_TRUE(read_ext_record());
  run_state.entry_number = 0xFFFF;
  process_ext_records();
  EXPECT_EQ(rig.dos.console, "last member\r\n");
  EXPECT_EQ(run_state.entry_number, 0);  // 16-bit
  EXPECT_TRUE(record_list_ended());

  rig.dos.console.clear();
  // The same number again, now with the list ended: nothing may match or print.
  run_state.entry_number = 0xFFFF;
  process_ext_records();
  EXPECT_EQ(rig.dos.console, "");
}

TEST(ExtRecords, RemarksPassThroughTheBufferInChunks) {
  // 1023-byte chunks: a NUL in the second chunk hides the rest of that chunk only.
  std::string text(3000, 'r');
  text[1500] = '\0';
  ArchiveBuilder records;
  records.record(RECORD_REMARK, 1, text);
  // Same entry as the remark: it is found only if the hidden bytes were read past too.
  records.record(RECORD_STORED_PATH, 1, "KEPT\\");
  records.final_record();
  RecordRig rig(records.bytes());
  ASSERT_TRUE(read_ext_record());
  run_state.entry_number = 1;
  process_ext_records();
  // Chunks start at 0, 1023 and 2046: they show 1023, 477 (up to the NUL at 1500) and 954
  // characters.
  EXPECT_EQ(rig.dos.console, std::string(1500, 'r') + std::string(954, 'r') + "\r\n");
  EXPECT_STREQ(run_state.stored_path, "KEPT\\");
  EXPECT_EQ(run_state.entry_number, 2);
}

TEST(ExtRecords, ReadErrorInARemarkEndsTheList) {
  ArchiveBuilder records;
  records.record(RECORD_REMARK, 1, "text");
  records.record(RECORD_STORED_PATH, 1, "NEVER\\");
  records.final_record();
  RecordRig rig(records.bytes());
  ASSERT_TRUE(read_ext_record());
  // Set after the first record is loaded, so the failure strikes while the remark's text is read.
  rig.dos.fault = TestDos::fail_every(TestDos::Call::read_file, 100);
  run_state.entry_number = 1;
  process_ext_records();
  EXPECT_EQ(rig.dos.console, "Disk read error\r\n");
  EXPECT_EQ(run_state.exit_code, EXIT_DOS_ERROR);
  // The entry still counts as processed despite the error.
  EXPECT_EQ(run_state.entry_number, 2);
  EXPECT_TRUE(record_list_ended());
  EXPECT_STREQ(run_state.stored_path, "");
}

}  // namespace
