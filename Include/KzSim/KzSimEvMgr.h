// KZSimEvMgr: the event and debug-log facade that every server-side class of
// the install manager embeds. It writes debug lines tagged with the calling
// operation's name, posts events by message id, writes localised message
// texts to the debug log, and writes install-status lines either to a
// dedicated debug log or to an install-log file.
#ifndef KZSIM_KZSIMEVMGR_H_
#define KZSIM_KZSIMEVMGR_H_

#include <cstddef>
#include <string>
#include <type_traits>

#include "platform/ev/ev.h"
#include "platform/pi/kzpi.h"
#include "platform/base/portability.h"  // mdtime

// Kind of event posted by eventHandler and eventHandlerError: information
// for 1, a minor event for any other value.
enum simEvType { simEvInfo = 1, simEvMinor = 2 };

class KZSimEvMgr : public KZPI_Focus {
 public:
  KZSimEvMgr();
  explicit KZSimEvMgr(EvEvent* ev);
  virtual ~KZSimEvMgr();

  void Init();

  // Debug lines. The formatted text (cut to 2047 characters) is written as
  // literal text; the debug flag gates Debug, never Error.
  void Debug(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void Debug(const char* tag, int level, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));
  void Error(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void logInToFile(const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void logInToFile(const char* tag, int level, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));

  // Events and localised texts.
  void eventHandler(simEvType type, unsigned long msgId, const char* text);
  void eventHandlerError(unsigned long msgId);
  void eventHandlerError(unsigned long msgId, unsigned long arg);
  void eventHandlerError(simEvType type, unsigned long msgId, const char* text, unsigned long code);
  void eventHandlerErrorDebug(unsigned long msgId);
  void eventHandlerDb(unsigned long msgId, const char* text);
  void eventHandlerDb(unsigned long msgId, const char* text, unsigned long code);
  void eventStartApp(const char* name);
  void eventEndApp(const char* name);
  void eventFailedApp(const char* name, unsigned long code);

  // One argument of logEvent: a number or a text, known by its type at the
  // call, so a format whose tokens do not match its arguments can never make
  // a number be read as a text.
  struct LogArg {
    enum Kind { kNumber, kText };
    template <typename T, typename std::enable_if<
                              std::is_integral<T>::value || std::is_enum<T>::value, int>::type = 0>
    LogArg(T v) : kind(kNumber), number(static_cast<long long>(v)) {}  // NOLINT: implicit
    LogArg(const char* s) : kind(kText), text(s) {}                    // NOLINT: implicit
    LogArg(const std::string& s) : kind(kText), text(s.c_str()) {}     // NOLINT: implicit
    LogArg(std::nullptr_t) : kind(kText) {}                            // NOLINT: implicit
    Kind kind;
    long long number = 0;
    const char* text = nullptr;
  };

  // Posts msgId with arguments taken by the white-space separated tokens of
  // fmt: each token "%d" takes the next argument as a signed 64-bit number,
  // each token "%s" the next as a text ("(null)" for a null text); every
  // other token takes none. When the next argument is not of the token's
  // kind, or none is left, no further argument is taken. Severity 1 posts an
  // information event, 2 a critical event, any other value nothing.
  template <typename... A>
  void logEvent(long msgId, int severity, const char* fmt, const A&... args) {
    const LogArg list[] = {LogArg(args)..., LogArg(0)};
    logEventArgs(msgId, severity, fmt, list, sizeof...(A));
  }

  void terminate();
  EvEvent* getEventHandle() { return m_event; }
  void setEventHandle(EvEvent* ev) { m_event = ev; }
  void debugOn() { m_debugOn = true; }
  void debugOff() { m_debugOn = false; }
  bool getDebug() const { return m_debugOn; }

  // Install-status lines.
  void setEvDbgLogFile(const std::string& name);
  int setEventInfo(const char* dir, const char* file);
  const char* getEventFile() const { return m_eventFile.c_str(); }
  void logIt(const char* who, const char* status, const char* msg, char endChar);
  // Sends the object's Debug and Error lines to the debug log `name`
  // ("<name>.dbg" in the log directory); an empty name sends them back to the
  // default log. False, the lines going where they went, for a name the event
  // library refuses.
  bool setDebugLogFile(const std::string& name);

 private:
  void logEventArgs(long msgId, int severity, const char* fmt, const LogArg* args, size_t count);
  bool eventReady();
  // Writes text through debug(text) of the own event object.
  void writeText(const char* text);
  // The plain catalogue text of msgId into the text buffer.
  const char* plainText(unsigned long msgId);
  // The localised text of msgId with args into the text buffer.
  const char* locText(unsigned long msgId, const EvArgList& args);
  void addUnsigned(EvEvent* ev, unsigned long value);

  EvEvent* m_event;
  EvEvent m_ownEvent;
  char m_text[1024];
  bool m_debugOn;
  bool m_dbgLogInit;
  std::string m_eventFile;
  std::string m_hostName;
  std::string m_logDir;
  EvDebug m_dbgLog;
  EvDebugFileInstance m_dbgFileInstance;
  EvDebugFileInstance m_ownDbgFileInstance;  // setDebugLogFile
};

#endif  // KZSIM_KZSIMEVMGR_H_
