// The lock on the disk writer and the thread that waits for a terminating signal.
#include "tools/sfxtool/temporary_files.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "host/staged_files.h"

namespace temporary_files {
namespace {

std::mutex writer_mutex;

// The terminating signals the program was not started to ignore (nohup, a background job of a
// shell): those it ignores stay ignored.
sigset_t terminating;

// Waits for a terminating signal, removes every temporary file of the disk writer, and ends the
// program by the signal (its exit status then says so, as the shell expects). The lock is never
// given back: no file is made or put in place after the removal.
void take_signals() {
  const sigset_t set = terminating;
  int signal_number = 0;
  while (::sigwait(&set, &signal_number) != 0) {
  }
  writer_mutex.lock();
  staged::discard_all();
  ::signal(signal_number, SIG_DFL);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // not reached: the default action of each ends the program
}

}  // namespace

void guard_signals() {
  sigemptyset(&terminating);
  bool any = false;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&terminating, signal_number);
      any = true;
    }
  }
  if (!any || ::pthread_sigmask(SIG_BLOCK, &terminating, nullptr) != 0) return;
  std::thread(take_signals).detach();
}

Held::Held() { writer_mutex.lock(); }
Held::~Held() { writer_mutex.unlock(); }

}  // namespace temporary_files
