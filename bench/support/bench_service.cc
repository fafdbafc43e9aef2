#include "bench/support/bench_service.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/net/net_codec.h"
#include "platform/net/net_socket.h"
#include "platform/pi/home.h"
#include "platform/pi/kzpi.h"

extern char** environ;

namespace kzbench {

namespace {

bool WriteAll(int fd, const char* p, size_t n) { return kzplatform::NetWriteAll(fd, p, n) == 0; }
bool ReadAll(int fd, char* p, size_t n) { return kzplatform::NetReadAll(fd, p, n, 0) == 0; }

kzplatform::NetFrameHeader MessageHeader(size_t body, size_t asked) {
  kzplatform::NetFrameHeader h = {};
  h.magic = kzplatform::kNetFrameMagic;
  h.kind = kzplatform::kFrameMessage;
  h.format = kzplatform::kNetFrameFormat;
  h.body_len = body;
  h.reserved = static_cast<uint32_t>(asked);
  return h;
}

void ServePingPong(int fd) {
  kzplatform::NetFrameHeader h;
  std::vector<char> body, reply;
  while (ReadAll(fd, reinterpret_cast<char*>(&h), sizeof(h)) &&
         h.magic == kzplatform::kNetFrameMagic && h.body_len <= kzplatform::kNetMaxFixedPart) {
    body.resize(h.body_len);
    if (!ReadAll(fd, body.data(), body.size())) break;
    const kzplatform::NetFrameHeader answer = MessageHeader(h.reserved, 0);
    reply.resize(sizeof(answer) + h.reserved);
    std::memcpy(reply.data(), &answer, sizeof(answer));
    if (!WriteAll(fd, reply.data(), reply.size())) break;
  }
  close(fd);
}

// Serves each connection of `listener` on a thread of its own.
[[noreturn]] void AcceptForever(kzplatform::NetListener* listener) {
  for (;;) {
    const int fd = listener->Accept(-1);
    if (fd >= 0) std::thread(ServePingPong, fd).detach();
  }
}

}  // namespace

std::string KzsimdPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "kzsimd";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "kzsimd";
}

KzsimdService::~KzsimdService() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (!dir_.empty()) {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
      // A leftover directory in /tmp is harmless.
    }
  }
}

bool KzsimdService::Start(const std::string& path, std::string* error) {
  char tmpl[] = "/tmp/kzbench-home.XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (made == nullptr) {
    *error = "no temporary directory";
    return false;
  }
  dir_ = made;
  kzplatform::SetHome(dir_);
  KZPI_Focus::setFocus("bench");
  int out[2];
  if (pipe(out) != 0) {
    *error = "no pipe";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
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
    *error = "cannot start " + path;
    return false;
  }
  // The first line says where it listens: the database exists by then.
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  out_ = out[0];
  pid_ = pid;
  if (line.find("listening on") == std::string::npos) {
    *error = "kzsimd did not start: " + line;
    return false;
  }
  return true;
}

KzsimdService& SharedKzsimd(std::string* error) {
  static KzsimdService* service = new KzsimdService();
  static std::string failure;
  static const bool started = service->Start(KzsimdPath(), &failure);
  static const bool stopper = [] {
    std::atexit([] { delete service; });
    return true;
  }();
  (void)stopper;
  if (!started) *error = failure;
  return *service;
}

namespace {

// The servers with a child still running, stopped by one exit handler.
std::mutex& RunningMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::vector<FramedPingPong*>& Running() {
  static std::vector<FramedPingPong*>* running = new std::vector<FramedPingPong*>();
  return *running;
}

void StopAllAtExit() {
  std::vector<FramedPingPong*> running;
  {
    std::lock_guard<std::mutex> lock(RunningMutex());
    running = Running();
  }
  for (FramedPingPong* server : running) server->Stop();
}

// Closes descriptors `first` to `last`; one by one on a kernel without
// close_range.
void CloseRange(unsigned first, unsigned last) {
  if (first > last || close_range(first, last, 0) == 0) return;
  const long open_max = sysconf(_SC_OPEN_MAX);
  const unsigned top = open_max > 0 ? static_cast<unsigned>(open_max) - 1 : 65535U;
  for (unsigned fd = first; fd <= last && fd <= top; ++fd) close(static_cast<int>(fd));
}

// In the forked child: closes every descriptor inherited from the parent but
// the listener and the read end of the child's own pipe, so that the child
// holds no other child's pipe, no kzsimd's output and none of the parent's
// files. The standard ones go to /dev/null instead, so that an accepted
// socket never takes their numbers. Only calls that are safe after fork.
void CloseInheritedDescriptors(int keep_a, int keep_b) {
  const int null_fd = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd != keep_a && fd != keep_b && null_fd >= 0 && null_fd != fd) dup2(null_fd, fd);
  }
  if (null_fd > 2 && null_fd != keep_a && null_fd != keep_b) close(null_fd);
  const int keep[2] = {keep_a < keep_b ? keep_a : keep_b, keep_a < keep_b ? keep_b : keep_a};
  unsigned first = 3;
  for (const int k : keep) {
    if (k < 0 || static_cast<unsigned>(k) < first) continue;
    CloseRange(first, static_cast<unsigned>(k) - 1);
    first = static_cast<unsigned>(k) + 1;
  }
  CloseRange(first, ~0U);
}

}  // namespace

FramedPingPong::~FramedPingPong() { Stop(); }

bool FramedPingPong::StartProcess() {
  if (child_ > 0) return false;
  std::string error;
  if (!listener_.Listen("127.0.0.1", 0, &error)) return false;
  // Close-on-exec, so that a kzsimd spawned later does not keep the child
  // alive past this process; a child forked later closes it itself.
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) != 0) {
    listener_.Close();
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(alive[0]);
    close(alive[1]);
    listener_.Close();
    return false;
  }
  if (pid == 0) {
    // The child: only this thread was copied, and whatever lock another
    // thread of the parent held stays taken here. So the child calls only
    // the descriptor and socket calls of its loop, and the allocation and
    // thread start of one serving thread per connection (glibc's fork leaves
    // malloc usable in the child); no logging, no locks of the platform. It
    // leaves by _exit alone, so the parent's exit handlers (which stop the
    // shared kzsimd) never run here.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGTERM, &dfl, nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    CloseInheritedDescriptors(listener_.fd(), alive[0]);
    std::thread([fd = alive[0]] {
      char c;
      while (read(fd, &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }).detach();
    AcceptForever(&listener_);
  }
  close(alive[0]);
  child_ = pid;
  alive_ = alive[1];
  port_ = listener_.port();
  listener_.Close();
  static const bool stopper = [] {
    std::atexit(StopAllAtExit);
    return true;
  }();
  (void)stopper;
  std::lock_guard<std::mutex> lock(RunningMutex());
  Running().push_back(this);
  return true;
}

void FramedPingPong::Stop() {
  if (child_ <= 0) return;
  {
    std::lock_guard<std::mutex> lock(RunningMutex());
    std::vector<FramedPingPong*>& running = Running();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
  }
  // The closed pipe ends the child; give it a moment before SIGTERM.
  close(alive_);
  alive_ = -1;
  for (int i = 0; i < 200; ++i) {
    const pid_t r = waitpid(child_, nullptr, WNOHANG);
    if (r == child_ || (r < 0 && errno != EINTR)) {
      child_ = -1;
      return;
    }
    usleep(10 * 1000);
  }
  kill(child_, SIGTERM);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
}

FramedPingPongClient::FramedPingPongClient(size_t request_body, size_t reply_body) {
  const kzplatform::NetFrameHeader h = MessageHeader(request_body, reply_body);
  request_.assign(reinterpret_cast<const char*>(&h), sizeof(h));
  request_.append(request_body, 'q');
  reply_.resize(sizeof(h) + reply_body);
}

FramedPingPongClient::~FramedPingPongClient() {
  if (fd_ >= 0) close(fd_);
}

bool FramedPingPongClient::Connect(uint16_t port) {
  return kzplatform::NetConnect("127.0.0.1", port, &fd_) == 0;
}

bool FramedPingPongClient::RoundTrip() {
  return WriteAll(fd_, request_.data(), request_.size()) && ReadAll(fd_, &reply_[0], reply_.size());
}

size_t WireBodySize(unsigned long type, const void* fixed, size_t fixed_len) {
  std::string out;
  const auto layout = kzplatform::NetFindLayout(type);
  if (kzplatform::NetEncode(layout.get(), static_cast<const char*>(fixed), fixed_len, &out) != 0) {
    return 0;
  }
  return out.size();
}

double CpuSeconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return 0;
  char line[1024] = "";
  const bool read = std::fgets(line, sizeof(line), f) != nullptr;
  std::fclose(f);
  const char* after = read ? std::strrchr(line, ')') : nullptr;
  unsigned long user = 0, system = 0;
  // After the name: state and fields 4 to 13, then utime and stime.
  if (after == nullptr ||
      std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                  &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace kzbench
