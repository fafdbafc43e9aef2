// A client installed in process through the host's install flow, for tests
// that need one on their test database.
#ifndef KZ_TESTS_SUPPORT_INSTALL_CLIENT_H_
#define KZ_TESTS_SUPPORT_INSTALL_CLIENT_H_

#include <string>
#include <vector>

namespace kztest {

// Installs the Linux client `name` (host name "<name>.example.test",
// release 14) with `agents` through the host's install flow, on the
// process home's database. Its client id; 0 when the install failed, which
// also fails the current test.
unsigned long InstallClient(const std::string& name, const std::vector<unsigned long>& agents);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_INSTALL_CLIENT_H_
