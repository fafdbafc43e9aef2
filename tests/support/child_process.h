// A program of the project run by a test as a child process, with its
// standard output readable line by line.
#ifndef KZ_TESTS_SUPPORT_CHILD_PROCESS_H_
#define KZ_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace kztest {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Kills the child when it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv[0]` with `argv`, its standard output on a pipe and its
  // standard error on ours. False when it cannot be started. A child started
  // earlier must have ended (Wait) before the next is started.
  bool Start(const std::vector<std::string>& argv);

  // The next line of standard output without its line break; false at the
  // end of the output or after `timeout_ms`.
  bool ReadLine(std::string* line, int timeout_ms = 10000);

  // Sends `sig` to the child.
  void Signal(int sig);

  // Waits up to `timeout_ms` for the child to end; its exit status, or -1
  // when it did not end in time or ended by a signal.
  int Wait(int timeout_ms = 10000);

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Runs a program to its end and returns its exit status (-1 when it could
// not run or did not end within `timeout_ms`); fills *out and *err with what
// it wrote.
int RunProgram(const std::vector<std::string>& argv, std::string* out, std::string* err,
               int timeout_ms = 20000);

// Waits up to 20 seconds until the child `pid` is stopped (true: a fault
// plan's "stop" seam was reached) or has ended (false); the child stays
// waitable.
bool WaitUntilStopped(pid_t pid);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_CHILD_PROCESS_H_
