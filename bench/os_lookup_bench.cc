// OS-lookup round trips through a real kzsimd on loopback, answered by its
// receive loop from a seeded management database, beside a bare TCP
// ping-pong of the same sizes (1552-byte request, 304-byte reply) in the same
// run; one client and eight concurrent clients, each on its own connection.
// The ratio of the two is what the service (session, receive loop, lookup
// and database) costs over the socket.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/CKzNetwork.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"
#include "platform/net/net_listener.h"
#include "platform/net/net_socket.h"
#include "platform/base/portability.h"

extern char** environ;

namespace {

constexpr size_t kRequest = sizeof(SIM_OSLookupReq_t);  // 1552
constexpr size_t kReply = sizeof(SIM_OSLookupRsp_t);    // 304

// kzsimd of the build, beside this program.
std::string KzsimdPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "kzsimd";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "kzsimd";
}

// One kzsimd for the whole run, on a throw-away home whose database it
// creates with its seed rows; stopped at exit.
class Service {
 public:
  static Service& Get() {
    static Service* service = new Service();
    return *service;
  }
  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }

 private:
  Service() {
    char tmpl[] = "/tmp/kzbench-os.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) {
      error_ = "no temporary directory";
      return;
    }
    dir_ = made;
    kzplatform::SetHome(dir_);
    KZPI_Focus::setFocus("bench");
    int out[2];
    if (pipe(out) != 0) {
      error_ = "no pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string path = KzsimdPath();
    std::vector<std::string> args = {path, "--home", dir_, "--instance", "bench", "--port", "0"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      error_ = "cannot start " + path;
      return;
    }
    // The first line says where it listens: the database exists by then.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    out_ = out[0];
    if (line.find("listening on") == std::string::npos) {
      error_ = "kzsimd did not start: " + line;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return;
    }
    pid_ = pid;
    std::atexit([] { Service::Get().Stop(); });
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    if (!dir_.empty()) {
      const std::string cmd = "rm -rf '" + dir_ + "'";
      if (std::system(cmd.c_str()) != 0) {
        // A leftover directory in /tmp is harmless.
      }
    }
  }

  std::string dir_;
  std::string error_;
  pid_t pid_ = -1;
  int out_ = -1;
};

// The request an installer on a Linux machine sends.
SIM_OSLookupReq_t LinuxRequest() {
  SIM_OSLookupReq_t request;
  kzstrcpy(request.osInfo.systemName, "Linux", sizeof(request.osInfo.systemName));
  kzstrcpy(request.osInfo.nodeName, "bench-host", sizeof(request.osInfo.nodeName));
  kzstrcpy(request.osInfo.release, "6.1.0", sizeof(request.osInfo.release));
  kzstrcpy(request.osInfo.osVersion, "????", sizeof(request.osInfo.osVersion));
  kzstrcpy(request.osInfo.machine, "x86_64", sizeof(request.osInfo.machine));
  return request;
}

void BM_OSLookupThroughKzsimd(benchmark::State& state) {
  Service& service = Service::Get();
  if (!service.ok()) {
    state.SkipWithError(service.error().c_str());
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
  SIM_OSLookupReq_t request = LinuxRequest();
  kzsDatabuf_v2 out;
  out.setExternalBuffer(&request, sizeof(request));
  out.setValidLen(sizeof(request));
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  for (auto _ : state) {
    if (net.SendXDRMessage(SIM_REQ_OSLookup, &out, 0, -1, flag).IsError() ||
        net.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag).IsError() ||
        reinterpret_cast<SIM_OSLookupRsp_t*>(in.getDataBuffer())->osId != 6) {
      state.SkipWithError("lookup failed");
      break;
    }
  }
  net.Disconnect(120, flag);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OSLookupThroughKzsimd)->Threads(1)->Threads(8)->UseRealTime();

bool WriteAll(int fd, const char* p, size_t n) { return kzplatform::NetWriteAll(fd, p, n) == 0; }
bool ReadAll(int fd, char* p, size_t n) { return kzplatform::NetReadAll(fd, p, n, 0) == 0; }

// A bare server: one thread per connection, a 304-byte answer to each
// 1552-byte question.
class PingPongServer {
 public:
  static PingPongServer& Get() {
    static PingPongServer* server = new PingPongServer();
    return *server;
  }
  uint16_t port() const { return listener_.port(); }
  bool ok() const { return ok_; }

 private:
  PingPongServer() {
    std::string error;
    ok_ = listener_.Listen("127.0.0.1", 0, &error);
    if (!ok_) return;
    std::thread([this] {
      for (;;) {
        const int fd = listener_.Accept(-1);
        if (fd < 0) continue;
        std::thread([fd] {
          std::vector<char> request(kRequest), reply(kReply, 'r');
          while (ReadAll(fd, request.data(), request.size()) &&
                 WriteAll(fd, reply.data(), reply.size())) {
          }
          close(fd);
        }).detach();
      }
    }).detach();
  }

  kzplatform::NetListener listener_;
  bool ok_ = false;
};

void BM_BareTcpPingPongSameSizes(benchmark::State& state) {
  PingPongServer& server = PingPongServer::Get();
  int fd = -1;
  if (!server.ok() || kzplatform::NetConnect("127.0.0.1", server.port(), &fd) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<char> request(kRequest, 'q'), reply(kReply);
  for (auto _ : state) {
    if (!WriteAll(fd, request.data(), request.size()) || !ReadAll(fd, reply.data(), reply.size())) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTcpPingPongSameSizes)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
