#include "server.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "platform/ev/ev.h"
#include "platform/net/net_socket.h"

namespace kzhost {

namespace {

void Log(const std::string& text) {
  EvDebug log;
  log.Debug("kzsimd::Server", text.c_str());
}

}  // namespace

Server::~Server() {
  unproven_.clear();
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

Server::Unproven::~Unproven() {
  if (fd >= 0) ::close(fd);
}

namespace {

// Accepts taken per turn of the loop, against the share of unproven
// connections: a turn replaces at most half of them, so with a share of two
// or more each newcomer is looked at in at least two polls before it can
// lose its place, and a proof that came in is read before the next batch.
size_t AcceptBatch(size_t max_unproven) { return std::max<size_t>(1, max_unproven / 2); }

}  // namespace

void Server::ReplaceOldest() {
  const Unproven& oldest = *unproven_.front();
  if (replaced_.Allow(PeerAddress(oldest.peer))) {
    Log("Connection from " + oldest.peer +
        " closed before its attach: " + std::to_string(unproven_.size()) +
        " connections are attaching, the most allowed, and it had waited longest");
  }
  unproven_.pop_front();
}

void Server::AcceptSome(int64_t* paused_until_ms) {
  const size_t batch = AcceptBatch(limits_.max_unproven);
  bool out_of_descriptors = false;
  for (size_t n = 0; n < batch; ++n) {
    std::string peer;
    const int fd = listener_.Accept(0, &peer);
    if (fd < 0) {
      if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;
      // Out of descriptors: the one waiting longest gives its descriptor to
      // the newcomer, as it would its place. With none to give, the
      // connection stays queued, and polling the listener again at once
      // would only spin.
      if (unproven_.empty() || out_of_descriptors) {
        *paused_until_ms = kzplatform::NetSteadyMilliseconds() + 100;
        return;
      }
      out_of_descriptors = true;
      ReplaceOldest();
      continue;
    }
    out_of_descriptors = false;
    std::unique_ptr<Unproven> u(new (std::nothrow) Unproven(
        fd, peer, kzplatform::NetSteadyMilliseconds() + int64_t{kAttachSeconds} * 1000));
    if (!u) {
      ::close(fd);
      return;
    }
    // The place is made before the challenge goes out: whoever has it may
    // take it that the one it replaced is gone.
    if (unproven_.size() >= limits_.max_unproven && !unproven_.empty()) ReplaceOldest();
    if (u->reader.Begin(fd) != 0) continue;  // u closes it
    unproven_.push_back(std::move(u));
  }
}

void Server::LogAttachFailure(const std::string& peer, const CZhError& error) {
  // Nothing of the record is logged: it was not proven. Every failure is
  // throttled alike, or a peer sending junk would flood the log.
  if (!refusals_.Allow(PeerAddress(peer))) return;
  Log("Attach from " + peer +
      (error.GetErrorCode() == kzplatform::kNetKeyRefused ? " refused: " : " failed: ") +
      error.AsString());
}

void Server::ReadAttaches(const std::vector<bool>& readable) {
  for (size_t i = 0; i < unproven_.size() && i < readable.size(); ++i) {
    if (!readable[i]) continue;
    Unproven* u = unproven_[i].get();
    unsigned int code = 0;
    const kzplatform::NetAttachReader::Step step = u->reader.Continue(u->fd, &code);
    if (step == kzplatform::NetAttachReader::Step::kMore) continue;
    if (step == kzplatform::NetAttachReader::Step::kComplete) {
      Prove(u);
    } else {
      LogAttachFailure(u->peer, CZhError(code));
    }
    unproven_[i].reset();
  }
  unproven_.erase(std::remove(unproven_.begin(), unproven_.end(), nullptr), unproven_.end());
}

void Server::CloseLate(int64_t now_ms) {
  // Every one has the same time from its challenge, so the late ones lead.
  while (!unproven_.empty() && unproven_.front()->deadline_ms <= now_ms) {
    LogAttachFailure(unproven_.front()->peer,
                     CZhError(kzplatform::kNetTimeout, "The attach did not arrive whole within " +
                                                           std::to_string(kAttachSeconds) +
                                                           " seconds of the challenge"));
    unproven_.pop_front();
  }
}

void Server::Prove(Unproven* u) {
  RefreshKey();
  kzsAttachRecord record;
  std::string refusal;
  const unsigned int code = u->reader.Finish(key_, &record, &refusal);
  if (code == kzplatform::kNetKeyRefused) {
    kzplatform::NetAttachReader::Answer(u->fd, code, CKzNetwork::kDefaultProtocolVersion);
    LogAttachFailure(u->peer, CZhError(code, refusal));
    return;
  }
  if (code != 0) {
    LogAttachFailure(u->peer, CZhError(code));
    return;
  }
  if (connections_.size() >= limits_.max_connections) {
    if (full_.Allow(PeerAddress(u->peer))) {
      Log("Connection from " + u->peer + " closed once its attach was proven: " +
          std::to_string(connections_.size()) + " sessions are open, the most allowed");
    }
    return;
  }
  std::unique_ptr<Connection> c(new (std::nothrow) Connection);
  if (c) c->session.reset(new (std::nothrow) KZSim());
  if (!c || !c->session) return;
  c->peer = u->peer;
  // Adopted here, before the thread runs, so that a stop reaches it.
  c->session->AdoptAttached(u->fd, record);
  u->fd = -1;
  Connection* raw = c.get();
  const Dispatcher* dispatcher = dispatcher_;
  try {
    c->thread = std::thread([raw, dispatcher] {
      ServeAttached(*raw->session, *dispatcher);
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
    Log("Connection from " + c->peer + " closed: no request for " + std::to_string(waited / 1000) +
        " seconds");
  }
}

void Server::Run(int stop_fd) {
  std::vector<struct pollfd> fds;
  std::vector<bool> readable;
  int64_t paused_until_ms = 0;
  int64_t idle_checked_ms = 0;
  for (;;) {
    int64_t now = kzplatform::NetSteadyMilliseconds();
    const bool accepting = now >= paused_until_ms;
    int timeout = accepting ? 1000 : static_cast<int>(paused_until_ms - now);
    fds.clear();
    fds.push_back({stop_fd, POLLIN, 0});
    fds.push_back({accepting ? listener_.fd() : -1, POLLIN, 0});
    for (const auto& u : unproven_) fds.push_back({u->fd, POLLIN, 0});
    if (!unproven_.empty()) {
      timeout = static_cast<int>(
          std::min<int64_t>(timeout, std::max<int64_t>(0, unproven_.front()->deadline_ms - now)));
    }
    const int rc = ::poll(fds.data(), fds.size(), timeout);
    if (rc < 0 && errno != EINTR) break;
    if (rc > 0 && fds[0].revents != 0) break;
    // Sessions that ended free their places before a proof asks for one.
    Reap(false);
    // Proofs first: one that came in is served before a newcomer can take
    // its place.
    if (rc > 0) {
      readable.assign(unproven_.size(), false);
      for (size_t i = 0; i < unproven_.size(); ++i) readable[i] = fds[i + 2].revents != 0;
      ReadAttaches(readable);
    }
    now = kzplatform::NetSteadyMilliseconds();
    CloseLate(now);
    if (now - idle_checked_ms >= 1000) {
      CloseIdle();
      idle_checked_ms = now;
    }
    if (rc > 0 && accepting && (fds[1].revents & POLLIN) != 0) AcceptSome(&paused_until_ms);
  }
  listener_.Close();
  unproven_.clear();
  for (auto& c : connections_) c->session->Shutdown();
  Reap(true);
}

}  // namespace kzhost
