// Standard descriptors, signal dispositions and the terminal of the host process.
#include "platform/linux/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/staged_files.h"

namespace host_process {
namespace {

struct termios saved_terminal;
struct termios one_key_terminal;
volatile sig_atomic_t terminal_changed = 0;
// The dispositions of SIGTSTP and SIGCONT while a key is awaited, and before.
struct sigaction before_stop;
struct sigaction before_continue;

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

// A stop from the terminal (Ctrl-Z) while a key is awaited: the terminal gets its own mode back
// while the program is stopped; the read that the signal interrupts sets one-key mode again.
void stop_by_signal(int signal_number) {
  const int saved_errno = errno;
  if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  struct sigaction handler {};
  ::sigaction(signal_number, &before_stop, &handler);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(signal_number);  // the program stops here, and goes on when continued
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(signal_number, &handler, nullptr);
  errno = saved_errno;
}

// A continue after any stop: nothing to do but interrupt the read, which then sets one-key mode.
void continued(int) {}

// Gives signal_number the handler where its default action is in force: an ignored signal stays
// ignored (as nohup wants), a handler someone else installed stays.
// The disposition it had goes to previous (when given). The handler interrupts system calls.
void set_if_default(int signal_number, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return;
  if (previous != nullptr) *previous = current;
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
    if (::syscall(SYS_fcntl, fd, F_GETFD) >= 0 || errno != EBADF) continue;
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
  one_key_terminal = mode;
  terminal_changed = 1;
  set_if_default(SIGTSTP, stop_by_signal, &before_stop);
  set_if_default(SIGCONT, continued, &before_continue);
  set_terminal_again();
}

void set_terminal_again() {
  if (terminal_changed) ::tcsetattr(STDIN_FILENO, TCSANOW, &one_key_terminal);
}

void restore_terminal() {
  if (terminal_changed) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_changed = 0;
    ::sigaction(SIGTSTP, &before_stop, nullptr);
    ::sigaction(SIGCONT, &before_continue, nullptr);
  }
}

}  // namespace host_process
