// What the exchanges of the library share about the texts and failure parts
// of their messages: reading a text from the wire no further than its
// length, copying one for a request, the failure part of a reply on both
// sides, and one line of the install log.
#ifndef KZSIM_FRAME_KZSIMEXCHANGETEXT_H_
#define KZSIM_FRAME_KZSIMEXCHANGETEXT_H_

#include <cstring>
#include <string>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzSim.h"

namespace kzsim_internal {

// The code of a failure reply that carries none.
constexpr unsigned long kErrReplyFailed = 0x40001f9;
// The code a failure reply stands for: its own, or kErrReplyFailed when it
// carries none (a failure is never taken for a success).
inline unsigned long ReplyCode(unsigned long code) { return code != 0 ? code : kErrReplyFailed; }

// A text of a message, read no further than `len` bytes (which counts the
// NUL), whatever the peer put there; "" when absent.
inline std::string WireText(const char* text, unsigned int len) {
  return text == nullptr || len == 0 ? std::string() : std::string(text, strnlen(text, len));
}

// A heap copy of `text` for a request, or null when it is null or empty:
// the peer tells an absent text from a given one by the null. False when
// memory is short.
inline bool CopyOptional(const char* text, char** out) {
  *out = nullptr;
  if (text == nullptr || *text == '\0') return true;
  *out = simAllocText(text, nullptr);
  return *out != nullptr;
}

// The failure part of a reply: status 2, its code and a heap copy of
// `text` (none for an empty text or on a memory shortage).
template <typename Reply>
void SetFailure(Reply* reply, unsigned long code, const std::string& text) {
  reply->Status = 2;
  reply->ErrorCode = code;
  if (text.empty()) return;
  reply->ErrorText = simAllocText(text.c_str(), &reply->ErrorTextLen);
  if (reply->ErrorText == nullptr) reply->ErrorTextLen = 0;
}

// Keeps what a failure reply says on the asking side: status 2, its code
// as the last error (0x40001f9 when it carries none) and its text in
// `errorText` when it has one. Returns the code.
template <typename Reply>
unsigned long TakeFailure(KZSim& sim, const Reply* answer, std::string& errorText) {
  sim.setOperationStatus(2);
  const unsigned long code = ReplyCode(answer->ErrorCode);
  sim.setLastError(code);
  const std::string text = WireText(answer->ErrorText, answer->ErrorTextLen);
  if (!text.empty()) errorText = text;
  return code;
}

// One line of the install log, with status "Status" and `severity`.
inline void InstallLogLine(const char* who, const char* severity, const std::string& text) {
  KZCslEvMgr log;
  log.logIt(who, "Status", severity, text.c_str(), '\n');
}

}  // namespace kzsim_internal

#endif  // KZSIM_FRAME_KZSIMEXCHANGETEXT_H_
