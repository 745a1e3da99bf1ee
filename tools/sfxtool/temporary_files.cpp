// The list of temporary files and the thread that waits for a terminating signal.
#include "tools/sfxtool/temporary_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace temporary_files {
namespace {

std::mutex list_mutex;
// Never destroyed: the thread may meet a signal while the program's statics go.
std::set<std::pair<int, std::string>>& listed() {
  static auto* files = new std::set<std::pair<int, std::string>>;
  return *files;
}

// The terminating signals the program was not started to ignore (nohup, a background job of a
// shell): those it ignores stay ignored.
sigset_t terminating;

// Waits for a terminating signal, removes every listed file, and ends the program by the signal
// (its exit status then says so, as the shell expects). The lock is never given back: no file
// is made or put in place after the removal.
void take_signals() {
  const sigset_t set = terminating;
  int signal_number = 0;
  while (::sigwait(&set, &signal_number) != 0) {
  }
  list_mutex.lock();
  for (const auto& [directory, name] : listed()) ::unlinkat(directory, name.c_str(), 0);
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

Held::Held() { list_mutex.lock(); }
Held::~Held() { list_mutex.unlock(); }

void Held::add(int directory, const std::string& name) const { listed().emplace(directory, name); }
void Held::drop(int directory, const std::string& name) const { listed().erase({directory, name}); }

}  // namespace temporary_files
