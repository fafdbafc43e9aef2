#include "platform/base/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace kzplatform {

namespace {

// Closes `fd` when it is open and marks it closed.
void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

long long NowMs() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Spawn attributes: a process group of its own (so that it and whatever it
// starts can be killed together), every signal at its default (a caller
// such as kzsimd ignores SIGPIPE, and a child that inherits that would never
// die of the closed pipe) and none blocked.
bool InitAttributes(posix_spawnattr_t* attr) {
  if (posix_spawnattr_init(attr) != 0) return false;
  sigset_t defaults;
  sigset_t mask;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&mask);
  const short flags =
      static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (posix_spawnattr_setflags(attr, flags) != 0 || posix_spawnattr_setpgroup(attr, 0) != 0 ||
      posix_spawnattr_setsigdefault(attr, &defaults) != 0 ||
      posix_spawnattr_setsigmask(attr, &mask) != 0) {
    posix_spawnattr_destroy(attr);
    return false;
  }
  return true;
}

// Starts `path` with its output on `writeFd`; the pid, or -1 with *error.
pid_t Spawn(const std::string& path, int writeFd, int* error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    *error = ENOMEM;
    return -1;
  }
  if (!InitAttributes(&attr)) {
    posix_spawn_file_actions_destroy(&actions);
    *error = ENOMEM;
    return -1;
  }
  pid_t pid = -1;
  *error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (*error == 0) *error = posix_spawn_file_actions_adddup2(&actions, writeFd, STDOUT_FILENO);
  if (*error == 0) {
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    *error = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    if (*error == ENOEXEC) {
      // A script without a "#!" line: the shell reads the file; its path is
      // an argument, never shell text.
      char shell[] = "/bin/sh";
      char* shellArgv[] = {shell, const_cast<char*>(path.c_str()), nullptr};
      *error = ::posix_spawn(&pid, shell, &actions, &attr, shellArgv, environ);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return *error == 0 ? pid : -1;
}

// Kills the program's group and reaps the program; its wait status.
int KillAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

bool RunProgramOutput(const std::string& path, size_t maxOutput, int timeoutMs,
                      std::string* output, ProgramRun* run) {
  ProgramRun local;
  ProgramRun& r = run != nullptr ? *run : local;
  r = ProgramRun();
  output->clear();
  int fds[2];
  // Close-on-exec: another thread's child must not inherit the pipe, or the
  // read below would wait for that child too.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    r.startError = errno;
    return false;
  }
  int readFd = fds[0];
  int writeFd = fds[1];
  const long long deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
  const pid_t pid = Spawn(path, writeFd, &r.startError);
  CloseFd(&writeFd);
  if (pid < 0) {
    CloseFd(&readFd);
    return false;
  }
  r.started = true;
  char chunk[1024];
  bool ended = false;  // end of output seen
  while (!ended && !r.cut && !r.timedOut) {
    const long long left = deadline - NowMs();
    if (left <= 0) {
      r.timedOut = true;
      break;
    }
    struct pollfd p = {readFd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;  // the deadline is checked above
    const ssize_t n = ::read(readFd, chunk, sizeof(chunk));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    const size_t room = maxOutput - output->size();
    output->append(chunk, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    if (output->size() >= maxOutput) r.cut = true;
  }
  CloseFd(&readFd);
  int status = 0;
  if (ended) {
    // The output has ended, but the program may still run: wait for it
    // until the deadline, then kill it as well.
    while (true) {
      const pid_t waited = ::waitpid(pid, &status, WNOHANG);
      if (waited == pid) break;
      if (waited < 0 && errno != EINTR) break;
      if (NowMs() >= deadline) {
        r.timedOut = true;
        break;
      }
      struct timespec pause = {0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (!ended || r.timedOut) status = KillAndReap(pid);
  if (r.timedOut) output->clear();
  if (!r.timedOut && !r.cut && WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
  return true;
}

}  // namespace kzplatform
