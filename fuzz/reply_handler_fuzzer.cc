// Fuzzes every reply handler of the host's dispatcher table: the input is a
// request type (8 bytes; a type without handler picks one by its value) and
// the body of its message. The body travels through a session as a frame,
// so the handler gets the request the codec decoded, and answers on that
// session, against the database of a temporary home.
//
// The database is not re-made per input: each input runs inside a
// transaction of the fuzzing thread that is rolled back afterwards. The
// accessors a handler makes without a transaction join it, and its own
// transactions nest in it as savepoints, so nothing an input writes reaches
// the next one; opening and copying a database per input would cost far
// more than the handler itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KzSim/KzSimMsgLayouts.h"
#include "dispatcher.h"
#include "fuzz_support.h"
#include "platform/db/db_tran.h"
#include "platform/net/net_codec.h"
#include "reply_handlers.h"

namespace {

constexpr int kTimeoutSeconds = 5;

kzhost::Dispatcher* g_dispatcher = nullptr;
std::vector<unsigned long> g_types;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kzfuzz::SetUpHome();
  simRegisterMessageLayouts();
  g_dispatcher = new kzhost::Dispatcher;
  kzhost::RegisterReplyHandlers(g_dispatcher);
  g_types = g_dispatcher->Types();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t selector;
  if (size < sizeof(selector) || g_types.empty()) return 0;
  std::memcpy(&selector, data, sizeof(selector));
  const unsigned long type =
      g_dispatcher->Find(selector) != nullptr ? selector : g_types[selector % g_types.size()];
  const std::string body(reinterpret_cast<const char*>(data) + 8, size - 8);
  std::shared_ptr<const kzplatform::NetLayout> layout = kzplatform::NetFindLayout(type);
  size_t fixed_len = layout != nullptr ? layout->fixed_size() : kzplatform::kNetMaxFixedPart;
  if (fixed_len > body.size()) fixed_len = body.size();
  const std::string frame = kzfuzz::MessageFrame(type, body, static_cast<uint32_t>(fixed_len));

  KZSim session;
  kzfuzz::PeerConnection peer(&session, reinterpret_cast<const uint8_t*>(frame.data()),
                              frame.size());
  kzsDatabuf_v2 request;
  unsigned long received = 0;
  bool flag = false;
  if (session.ReceiveXDRMessage(&received, &request, nullptr, 0, kTimeoutSeconds, flag).IsError()) {
    return 0;
  }
  {
    DBtran tran;
    if (tran.startTran() != 0) __builtin_trap();  // no transaction: inputs would pile up
    g_dispatcher->Find(received)(session, request.getDataBuffer());
    tran.rollbackTran();
  }
  session.FreeReceivedMessage(received, &request);
  kzfuzz::AfterInput();
  return 0;
}
