#include "connection.h"

#include <dlfcn.h>

#include <string>

#include "platform/ev/ev.h"

namespace kzhost {

namespace {

using MessageHandler = void (*)(CKzNetwork*, unsigned long long);

const int kAttachTimeoutSeconds = 30;

void Log(const std::string& text) {
  EvDebug log;
  log.Debug("kzsimd::ServeConnection", text.c_str());
}

// The library's receive loop, when this build of it has one.
MessageHandler FindMessageHandler() {
  return reinterpret_cast<MessageHandler>(dlsym(RTLD_DEFAULT, kMessageHandlerEntry));
}

}  // namespace

void ServeConnection(KZSim& session, const Dispatcher& dispatcher) {
  CZhError error = session.ReadAttach(kAttachTimeoutSeconds);
  if (error.IsError()) {
    Log(std::string("No attach from the client: ") + error.AsString());
    return;
  }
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
