// Fuzzes the receive side of the network session: the input (after its
// first byte) is the byte stream a peer sends, read as frames: the attach
// record when the first byte is odd, then messages of any type, each
// decoded by the codec as its registered layout tells and then read whole.
// The session holds a fixed instance key, so an attach whose lengths add up
// reaches the proof code: the HMAC over the fuzzed record and the constant-
// time compare with the fuzzed proof. Its nonce is fresh and random, so the
// proof never holds and every attach is refused after that: messages are
// reached by the inputs without an attach, and the handler fuzzers feed what
// follows a proven attach.
#include <cstddef>
#include <cstdint>

#include "KzSim/KzSimMsgLayouts.h"
#include "fuzz_support.h"
#include "platform/net/CKzNetwork.h"

namespace {
// Enough messages for any input of the usual sizes; the stream ends sooner.
constexpr int kMaxMessages = 256;
constexpr int kTimeoutSeconds = 5;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simRegisterMessageLayouts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool attach = (data[0] & 1) != 0;
  CKzNetwork session;
  session.SetAttachKey(kzfuzz::FuzzKey());
  kzfuzz::PeerConnection peer(&session, data + 1, size - 1);
  if (attach && session.ReadAttach(kTimeoutSeconds).IsError()) return 0;
  kzsDatabuf_v2 buffer;
  bool flag = false;
  for (int i = 0; i < kMaxMessages && session.IsConnected(); ++i) {
    unsigned long type = 0;
    kzsHostProtocolHeader header;
    if (session.ReceiveXDRMessage(&type, &buffer, &header, 0, kTimeoutSeconds, flag).IsError()) {
      continue;  // a refused message leaves the stream in step; a lost one disconnects
    }
    kzfuzz::TouchMessage(type, buffer.getDataBuffer(), header.fixedLength);
    session.FreeReceivedMessage(type, &buffer);
  }
  return 0;
}
