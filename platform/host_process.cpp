// Standard descriptors, signal dispositions and the terminal of the host process.
#include "platform/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/staged_files.h"

namespace host_process {
namespace {

struct termios saved_terminal;
volatile sig_atomic_t terminal_changed = 0;

// The signals whose default action ends the process (SIGKILL and SIGSTOP cannot be caught; SIGPIPE
// and SIGXFSZ are ignored); the real-time signals are added at run time.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS,
};

void end_by_signal(int signal_number) {
  staged::discard_all();
  restore_terminal();
  // The default action again; the signal raised here is held until the handler returns, and then
  // ends the process (a fault signal also comes again from the instruction that caused it).
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

// Gives signal_number the handler where its default action is in force: an ignored signal stays
// ignored (as nohup wants), a handler someone else installed stays.
void set_if_default(int signal_number, void (*handler)(int)) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void prepare() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;

  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself, as the ones below it are open.
    if (::openat(AT_FDCWD, "/dev/null", O_RDWR) < 0) ::openat(AT_FDCWD, "/", O_PATH);
  }

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  set_if_default(SIGXFSZ, SIG_IGN);
  for (const int signal_number : ENDING_SIGNALS) set_if_default(signal_number, end_by_signal);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    set_if_default(signal_number, end_by_signal);
  }
}

void set_terminal(const struct termios& saved, const struct termios& mode) {
  saved_terminal = saved;
  terminal_changed = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

void restore_terminal() {
  if (terminal_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
  }
}

}  // namespace host_process
