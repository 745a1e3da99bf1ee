// File dates on Linux: the DOS date and time set on a file become its modification time in the
// local time zone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "host/dos_time.h"
#include "host/host_faults.h"
#include "platform/linux/host_dos.h"
#include "platform/linux/host_paths.h"

namespace dos {

std::uint16_t HostDos::set_file_date_time(Handle handle, std::uint16_t date, std::uint16_t time) {
  before_file_service();
  // A date or time that names no real moment is refused.
  std::time_t t;
  if (!last_stamp_.stamp_of(date, time, t, dos_date_time::local_time_from_dos)) {
    return INVALID_DATA;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  // The system call itself, as futimens makes it (a C library may bring fallbacks for old
  // kernels along).
  if (host_faults::fails(host_faults::Call::set_times, handle) ||
      ::syscall(SYS_utimensat, handle, nullptr, times, 0) != 0) {
    return io_error(errno, true);
  }
  return OK;
}

}  // namespace dos
