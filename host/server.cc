#include "server.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "platform/ev/ev.h"

namespace kzhost {

namespace {

void Log(const std::string& text) {
  EvDebug log;
  log.Debug("kzsimd::Server", text.c_str());
}

}  // namespace

Server::~Server() {
  for (auto& c : connections_) c->session->Shutdown();
  Reap(true);
}

bool Server::Listen(uint16_t port, std::string* error) {
  return listener_.Listen("127.0.0.1", port, error);
}

void Server::Reap(bool all) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (all || (*it)->done.load()) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {

// What tells one version of the key file from another: a replacement
// (rename or rewrite) changes at least one of these, and so does an
// in-place change of what the start checks, its owner or its mode (the
// change time goes with them). The link itself is looked at, as the reader
// does: a link put in the key's place is noticed, and refused.
std::string KeyFileStamp(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "absent";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mode) + ":" +
         std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace

Server::Server(const Dispatcher* dispatcher, std::string instance, const kzplatform::NetKey& key,
               ServerLimits limits)
    : dispatcher_(dispatcher),
      instance_(std::move(instance)),
      key_(key),
      key_stamp_(KeyFileStamp(kzplatform::InstanceKeyPath(instance_))),
      limits_(limits) {}

void Server::RefreshKey() {
  const std::string stamp = KeyFileStamp(kzplatform::InstanceKeyPath(instance_));
  if (stamp == key_stamp_) return;
  key_stamp_ = stamp;
  std::string error;
  if (kzplatform::ReadInstanceKey(instance_, true, &key_, &error) ==
      kzplatform::NetKeyStatus::kOk) {
    Log("The instance key file changed: new attaches need the key it holds");
  } else {
    Log("The instance key file changed and is refused, so every attach is: " + error);
  }
}

void Server::AcceptOne() {
  std::string peer;
  int fd = listener_.Accept(0, &peer);
  if (fd < 0) return;
  if (connections_.size() >= limits_.max_connections) {
    ::close(fd);
    if (full_.Allow(PeerAddress(peer))) {
      Log("Connection from " + peer + " closed at accept: " +
          std::to_string(connections_.size()) + " connections are open, the most allowed");
    }
    return;
  }
  std::unique_ptr<Connection> c(new (std::nothrow) Connection);
  if (c) c->session.reset(new (std::nothrow) KZSim());
  if (!c || !c->session) {
    ::close(fd);
    return;
  }
  c->peer = peer;
  RefreshKey();
  c->session->SetAttachKey(key_);
  // Adopted here, before the thread runs, so that a stop reaches it.
  c->session->AdoptSocket(fd);
  Connection* raw = c.get();
  const Dispatcher* dispatcher = dispatcher_;
  PeerThrottle* refusals = &refusals_;
  try {
    c->thread = std::thread([raw, dispatcher, refusals] {
      ServeConnection(*raw->session, *dispatcher, raw->peer, refusals);
      raw->session->Shutdown();
      raw->done.store(true);
    });
    connections_.push_back(std::move(c));
  } catch (...) {
    // No thread to be had: the session closes the connection as it goes.
  }
}

void Server::CloseIdle() {
  if (limits_.idle_seconds <= 0) return;
  for (auto& c : connections_) {
    if (c->idle_closed || c->done.load()) continue;
    const int64_t since = c->session->WaitingSince();
    const int64_t waited = c->session->WaitingMilliseconds();
    if (since == 0 || waited / 1000 < limits_.idle_seconds) continue;
    // A request that arrived since `since` is served; the close waits for
    // the next idle spell.
    if (!c->session->ShutdownIfWaitingSince(since)) continue;
    c->idle_closed = true;
    Log("Connection from " + c->peer + " closed: no request for " +
        std::to_string(waited / 1000) + " seconds");
  }
}

void Server::Run(int stop_fd) {
  for (;;) {
    struct pollfd fds[2] = {{listener_.fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    int rc = ::poll(fds, 2, 1000);
    if (rc < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) break;
    Reap(false);
    CloseIdle();
    if (rc <= 0 || (fds[0].revents & POLLIN) == 0) continue;
    AcceptOne();
  }
  listener_.Close();
  for (auto& c : connections_) c->session->Shutdown();
  Reap(true);
}

}  // namespace kzhost
