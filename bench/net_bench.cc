// A request/reply round trip through KZSim::handleMessageOperations against
// a minimal server on loopback (1552-byte OS-lookup request, 304-byte
// reply), beside a bare TCP ping-pong of the same sizes: the ratio is the
// cost of the session layer (framing, codec, buffers) over the socket.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSim.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"
#include "platform/net/net_listener.h"
#include "platform/net/net_socket.h"
#include "platform/pi/settings.h"

namespace {

// Both benchmarks take their payload sizes from these two constants, so the pair stays comparable
// when a message struct changes size.
constexpr size_t kRequest = sizeof(SIM_OSLookupReq_t);  // 1552
constexpr size_t kReply = sizeof(SIM_OSLookupRsp_t);    // 304

// A throw-away home whose instance points the client service at `port`.
class BenchHome {
 public:
  // The order matters: the home is set before its layout is made, and the focus and key for
  // "bench" come last because they belong to an instance inside that home.
  BenchHome() {
    char tmpl[] = "/tmp/kzbench.XXXXXX";
    const char* made = mkdtemp(tmpl);
    dir_ = made != nullptr ? made : "/tmp";
    kzplatform::SetHome(dir_);
    std::string error;
    kzplatform::EnsureHomeLayout(&error);
    KZPI_Focus::setFocus("bench");
    kzplatform::LoadOrCreateInstanceKey("bench", &key_, &error);
  }
  ~BenchHome() {
    KZPI_Focus::setFocus("");
    kzplatform::SetHome("");
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
      // A leftover directory in /tmp is harmless.
    }
  }
  const kzplatform::NetKey& key() const { return key_; }
  // The port is known only once a listener is bound, so this is called after Listen and before the
  // client connects.
  void SetPort(uint16_t port) {
    kzplatform::SettingSetString("bench", "Services", "sLNSIM", std::to_string(port));
  }

 private:
  std::string dir_;
  kzplatform::NetKey key_;
};

// The benchmark library may call this several times with growing iteration counts. Each call
// builds its own home, listener and server thread, and only the range-for loop over `state` is
// timed.
void BM_KZSimRoundTrip(benchmark::State& state) {
  BenchHome home;
  kzplatform::NetListener listener;
  std::string error;
  // Port 0 lets the system pick a free port, which listener.port() then reports.
  if (!listener.Listen("127.0.0.1", 0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  home.SetPort(listener.port());
  std::thread server([&listener, &home] {
    CKzNetwork session;
    session.SetAttachKey(home.key());
    if (session.AcceptAttach(listener.Accept(10000), 10).IsError()) return;
    if (session.AnswerAttach(0).IsError()) return;
    // One reply is filled in before the loop and sent for every request, so no lookup work enters
    // the measured time.
    SIM_OSLookupRsp_t reply;
    reply.osId = 42;
    kzsDatabuf_v2 in;
    kzsDatabuf_v2 out;
    out.setExternalBuffer(&reply, sizeof(reply));
    out.setValidLen(sizeof(reply));
    bool flag = false;
    unsigned long type = 0;
    while (session.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag).Success()) {
      if (session.SendXDRMessage(SIM_RSP_OSLookup, &out, 0, -1, flag).IsError()) break;
      session.FreeReceivedMessage(type, &in);
    }
  });

  KZSim sim;
  if (!sim.dllConnect("127.0.0.1", 4, 0)) {
    state.SkipWithError("attach failed");
  } else {
    auto* request = reinterpret_cast<SIM_OSLookupReq_t*>(sim.setupSendData(kRequest));
    // setupSendData hands back plain buffer memory, so the request is constructed in place before
    // its fields are set. It is built once and sent again on each iteration.
    new (request) SIM_OSLookupReq_t();
    kzstrcpy(request->osInfo.systemName, "Linux", sizeof(request->osInfo.systemName));
    sim.setupRecvData();
    for (auto _ : state) {
      if (!sim.handleMessageOperations(SIM_REQ_OSLookup, SIM_RSP_OSLookup)) {
        // SkipWithError does not leave the loop by itself. The break does, and control still
        // reaches the Disconnect below.
        state.SkipWithError("exchange failed");
        break;
      }
    }
    bool flag = false;
    // The server thread loops until a receive or send fails, so ending the session here is what
    // lets the join return.
    sim.Disconnect(120, flag);
  }
  server.join();
  // Counts message structs only, without framing: 1552 + 304 = 1856 bytes per round trip, so 1000
  // iterations report 1,856,000.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kRequest + kReply));
}
// Much of a round trip is spent waiting for the other thread, which CPU time would miss, so rates
// use wall-clock time.
BENCHMARK(BM_KZSimRoundTrip)->UseRealTime();

bool WriteAll(int fd, const char* p, size_t n) { return kzplatform::NetWriteAll(fd, p, n) == 0; }
bool ReadAll(int fd, char* p, size_t n) { return kzplatform::NetReadAll(fd, p, n, 0) == 0; }

void BM_BareTcpPingPong(benchmark::State& state) {
  kzplatform::NetListener listener;
  std::string error;
  if (!listener.Listen("127.0.0.1", 0, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::thread server([&listener] {
    int fd = listener.Accept(10000);
    if (fd < 0) return;
    std::vector<char> request(kRequest), reply(kReply, 'r');
    // The whole exchange sits in the condition: a reply is written only after a full request has
    // been read, and the first failure ends the loop.
    while (ReadAll(fd, request.data(), request.size()) &&
           WriteAll(fd, reply.data(), reply.size())) {
    }
    close(fd);
  });
  int fd = -1;
  if (kzplatform::NetConnect("127.0.0.1", listener.port(), &fd) != 0) {
    state.SkipWithError("connect failed");
  } else {
    std::vector<char> request(kRequest, 'q'), reply(kReply);
    for (auto _ : state) {
      if (!WriteAll(fd, request.data(), request.size()) ||
          !ReadAll(fd, reply.data(), reply.size())) {
        state.SkipWithError("ping-pong failed");
        break;
      }
    }
    // Closing before the join gives the server's blocked read an end of stream, without which both
    // threads would wait forever.
    close(fd);
  }
  server.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kRequest + kReply));
}
BENCHMARK(BM_BareTcpPingPong)->UseRealTime();

}  // namespace
