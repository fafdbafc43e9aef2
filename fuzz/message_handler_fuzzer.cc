// Fuzzes the library's receive loop simMessageHandler on a connected
// session: the input is the byte stream the peer sends after its attach
// (frames of any type), the loop answers until the stream ends or it aborts
// the connection. Each input runs in a transaction rolled back afterwards
// (see reply_handler_fuzzer.cc).
#include <cstddef>
#include <cstdint>

#include "KzSim/KzSimMessageHandler.h"
#include "KzSim/KzSimMsgLayouts.h"
#include "fuzz_support.h"
#include "platform/db/db_tran.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kzfuzz::SetUpHome();
  simRegisterMessageLayouts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KZSim session;
  kzfuzz::PeerConnection peer(&session, data, size);
  DBtran tran;
  if (tran.startTran() != 0) __builtin_trap();
  simMessageHandler(&session, 0);
  tran.rollbackTran();
  kzfuzz::AfterInput();
  return 0;
}
