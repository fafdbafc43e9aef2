// Writes the seed corpus of the fuzz targets into the directory named by its
// argument, one valid input per registered exchange, from the same tables
// the programs use (the codec's layouts and the dispatcher's handlers), so
// an exchange registered later joins the corpus by itself:
//   session_receive/  an attach and one message of every type with a layout
//                     (and the message alone);
//   reply_handler/    a request of every type of the dispatcher table;
//   message_handler/  one message of every type with a layout.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "KzSim/KzSimMsgLayouts.h"
#include "dispatcher.h"
#include "fuzz_support.h"
#include "platform/net/net_codec.h"
#include "reply_handlers.h"

namespace {

bool Write(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  return static_cast<bool>(out);
}

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  if (!simRegisterMessageLayouts()) return 1;
  const std::filesystem::path root = argv[1];
  std::error_code ec;
  for (const char* sub : {"session_receive", "reply_handler", "message_handler"}) {
    std::filesystem::remove_all(root / sub, ec);
    std::filesystem::create_directories(root / sub, ec);
    if (ec) {
      std::fprintf(stderr, "cannot make %s: %s\n", (root / sub).c_str(), ec.message().c_str());
      return 1;
    }
  }
  bool ok = true;
  for (uint64_t type : kzplatform::NetRegisteredTypes()) {
    std::string body;
    uint32_t fixed_len = 0;
    if (!kzfuzz::ExampleMessage(type, &body, &fixed_len)) {
      std::fprintf(stderr, "cannot encode an example of type 0x%llx\n",
                   static_cast<unsigned long long>(type));
      ok = false;
      continue;
    }
    const std::string message = kzfuzz::MessageFrame(type, body, fixed_len);
    const std::string attach = kzfuzz::AttachFrame("sLNSIM", "", "fuzzclient");
    ok &= Write(root / "session_receive" / Hex(type), "\x01" + attach + message);
    ok &= Write(root / "session_receive" / (Hex(type) + "-alone"), std::string(1, '\0') + message);
    ok &= Write(root / "message_handler" / Hex(type), message);
  }
  kzhost::Dispatcher dispatcher;
  kzhost::RegisterReplyHandlers(&dispatcher);
  for (unsigned long type : dispatcher.Types()) {
    std::string body;
    uint32_t fixed_len = 0;
    if (!kzfuzz::ExampleMessage(type, &body, &fixed_len)) {
      ok = false;
      continue;
    }
    const uint64_t wide = type;
    ok &= Write(root / "reply_handler" / Hex(type),
                std::string(reinterpret_cast<const char*>(&wide), sizeof(wide)) + body);
  }
  return ok ? 0 : 1;
}
