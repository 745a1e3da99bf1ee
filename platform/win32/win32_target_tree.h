// The target directory and the directories below it on Windows. Each directory on the way from the
// target to a member's file is opened in turn without following a reparse point, refused when it
// is a link, and kept open, shared for reading and writing but not for deletion, so that nothing
// can rename or replace it while the member's file is made in it. A link is a reparse point whose
// tag is a name surrogate (a symbolic link or a junction; a cloud placeholder is none), or any
// entry whose final path (the system's own name for the open entry) is not its parent's final path
// and its name: that is how a link that the system follows regardless shows, such as a symbolic
// link of the host under Wine. The target itself is the user's word: links on the way to
// it are followed.
#pragma once

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_api.h"

namespace dos {

// Whether the directory at the full path (the \\?\ form) is the root of its volume: by its name
// (\\?\X:\, \\?\UNC\SERVER\SHARE\) or, when it exists, by the system's own name of the
// directory it leads to, which tells a link to a root.
bool is_volume_root(const wchar_t* full_path);

class Win32TargetTree {
 public:
  Win32TargetTree() = default;
  ~Win32TargetTree();
  Win32TargetTree(const Win32TargetTree&) = delete;
  Win32TargetTree& operator=(const Win32TargetTree&) = delete;

  // The target as a full path (the \\?\ form, ending in '\'). Until it is set no path lies below
  // it.
  void set_target(const wchar_t* full_target);

  // Whether the full path lies below the target.
  bool below(const wchar_t* full_path) const;

  // For a full path below the target: opens and keeps the directories from the target to the one
  // that holds the last component, each checked, or keeps those of the call before. Returns OK or
  // the DOS error: ACCESS_DENIED for a link on the way, PATH_NOT_FOUND for a directory missing or
  // a file in its place.
  std::uint16_t hold_directories(const wchar_t* full_path);

  // Whether the directories held are all still no links: a directory that became a junction after
  // it was checked would have carried a file made in it elsewhere.
  bool still_sound() const;

  // Whether the entry at the full path, in the directory held last, is a link.
  bool is_link(const wchar_t* full_path) const;

 private:
  // The deepest path below the target: a path of at most 159 DOS characters has at most 80
  // directories.
  static constexpr int MAX_DEPTH = 96;

  void release();

  bool target_set_ = false;
  wchar_t target_[wide_text::PATH_ROOM] = {};
  DWORD target_length_ = 0;
  // The directories held: the target first; held_path_ is the full path of the last of them, up
  // to and including its closing '\'.
  HANDLE held_[MAX_DEPTH + 1] = {};
  int held_count_ = 0;
  wchar_t held_path_[wide_text::PATH_ROOM] = {};
  DWORD held_length_ = 0;
  // The final path of the directory held last, without a closing '\'.
  wchar_t held_final_[wide_text::PATH_ROOM] = {};
};

}  // namespace dos
