// The calls with which sfxtool extract walks below its target directory: every directory opened
// relative to the one above it, never through a link; the file's metadata set through its
// descriptor.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace host {

// The directory at path, opened to work relative to (links along path followed); -1 with errno.
int open_directory(const std::string& path);

// The directory name inside the open directory dir, never through a link in its place (errno
// ELOOP, or ENOTDIR when something else stands there); -1 with errno.
int open_subdirectory(int dir, const char* name);

// Makes the directory name inside the open directory dir, as the process's umask lets it;
// 0, or -1 with errno (EEXIST when something of that name is there).
int make_subdirectory(int dir, const char* name);

// What stands at name inside the open directory dir, a link not followed; 0, or -1 with errno.
int status_in(int dir, const char* name, struct stat& st);

// Sets the permission bits of the open file fd; 0, or the errno of the failure.
int set_mode(int fd, mode_t mode);

// Sets the modification time of the open file fd (seconds since 1970 in UTC), leaving its access
// time; what the host cannot set is left as it is.
void set_modification_time(int fd, std::int64_t seconds);

}  // namespace host
