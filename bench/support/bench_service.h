// What the request benchmarks and the load client stand on: a real kzsimd
// on a throw-away home, and a bare framed ping-pong server to set beside it.
#ifndef KZ_BENCH_SUPPORT_BENCH_SERVICE_H_
#define KZ_BENCH_SUPPORT_BENCH_SERVICE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/net_listener.h"

namespace kzbench {

// The kzsimd of the build, beside the running program.
std::string KzsimdPath();

// A kzsimd on a new home (its database created with the seed rows), instance
// "bench" on a free port. This process's home and focus are set to it, so a
// CKzNetwork here attaches to it by the service key.
class KzsimdService {
 public:
  KzsimdService() = default;
  KzsimdService(const KzsimdService&) = delete;
  KzsimdService& operator=(const KzsimdService&) = delete;
  // Stops the service (SIGTERM) and removes its home.
  ~KzsimdService();

  // Starts `path` on a new home under /tmp. Returns false with *error set
  // when it cannot start or does not say where it listens.
  bool Start(const std::string& path, std::string* error);

  pid_t pid() const { return pid_; }
  const std::string& home() const { return dir_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int out_ = -1;
};

// One KzsimdService of the build for the whole benchmark run, started on
// first use and stopped at exit. When it could not start, *error says why.
KzsimdService& SharedKzsimd(std::string* error);

// A bare server of framed messages: one thread per connection; to each frame
// (header and body) it answers a frame whose body has as many bytes as the
// request header's `reserved` word asks, so that a client can reproduce the
// wire sizes of any exchange.
class FramedPingPong {
 public:
  FramedPingPong() = default;
  FramedPingPong(const FramedPingPong&) = delete;
  FramedPingPong& operator=(const FramedPingPong&) = delete;
  // Stops the child, as Stop does.
  ~FramedPingPong();

  // Starts listening on 127.0.0.1 and serves from a child process forked
  // here (no exec), so that a round trip pays what one to another process
  // does (the wake-up of a peer in another address space), as a client of
  // kzsimd's does. False when it cannot listen or fork. The child is stopped
  // by Stop, by the destructor, or at this process's normal exit; should this
  // process die otherwise, the child still ends on its own once the pipe
  // from here closes, but nobody reaps it but init.
  bool StartProcess();
  // Closes the pipe to the child and waits for it to end (SIGTERM when it
  // does not). Does nothing when no child runs.
  void Stop();
  uint16_t port() const { return port_; }

 private:
  kzplatform::NetListener listener_;
  uint16_t port_ = 0;
  pid_t child_ = -1;
  // The write end of the child's pipe: the child ends when it closes.
  int alive_ = -1;
};

// A client of FramedPingPong: sends `request_body` bytes and waits for
// `reply_body` bytes, each behind a frame header.
class FramedPingPongClient {
 public:
  FramedPingPongClient(size_t request_body, size_t reply_body);
  ~FramedPingPongClient();
  bool Connect(uint16_t port);
  // One round trip; false when the connection failed.
  bool RoundTrip();

 private:
  int fd_ = -1;
  std::string request_;
  std::string reply_;
};

// Wire bytes of a message body of `type` for the fixed part `fixed` of
// `fixed_len` bytes, as the network session sends it; 0 when it cannot be
// encoded.
size_t WireBodySize(unsigned long type, const void* fixed, size_t fixed_len);

// CPU time (user and system) of process `pid` so far, in seconds; 0 when it
// cannot be read. On a shared machine a steadier measure of a service's own
// work than the wall time.
double CpuSeconds(pid_t pid);

}  // namespace kzbench

#endif  // KZ_BENCH_SUPPORT_BENCH_SERVICE_H_
