/*
 * Runs the server end of a test connection on a background thread while the test's own thread acts
 * as the client. Construction starts the listener, publishes its port in the focus instance's
 * settings and loads the key, so the focus must be set before that. Each serve call then starts
 * one thread that accepts a single connection, and Wait() joins it. That thread writes record_ and
 * attached_ without a lock, so only the join makes them fit to read.
 */
#include "support/loopback_server.h"

#include <string>
#include <utility>

#include "platform/net/net_key.h"
#include "platform/pi/kzpi.h"
#include "platform/pi/settings.h"

namespace kztest {

LoopbackServer::LoopbackServer() {
  std::string error;
  listener_.Listen("127.0.0.1", 0, &error);
  const std::string focus = KZPI_Focus::getFocus();
  const std::string port = std::to_string(listener_.port());
  kzplatform::SettingSetString(focus, "Services", "sLNSIM", port);
  kzplatform::SettingSetString(focus, "Services", "sLNSIMSERVER", port);
  // The focus instance's key (made when the home has none), so that the
  // client side of the test proves its attaches as to a real service.
  kzplatform::LoadOrCreateInstanceKey(focus, &key_, &error);
}

LoopbackServer::~LoopbackServer() { Wait(); }

void LoopbackServer::ServeOne(std::function<void(CKzNetwork&)> serve, unsigned int answer) {
  // Assigning to a std::thread that is still joinable terminates the process, so the earlier
  // connection is joined first; this blocks until its handler returns.
  Wait();
  attached_ = false;
  thread_ = std::thread([this, serve = std::move(serve), answer] {
    int fd = listener_.Accept(10000);
    if (fd < 0) return;
    CKzNetwork session;
    session.SetAttachKey(key_);
    if (session.AcceptAttach(fd, 10).IsError()) return;
    // Stored before the answer goes out, so an attach refused with a nonzero answer still leaves
    // its record, though serve is then skipped.
    record_ = session.GetAttachRecord();
    attached_ = true;
    if (session.AnswerAttach(answer).IsError() || answer != 0) return;
    if (serve) serve(session);
  });
}

void LoopbackServer::ServeOneRaw(std::function<void(int fd)> serve) {
  Wait();
  attached_ = false;
  thread_ = std::thread([this, serve = std::move(serve)] {
    const int fd = listener_.Accept(10000);
    if (fd >= 0) serve(fd);
  });
}

void LoopbackServer::Wait() {
  if (thread_.joinable()) thread_.join();
}

uint16_t UnusedPort() {
  kzplatform::NetListener l;
  std::string error;
  l.Listen("127.0.0.1", 0, &error);
  return l.port();  // closed on return: nothing listens there any more
}

void LoopbackServer::DrainAfter(std::shared_future<void> client_done) {
  ServeOne([client_done](CKzNetwork& s) {
    client_done.wait();
    kzsDatabuf_v2 in;
    bool flag = false;
    unsigned long type = 0;
    while (s.ReceiveXDRMessage(&type, &in, nullptr, 0, -1, flag).Success()) {
    }
  });
}

std::function<void(CKzNetwork&)> AnswerOneRequest(unsigned long replyType, std::string reply,
                                                  std::string* request) {
  // The handler keeps only the pointer, so *request must outlive the serving thread and is read
  // after Wait().
  return AnswerOneRequestSeen(replyType, std::move(reply),
                              [request](const char* body, size_t size) {
                                if (request != nullptr) request->assign(body, size);
                              });
}

std::function<void(CKzNetwork&)> AnswerOneRequestSeen(
    unsigned long replyType, std::string reply,
    std::function<void(const char* body, size_t size)> inspect) {
  // The lambda is mutable because the send buffer takes a non-const pointer into its own copy of
  // reply.
  return [replyType, reply = std::move(reply), inspect](CKzNetwork& session) mutable {
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    bool flag = false;
    if (session.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag).IsError()) return;
    if (inspect) inspect(in.getDataBuffer(), in.getValidLen());
    session.FreeReceivedMessage(type, &in);
    kzsDatabuf_v2 out;
    out.setExternalBuffer(&reply[0], reply.size());
    out.setValidLen(reply.size());
    session.SendXDRMessage(replyType, &out, 0, 10, flag);
    session.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag);  // its goodbye
  };
}

}  // namespace kztest
