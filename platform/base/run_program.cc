#include "platform/base/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kzplatform {

namespace {

// Closes `fd` when it is open and marks it closed.
void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

}  // namespace

bool RunProgramOutput(const std::string& path, size_t maxOutput, std::string* output,
                      int* exitStatus) {
  output->clear();
  if (exitStatus != nullptr) *exitStatus = -1;
  int fds[2];
  // Close-on-exec: another thread's child must not inherit the pipe, or the
  // read below would wait for that child too.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  int readFd = fds[0];
  int writeFd = fds[1];
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    CloseFd(&readFd);
    CloseFd(&writeFd);
    return false;
  }
  bool prepared = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                   0) == 0 &&
                  posix_spawn_file_actions_adddup2(&actions, writeFd, STDOUT_FILENO) == 0;
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  const bool started =
      prepared && ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  CloseFd(&writeFd);
  if (!started) {
    CloseFd(&readFd);
    return false;
  }
  char chunk[1024];
  while (true) {
    const ssize_t n = ::read(readFd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t room = maxOutput - output->size();
    output->append(chunk, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    if (output->size() >= maxOutput) break;
  }
  CloseFd(&readFd);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (exitStatus != nullptr && waited == pid && WIFEXITED(status)) {
    *exitStatus = WEXITSTATUS(status);
  }
  return true;
}

}  // namespace kzplatform
