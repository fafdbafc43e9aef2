// Component platform/base: the platform's portability calls and lock handles; our fault plan.
// Runs a program of the installation and reads what it prints, without a
// shell: the path is handed to the system as it is, so blanks and shell
// characters in it are only characters of a file name.
#ifndef KZ_PLATFORM_RUN_PROGRAM_H_
#define KZ_PLATFORM_RUN_PROGRAM_H_

#include <cstddef>
#include <string>

namespace kzplatform {

// How a run of RunProgramOutput ended.
struct ProgramRun {
  bool started = false;   // false: the program could not be started
  int startError = 0;     // errno of a failed start
  int exitStatus = -1;    // the exit code; -1 when a signal ended it
  bool cut = false;       // it printed more than the bound and was killed
  bool timedOut = false;  // the deadline passed and it was killed
};

// Runs the program at `path` with no arguments, in a process group of its
// own, with default signal dispositions and no blocked signal (whatever the
// caller ignores or blocks), its standard input /dev/null and its standard
// output a pipe; reads that output into *output and waits for the program.
// A file the system cannot execute as it is (no "#!" line) is run by
// /bin/sh as a script file, the path still one argument.
// At most `maxOutput` bytes are kept: past them the program's group is
// killed and the bytes read so far are kept (run->cut). When the program
// has neither ended nor closed its output `timeoutMs` milliseconds after
// the start, its group (with any child it left behind holding the pipe) is
// killed and reaped, and the output is discarded (run->timedOut): a list
// cut off at an unknown point is not trusted. Returns true when the program
// started (*output empty when it did not).
bool RunProgramOutput(const std::string& path, size_t maxOutput, int timeoutMs,
                      std::string* output, ProgramRun* run = nullptr);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_RUN_PROGRAM_H_
