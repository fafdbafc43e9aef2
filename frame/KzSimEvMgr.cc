/*
 * Turns messages of the install code into event-log entries and log lines. The event handlers post
 * through `m_event` when the owner supplied a ready one, then fetch the catalogue text and write
 * it through `m_ownEvent`. logIt takes another path: a time-stamped line goes to `m_dbgLog` once
 * setEvDbgLogFile has opened it, and to the install-log file otherwise. Catalogue texts share the
 * buffer `m_text`, so each lookup overwrites the previous one and an object must not be used by
 * two threads at once.
 */
#include "KzSim/KzSimEvMgr.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "frame/InstallLogCommon.h"
#include "platform/pi/home.h"
#include "platform/ev/log_file.h"

namespace {

const unsigned long kMsgAppStarted = 0x400000f;
const unsigned long kMsgAppFailed = 0x4000011;

// `size` must be at least 1, as even the empty result needs its terminator. Longer texts are cut
// to `size` - 1 characters.
void FormatInto(char* buffer, size_t size, const char* fmt, va_list ap) {
  if (fmt == nullptr) {
    buffer[0] = '\0';
    return;
  }
  if (std::vsnprintf(buffer, size, fmt, ap) < 0) buffer[0] = '\0';
}

const char* Str(const char* s) { return s == nullptr ? "" : s; }

}  // namespace

// Without an event object eventReady() stays false, so the handlers write log lines but post
// nothing.
KZSimEvMgr::KZSimEvMgr() : m_event(nullptr), m_debugOn(true), m_dbgLogInit(false) {
  m_text[0] = '\0';
  Init();
}

// `ev` is borrowed: the destructor only drops the pointer and does not delete it. The caller must
// keep it alive as long as this object is used.
KZSimEvMgr::KZSimEvMgr(EvEvent* ev) : m_event(ev), m_debugOn(true), m_dbgLogInit(false) {
  m_text[0] = '\0';
  Init();
}

KZSimEvMgr::~KZSimEvMgr() {
  if (m_dbgLogInit) m_dbgLog.CloseLogFile(true);
  m_event = nullptr;
}

void KZSimEvMgr::Init() {
  try {
    m_logDir = "/tmp";
  } catch (...) {
  }
  m_dbgLogInit = false;
}

void KZSimEvMgr::Debug(const char* tag, const char* fmt, ...) {
  if (!m_debugOn) return;
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  FormatInto(text, sizeof(text), fmt, ap);
  va_end(ap);
  m_ownEvent.Debug(tag, text);
}

void KZSimEvMgr::Debug(const char* tag, int level, const char* fmt, ...) {
  if (!m_debugOn) return;
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  FormatInto(text, sizeof(text), fmt, ap);
  va_end(ap);
  m_ownEvent.DebugLvl(tag, level, text);
}

// Unlike Debug, this does not look at `m_debugOn`, so errors are written even while debugging is
// off.
void KZSimEvMgr::Error(const char* tag, const char* fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  FormatInto(text, sizeof(text), fmt, ap);
  va_end(ap);
  m_ownEvent.Error(tag, text);
}

void KZSimEvMgr::logInToFile(const char* tag, const char* fmt, ...) {
  if (!m_debugOn) return;
  char text[10240];
  va_list ap;
  va_start(ap, fmt);
  FormatInto(text, sizeof(text), fmt, ap);
  va_end(ap);
  try {
    // The tag is repeated inside the text. The finished line goes on through "%s", so a percent
    // sign that came from an argument is not interpreted a second time.
    std::string line = std::string(Str(tag)) + ": " + text;
    Debug(tag, "%s", line.c_str());
  } catch (...) {
  }
}

void KZSimEvMgr::logInToFile(const char* tag, int level, const char* fmt, ...) {
  if (!m_debugOn) return;
  char text[10240];
  va_list ap;
  va_start(ap, fmt);
  FormatInto(text, sizeof(text), fmt, ap);
  va_end(ap);
  try {
    std::string line = std::string(Str(tag)) + ": " + text;
    Debug(tag, level, "%s", line.c_str());
  } catch (...) {
  }
}

bool KZSimEvMgr::eventReady() { return m_event != nullptr && m_event->getReady(); }

void KZSimEvMgr::writeText(const char* text) { m_ownEvent.debug(text); }

// For messages without arguments. The pointer returned is `m_text`, valid until the next lookup.
const char* KZSimEvMgr::plainText(unsigned long msgId) {
  // An id the catalogue does not know still leaves a line that names it.
  if (EvEvent::evPrintf(static_cast<uint32_t>(msgId), m_text, sizeof(m_text), 0) == 0) {
    EvGetLocText(static_cast<uint32_t>(msgId), EvArgList(), m_text, sizeof(m_text));
  }
  return m_text;
}

const char* KZSimEvMgr::locText(unsigned long msgId, const EvArgList& args) {
  EvGetLocText(static_cast<uint32_t>(msgId), args, m_text, sizeof(m_text));
  return m_text;
}

void KZSimEvMgr::addUnsigned(EvEvent* ev, unsigned long value) {
  uint64_t v = value;
  unsigned char bytes[8];
  // Lowest byte first, whatever the byte order of the machine: 0x1234 becomes 34 12 followed by
  // six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  ev->addArgument(kEvArgUInt64, bytes, sizeof(bytes));
}

// Posts the event whether or not debugging is on; the switch governs only the log line. The text
// has to be streamed in before the event is posted, as it is one of its arguments. A type other
// than simEvInfo is posted as a minor event.
void KZSimEvMgr::eventHandler(simEvType type, unsigned long msgId, const char* text) {
  try {
    if (eventReady()) {
      if (text != nullptr) *m_event << text;
      if (type == simEvInfo) {
        m_event->InfoEvent(static_cast<uint32_t>(msgId), -1, 0);
      } else {
        m_event->MinorEvent(static_cast<uint32_t>(msgId), -1, 0);
      }
    }
    if (!m_debugOn) return;
    writeText(text != nullptr ? locText(msgId, {EvArgText(text)}) : plainText(msgId));
  } catch (...) {
  }
}

void KZSimEvMgr::eventHandlerError(unsigned long msgId) {
  // An id of 0 is not posted, yet it still gets its log line when debugging is on.
  if (msgId != 0 && eventReady()) m_event->MinorEvent(static_cast<uint32_t>(msgId), -1, 0);
  if (!m_debugOn) return;
  writeText(plainText(msgId));
}

void KZSimEvMgr::eventHandlerError(unsigned long msgId, unsigned long arg) {
  try {
    if (eventReady()) {
      addUnsigned(m_event, arg);
      m_event->MinorEvent(static_cast<uint32_t>(msgId), -1, 0);
    }
    if (!m_debugOn) return;
    writeText(locText(msgId, {EvArgUInt64(arg)}));
  } catch (...) {
  }
}

void KZSimEvMgr::eventHandlerError(simEvType type, unsigned long msgId, const char* text,
                                   unsigned long code) {
  try {
    if (eventReady()) {
      if (text != nullptr) *m_event << text;
      // A code of 0 means there is none and is left out of both event and line. Text "db1" with
      // code 5 gives two arguments, text first; with code 0 only the text remains. The list built
      // below must keep the same order.
      if (code != 0) addUnsigned(m_event, code);
      if (type == simEvInfo) {
        m_event->InfoEvent(static_cast<uint32_t>(msgId), -1, 0);
      } else {
        m_event->MinorEvent(static_cast<uint32_t>(msgId), -1, 0);
      }
    }
    if (!m_debugOn) return;
    EvArgList args;
    if (text != nullptr) args.push_back(EvArgText(text));
    if (code != 0) args.push_back(EvArgUInt64(code));
    writeText(args.empty() ? plainText(msgId) : locText(msgId, args));
  } catch (...) {
  }
}

// Writes the line only; no event is posted even when one is ready.
void KZSimEvMgr::eventHandlerErrorDebug(unsigned long msgId) {
  if (!m_debugOn) return;
  writeText(plainText(msgId));
}

// Posts no event and writes its line regardless of `m_debugOn`.
void KZSimEvMgr::eventHandlerDb(unsigned long msgId, const char* text) {
  try {
    EvArgList args;
    if (text != nullptr) args.push_back(EvArgText(text));
    writeText(locText(msgId, args));
  } catch (...) {
  }
}

void KZSimEvMgr::eventHandlerDb(unsigned long msgId, const char* text, unsigned long code) {
  try {
    // The number comes first here and the text second, the opposite of eventHandlerError, so the
    // order has to match the message the id belongs to.
    EvArgList args{EvArgUInt64(code)};
    if (text != nullptr) args.push_back(EvArgText(text));
    writeText(locText(msgId, args));
  } catch (...) {
  }
}

void KZSimEvMgr::eventStartApp(const char* name) {
  try {
    m_ownEvent.Debug(name, locText(kMsgAppStarted, {EvArgText(name)}));
  } catch (...) {
  }
  debugOff();
  debugOn();
}

void KZSimEvMgr::eventEndApp(const char* /*name*/) {
  debugOff();
  debugOn();
}

void KZSimEvMgr::eventFailedApp(const char* name, unsigned long code) {
  try {
    m_ownEvent.Debug(name, locText(kMsgAppFailed, {EvArgText(name), EvArgUInt64(code)}));
  } catch (...) {
  }
}

// Walks `fmt` word by word and takes one argument for each word that is exactly "%d" or "%s".
// "disk %s has %d files" takes a text and then a number; "%d," is three characters long and takes
// nothing. The format text itself is not logged: only the arguments go into the event.
void KZSimEvMgr::logEventArgs(long msgId, int severity, const char* fmt, const LogArg* args,
                              size_t count) {
  try {
    EvEvent ev;
    size_t next = 0;
    bool taking = true;
    const char* p = fmt == nullptr ? "" : fmt;
    while (*p != '\0' && taking) {
      while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
      const char* start = p;
      while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
      const size_t len = static_cast<size_t>(p - start);
      const bool is_d = len == 2 && start[0] == '%' && start[1] == 'd';
      const bool is_s = len == 2 && start[0] == '%' && start[1] == 's';
      if (!is_d && !is_s) continue;
      // A token with no argument of its kind left ends the taking of arguments.
      if (next >= count || (is_d && args[next].kind != LogArg::kNumber) ||
          (is_s && args[next].kind != LogArg::kText)) {
        taking = false;
        break;
      }
      if (is_d) {
        int64_t v = static_cast<int64_t>(args[next].number);
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) {
          bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
        }
        ev.addArgument(kEvArgInt64, bytes, sizeof(bytes));
      } else {
        ev << (args[next].text != nullptr ? args[next].text : "(null)");
      }
      ++next;
    }
    // Reached even when the taking of arguments stopped early, so the event is posted with those
    // gathered so far. A severity other than 1 or 2 posts nothing.
    if (severity == 1) {
      ev.InfoEvent(static_cast<uint32_t>(msgId), -1, 0);
    } else if (severity == 2) {
      ev.CriticalEvent(static_cast<uint32_t>(msgId), -1, 0);
    }
  } catch (...) {
  }
}

void KZSimEvMgr::terminate() {
  if (eventReady()) m_event->terminate();
}

void KZSimEvMgr::setEvDbgLogFile(const std::string& name) {
  // Without a focus the debug log is not opened, and logIt goes on writing to the install-log
  // file.
  if (getFocus().empty()) return;
  // A name the event library refuses leaves the lines in the install-log file.
  if (m_dbgLog.initialize(m_dbgFileInstance, EvDebug::getLogId(name.c_str()), 0, false, "")) {
    m_dbgLogInit = true;
  }
}

int KZSimEvMgr::setEventInfo(const char* dir, const char* file) {
  try {
    // If this throws, `m_eventFile` keeps its old value. When that is empty, logIt tries again
    // with its next line.
    m_eventFile = kzsim_internal::InstallLogPath(dir, file, m_logDir);
  } catch (...) {
  }
  return 0;
}

void KZSimEvMgr::logIt(const char* who, const char* status, const char* msg, char endChar) {
  try {
    const std::string when = kzsim_internal::InstallLogTime();
    const char* text = Str(msg);
    while (*text == '\n') ++text;

    // Once the debug log is open it takes the line alone: nothing goes to the install-log file,
    // and `endChar` is not used.
    if (m_dbgLogInit) {
      std::string line = when + " " + "Status" + " " + Str(status) + " " + text;
      m_dbgLog.Debug(who, line.c_str());
      return;
    }

    if (m_eventFile.empty()) setEventInfo(nullptr, nullptr);
    // Asked once and kept. If the call fails the name stays empty, the line is written without it,
    // and the next line asks again.
    if (m_hostName.empty()) {
      md_utsname_s uts;
      if (mduname(&uts) == 0) m_hostName = uts.nodename;
    }
    const int pid = static_cast<int>(GetCurrentProcessId());
    const int tid = static_cast<int>(GetCurrentThreadId());
    // With an `endChar` of 0 the format has no "%c", since formatting a 0 would place a NUL
    // character in the line. A usual line reads pid, tid, time, who@host, "Status", the status and
    // the text.
    const char* fmt = endChar != 0 ? "%d %d %s %s@%s %s %s %s%c" : "%d %d %s %s@%s %s %s %s";
    // The debug log escapes control characters itself; this file gets them
    // escaped here, so a client's name cannot reach a terminal raw.
    const std::string line = kzsim_internal::FormatLine(
        fmt, pid, tid, when.c_str(), kzplatform::ControlsEscaped(Str(who)).c_str(),
        m_hostName.c_str(), "Status", kzplatform::ControlsEscaped(Str(status)).c_str(),
        kzplatform::ControlsEscaped(text).c_str(), endChar);
    // A line that cannot be written is lost, as the install log's rules say.
    kzsim_internal::AppendInstallLogLine(m_eventFile, line);
  } catch (...) {
  }
}

bool KZSimEvMgr::setDebugLogFile(const std::string& name) {
  // An empty name closes the current log and counts as success.
  if (name.empty()) {
    m_ownEvent.CloseLogFile(true);
    return true;
  }
  // The qualified name selects the initialize of EvDebug, which opens a debug log, rather than the
  // event client's own.
  return m_ownEvent.EvDebug::initialize(m_ownDbgFileInstance, EvDebug::getLogId(name.c_str()), 0,
                                        false, "");
}
