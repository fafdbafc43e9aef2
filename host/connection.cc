/*
 * Decides what becomes of a connection whose attach record has been read: the service key and
 * entry name pick a refusal, the library's loop or the dispatcher. Each path answers the attach
 * once, and an accepting answer goes out before the session is handed on. The throttle keeps its
 * own map behind a mutex and shares nothing with the serving code.
 */
#include "connection.h"

#include <dlfcn.h>

#include <iterator>
#include <string>

#include "platform/ev/ev.h"

namespace kzhost {

namespace {

using MessageHandler = void (*)(CKzNetwork*, unsigned long long);

void Log(const std::string& text) {
  EvDebug log;
  log.Debug("kzsimd::ServeAttached", text.c_str());
}

// The library's receive loop, when this build of it has one.
MessageHandler FindMessageHandler() {
  return reinterpret_cast<MessageHandler>(dlsym(RTLD_DEFAULT, kMessageHandlerEntry));
}

}  // namespace

// Cuts at the last colon, so "[::1]:8400" gives "[::1]"; without a colon rfind gives npos and the
// whole string comes back.
std::string PeerAddress(const std::string& peer) { return peer.substr(0, peer.rfind(':')); }

bool PeerThrottle::Allow(const std::string& peer) {
  return Allow(peer, std::chrono::steady_clock::now());
}

bool PeerThrottle::Allow(const std::string& peer, std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  // Peers quiet for a second need no entry: drop them now and then.
  if (last_.size() > 1024) {
    for (auto it = last_.begin(); it != last_.end();) {
      it = now - it->second >= std::chrono::seconds(1) ? last_.erase(it) : std::next(it);
    }
  }
  auto found = last_.find(peer);
  // A refused call leaves the stored time alone, so a peer calling every 0.4 s gets through at 0,
  // 1.2 and 2.4 s instead of being silenced for as long as it keeps calling.
  if (found != last_.end() && now - found->second < std::chrono::seconds(1)) return false;
  last_[peer] = now;
  return true;
}

void ServeAttached(KZSim& session, const Dispatcher& dispatcher) {
  const kzsAttachRecord& record = session.GetAttachRecord();
  Log("Attach of client [" + record.clientName + "] to service [" + record.serviceKey +
      "] process [" + record.processKey + "] entry [" + record.entryName + "] job [" +
      std::to_string(record.jobId) + "] authentication [" +
      std::to_string(record.authenticationMethod) + "]");
  if (record.serviceKey != "sLNSIM" && record.serviceKey != "sLNSIMSERVER") {
    session.AnswerAttach(kzplatform::kNetAttachRefused);
    return;
  }
  if (record.entryName == kMessageHandlerEntry) {
    MessageHandler handler = FindMessageHandler();
    if (handler == nullptr) {
      session.AnswerAttach(kzplatform::kNetUnexpectedMessage);
      return;
    }
    if (session.AnswerAttach(0).IsError()) return;
    handler(&session, 0);
    return;
  }
  if (!record.entryName.empty()) {
    session.AnswerAttach(kzplatform::kNetUnexpectedMessage);
    return;
  }
  if (session.AnswerAttach(0).IsError()) return;
  dispatcher.Serve(session);
}

}  // namespace kzhost
