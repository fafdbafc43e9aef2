/*
 * Runs programs for tests by fork and exec, either once to the end with RunProgram or as a
 * ChildProcess whose output a test reads while it runs. Start records the pid and the read end of
 * the output pipe, ReadLine consumes that pipe through pending_, and a Wait that collects the
 * child clears the pid so that a later Signal does nothing. Both ways build execv's argument array
 * with Argv and collect the exit status with WaitFor.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kztest {

namespace {

// The pointers borrow the strings' own buffers, so `argv` must outlive the result; execv needs the
// closing null.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Polls every 10 ms and returns the exit status, -1 for death by a signal or a waitpid error, or
// -2 on timeout, which leaves the child uncollected. The first check comes before the deadline
// test, so an ended child is collected even with a timeout of 0.
int WaitFor(pid_t pid, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > end) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Reads everything from `fd` until end of file or the deadline.
void Drain(int fd, std::string* into, std::chrono::steady_clock::time_point end) {
  char buf[4096];
  for (;;) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          end - std::chrono::steady_clock::now())
                                          .count());
    if (left <= 0) return;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) return;
    into->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    WaitFor(pid_, 5000);
  }
  if (out_ >= 0) close(out_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv) {
  // A child started again after the last one ended reads from a fresh pipe.
  if (out_ >= 0) close(out_);
  out_ = -1;
  pending_.clear();
  int fds[2];
  // Close-on-exec keeps the pipe ends out of the executed programs; dup2 clears the flag on
  // descriptor 1, so the child's output survives execv.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::vector<char*> args = Argv(argv);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // A service started by a test ends with the test process, even when the
    // test crashes before it can stop it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl ran, the death signal would never come; a changed parent pid
    // shows that case.
    if (getppid() != parent) _exit(127);
    dup2(fds[1], 1);
    execv(args[0], args.data());
    _exit(127);
  }
  // While this copy of the write end stayed open, reads would never see the end of file.
  close(fds[1]);
  pid_ = pid;
  out_ = fds[0];
  return true;
}

bool ChildProcess::ReadLine(std::string* line, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      *line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    struct pollfd p = {out_, POLLIN, 0};
    const int left =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
    // A timeout keeps a partial line in pending_ for the next call to finish.
    if (poll(&p, 1, left) <= 0) return false;
    char buf[1024];
    ssize_t n = read(out_, buf, sizeof(buf));
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

void ChildProcess::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

int ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  int rc = WaitFor(pid_, timeout_ms);
  // pid_ stays set after a timeout, so the child can still be signalled or waited for again.
  if (rc == -2) return -1;
  pid_ = -1;
  return rc;
}

int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err,
               int timeout_ms) {
  int o[2], e[2];
  if (pipe2(o, O_CLOEXEC) != 0) return -1;
  if (pipe2(e, O_CLOEXEC) != 0) {
    close(o[0]);
    close(o[1]);
    return -1;
  }
  std::vector<char*> args = Argv(argv);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(o[1], 1);
    dup2(e[1], 2);
    execv(args[0], args.data());
    _exit(127);
  }
  close(o[1]);
  close(e[1]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (pid > 0) {
    Drain(o[0], out, end);
    Drain(e[0], err, end);
  }
  close(o[0]);
  close(e[0]);
  if (pid < 0) return -1;
  int rc = WaitFor(pid, timeout_ms);
  if (rc == -2) {
    kill(pid, SIGKILL);
    WaitFor(pid, 5000);
    return -1;
  }
  return rc;
}

bool WaitUntilStopped(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    siginfo_t info = {};
    // WNOWAIT leaves the state for a later wait; si_pid stays 0 while there is nothing to report.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) != 0) {
      return false;
    }
    if (info.si_pid == pid) return info.si_code == CLD_STOPPED;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace kztest
