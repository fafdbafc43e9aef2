// A real network peer on 127.0.0.1 for tests: listens on a free port, writes
// that port into the focus instance's settings for the service keys, checks
// attaches with the focus instance's key (made when missing), and serves one
// connection at a time on a thread of its own.
#ifndef KZ_TESTS_SUPPORT_LOOPBACK_SERVER_H_
#define KZ_TESTS_SUPPORT_LOOPBACK_SERVER_H_

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/net/CKzNetwork.h"
#include "platform/net/net_listener.h"

namespace kztest {

class LoopbackServer {
 public:
  // Listens on a free port and sets "Services"/"sLNSIM" and
  // "Services"/"sLNSIMSERVER" of the focus instance to it.
  LoopbackServer();
  // Waits for the connection being served.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  uint16_t port() const { return listener_.port(); }
  // The key it checks attaches with, for a raw peer that takes the attach itself.
  const kzplatform::NetKey& key() const { return key_; }

  // Serves the next connection on a thread: takes its attach, answers it
  // with `answer` (0 accepts), then, when accepted, runs `serve` on the
  // session. `serve` may be empty.
  void ServeOne(std::function<void(CKzNetwork&)> serve, unsigned int answer = 0);

  // Serves the next connection on a thread as a raw socket, for a peer that
  // reads and writes frames by hand: hands the accepted socket, which it then
  // owns, to `serve`; nothing is read from it before. `serve` is not called
  // when no connection came within 10 seconds.
  void ServeOneRaw(std::function<void(int fd)> serve);

  // Serves the next connection by receiving nothing until `client_done` is
  // ready, then reading and dropping messages until the peer goes: for a
  // client whose process-wide fault plan the server must not touch.
  void DrainAfter(std::shared_future<void> client_done);

  // Waits until the connection being served is done.
  void Wait();

  // The attach record of the last connection served (after Wait()).
  const kzsAttachRecord& record() const { return record_; }
  // True when the last connection's attach was read (after Wait()).
  bool attached() const { return attached_; }

 private:
  kzplatform::NetListener listener_;
  std::thread thread_;
  kzsAttachRecord record_;
  bool attached_ = false;
  kzplatform::NetKey key_;  // the key attaches are checked with
};

// A port on 127.0.0.1 where nothing listens.
uint16_t UnusedPort();

// For ServeOne: a peer that answers one request. It receives the request
// (its bytes into *request when given), sends `reply` as `replyType`, then
// takes the client's goodbye.
std::function<void(CKzNetwork&)> AnswerOneRequest(unsigned long replyType, std::string reply,
                                                  std::string* request = nullptr);

// As AnswerOneRequest, handing the request's body to `inspect` while the
// texts its owned pointers point at are still there.
std::function<void(CKzNetwork&)> AnswerOneRequestSeen(
    unsigned long replyType, std::string reply,
    std::function<void(const char* body, size_t size)> inspect);

// The bytes of a message structure, for AnswerOneRequest.
template <typename Message>
std::string MessageBytes(const Message& message) {
  return std::string(reinterpret_cast<const char*>(&message), sizeof(Message));
}

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_LOOPBACK_SERVER_H_
