/*
 * Turns event posts into log lines, with a process-wide share count deciding whether an object may
 * post. A successful initialize stores its settings in one shared record and takes a share; a
 * fresh object adopts those settings on its first getReady or post, as long as some share is still
 * held. Posting takes the pending arguments, renders the message text, then hands the result to
 * the recorder, the event log and the object's callback in that order. Terminating or destroying
 * an object gives its share back, and once the count reaches zero fresh objects can no longer
 * attach.
 */
#include "platform/ev/ev_event.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/ev/ev_recorder.h"
#include "platform/base/fault.h"
#include "platform/ev/log_file.h"
#include "platform/base/portability.h"

namespace {

constexpr const char* kEventLogName = "Events.log";
constexpr unsigned kEventLogMode = 0640;

// The process's connection to the event service: alive while any object
// holds a share of it.
struct Service {
  // Guards the fields below. Attached objects work from their own copies of the settings, so
  // building an event line needs no lock.
  std::mutex mu;
  int shares = 0;
  int client_type = kEvClientUnknown;
  uint32_t app_key = 0;
  EvCallback callback = nullptr;
  std::string source;
};

Service& TheService() {
  static Service* s = new Service;  // never destroyed: objects may outlive static teardown
  return *s;
}

// Quotes a string so that it stays on one line and its end can be found: a"b followed by a tab
// becomes "a\"b\t".
std::string Quote(const std::string& s) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up, as in UTF-8 text, are copied unchanged; as negative chars
  // they would pass the c < 0x20 test and be escaped.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string ArgumentText(const EvArgument& a) {
  switch (a.kind) {
    case kEvArgInt64:
      return "i:" + std::to_string(a.i);
    case kEvArgUInt64:
      return "u:" + std::to_string(a.u);
    default:
      return "s:" + Quote(a.s);
  }
}

}  // namespace

// Takes the share directly instead of through getReady: the original's own share keeps the
// connection alive meanwhile. A copy of a terminated object is terminated too.
EvEvent::EvEvent(const EvEvent& other) : EvDebug(other), args_(other.args_) {
  client_type_ = other.client_type_;
  app_key_ = other.app_key_;
  callback_ = other.callback_;
  source_ = other.source_;
  terminated_ = other.terminated_;
  if (other.attached_) {
    Service& s = TheService();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.shares;
    attached_ = true;
  }
}

EvEvent& EvEvent::operator=(const EvEvent& other) {
  if (this == &other) return *this;
  // Gives up the old share first, which also leaves attached_ false, so the object ends up with
  // one share or none, matching the source object.
  Release();
  EvDebug::operator=(other);
  try {
    args_ = other.args_;
    source_ = other.source_;
  } catch (...) {
    args_.clear();
  }
  client_type_ = other.client_type_;
  app_key_ = other.app_key_;
  callback_ = other.callback_;
  terminated_ = other.terminated_;
  if (other.attached_) {
    Service& s = TheService();
    std::lock_guard<std::mutex> lock(s.mu);
    ++s.shares;
    attached_ = true;
  }
  return *this;
}

EvEvent::~EvEvent() { Release(); }

// Does nothing on an unattached object, so the destructor may run after terminate without
// returning a share twice. It is const because attached_ is mutable.
void EvEvent::Release() const {
  if (!attached_) return;
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.shares > 0) --s.shares;
  attached_ = false;
}

bool EvEvent::getReady() const {
  if (attached_) return true;
  if (terminated_) return false;
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.shares <= 0) return false;
  try {
    // The string copy can throw, so it comes before the share is counted; on failure the object
    // stays unattached and the count is unchanged.
    source_ = s.source;
  } catch (...) {
    return false;
  }
  ++s.shares;
  attached_ = true;
  client_type_ = s.client_type;
  app_key_ = s.app_key;
  callback_ = s.callback;
  return true;
}

bool EvEvent::initialize(int clientType, uint32_t appKey, int /*flags*/, EvCallback callback,
                         const char* source) {
  if (kzplatform::FaultCheck("ev.init") != 0) return false;
  if (kzplatform::LogDirectory().empty()) return false;
  try {
    std::string src = source == nullptr ? "" : source;
    Service& s = TheService();
    std::lock_guard<std::mutex> lock(s.mu);
    // Last statement here that can throw, so a failure leaves both the service and this object as
    // they were. The new settings replace the service's for objects that attach later; those
    // already attached keep theirs.
    s.source = src;
    source_.swap(src);
    s.client_type = clientType;
    s.app_key = appKey;
    s.callback = callback;
    // Initialising an attached object again changes its settings but must not count it twice, as
    // Release returns only one share.
    if (!attached_) ++s.shares;
  } catch (...) {
    return false;
  }
  attached_ = true;
  terminated_ = false;
  client_type_ = clientType;
  app_key_ = appKey;
  callback_ = callback;
  return true;
}

void EvEvent::terminate() {
  Release();
  // Without this mark, getReady would attach the object again while another one still holds a
  // share.
  terminated_ = true;
  args_.clear();
}

// The lowest bit wins: 6 has bits 2 and 4 set and gives kEvClientMediaAgent.
int EvEvent::getEventClientType(unsigned long platformType) {
  if (platformType & 1UL) return kEvClientVurozir;
  if (platformType & 2UL) return kEvClientMediaAgent;
  if (platformType & 4UL) return kEvClientBase;
  return kEvClientUnknown;
}

bool EvEvent::addArgument(int kind, const void* value, size_t length) {
  if (value == nullptr) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(value);
  try {
    if (kind == kEvArgInt64 || kind == kEvArgUInt64) {
      if (length != 8) return false;
      uint64_t v = 0;
      // Starts at the highest byte, so the result doesn't depend on the host's byte order or the
      // buffer's alignment: bytes 01 02 followed by six zeros give 0x0201, which is 513.
      for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[i];
      args_.push_back(kind == kEvArgInt64 ? EvArgInt64(static_cast<int64_t>(v)) : EvArgUInt64(v));
      return true;
    }
    if (kind == kEvArgText) {
      EvArgument a;
      a.kind = kEvArgText;
      // Takes exactly length bytes, so text needs no terminator and may contain zero bytes.
      a.s.assign(reinterpret_cast<const char*>(bytes), length);
      args_.push_back(std::move(a));
      return true;
    }
  } catch (...) {
  }
  return false;
}

EvEvent& EvEvent::operator<<(const char* text) {
  try {
    args_.push_back(EvArgText(text));
  } catch (...) {
    // An argument that cannot be held is left out of the event.
  }
  return *this;
}

void EvEvent::clearArguments() { args_.clear(); }

bool EvEvent::InfoEvent(uint32_t msgId, long jobId, int /*flags*/) {
  return Post(kEvInfo, msgId, jobId);
}
bool EvEvent::MinorEvent(uint32_t msgId, long jobId, int /*flags*/) {
  return Post(kEvMinor, msgId, jobId);
}
bool EvEvent::MajorEvent(uint32_t msgId, long jobId, int /*flags*/) {
  return Post(kEvMajor, msgId, jobId);
}
bool EvEvent::CriticalEvent(uint32_t msgId, long jobId, int /*flags*/) {
  return Post(kEvCritical, msgId, jobId);
}

bool EvEvent::Post(int level, uint32_t msgId, long jobId) {
  EvArgList args;
  // Swapped out before the readiness check, so the arguments are used up even when nothing is
  // posted and can't leak into the next event.
  args.swap(args_);
  if (!getReady()) return false;
  try {
    char text[2048];
    EvGetLocText(msgId, args, text, sizeof(text));
    if (kzplatform::Recording()) {
      kzplatform::RecordedEvent e;
      e.level = level;
      e.msgId = msgId;
      e.args = args;
      e.text = text;
      e.clientType = client_type_;
      e.appKey = app_key_;
      e.jobId = jobId;
      kzplatform::RecordEvent(e);
    }
    char head[160];
    std::snprintf(head, sizeof(head), " %u %u %s 0x%x ct=%d key=0x%x", GetCurrentProcessId(),
                  GetCurrentThreadId(), EvLevelName(level), msgId, client_type_, app_key_);
    std::string line = kzplatform::LocalTimeText(true) + head;
    // Job id 0 is written; only negative values mean no job.
    if (jobId >= 0) line += " job=" + std::to_string(jobId);
    if (!source_.empty()) line += " src=" + Quote(source_);
    for (const EvArgument& a : args) line += ' ' + ArgumentText(a);
    line += " | ";
    line += kzplatform::OneLine(text);
    const std::string path = getEventLogPath();
    if (!path.empty()) kzplatform::AppendToFile(path, line + '\n', kEventLogMode);
    // Runs with the service lock released, so the callback may itself use event objects. The
    // pointer is valid only during the call, because line is a local string.
    if (callback_ != nullptr) callback_(line.c_str());
  } catch (...) {
    // The event was accepted; a line that cannot be built is lost.
  }
  return true;
}

int EvEvent::evPrintf(uint32_t msgId, char* buffer, size_t size, unsigned long argument) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  // Checked first so that an unknown id gives an empty buffer and 0.
  if (EvGetTextRaw(msgId, 0) == nullptr) return 0;
  try {
    EvArgList args;
    // Zero means no argument, so a literal 0 can't be rendered through this call.
    if (argument != 0) args.push_back(EvArgUInt64(argument));
    EvGetLocText(msgId, args, buffer, size);
  } catch (...) {
    buffer[0] = '\0';
  }
  return static_cast<int>(std::strlen(buffer));
}

std::string EvEvent::getEventLogPath() {
  try {
    std::string dir = kzplatform::LogDirectory();
    return dir.empty() ? "" : dir + "/" + kEventLogName;
  } catch (...) {
    return "";
  }
}
