// Requests answered by a real kzsimd's receive loop on loopback, from a
// database it created with its seed rows (the OS lookup by name and version,
// the freshly-installed check of the Vurozir's own client), each beside a
// bare framed TCP ping-pong of the same wire sizes in the same run; one
// client and eight concurrent clients, each on its own connection. The bare
// server runs in a child process, as kzsimd does: a round trip to another
// process pays wake-ups and address-space switches that one to a thread of
// the bench's own process does not (measured side by side here, a server
// thread in the bench's process made the bare round trip 10-40% cheaper). The
// ratio of the two is what the service (session, receive loop, lookup and
// database) costs over the socket. bench/load/kz_load measures the same pair
// (its bare server also a child process) under load, with latency
// percentiles.
#include <benchmark/benchmark.h>

#include <string>

#include "KzSim/KzSimTypeDefs.h"
#include "bench/support/bench_service.h"
#include "platform/base/portability.h"
#include "platform/net/CKzNetwork.h"

namespace {

kzbench::FramedPingPong* BareServer() {
  static kzbench::FramedPingPong* server = [] {
    auto* s = new kzbench::FramedPingPong();
    return s->StartProcess() ? s : nullptr;
  }();
  return server;
}

// The README's lookup by name and version.
SIM_OSLookupReq_t OSRequest() {
  SIM_OSLookupReq_t request;
  kzstrcpy(request.osInfo.systemName, "Windows Server Longhorn x64",
           sizeof(request.osInfo.systemName));
  kzstrcpy(request.osInfo.osVersion, "6.0", sizeof(request.osInfo.osVersion));
  return request;
}

char kClientName[] = "vurozir";

SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t FreshRequest() {
  SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t request;
  request.ClientName = kClientName;
  request.ReleaseId = 14;
  return request;
}

// Sends `request` of `type` on one attached session per benchmark thread
// until the state ends; `check` judges each reply.
template <typename Request, typename Reply>
void ThroughKzsimd(benchmark::State& state, unsigned long type, Request request,
                   bool (*check)(const Reply*)) {
  std::string error;
  kzbench::SharedKzsimd(&error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  CKzNetwork net;
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
  kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
  kzstrcpy(attach.entryName, "simMessageHandler", sizeof(attach.entryName));
  bool flag = false;
  if (net.Attach_RemoteDLL("127.0.0.1", &attach, "bench", 10, flag).IsError()) {
    state.SkipWithError("attach failed");
    return;
  }
  kzsDatabuf_v2 out;
  out.setExternalBuffer(&request, sizeof(request));
  out.setValidLen(sizeof(request));
  kzsDatabuf_v2 in;
  unsigned long got = 0;
  for (auto _ : state) {
    if (net.SendXDRMessage(type, &out, 0, -1, flag).IsError() ||
        net.ReceiveXDRMessage(&got, &in, nullptr, 0, -1, flag).IsError() ||
        !check(reinterpret_cast<const Reply*>(in.getDataBuffer()))) {
      state.SkipWithError("request failed");
      break;
    }
    net.FreeReceivedMessage(got, &in);
  }
  net.Disconnect(120, flag);
  state.SetItemsProcessed(state.iterations());
}

// A bare round trip of the wire sizes of `request` and `reply`.
template <typename Request, typename Reply>
void BareSameSizes(benchmark::State& state, unsigned long requestType, Request request,
                   unsigned long replyType, Reply reply) {
  kzbench::FramedPingPong* server = BareServer();
  kzbench::FramedPingPongClient client(
      kzbench::WireBodySize(requestType, &request, sizeof(request)),
      kzbench::WireBodySize(replyType, &reply, sizeof(reply)));
  if (server == nullptr || !client.Connect(server->port())) {
    state.SkipWithError("connect failed");
    return;
  }
  for (auto _ : state) {
    if (!client.RoundTrip()) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OSLookupThroughKzsimd(benchmark::State& state) {
  ThroughKzsimd<SIM_OSLookupReq_t, SIM_OSLookupRsp_t>(
      state, SIM_REQ_OSLookup, OSRequest(),
      [](const SIM_OSLookupRsp_t* r) { return r->status == 0 && r->osId != 0; });
}
BENCHMARK(BM_OSLookupThroughKzsimd)->Threads(1)->Threads(8)->UseRealTime();

void BM_OSLookupBareSameSizes(benchmark::State& state) {
  BareSameSizes(state, SIM_REQ_OSLookup, OSRequest(), SIM_RSP_OSLookup, SIM_OSLookupRsp_t());
}
BENCHMARK(BM_OSLookupBareSameSizes)->Threads(1)->Threads(8)->UseRealTime();

void BM_FreshlyInstalledThroughKzsimd(benchmark::State& state) {
  ThroughKzsimd<SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t,
                SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t>(
      state, SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease, FreshRequest(),
      [](const SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t* r) {
        return r->Status == 0 && r->ErrorCode == 0;
      });
}
BENCHMARK(BM_FreshlyInstalledThroughKzsimd)->Threads(1)->Threads(8)->UseRealTime();

void BM_FreshlyInstalledBareSameSizes(benchmark::State& state) {
  BareSameSizes(state, SIM_REQ_IsClientFreshlyInstalledOnOrBeforeRelease, FreshRequest(),
                SIM_RSP_IsClientFreshlyInstalledOnOrBeforeRelease,
                SIM_IsClientFreshlyInstalledOnOrBeforeReleaseResp_t());
}
BENCHMARK(BM_FreshlyInstalledBareSameSizes)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
