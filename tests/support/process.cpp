// run_process and RunningProcess: fork, exec, and the output collected through pipes or a
// pseudo-terminal.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// In the child: every signal with its default action and none blocked, whatever the test runner
// inherited (a shell without job control starts background work with SIGINT and SIGQUIT ignored).
void default_signals() {
  // Ignored signals and the blocked mask both survive execv, so they have to be reset here,
  // between fork and execv.
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    // The kernel lets no process change the action of these two, so they are left out.
    if (signal_number != SIGKILL && signal_number != SIGSTOP) ::signal(signal_number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

// Feeds the input and drains both outputs in one poll loop. A child stuck on a full output pipe
// stops reading its input, so writing all the input first could leave both sides waiting for each
// other.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                          const std::string& cwd, int timeout_seconds) {
  ProcessResult result;
  // O_CLOEXEC closes the original descriptors at execv while the dup2 copies on 0, 1 and 2 stay.
  // Otherwise the child would hold the write end of its own input and never see that input end.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    default_signals();
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // _Exit skips the exit handlers and stdio buffers copied from the test runner, which would
    // otherwise run or be flushed a second time.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) std::_Exit(126);
    ::execv(args[0], args.data());
    // Reached only when execv fails, so a program that cannot be started shows up as exit code
    // 127.
    std::_Exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);

  std::size_t written = 0;
  int in_fd = in[1];
  // With nothing to send, the input is closed at once and the child reads its end straight away.
  if (stdin_bytes.empty()) {
    ::close(in_fd);
    in_fd = -1;
  } else {
    ::fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool out_open = true, err_open = true;
  // Ends when both outputs have ended, which needs every copy of their write ends closed, hence
  // the parent's own closes after the fork.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // Measured anew in each round, so that steady output cannot stretch the total time past the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    // After an interrupted poll every revents is 0, so the loop below skips all entries and the
    // next round works out the time left again.
    if (::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      // A hang-up is reported here even though only POLLIN was asked for; the read then returns 0
      // and marks that output as ended.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        // The descriptor does not block, so a write takes what fits: of 100000 bytes with room for
        // 65536, the next write starts at offset 65536 with 34464 left.
        const ssize_t w =
            ::write(in_fd, stdin_bytes.data() + written, stdin_bytes.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // An error here includes a child that closed its input early. SIGPIPE is ignored, so that
        // comes back as a failed write and does not end the test runner.
        if (w < 0 || written == stdin_bytes.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& into = fds[i].fd == out[0] ? result.out : result.err;
      if (r > 0) {
        into.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
      }
    }
  }
  // Still open when the time ran out or the outputs ended before all input was taken.
  if (in_fd >= 0) ::close(in_fd);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// When the pipes or the terminal cannot be made, the constructor returns early and pid stays -1.
RunningProcess::RunningProcess(const std::vector<std::string>& argv, const std::string& cwd,
                               bool terminal) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int child_in = -1, child_out = -1, child_err = -1;
  if (terminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    // The parent keeps this side open as well, so the master does not report an end before finish
    // closes it. O_NOCTTY keeps it from becoming the test runner's controlling terminal.
    terminal_ = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    input_ = master;
    // A second descriptor for the same master, so that read_some can close output_ without closing
    // input_.
    output_ = ::fcntl(master, F_DUPFD_CLOEXEC, 0);
    child_in = child_out = child_err = terminal_;
  } else {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
      return;
    }
    input_ = in[1];
    output_ = out[0];
    errors_ = err[0];
    child_in = in[0];
    child_out = out[1];
    child_err = err[1];
  }
  ::signal(SIGPIPE, SIG_IGN);
  pid = ::fork();
  if (pid == 0) {
    default_signals();
    // Only a session leader without a controlling terminal can take one, so setsid has to come
    // before TIOCSCTTY.
    if (terminal) {
      ::setsid();
      ::ioctl(child_in, TIOCSCTTY, 0);
    }
    ::dup2(child_in, 0);
    ::dup2(child_out, 1);
    ::dup2(child_err, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) std::_Exit(126);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  // The parent's copies would keep the outputs from ever ending. With a terminal all three are
  // terminal_, which stays open.
  if (!terminal) {
    ::close(child_in);
    ::close(child_out);
    ::close(child_err);
  }
}

RunningProcess::~RunningProcess() {
  // pid is -1 before the fork and after finish; kill with -1 would signal every process the user
  // may signal.
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  for (int fd : {input_, output_, errors_, terminal_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Reads what arrives within timeout_ms; false once every output has ended.
bool RunningProcess::read_some(int timeout_ms) {
  pollfd fds[2];
  nfds_t n = 0;
  if (output_ >= 0) fds[n++] = {output_, POLLIN, 0};
  if (errors_ >= 0) fds[n++] = {errors_, POLLIN, 0};
  if (n == 0) return false;
  // A timeout counts as true: nothing came, but an output is still open.
  if (::poll(fds, n, timeout_ms) <= 0) return true;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
    if (r > 0) {
      (fds[i].fd == output_ ? output : errors_text_).append(buffer, static_cast<std::size_t>(r));
    } else if (r == 0 || errno != EINTR) {
      // The end (a terminal reports EIO once its other side is closed).
      int& fd = fds[i].fd == output_ ? output_ : errors_;
      ::close(fd);
      // fd refers to the member itself, so later polls and the destructor skip the closed
      // descriptor.
      fd = -1;
    }
  }
  return true;
}

bool RunningProcess::wait_for_output(const std::string& text, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Searches everything read so far, so text that arrived before the call also counts.
  while (output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || output_ < 0 || !read_some(50)) return false;
  }
  return true;
}

void RunningProcess::send(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t w = ::write(input_, bytes.data() + at, bytes.size() - at);
    if (w <= 0) return;
    at += static_cast<std::size_t>(w);
  }
}

void RunningProcess::signal(int signal_number) { ::kill(pid, signal_number); }

ProcessResult RunningProcess::finish(int timeout_seconds) {
  ProcessResult result;
  // Closing the pipe is what gives the child the end of its input; a terminal's input_ stays open
  // until the destructor.
  if (terminal_ < 0 && input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  // Waits without blocking and keeps reading, because a child stuck on a full pipe would never
  // exit.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
    read_some(20);
  }
  // The process has been collected and its number may be reused, so the destructor must not signal
  // it.
  pid = -1;
  // What is still in the pipes, or on the terminal once its other side is closed too.
  if (terminal_ >= 0) {
    ::close(terminal_);
    terminal_ = -1;
  }
  // Limited to 100 waits of 20 ms, about 2 seconds, since a process started by the child may still
  // hold the outputs open.
  for (int i = 0; i < 100 && (output_ >= 0 || errors_ >= 0); ++i) read_some(20);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = output;
  result.err = errors_text_;
  return result;
}
