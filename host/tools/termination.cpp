// Ending on SIGTERM, SIGINT or SIGHUP: the signals are blocked in every thread and taken by one
// thread that waits for them.
#include "host/tools/termination.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace host {
namespace {

// The terminating signals the program was not started to ignore.
sigset_t terminating;

void (*last_step)() = nullptr;

// Waits for a terminating signal, takes the last step and ends the program by the signal.
void take_signals() {
  const sigset_t set = terminating;
  int signal_number = 0;
  while (::sigwait(&set, &signal_number) != 0) {
  }
  last_step();
  ::signal(signal_number, SIG_DFL);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);  // not reached: the default action of each ends the program
}

}  // namespace

void on_termination(void (*before_end)()) {
  last_step = before_end;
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

}  // namespace host
