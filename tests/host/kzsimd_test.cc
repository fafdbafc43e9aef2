// kzsimd and kzsim as the programs they are, on a real home and real sockets.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "platform/ev/ev.h"
#include "platform/net/net_listener.h"
#include "platform/base/portability.h"
#include "platform/pi/settings.h"
#include "support/child_process.h"
#include "support/temp_home.h"

namespace {

using kztest::ChildProcess;
using kztest::TempHome;

const std::string kKzsimd = KZ_BIN_DIR "/kzsimd";
const std::string kKzsim = KZ_BIN_DIR "/kzsim";

class KzsimdTest : public ::testing::Test {
 protected:
  KzsimdTest() : home_("inst") {}

  // Starts kzsimd for `home` (on a free port unless `port_args` say
  // otherwise) and returns the port it printed (0 when it did not start).
  int StartServer(const std::string& home,
                  const std::vector<std::string>& port_args = {"--port", "0"}) {
    std::vector<std::string> argv = {kKzsimd, "--home", home, "--instance", "inst"};
    argv.insert(argv.end(), port_args.begin(), port_args.end());
    if (!server_.Start(argv)) return 0;
    std::string line;
    if (!server_.ReadLine(&line)) return 0;
    const std::string marker = "listening on 127.0.0.1:";
    const size_t at = line.find(marker);
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + marker.size());
  }

  TempHome home_;
  ChildProcess server_;
  bool flag_ = false;
};

TEST_F(KzsimdTest, CreatesTheHomeAndPublishesItsPort) {
  const std::string fresh = home_.path("fresh/home");
  const int port = StartServer(fresh);
  ASSERT_GT(port, 0);
  const std::string conf = kztest::ReadFile(fresh + "/etc/inst.conf");
  EXPECT_NE(conf.find("sLNSIMSERVER = " + std::to_string(port)), std::string::npos) << conf;
  EXPECT_NE(conf.find("sLNSIM = " + std::to_string(port)), std::string::npos) << conf;
  for (const char* dir : {"etc", "log", "db", "bin"}) {
    EXPECT_EQ(access((fresh + "/" + dir).c_str(), F_OK), 0) << dir;
  }
}

// The port published by an earlier start may be taken by the next one:
// without --port kzsimd then listens on a free port and publishes that; a
// port asked for with --port is not replaced.
TEST_F(KzsimdTest, ATakenPortOfTheSettingsIsReplacedByAFreeOne) {
  kzplatform::NetListener taken;
  std::string error;
  ASSERT_TRUE(taken.Listen("127.0.0.1", 0, &error)) << error;
  const std::string busy = std::to_string(taken.port());
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Services", "sLNSIMSERVER", busy));

  const int port = StartServer(home_.dir(), {});
  ASSERT_GT(port, 0);
  EXPECT_NE(port, taken.port());
  const std::string conf = kztest::ReadFile(home_.path("etc/inst.conf"));
  EXPECT_NE(conf.find("sLNSIMSERVER = " + std::to_string(port)), std::string::npos) << conf;
  KZSim client;
  EXPECT_TRUE(client.dllConnect("127.0.0.1", 1, 0));  // through the published port
  client.Disconnect(120, flag_);
  server_.Signal(SIGTERM);
  ASSERT_EQ(server_.Wait(), 0);

  std::string out, err;
  EXPECT_EQ(kztest::RunProgram(
                {kKzsimd, "--home", home_.dir(), "--instance", "inst", "--port", busy}, &out, &err),
            1);
  EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + busy), std::string::npos) << err;
}

TEST_F(KzsimdTest, UnknownRequestTypeIsAbortedWith0x900001d) {
  ASSERT_GT(StartServer(home_.dir()), 0);
  // The session library's view: the abort carries the code.
  CKzNetwork net;
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
  kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
  ASSERT_TRUE(net.Attach_RemoteDLL("127.0.0.1", &attach, "test", -1, flag_).Success());
  char request[8] = {};
  kzsDatabuf_v2 out;
  out.setExternalBuffer(request, sizeof(request));
  out.setValidLen(sizeof(request));
  const unsigned long kNoSuchRequest = 0x7fff001;
  ASSERT_TRUE(net.SendXDRMessage(kNoSuchRequest, &out, 0, -1, flag_).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  EXPECT_EQ(net.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag_).GetErrorCode(), 0x900001du);

  // The session object's view: a failed exchange with the network failure code.
  EvEvent ev;
  ev.initialize(kEvClientVurozir, 1, 0, nullptr, "");
  kzplatform::EventRecorder recorder;
  KZSim sim(&ev);
  sim.setupSendData(sizeof(request));
  sim.setupRecvData();
  EXPECT_FALSE(
      sim.handleNetworkOperations(kNoSuchRequest, kNoSuchRequest + 1, "127.0.0.1", true, true));
  EXPECT_EQ(sim.getLastError(), 0x40000bbu);
  ASSERT_EQ(recorder.events().size(), 1u);
  EXPECT_EQ(recorder.events()[0].msgId, 0x40001f5u);
  EXPECT_NE(recorder.events()[0].text.find("0x900001d"), std::string::npos)
      << recorder.events()[0].text;
}

TEST_F(KzsimdTest, RefusesAnUnknownService) {
  const int port = StartServer(home_.dir());
  ASSERT_GT(port, 0);
  kzplatform::SettingSetString("inst", "Services", "sLNOTHER", std::to_string(port));
  CKzNetwork net;
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNOTHER", sizeof(attach.serviceKey));
  EXPECT_EQ(net.Attach_RemoteDLL("127.0.0.1", &attach, "test", -1, flag_).GetErrorCode(),
            kzplatform::kNetAttachRefused);
}

TEST_F(KzsimdTest, StopsCleanlyOnSignalsWithConnectionsOpen) {
  for (int sig : {SIGTERM, SIGINT}) {
    ASSERT_GT(StartServer(home_.dir()), 0);
    KZSim idle;
    ASSERT_TRUE(idle.dllConnect("127.0.0.1", 1, 0));  // attached, never sends
    server_.Signal(sig);
    std::string line;
    ASSERT_TRUE(server_.ReadLine(&line)) << sig;
    EXPECT_EQ(line, "kzsimd: stopped");
    EXPECT_EQ(server_.Wait(), 0) << sig;
    // The idle session learns that the service went away.
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    EXPECT_EQ(idle.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag_).GetErrorCode(), 0x9000025u);
  }
}

TEST_F(KzsimdTest, ClientReportsSuccessAndFailure) {
  std::string out, err;
  EXPECT_EQ(kztest::RunProgram({kKzsim, "--help"}, &out, &err), 0);
  EXPECT_NE(out.find("attach"), std::string::npos) << out;

  ASSERT_GT(StartServer(home_.dir()), 0);
  out.clear();
  EXPECT_EQ(kztest::RunProgram({kKzsim, "--home", home_.dir(), "--instance", "inst", "attach"},
                               &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "attached to sLNSIM on 127.0.0.1\n");
  out.clear();
  EXPECT_EQ(kztest::RunProgram({kKzsim, "--home", home_.dir(), "--instance", "inst", "--json",
                                "attach", "--server"},
                               &out, &err),
            0);
  EXPECT_EQ(out, "{\"host\": \"127.0.0.1\", \"service\": \"sLNSIMSERVER\", \"attached\": true}\n");

  server_.Signal(SIGTERM);
  ASSERT_EQ(server_.Wait(), 0);
  out.clear();
  err.clear();
  EXPECT_EQ(kztest::RunProgram({kKzsim, "--home", home_.dir(), "--instance", "inst", "attach"},
                               &out, &err),
            1);
  EXPECT_NE(err.find("error 0x40001fa: The remote system refused or dropped the connection."),
            std::string::npos)
      << err;
}

}  // namespace
