// Component platform/ev: stands in for the event library (events, debug logs, message texts).
// Events of the event library: an event is a message id of the catalogue
// (platform/ev/ev_message.h) posted at a level (info, minor, major, critical)
// with typed arguments.
//
// Readiness: an object becomes ready when its initialize succeeds, and stays
// ready until terminate or destruction. While any object of the process is
// initialised, a fresh object is ready too: the first getReady (or post) on
// it attaches it to the process's event connection, which it then keeps
// until its own terminate or destruction. With no initialised object left, a
// fresh object is not ready and posts nothing. A terminated object stays not
// ready until it is initialised again.
//
// A posted event is one line of the event log "Events.log" in the log
// directory (kzplatform::LogDirectory()):
//   <time> <pid> <thread id> <Level> 0x<id> ct=<client type> key=0x<key>
//       [job=<id>] [<arg>]... | <rendered text>
// (on one line), each argument as i:<signed>, u:<unsigned> or s:"<text>"
// (quote, backslash and control characters escaped). It also reaches every
// live kzplatform::EventRecorder and the object's callback.
//
// The object is also a debug-log writer (EvDebug): its Debug, Error, ...
// lines go to the process's default debug log.
//
// One object is used by one thread at a time; distinct objects may be used
// on distinct threads at once.
#ifndef KZ_PLATFORM_EV_EVENT_H_
#define KZ_PLATFORM_EV_EVENT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ev/ev_debug.h"
#include "platform/ev/ev_message.h"

// Receives each event line (without its line break) an object posts.
typedef void (*EvCallback)(const char* line);

// Event client types (EvEvent::getEventClientType).
enum EvClientType : int {
  kEvClientUnknown = 0,
  kEvClientVurozir = 1,
  kEvClientMediaAgent = 2,
  kEvClientBase = 3,
};

class EvEvent : public EvDebug {
 public:
  EvEvent() = default;
  // A copy has the same settings and arguments, and holds its own share of
  // the event connection when the original was ready.
  EvEvent(const EvEvent& other);
  EvEvent& operator=(const EvEvent& other);
  ~EvEvent() override;

  // True when events posted on this object are delivered (see the top of
  // this file); may attach a fresh object to the process's connection.
  bool getReady() const;

  // Connects this object to the event service as `clientType`; `appKey` is
  // the caller's fixed 32-bit value, recorded with every event; `flags` is
  // reserved (pass 0); `callback` (may be null) receives each event line;
  // `source` (may be null or empty) names the poster. Returns true when the
  // object is ready; false, leaving it as it was, when the fault plan fails
  // "ev.init" or there is no log directory for the event log.
  bool initialize(int clientType, uint32_t appKey, int flags, EvCallback callback,
                  const char* source);

  // Ends this object's use of the event service: it is not ready afterwards
  // (until initialised again) and its pending arguments are dropped.
  void terminate();

  // The event client type of a platform-type bit set: Vurozir (bit 1) before
  // MediaAgent (bit 2) before base client (bit 4); kEvClientUnknown when
  // none of them is set.
  static int getEventClientType(unsigned long platformType);

  // Adds an argument to the next event: kind 9 (signed 64-bit) or 10
  // (unsigned 64-bit) from `length` = 8 little-endian bytes, or kind 11 text
  // of `length` bytes. Returns false (nothing added) for any other kind or
  // length, or a null value.
  bool addArgument(int kind, const void* value, size_t length);
  // Adds a text argument ("(null)" for a null text).
  EvEvent& operator<<(const char* text);
  // Drops the arguments added so far.
  void clearArguments();

  // Post `msgId` at their level with the arguments added so far; `jobId` is
  // recorded when not negative; `flags` is reserved (pass 0). The arguments
  // are used up either way. Returns true when the event was posted, false
  // when the object is not ready (nothing is posted then).
  bool InfoEvent(uint32_t msgId, long jobId = -1, int flags = 0);
  bool MinorEvent(uint32_t msgId, long jobId = -1, int flags = 0);
  bool MajorEvent(uint32_t msgId, long jobId = -1, int flags = 0);
  bool CriticalEvent(uint32_t msgId, long jobId = -1, int flags = 0);

  // The plain text of `msgId` into `buffer` of `size` bytes (cut to size - 1):
  // the catalogue text with a non-zero `argument` as its first argument
  // (unsigned); markers without an argument are dropped. Returns the number
  // of characters written, 0 (with an empty buffer) when the catalogue has no
  // such message, and 0 for a null buffer or size 0.
  static int evPrintf(uint32_t msgId, char* buffer, size_t size, unsigned long argument);

  // The event log's path ("" when there is no log directory).
  static std::string getEventLogPath();

 private:
  bool Post(int level, uint32_t msgId, long jobId);
  void Release() const;

  mutable bool attached_ = false;
  bool terminated_ = false;  // terminate ran: no adopting until initialised again
  mutable int client_type_ = kEvClientUnknown;
  mutable uint32_t app_key_ = 0;
  mutable EvCallback callback_ = nullptr;
  mutable std::string source_;
  EvArgList args_;
};

#endif  // KZ_PLATFORM_EV_EVENT_H_
