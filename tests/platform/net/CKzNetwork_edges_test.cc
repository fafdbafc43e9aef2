// Frames a peer can send that the fuzz targets (fuzz/) found mishandled,
// each received by a session over a socket pair. Run under the sanitized
// build, where undefined behaviour fails the test.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/net/CKzNetwork.h"
#include "platform/net/net_socket.h"

namespace {

// A session whose peer is the other end of a socket pair.
class PeerFrames : public ::testing::Test {
 protected:
  PeerFrames() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    session_.AdoptSocket(fds[0]);
    peer_ = fds[1];
  }
  ~PeerFrames() override { ::close(peer_); }

  // Sends a frame of `kind` with `body` from the peer.
  void Send(uint16_t kind, uint64_t type, uint32_t fixed_len, const std::string& body) {
    const std::string frame = kzplatform::NetFrameBytes(kind, type, fixed_len, body);
    ASSERT_EQ(::write(peer_, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  }

  CZhError Receive() {
    bool flag = false;
    return session_.ReceiveXDRMessage(&type_, &buffer_, nullptr, 0, 5, flag);
  }

  CKzNetwork session_;
  int peer_ = -1;
  unsigned long type_ = 0;
  kzsDatabuf_v2 buffer_;
};

TEST_F(PeerFrames, AnEmptyMessageOfATypeWithoutLayoutIsReceived) {
  Send(kzplatform::kFrameMessage, 0x7f200001, 0, "");
  EXPECT_TRUE(Receive().Success());
  EXPECT_EQ(type_, 0x7f200001u);
}

TEST_F(PeerFrames, AnAbortWithAShortOrNoRecordEndsTheSessionAsLost) {
  for (const std::string& body : {std::string(), std::string(4, '\x02')}) {
    SCOPED_TRACE(body.size());
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    session_.AdoptSocket(fds[0]);
    ::close(peer_);
    peer_ = fds[1];
    Send(kzplatform::kFrameAbort, 0, 0, body);
    EXPECT_EQ(Receive().GetErrorCode(), kzplatform::kNetConnectionLost);
    EXPECT_FALSE(session_.IsConnected());
  }
}

}  // namespace
