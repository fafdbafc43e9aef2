// Component platform/base: the platform's portability calls and lock handles; our fault plan.
// Runs a program of the installation and reads what it prints, without a
// shell: the path is handed to the system as it is, so blanks and shell
// characters in it are only characters of a file name.
#ifndef KZ_PLATFORM_RUN_PROGRAM_H_
#define KZ_PLATFORM_RUN_PROGRAM_H_

#include <cstddef>
#include <string>

namespace kzplatform {

// Runs the program at `path` with no arguments, its standard input /dev/null
// and its standard output a pipe, reads that output to its end into *output
// and waits for the program. At most `maxOutput` bytes are kept: the pipe is
// closed after them, so a program that goes on printing ends and is waited
// for. Returns true when the program ran (whatever its exit status, which
// goes to *exitStatus when given: the exit code, or -1 when a signal ended
// it); false (with *output empty) when it could not be started.
bool RunProgramOutput(const std::string& path, size_t maxOutput, std::string* output,
                      int* exitStatus = nullptr);

}  // namespace kzplatform

#endif  // KZ_PLATFORM_RUN_PROGRAM_H_
