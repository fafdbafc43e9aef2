// What the fuzz targets share: a temporary home with the build's database,
// a session connected to a peer socket inside the process, and the wire
// form of frames and of an example message of every registered type (the
// seed corpus is made of those).
#ifndef KZ_FUZZ_FUZZ_SUPPORT_H_
#define KZ_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "KzSim/KzSim.h"
#include "platform/net/net_key.h"

namespace kzfuzz {

// Makes a temporary home (removed at exit), sets it as the process home and
// creates its database with the schema and the rows of a new installation.
// Aborts the process on failure: a fuzzer without its database finds nothing.
void SetUpHome();

// Called after every input: now and then empties the home's logs, which the
// code under test writes on every message and which would otherwise fill
// the disk in a long run.
void AfterInput();

// `session` adopts one end of a new socket pair; the other end is the peer,
// which writes the input and then closes its write side, so the session
// reads the input and then an end of connection (no receive can wait
// forever). A thread drains what the session sends back, so a long reply
// cannot block it. The destructor closes both ends.
class PeerConnection {
 public:
  PeerConnection(CKzNetwork* session, const uint8_t* input, size_t size);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

 private:
  CKzNetwork* session_;
  int peer_ = -1;
  std::thread drain_;
};

// An attach frame naming `service`, `entry` and the client `client`, with a
// proof of kNetProofBytes bytes that no nonce makes right (the lengths add up,
// so the proof is computed and compared).
std::string AttachFrame(const char* service, const char* entry, const char* client);
// The fixed instance key the fuzzed host sessions check attaches with.
const kzplatform::NetKey& FuzzKey();
// A message frame of `type` whose body is `body` with a fixed part of `fixed_len` bytes.
std::string MessageFrame(uint64_t type, const std::string& body, uint32_t fixed_len);

// The body of a valid message of `type` as its registered layout tells
// (every text "fuzz", every list one element) and its fixed length; a type
// without a layout gets 64 zero bytes. Returns false when it cannot be encoded.
bool ExampleMessage(uint64_t type, std::string* body, uint32_t* fixed_len);

// Reads every owned part of a received message as its layout describes it
// and aborts when one breaks the codec's promises (a text without its NUL
// within its length, a list pointer without its count), so that the sanitizer
// or the abort points at the codec rather than at a later reader.
void TouchMessage(uint64_t type, const char* fixed, size_t fixed_len);

}  // namespace kzfuzz

#endif  // KZ_FUZZ_FUZZ_SUPPORT_H_
