// How kzsim reads a reply and prints it, as text or as JSON, from the
// reply's description in the library (Include/KzSim/KzSimMsgDesc.h).
//
// The text form is "name value" per printed field, joined by ", ", a text
// value in double quotes ("osId 6, name \"Linux\""); a kSimBare field is its
// value alone. JSON is one object with every printed field, texts quoted.
// Fields flagged kSimJsonOnly are left out of the text form; status, error
// code and error text fields are never printed. A list prints in brackets:
// each element's value alone when the element prints one field
// (names ["a", "b"]), else each element whole.
#ifndef KZ_HOST_KZSIM_REPLY_H_
#define KZ_HOST_KZSIM_REPLY_H_

#include <string>

#include "kzsim_client.h"

namespace kzhost {

// What a subcommand knows of its reply beyond the reply's description.
struct ReplyReading {
  unsigned long type;                 // the reply's message type
  unsigned long failCode;             // the code of a failed reply that carries none
  unsigned long explainedCode = 0;    // a failure code the catalogue does not explain
  const char* explanation = nullptr;  // for this request, and what it means
};

// The outcome of `reply` (a structure of `reading.type`): a failure when a
// status field of its description is non-zero, with the reply's error code
// (else `reading.failCode`) and error text (else the explanation of that
// code, else the catalogue's text); otherwise the reply printed.
CommandResult ReadReply(const ReplyReading& reading, const char* reply, bool json);

// `reply` (a structure of message type `type`) printed as text or as JSON.
// Fails with 0x40000bb when the type has no description.
CommandResult PrintReply(unsigned long type, const void* reply, bool json);

// Sends `request` (of `requestType`) through the receive loop, or through
// the dispatcher when `dispatcher`, and reads the reply as `reading` tells.
template <typename Request>
CommandResult Ask(const ClientContext& context, bool dispatcher, unsigned long requestType,
                  const Request& request, const ReplyReading& reading) {
  return Exchange(
      TargetHost(context), dispatcher, requestType, &request, sizeof(request), reading.type,
      [&reading, &context](const char* reply) { return ReadReply(reading, reply, context.json); });
}

}  // namespace kzhost

#endif  // KZ_HOST_KZSIM_REPLY_H_
