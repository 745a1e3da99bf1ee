// Extracting one member: method check, target path (judged by archive/names.h), the existence
// test and overwrite question, creation with missing directories, date and time, removal on
// failure.
#include "driver/extract.h"

#include "archive/names.h"
#include "driver/console.h"
#include "driver/program.h"
#include "driver/run_state.h"
#include "platform/dos.h"

namespace {

// Function 4Eh's mask: normal, read-only, hidden and system files (not directories).
constexpr std::uint16_t EXISTENCE_MASK = dos::ATTR_READ_ONLY | dos::ATTR_HIDDEN | dos::ATTR_SYSTEM;

// A member that may not be created is refused as DOS refuses a creation it denies: "Could not
// open " and the path it would have had, nothing created, exit_code unchanged, the member not
// written. The path is printed from its parts, as it may be too long to be composed.
void refuse_member(const char* target_dir, const char* stored_part, const char* name) {
  run_state.not_written = 1;
  print_string(MSG_COULD_NOT_OPEN);
  print_string(target_dir);
  print_string(stored_part);
  print_line(name);
}

}  // namespace

void list_member() {
  const MemberHeader& header = run_state.member_header;
  // Size, then the DOS date as YYYY-MM-DD (years from 1980) and the time as HH:MM.
  print_padded(header.unpacked_size, 10, ' ');
  print_string("  ");
  print_padded(1980 + (header.date >> 9), 4, '0');
  print_char('-');
  print_padded((header.date >> 5) & 0x0F, 2, '0');
  print_char('-');
  print_padded(header.date & 0x1F, 2, '0');
  print_char(' ');
  print_padded(header.time >> 11, 2, '0');
  print_char(':');
  print_padded((header.time >> 5) & 0x3F, 2, '0');
  print_string("  ");
  print_string(run_state.stored_path);
  for (std::size_t i = 0; i < MEMBER_NAME_SIZE && header.name[i] != '\0'; ++i) {
    print_char(static_cast<std::uint8_t>(header.name[i]));
  }
  print_newline();
}

std::int32_t create_with_directories(const char* path) {
  dos::Services& dos = dos::services();
  dos::Handle handle = 0;
  std::uint16_t error = dos.create_file(path, 0, handle);
  if (error == dos::OK) return handle;
  if (error != dos::PATH_NOT_FOUND) return report_open_error(error, path);

  // Make every directory along the path: each prefix up to a backslash (a slash is no separator
  // here, as in DOS's own path parse). Results are ignored, so existing directories and a drive
  // prefix cost nothing. The scratch copy holds any target path.
  char scratch[TARGET_PATH_SIZE];
  for (std::size_t i = 0; i < TARGET_PATH_SIZE; ++i) {
    const char c = path[i];
    scratch[i] = c;
    if (c == '\0') break;
    if (c == '\\') {
      scratch[i] = '\0';
      dos.make_directory(scratch);
      scratch[i] = c;
    }
  }
  error = dos.create_file(path, 0, handle);
  if (error == dos::OK) return handle;
  return report_open_error(error, path);
}

void extract_member(const char* target_dir) {
  dos::Services& dos = dos::services();
  RunState& run = run_state;
  const MemberHeader& header = run.member_header;

  if (!method_is_handled(header.method)) {
    run.not_written = 1;
    print_string(MSG_COMPRESSION_TYPE);
    print_decimal(header.method);
    print_line(MSG_NOT_SUPPORTED);
    return;
  }

  // A name field without a NUL is taken as its 13 bytes.
  char name[MEMBER_NAME_SIZE + 1];
  std::size_t name_length = 0;
  while (name_length < MEMBER_NAME_SIZE && header.name[name_length] != '\0') {
    name[name_length] = header.name[name_length];
    ++name_length;
  }
  name[name_length] = '\0';
  // A test judges each member as an extraction with /P would (its command line has no target).
  const char* stored_part =
      options.use_paths != 0 || run_command == RUN_TEST ? run.stored_path : "";

  // Names and stored paths come from the archive and may be hostile: nothing may land outside the
  // target directory, and nothing is made below it under a name that DOS could not have made. A
  // path too long for its buffer is refused the same way.
  char target_path[TARGET_PATH_SIZE];
  std::size_t length = 0;
  target_path[0] = '\0';
  bool safe = append_path(target_path, length, TARGET_PATH_SIZE, target_dir);
  const char* below_target = target_path + length;
  safe = safe && compose_member_path(target_path, length, TARGET_PATH_SIZE, stored_part, name) &&
         member_path_refusal(stored_part, name, below_target) == PathRefusal::none;
  if (!safe) {
    refuse_member(target_dir, stored_part, name);
    return;
  }
  if (run_command == RUN_TEST) {
    // Decoded and checked, nothing written: the stored path and name, no file made.
    print_string(MSG_TESTING);
    print_string(target_path);
    transfer_member(member_decoder(header.method));
    return;
  }

  std::uint8_t search_area[dos::DTA_SIZE];
  std::uint8_t* saved_dta = dos.get_dta();
  dos.set_dta(search_area);
  const std::uint16_t found = dos.find_first(target_path, EXISTENCE_MASK);
  dos.set_dta(saved_dta);

  if (found == dos::OK && options.overwrite_all == 0) {
    print_string(target_path);
    print_string(MSG_EXISTS);
    if (ask_yes_no() == 0) return;
  }

  const std::int32_t handle = create_with_directories(target_path);
  if (handle == NO_HANDLE) return;
  run.target_handle = static_cast<dos::Handle>(handle);
  print_string(MSG_EXPANDING);
  print_string(target_path);

  const std::uint16_t result = transfer_member(member_decoder(header.method));
  dos.set_file_date_time(run.target_handle, header.date, header.time);
  if (result != 0) {
    // The file is in place only once it is closed: a host that moves it there reports here when
    // it could not, and the member is then reported as a creation that failed.
    const std::uint16_t closed = dos.close_file(run.target_handle);
    if (closed != dos::OK) report_open_error(closed, target_path);
  } else {
    dos.discard_file(run.target_handle, target_path);
  }
}
