// Directories below the target, opened one at a time without following links and held open.
#include "platform/win32/win32_target_tree.h"

#include "platform/dos.h"
#include "platform/win32/win32_paths.h"

namespace dos {
namespace {

// What a directory is opened with: its attributes read, and nobody may delete or rename it
// while it is held.
constexpr DWORD HOLD_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Whether the open entry is a reparse point whose tag is a name surrogate (symbolic links,
// junctions and the like), which leads elsewhere.
bool is_surrogate(HANDLE directory) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(directory, FileAttributeTagInfo, &info, sizeof info) == 0) {
    return true;  // what cannot be told is not trusted
  }
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(info.ReparseTag);
}

// The system's own name of the open entry, its path from the root of its volume, into out; false
// when the system cannot tell it. (The volume-relative name is had for paths of any length, where
// the full final path is not under Wine.)
bool final_path(HANDLE entry, wchar_t* out) {
  alignas(FILE_NAME_INFO) unsigned char
      room[sizeof(FILE_NAME_INFO) + wide_text::PATH_ROOM * sizeof(wchar_t)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(room);
  if (GetFileInformationByHandleEx(entry, FileNameInfo, info, sizeof room) == 0) return false;
  const DWORD length = info->FileNameLength / sizeof(wchar_t);
  if (length >= wide_text::PATH_ROOM) return false;
  for (DWORD i = 0; i < length; ++i) out[i] = info->FileName[i];
  // The root itself is named "\": its entries are then named "\NAME", as those of any directory.
  out[length != 0 && out[length - 1] == L'\\' ? length - 1 : length] = L'\0';
  return true;
}

// Whether the final path `child` is the final path `parent`, a '\' and the name [name,
// name_end), letters in either case: the entry is where its name says, no link led elsewhere.
bool is_where_named(const wchar_t* parent, const wchar_t* child, const wchar_t* name,
                    const wchar_t* name_end) {
  const DWORD parent_length = wide_text::length(parent);
  const auto name_length = static_cast<int>(name_end - name);
  const DWORD child_length = wide_text::length(child);
  if (child_length != parent_length + 1 + static_cast<DWORD>(name_length) ||
      child[parent_length] != L'\\') {
    return false;
  }
  return CompareStringOrdinal(parent, static_cast<int>(parent_length), child,
                              static_cast<int>(parent_length), TRUE) == CSTR_EQUAL &&
         CompareStringOrdinal(child + parent_length + 1, name_length, name, name_length, TRUE) ==
             CSTR_EQUAL;
}

bool is_directory(HANDLE directory) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  return GetFileInformationByHandleEx(directory, FileAttributeTagInfo, &info, sizeof info) != 0 &&
         (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Whether [p, ...) is one name and at most a closing '\': the end of a root's full path.
bool is_last_name(const wchar_t* p) {
  if (*p == L'\0' || *p == L'\\') return false;
  while (*p != L'\0' && *p != L'\\') ++p;
  return *p == L'\0' || p[1] == L'\0';
}

}  // namespace

bool is_volume_root(const wchar_t* full_path) {
  const wchar_t* p = full_path + 4;  // behind \\?\ .
  if (p[0] != L'\0' && p[1] == L':' && (p[2] == L'\0' || (p[2] == L'\\' && p[3] == L'\0'))) {
    return true;
  }
  if (p[0] == L'U' && p[1] == L'N' && p[2] == L'C' && p[3] == L'\\') {
    const wchar_t* share = p + 4;
    while (*share != L'\0' && *share != L'\\') ++share;
    if (*share == L'\\' && share != p + 4 && is_last_name(share + 1)) return true;
  }
  // Links on the way are followed: where the directory is, not what it is called, counts.
  HANDLE directory = CreateFileW(full_path, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  wchar_t name[wide_text::PATH_ROOM];
  const bool root = final_path(directory, name) && name[0] == L'\0';
  CloseHandle(directory);
  return root;
}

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
  if (!final_path(target, held_final_)) error = ACCESS_DENIED;
  wchar_t final[wide_text::PATH_ROOM];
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
    // Nothing below the target leads out of it.
    if (is_surrogate(directory) || !final_path(directory, final) ||
        !is_where_named(held_final_, final, full_path + at, full_path + end)) {
      error = ACCESS_DENIED;
    } else if (!is_directory(directory)) {
      error = PATH_NOT_FOUND;
    } else {
      wide_text::copy(final, held_final_);
    }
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
    if (is_surrogate(held_[i])) return false;
  }
  return true;
}

bool Win32TargetTree::is_link(const wchar_t* full_path) const {
  const HANDLE entry = CreateFileW(
      full_path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // An entry that is there but cannot be opened is a link that leads nowhere.
  if (entry == INVALID_HANDLE_VALUE) return true;
  const wchar_t* end = full_path + wide_text::length(full_path);
  const wchar_t* name = end;
  while (name > full_path && name[-1] != L'\\') --name;
  wchar_t final[wide_text::PATH_ROOM];
  const bool link = is_surrogate(entry) || !final_path(entry, final) ||
                    !is_where_named(held_final_, final, name, end);
  CloseHandle(entry);
  return link;
}

}  // namespace dos
