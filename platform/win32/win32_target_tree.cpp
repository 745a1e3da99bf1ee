// Directories below the target, opened one at a time without following links and held open.
#include "platform/win32/win32_target_tree.h"

#include "platform/dos.h"
#include "platform/win32/win32_paths.h"

namespace dos {
namespace {

// What a directory is opened with: its attributes read, and nobody may delete or rename it
// while it is held.
constexpr DWORD HOLD_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Whether the open directory is a link: a reparse point whose tag is a name surrogate (symbolic
// links, junctions and the like), which leads elsewhere.
bool is_link(HANDLE directory) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(directory, FileAttributeTagInfo, &info, sizeof info) == 0) {
    return true;  // what cannot be told is not trusted
  }
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(info.ReparseTag);
}

bool is_directory(HANDLE directory) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  return GetFileInformationByHandleEx(directory, FileAttributeTagInfo, &info, sizeof info) != 0 &&
         (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Win32TargetTree::~Win32TargetTree() { release(); }

void Win32TargetTree::release() {
  for (int i = 0; i < held_count_; ++i) CloseHandle(held_[i]);
  held_count_ = 0;
  held_length_ = 0;
  held_path_[0] = L'\0';
}

void Win32TargetTree::set_target(const wchar_t* full_target) {
  release();
  target_length_ = wide_text::length(full_target);
  wide_text::copy(full_target, target_);
  target_set_ = target_length_ != 0 && target_[target_length_ - 1] == L'\\';
}

bool Win32TargetTree::below(const wchar_t* full_path) const {
  if (!target_set_) return false;
  for (DWORD i = 0; i < target_length_; ++i) {
    if (full_path[i] != target_[i]) return false;
  }
  return true;
}

std::uint16_t Win32TargetTree::hold_directories(const wchar_t* full_path) {
  DWORD leaf = wide_text::length(full_path);
  while (leaf > 0 && full_path[leaf - 1] != L'\\') --leaf;
  if (held_count_ != 0 && leaf == held_length_) {
    bool same = true;
    for (DWORD i = 0; i < leaf && same; ++i) same = full_path[i] == held_path_[i];
    if (same) return OK;
  }
  release();

  // The target, links and all; then each directory below it, none a link.
  wchar_t path[wide_text::PATH_ROOM];
  DWORD at = 0;
  for (; at < target_length_; ++at) path[at] = full_path[at];
  path[at] = L'\0';
  std::uint16_t error = OK;
  HANDLE target = CreateFileW(path, FILE_READ_ATTRIBUTES, HOLD_SHARING, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target == INVALID_HANDLE_VALUE) return PATH_NOT_FOUND;
  held_[held_count_++] = target;
  while (at < leaf && error == OK) {
    DWORD end = at;
    while (end < leaf && full_path[end] != L'\\') ++end;
    for (DWORD i = at; i <= end; ++i) path[i] = full_path[i];
    path[end] = L'\0';
    if (held_count_ > MAX_DEPTH) {
      error = PATH_NOT_FOUND;
      break;
    }
    HANDLE directory =
        CreateFileW(path, FILE_READ_ATTRIBUTES, HOLD_SHARING, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
      const DWORD why = GetLastError();
      error = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND
                  ? static_cast<std::uint16_t>(PATH_NOT_FOUND)
                  : win32_paths::dos_error(why);
      break;
    }
    held_[held_count_++] = directory;
    if (is_link(directory))
      error = ACCESS_DENIED;  // nothing below the target leads out of it
    else if (!is_directory(directory))
      error = PATH_NOT_FOUND;
    path[end] = L'\\';
    at = end + 1;
  }
  if (error != OK) {
    release();
    return error;
  }
  for (DWORD i = 0; i < leaf; ++i) held_path_[i] = full_path[i];
  held_path_[leaf] = L'\0';
  held_length_ = leaf;
  return OK;
}

bool Win32TargetTree::still_sound() const {
  for (int i = 1; i < held_count_; ++i) {
    if (is_link(held_[i])) return false;
  }
  return true;
}

}  // namespace dos
