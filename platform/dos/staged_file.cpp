// The DOS image's temporary file of the member being written (staged_file.h), through INT 21h.
#include "platform/dos/staged_file.h"

#include <cstring>

#include "platform/dos/dos_paths.h"
#include "platform/dos/int21.h"

namespace dos::staged {
namespace {

constexpr std::uint16_t NAME_SIZE = 13;  // an 8.3 name and its NUL
// The target's directory, or ".\" for the current one, and a name: no longer than DOS takes a path.
constexpr std::uint16_t TEMPORARY_PATH_SIZE = FULL_NAME_SIZE;
constexpr std::uint16_t DEVICE = 0x80;  // IOCTL 4400h: the handle is a device's
// DOS 2's temporary names: the letter before the dot runs from A to Z.
constexpr char NAME_PATTERN[] = "SFXTEMPA.$$$";
constexpr std::uint16_t NAME_LETTER = 7;

struct StagedFile {
  bool open;
  bool committing;  // closed, and being put in the target's place
  Handle handle;
  std::uint16_t directory_length;       // of temporary: the part that is the directory
  char name[NAME_SIZE];                 // the target's name in that directory
  char temporary[TEMPORARY_PATH_SIZE];  // the directory and the temporary file's name
};
StagedFile file;

bool ends_name(char c) { return c == '\\' || c == '/' || c == ':'; }

std::uint16_t close_handle(Handle handle) { return int21_bx(function(0x3E), handle).error(); }
void delete_path(const char* path) { int21_dx(function(0x41), offset_of(path)); }

// DOS 2: the first of its names that is free in the directory, created with function 3Ch.
std::uint16_t create_named(std::uint16_t attribute, Handle& handle) {
  char* name = file.temporary + file.directory_length;
  std::memcpy(name, NAME_PATTERN, sizeof NAME_PATTERN);
  for (; name[NAME_LETTER] <= 'Z'; ++name[NAME_LETTER]) {
    const Result found = int21_dx(function(0x3D), offset_of(file.temporary));
    if (found.failed) {
      if (found.ax != FILE_NOT_FOUND) return found.ax;
      const Result made = int21_cx_dx(function(0x3C), attribute, offset_of(file.temporary));
      handle = made.ax;
      return made.error();
    }
    close_handle(found.ax);
  }
  return ACCESS_DENIED;
}

// The closed temporary file takes the target's place. One that DOS gave the target's own name
// (free, so no file was there: a member named as DOS 2's temporary files) is there already.
std::uint16_t put_in_place() {
  std::uint16_t error = OK;
  if (!same_name(file.temporary + file.directory_length, file.name)) {
    char target[TEMPORARY_PATH_SIZE];
    std::memcpy(target, file.temporary, file.directory_length);
    std::memcpy(target + file.directory_length, file.name, NAME_SIZE);
    delete_path(target);
    error = int21_dx_di(function(0x56), offset_of(file.temporary), offset_of(target)).error();
    if (error != OK) delete_path(file.temporary);
  }
  file.open = false;
  return error;
}

}  // namespace

std::uint16_t create(const char* path, std::uint16_t attribute, Version version, Handle& handle) {
  std::uint16_t name_at = 0;
  std::uint16_t length = 0;
  for (; path[length] != '\0'; ++length) {
    if (ends_name(path[length])) name_at = static_cast<std::uint16_t>(length + 1);
  }
  if (length == name_at || length - name_at >= NAME_SIZE) return ACCESS_DENIED;
  if (name_at + 2 + NAME_SIZE > TEMPORARY_PATH_SIZE) return PATH_NOT_FOUND;

  std::uint16_t directory = name_at;
  std::memcpy(file.temporary, path, directory);
  if (version.major >= 3 && (directory == 0 || path[directory - 1] == ':')) {
    // Function 5Ah takes a directory that ends in a separator: the current one as ".\".
    file.temporary[directory++] = '.';
    file.temporary[directory++] = '\\';
  }
  file.temporary[directory] = '\0';
  file.directory_length = directory;
  std::memcpy(file.name, path + name_at, static_cast<std::uint16_t>(length - name_at + 1));

  std::uint16_t error;
  if (version.major >= 3) {
    const Result made = int21_cx_dx(function(0x5A), attribute, offset_of(file.temporary));
    handle = made.ax;
    error = made.error();
  } else {
    error = create_named(attribute, handle);
  }
  if (error != OK) return error;
  // Taken in hand at once: a Ctrl-C from here on removes it.
  file.handle = handle;
  file.committing = false;
  file.open = true;
  std::uint16_t info;
  if (!int21_bx_to_dx(function(0x44), handle, info).failed && (info & DEVICE) != 0) {
    close_handle(handle);
    file.open = false;
    return ACCESS_DENIED;
  }
  return OK;
}

bool owns(Handle handle) { return file.open && file.handle == handle; }

std::uint16_t commit(Handle handle) {
  const std::uint16_t error = close_handle(handle);
  if (error != OK) {
    // What DOS could not write when closing is missing from the file: it must not take the
    // target's place.
    discard(handle);
    return error;
  }
  file.committing = true;
  return put_in_place();
}

void discard(Handle handle) {
  close_handle(handle);
  delete_path(file.temporary);
  file.open = false;
}

void abandon() {
  if (!file.open) return;
  if (file.committing) {
    put_in_place();
  } else {
    discard(file.handle);
  }
}

}  // namespace dos::staged
