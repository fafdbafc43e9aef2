/*
 * Runs the host's install flow inside the test process and turns a non-zero status into a test
 * failure and the id 0; the id is read before the reply is freed.
 */
#include "support/install_client.h"

#include <gtest/gtest.h>

#include "install_flow.h"
#include "install_request.h"

namespace kztest {

unsigned long InstallClient(const std::string& name, const std::vector<unsigned long>& agents) {
  const KZH_InstallClientReq_t install =
      kzhost::InstallRequest(name, name + ".example.test", 6, 14, agents);
  KZH_InstallClientRsp_t reply;
  kzhost::RunInstallClient(install, &reply, nullptr);
  EXPECT_EQ(reply.Status, 0u) << name << ": 0x" << std::hex << reply.ErrorCode;
  const unsigned long id = reply.Status == 0 ? reply.ClientId : 0;
  kzhost::FreeInstallClientRsp(&reply);
  return id;
}

}  // namespace kztest
