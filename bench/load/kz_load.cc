// kz_load: a closed-loop load client. Starts a kzsimd on a new home and a
// bare framed ping-pong server in a child process (as the benchmarks do, so
// that both round trips cross to another process), then, for each request,
// runs N connections that each send one request at a time for a while,
// first through kzsimd's receive loop, then against the bare server with the
// same wire sizes, and prints throughput and latency percentiles of both and
// their ratio.
//
//   kz_load [--seconds S] [--kzsimd PATH] [--only TEXT]
//
// --only runs the requests whose name holds TEXT; --kzsimd runs another
// build of the service (a script that execs one will do).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimMsgLayouts.h"
#include "KzSim/KzSimTypeDefs.h"
#include "bench/support/bench_service.h"
#include "platform/base/portability.h"
#include "platform/net/CKzNetwork.h"

namespace {

using Clock = std::chrono::steady_clock;

// One connection of one kind: connects, then does one round trip per call.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual bool Connect() = 0;
  virtual bool RoundTrip() = 0;
};

// A session attached to kzsimd's receive loop, sending one fixed request.
class KzsimdConnection : public Connection {
 public:
  KzsimdConnection(unsigned long request_type, const void* request, size_t len)
      : type_(request_type) {
    out_.setExternalBuffer(const_cast<void*>(request), len);
    out_.setValidLen(len);
  }
  ~KzsimdConnection() override { net_.Disconnect(10, flag_); }

  bool Connect() override {
    kzsExecuteRemoteDllType attach;
    kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
    kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
    kzstrcpy(attach.entryName, "simMessageHandler", sizeof(attach.entryName));
    return net_.Attach_RemoteDLL("127.0.0.1", &attach, "kz_load", 10, flag_).Success();
  }

  bool RoundTrip() override {
    unsigned long type = 0;
    if (net_.SendXDRMessage(type_, &out_, 0, -1, flag_).IsError() ||
        net_.ReceiveXDRMessage(&type, &in_, nullptr, 0, -1, flag_).IsError()) {
      return false;
    }
    net_.FreeReceivedMessage(type, &in_);
    return true;
  }

 private:
  unsigned long type_;
  CKzNetwork net_;
  kzsDatabuf_v2 out_;
  kzsDatabuf_v2 in_;
  bool flag_ = false;
};

class BareConnection : public Connection {
 public:
  BareConnection(uint16_t port, size_t request_body, size_t reply_body)
      : port_(port), client_(request_body, reply_body) {}
  bool Connect() override { return client_.Connect(port_); }
  bool RoundTrip() override { return client_.RoundTrip(); }

 private:
  uint16_t port_;
  kzbench::FramedPingPongClient client_;
};

struct Result {
  bool ok = false;
  double per_second = 0;
  double p50 = 0, p99 = 0, p999 = 0;  // microseconds
};

// Runs `connections` closed loops for `seconds` (after a short warm-up).
Result Run(const std::function<std::unique_ptr<Connection>()>& make, int connections,
           double seconds) {
  std::vector<std::unique_ptr<Connection>> conns;
  for (int i = 0; i < connections; ++i) {
    conns.push_back(make());
    if (!conns.back()->Connect()) return Result();
  }
  std::atomic<bool> measuring{false}, stop{false}, failed{false};
  std::vector<std::vector<uint32_t>> samples(connections);
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&, i] {
      std::vector<uint32_t>& mine = samples[i];
      mine.reserve(1 << 20);
      while (!stop.load(std::memory_order_relaxed)) {
        const Clock::time_point start = Clock::now();
        if (!conns[i]->RoundTrip()) {
          failed = true;
          return;
        }
        if (measuring.load(std::memory_order_relaxed)) {
          const auto ns =
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
          mine.push_back(static_cast<uint32_t>(std::min<long long>(ns, UINT32_MAX)));
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  measuring = true;
  const Clock::time_point begin = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
  stop = true;
  for (std::thread& t : threads) t.join();
  Result r;
  if (failed) return r;
  std::vector<uint32_t> all;
  for (const auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  auto at = [&all](double q) {
    return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))] / 1000.0;
  };
  r.ok = true;
  r.per_second = all.size() / elapsed;
  r.p50 = at(0.50);
  r.p99 = at(0.99);
  r.p999 = at(0.999);
  return r;
}

std::string Describe(const Result& r) {
  if (!r.ok) return "failed";
  char text[160];
  std::snprintf(text, sizeof(text), "%.1fk/s, p50 %.0f us, p99 %.0f us, p999 %.0f us",
                r.per_second / 1000, r.p50, r.p99, r.p999);
  return text;
}

struct Scenario {
  const char* name;
  unsigned long request_type;
  unsigned long reply_type;
  const void* request;
  size_t request_len;
  const void* reply;  // a reply of the size kzsimd sends, for the wire size
  size_t reply_len;
  int connections;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  std::string kzsimd = kzbench::KzsimdPath();
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--kzsimd") == 0) kzsimd = argv[i + 1];
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  // The requests with owned texts travel by their layouts.
  if (!simRegisterMessageLayouts()) {
    std::fprintf(stderr, "kz_load: the message layouts cannot be registered\n");
    return 1;
  }
  kzbench::KzsimdService service;
  std::string error;
  if (!service.Start(kzsimd, &error)) {
    std::fprintf(stderr, "kz_load: %s\n", error.c_str());
    return 1;
  }
  kzbench::FramedPingPong bare;
  if (!bare.StartProcess()) {
    std::fprintf(stderr, "kz_load: the bare server cannot start\n");
    return 1;
  }
  std::printf("kzsimd pid %d on %s\n", static_cast<int>(service.pid()), service.home().c_str());

  // The README's OS lookup by name and version, and the check of the
  // Vurozir's own client.
  SIM_OSLookupReq_t lookup;
  kzstrcpy(lookup.osInfo.systemName, "Windows Server Longhorn x64",
           sizeof(lookup.osInfo.systemName));
  kzstrcpy(lookup.osInfo.osVersion, "6.0", sizeof(lookup.osInfo.osVersion));
  SIM_OSLookupRsp_t lookupReply;
  SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t fresh;
  char client[] = "vurozir";
  fresh.ClientName = client;
  fresh.ReleaseId = 14;
  SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t freshReply;

  const Scenario scenarios[] = {
      {"OS lookup by name and version, 1 connection", SIM_REQ_OSLookup, SIM_RSP_OSLookup, &lookup,
       sizeof(lookup), &lookupReply, sizeof(lookupReply), 1},
      {"freshly-installed check, 1 connection", SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease,
       SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, &fresh, sizeof(fresh), &freshReply,
       sizeof(freshReply), 1},
      {"OS lookup, 8 connections", SIM_REQ_OSLookup, SIM_RSP_OSLookup, &lookup, sizeof(lookup),
       &lookupReply, sizeof(lookupReply), 8},
      {"freshly-installed check, 8 connections", SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease,
       SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease, &fresh, sizeof(fresh), &freshReply,
       sizeof(freshReply), 8},
  };
  std::printf("| request | kzsimd | bare ping-pong | ratio |\n|---|---|---|---|\n");
  int status = 0;
  for (const Scenario& s : scenarios) {
    if (std::strstr(s.name, only.c_str()) == nullptr) continue;
    const size_t requestWire = kzbench::WireBodySize(s.request_type, s.request, s.request_len);
    const size_t replyWire = kzbench::WireBodySize(s.reply_type, s.reply, s.reply_len);
    const Result served = Run(
        [&s] {
          return std::unique_ptr<Connection>(
              new KzsimdConnection(s.request_type, s.request, s.request_len));
        },
        s.connections, seconds);
    const Result plain = Run(
        [&] {
          return std::unique_ptr<Connection>(
              new BareConnection(bare.port(), requestWire, replyWire));
        },
        s.connections, seconds);
    const double ratio =
        served.ok && plain.ok && served.per_second > 0 ? plain.per_second / served.per_second : 0;
    std::printf("| %s | %s | %s | %.2f |\n", s.name, Describe(served).c_str(),
                Describe(plain).c_str(), ratio);
    std::fflush(stdout);
    if (!served.ok || !plain.ok) status = 1;
  }
  return status;
}
