// The installation's address script for tests: a "get_iflist" that prints
// exactly what a test chooses.
#ifndef KZ_TESTS_SUPPORT_IFLIST_H_
#define KZ_TESTS_SUPPORT_IFLIST_H_

#include <string>

namespace kztest {

// Writes an executable "get_iflist" into `dir` (made when missing) that
// prints `output` byte for byte and exits 0. False when it cannot be written.
bool WriteIflistScript(const std::string& dir, const std::string& output);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_IFLIST_H_
