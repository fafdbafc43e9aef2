// The two push-install lists through a real kzsimd's dispatcher for a
// Tessary of N clients (each with two installed agents): GetClientInfoList
// (two cursors, the whole list in one reply) and ClientAppTypesList (one
// agent type's clients, messages of 99 names, a version and an OS read per
// client), each beside its bare cost in the same run: the raw SQLite
// statements that read the same rows, and a framed loopback round trip of
// the same wire bytes. Counters: the reply's wire bytes and the service's
// peak resident memory (VmHWM) after the run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "KzSim/KzSimTypeDefs.h"
#include "bench/support/bench_service.h"
#include "platform/base/portability.h"
#include "platform/net/CKzNetwork.h"
#include "rows/Db/Cursor/SimGetInstalledClientsCount.h"
#include "rows/Db/Cursor/SimGetInstalledClientsInfo.h"

namespace {

constexpr int kAgent = 29;

// The service's database peopled with `clients` clients besides the
// Vurozir's own (done once per count).
bool People(const std::string& home, int clients, std::string* error) {
  static int peopled = -1;
  if (peopled == clients) return true;
  sqlite3* db = nullptr;
  if (sqlite3_open((home + "/db/kzsim.db").c_str(), &db) != SQLITE_OK) {
    *error = "cannot open the database";
    return false;
  }
  sqlite3_busy_timeout(db, 10000);
  std::string sql =
      "BEGIN IMMEDIATE; DELETE FROM APP_ZYRName WHERE clientId > 2;"
      "DELETE FROM LicUsage WHERE CId > 2; DELETE FROM APP_Client WHERE id > 2;";
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  sqlite3_stmt* client = nullptr;
  sqlite3_stmt* agent = nullptr;
  sqlite3_stmt* record = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO APP_Client(id, name, net_hostname, "
                            "simOperatingSystemId, releaseId) VALUES (?1, 'c' || ?1, "
                            "'c' || ?1 || '.bench.test', 6, 14)",
                            -1, &client, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (?, ?)", -1,
                            &agent, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db,
                            "INSERT INTO LicUsage(CId, AppType, OpType, ReleaseId, Build, SimOSID) "
                            "VALUES (?, ?, 'Install', 14, '0(BUILD84)', 6)",
                            -1, &record, nullptr);
  }
  for (int i = 0; rc == SQLITE_OK && i < clients; ++i) {
    const int id = 100 + i;
    sqlite3_bind_int(client, 1, id);
    rc = sqlite3_step(client) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    sqlite3_reset(client);
    for (int type : {kAgent, 1045}) {
      sqlite3_bind_int(agent, 1, id);
      sqlite3_bind_int(agent, 2, type);
      sqlite3_bind_int(record, 1, id);
      sqlite3_bind_int(record, 2, type);
      if (rc == SQLITE_OK && sqlite3_step(agent) != SQLITE_DONE) rc = SQLITE_ERROR;
      if (rc == SQLITE_OK && sqlite3_step(record) != SQLITE_DONE) rc = SQLITE_ERROR;
      sqlite3_reset(agent);
      sqlite3_reset(record);
    }
  }
  sqlite3_finalize(client);
  sqlite3_finalize(agent);
  sqlite3_finalize(record);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, &message);
  if (rc != SQLITE_OK) *error = std::string("peopling failed: ") + sqlite3_errmsg(db);
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc == SQLITE_OK) peopled = clients;
  return rc == SQLITE_OK;
}

// The service's peak resident memory in KiB (0 when unknown).
double PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6));
  }
  return 0;
}

kzbench::KzsimdService* Service(benchmark::State& state) {
  std::string error;
  kzbench::KzsimdService& service = kzbench::SharedKzsimd(&error);
  if (error.empty()) People(service.home(), static_cast<int>(state.range(0)), &error);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return nullptr;
  }
  return &service;
}

bool Attach(CKzNetwork* net) {
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
  kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
  bool flag = false;
  return !net->Attach_RemoteDLL("127.0.0.1", &attach, "bench", 10, flag).IsError();
}

// Sends `request` of `type` and receives replies until `done` says the
// answer is whole; adds their wire bytes to *bytes.
template <typename Request, typename Done>
bool Ask(CKzNetwork& net, unsigned long type, Request request, Done done, double* bytes) {
  bool flag = false;
  kzsDatabuf_v2 out;
  out.setExternalBuffer(&request, sizeof(request));
  out.setValidLen(sizeof(request));
  if (net.SendXDRMessage(type, &out, 0, -1, flag).IsError()) return false;
  while (true) {
    kzsDatabuf_v2 in;
    unsigned long got = 0;
    if (net.ReceiveXDRMessage(&got, &in, nullptr, 0, -1, flag).IsError()) return false;
    *bytes += static_cast<double>(
        kzbench::WireBodySize(got, in.getDataBuffer(), in.getValidLen()));
    const int verdict = done(in.getDataBuffer());
    net.FreeReceivedMessage(got, &in);
    if (verdict != 0) return verdict > 0;
  }
}

void BM_ClientInfoListThroughKzsimd(benchmark::State& state) {
  kzbench::KzsimdService* service = Service(state);
  CKzNetwork net;
  if (service == nullptr || !Attach(&net)) {
    if (service != nullptr) state.SkipWithError("attach failed");
    return;
  }
  const unsigned long want = static_cast<unsigned long>(state.range(0)) + 1;
  double bytes = 0;
  const double cpuBefore = 1000.0 * kzbench::CpuSeconds(service->pid());
  for (auto _ : state) {
    bytes = 0;
    auto done = [want](const char* m) {
      const auto* r = reinterpret_cast<const SIM_GetClientInfoListRsp_t*>(m);
      return r->Status == 0 && r->Filled == want ? 1 : -1;
    };
    if (!Ask(net, SIM_REQ_GetClientInfoList, SIM_GetClientInfoListReq_t(), done, &bytes)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  bool flag = false;
  net.Disconnect(120, flag);
  state.counters["reply_bytes"] = bytes;
  state.counters["kzsimd_peak_KiB"] = PeakKiB(service->pid());
  state.counters["kzsimd_cpu_ms"] = (1000.0 * kzbench::CpuSeconds(service->pid()) - cpuBefore) /
                                     static_cast<double>(state.iterations());
}

void BM_ClientAppTypesListThroughKzsimd(benchmark::State& state) {
  kzbench::KzsimdService* service = Service(state);
  CKzNetwork net;
  if (service == nullptr || !Attach(&net)) {
    if (service != nullptr) state.SkipWithError("attach failed");
    return;
  }
  SIM_ClientAppTypeListReq_t request;
  request.AppType = kAgent;
  kzstrcpy(request.Version, "99(99)", sizeof(request.Version));
  double bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    auto done = [](const char* m) {
      const auto* r = reinterpret_cast<const SIM_ClientAppTypeListRsp_t*>(m);
      if (r->Status != 0) return -1;
      return r->LastMessage == 1 ? 1 : 0;
    };
    if (!Ask(net, SIM_REQ_ClientAppTypesList, request, done, &bytes)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  bool flag = false;
  net.Disconnect(120, flag);
  state.counters["reply_bytes"] = bytes;
  state.counters["kzsimd_peak_KiB"] = PeakKiB(service->pid());
}

// The bare cost: the statements that read the same rows, straight on
// SQLite (the info list's own two, every column read; the name list's one
// per agent and one version and one OS read per client), each row stepped
// through.
void BareSql(benchmark::State& state, bool infoList) {
  kzbench::KzsimdService* service = Service(state);
  if (service == nullptr) return;
  sqlite3* db = nullptr;
  sqlite3_open_v2((service->home() + "/db/kzsim.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_busy_timeout(db, 10000);
  // The info list's own two statements, as GetClientInfoList runs them (mode 0).
  char infoSql[4096];
  std::snprintf(infoSql, sizeof(infoSql), SimGetInstalledClientsInfo_t2::desc().sql, 0);
  char countSql[4096];
  std::snprintf(countSql, sizeof(countSql), SimGetInstalledClientsCount_t2::desc().sql, 0);
  const char* list =
      infoList ? infoSql
               : "SELECT c.id FROM APP_Client c WHERE (c.status & 4) = 0 AND EXISTS (SELECT 1 "
                 "FROM APP_ZYRName z WHERE z.clientId = c.id AND z.appTypeId = 29) ORDER BY c.id";
  const char* perClient =
      "SELECT c.net_hostname, c.simOperatingSystemId, r.release, os.Name FROM APP_Client c "
      "LEFT JOIN simAllOstrelRel r ON r.id = c.releaseId LEFT JOIN simOperatingSystem os "
      "ON os.id = c.simOperatingSystemId WHERE c.id = ?";
  sqlite3_stmt* st = nullptr;
  sqlite3_stmt* one = nullptr;
  sqlite3_stmt* count = nullptr;
  if (sqlite3_prepare_v2(db, list, -1, &st, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, perClient, -1, &one, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, infoList ? countSql : "SELECT 1", -1, &count, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(db));
  }
  for (auto _ : state) {
    if (st == nullptr || one == nullptr || count == nullptr) break;
    int64_t rows = 0;
    if (infoList) {
      // One read transaction for both, as the service's.
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      while (sqlite3_step(count) == SQLITE_ROW) rows += sqlite3_column_int64(count, 0);
      sqlite3_reset(count);
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      if (infoList) {
        // Every column read, as the cursor's row buffer is filled.
        for (int k = 0; k < sqlite3_column_count(st); ++k) {
          if (sqlite3_column_type(st, k) == SQLITE_TEXT) {
            rows += sqlite3_column_bytes(st, k);
          } else {
            rows += sqlite3_column_int64(st, k);
          }
        }
      } else {
        for (int k = 0; k < 3; ++k) {  // version, host name, OS
          sqlite3_bind_int64(one, 1, sqlite3_column_int64(st, 0));
          while (sqlite3_step(one) == SQLITE_ROW) {
          }
          sqlite3_reset(one);
        }
      }
    }
    sqlite3_reset(st);
    if (infoList) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(count);
  sqlite3_finalize(st);
  sqlite3_finalize(one);
  sqlite3_close(db);
}

void BM_ClientInfoListBareSql(benchmark::State& state) { BareSql(state, true); }
void BM_ClientAppTypesListBareSql(benchmark::State& state) { BareSql(state, false); }

// The bare round trip of the same wire bytes (one frame each way; the name
// list's messages as one frame of their total size), served from a child
// process as kzsimd's requests are.
void BareWire(benchmark::State& state, size_t requestBytes, size_t perClient, size_t fixed) {
  static kzbench::FramedPingPong* server = [] {
    auto* s = new kzbench::FramedPingPong();
    return s->StartProcess() ? s : nullptr;
  }();
  kzbench::FramedPingPongClient client(requestBytes,
                                       fixed + perClient * static_cast<size_t>(state.range(0)));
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
}

// An entry, its host name ("cNNNNN.bench.test") and its one listed type.
void BM_ClientInfoListBareWire(benchmark::State& state) {
  BareWire(state, sizeof(SIM_GetClientInfoListReq_t),
           sizeof(SIM_ClientInfoV2_t) + 4 + 22 + 4 + sizeof(SIM_ClientAppType_t),
           sizeof(SIM_GetClientInfoListRsp_t));
}
// A message of 99 names per 99 clients.
void BM_ClientAppTypesListBareWire(benchmark::State& state) {
  BareWire(state, sizeof(SIM_ClientAppTypeListReq_t), sizeof(SIM_ClientAppTypeListRsp_t) / 99,
           sizeof(SIM_ClientAppTypeListRsp_t));
}

#define KZ_LIST_SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ClientInfoListThroughKzsimd) KZ_LIST_SIZES;
BENCHMARK(BM_ClientInfoListBareSql) KZ_LIST_SIZES;
BENCHMARK(BM_ClientInfoListBareWire) KZ_LIST_SIZES;
BENCHMARK(BM_ClientAppTypesListThroughKzsimd) KZ_LIST_SIZES;
BENCHMARK(BM_ClientAppTypesListBareSql) KZ_LIST_SIZES;
BENCHMARK(BM_ClientAppTypesListBareWire) KZ_LIST_SIZES;
#undef KZ_LIST_SIZES

}  // namespace
