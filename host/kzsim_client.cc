/*
 * Carries one request to the service and turns the reply, or whatever failed on the way, into a
 * CommandResult. Exchange takes one of two routes, a KZSim session or a direct CKzNetwork attach,
 * and on both hands the reply buffer to the caller's read callback before its local network
 * objects are destroyed. Failures of either route go through Failure, which ensures a nonzero code
 * and a non-empty text, with ErrorText supplying the catalogue's wording.
 */
#include "kzsim_client.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/ev/ev.h"
#include "platform/net/CKzNetwork.h"
#include "platform/pi/kzpi.h"

namespace kzhost {

namespace {

// The entry a client names to be served by the library's own receive loop.
const char kMessageHandlerEntry[] = "simMessageHandler";
// How long a command waits for a reply, in seconds.
const int kReplyTimeout = 120;

// Said of a code that neither the reply nor the catalogue describes, so the
// failure line never ends in nothing.
const char kNoErrorText[] = "no description is known for this error code";

// The session code of a failed network call, as KZSim reports it.
unsigned long NetworkFailureCode(const CZhError& error) {
  // Only a lost connection keeps a code of its own; every other network error becomes
  // SIM_ERR_NETWORK.
  return error.GetErrorCode() == SIM_NET_CONNECTION_LOST ? SIM_ERR_CONNECTION_LOST
                                                         : SIM_ERR_NETWORK;
}

}  // namespace

std::string TargetHost(const ClientContext& context) {
  // A host given explicitly wins, and the instance's settings are then not consulted.
  if (!context.host.empty()) return context.host;
  KZPI_PlatformBase vurozir(1);
  std::string host = vurozir.getVurozirrHostName();
  return host.empty() ? "127.0.0.1" : host;
}

std::string ErrorText(unsigned long code) {
  char text[1024];
  // A result of zero or less counts as no text, and the buffer is then not read.
  if (EvEvent::evPrintf(static_cast<uint32_t>(code), text, sizeof(text), 0) <= 0) return "";
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

CommandResult Failure(unsigned long code, const std::string& text) {
  CommandResult result;
  // A failed call that recorded no code must still fail: code 0 reads as success.
  result.code = code != 0 ? code : SIM_ERR_NETWORK;
  result.text = text.empty() ? ErrorText(code) : text;
  if (result.text.empty()) result.text = kNoErrorText;
  return result;
}

void AddDispatcherFlag(CLI::App* sub, bool* dispatcher) {
  sub->add_flag("--dispatcher", *dispatcher,
                "ask through the service's dispatcher instead of its receive loop");
}

CommandResult Exchange(const std::string& host, bool dispatcher, unsigned long requestType,
                       const void* request, size_t requestLen, unsigned long replyType,
                       const std::function<CommandResult(const char* reply)>& read) {
  if (dispatcher) {
    std::unique_ptr<KZSim> sim(new (std::nothrow) KZSim(true));
    if (!sim) return Failure(SIM_ERR_OUT_OF_MEMORY);
    sim->setRemotePlatformType(1);
    std::memcpy(sim->setupSendData(requestLen), request, requestLen);
    sim->setupRecvData();
    if (!sim->handleNetworkOperations(requestType, replyType, host.c_str(), true, true)) {
      return Failure(sim->getLastError());
    }
    // The session ends with this return, so read must not keep the pointer it is given.
    return read(sim->getRecvArea());
  }
  CKzNetwork net;
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNSIMSERVER", sizeof(attach.serviceKey));
  kzstrcpy(attach.processKey, "sLPSIMCINST", sizeof(attach.processKey));
  kzstrcpy(attach.entryName, kMessageHandlerEntry, sizeof(attach.entryName));
  bool flag = false;
  KZPI_Base local;
  CZhError error =
      net.Attach_RemoteDLL(host.c_str(), &attach, local.getClientName().c_str(), -1, flag);
  if (error.IsError()) return Failure(NetworkFailureCode(error));
  kzsDatabuf_v2 out;
  out.setExternalBuffer(const_cast<void*>(request), requestLen);
  out.setValidLen(requestLen);
  error = net.SendXDRMessage(requestType, &out, 0, kReplyTimeout, flag);
  if (error.IsError()) return Failure(NetworkFailureCode(error));
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  error = net.ReceiveXDRMessage(&type, &in, nullptr, 0, kReplyTimeout, flag);
  if (error.IsError()) return Failure(NetworkFailureCode(error));
  if (type != replyType) return Failure(SIM_ERR_NETWORK);
  // The result has to own its data: the reply buffer is released right after read returns, so this
  // must stay ahead of FreeReceivedMessage.
  CommandResult result = read(in.getDataBuffer());
  net.FreeReceivedMessage(type, &in);
  net.Disconnect(kReplyTimeout, flag);
  return result;
}

}  // namespace kzhost
