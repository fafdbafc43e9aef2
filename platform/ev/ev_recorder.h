// Component platform/ev: stands in for the event library (events, debug logs, message texts).
// A record, for tests, of what the event library did in this process: every
// event posted and every debug line written while a recorder is alive, from
// any thread. Recording costs one relaxed load when no recorder exists.
#ifndef KZ_PLATFORM_EV_RECORDER_H_
#define KZ_PLATFORM_EV_RECORDER_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ev/ev_message.h"

namespace kzplatform {

// One event that was posted (by a ready event object).
struct RecordedEvent {
  int level = 0;  // kEvInfo, kEvMinor, kEvMajor, kEvCritical
  uint32_t msgId = 0;
  EvArgList args;       // in the order they were added
  std::string text;     // the catalogue text rendered with the arguments
  int clientType = 0;   // of the initialisation the object posted under
  uint32_t appKey = 0;  // the 32-bit value handed to EvEvent::initialize
  long jobId = -1;
};

// One debug line as it was handed to the writer.
struct RecordedDebugLine {
  std::string log;  // the debug log's name
  std::string tag;  // "" when none
  int level = 0;    // the numeric level (Error lines: 0)
  bool error = false;
  int64_t jobId = 0;
  std::string text;  // verbatim, before line breaks are escaped
};

class EventRecorder {
 public:
  // Starts recording.
  EventRecorder();
  // Stops recording.
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // Copies of what was recorded so far, oldest first.
  std::vector<RecordedEvent> events() const;
  std::vector<RecordedDebugLine> debugLines() const;
  // The debug lines of one tag.
  std::vector<RecordedDebugLine> debugLines(const std::string& tag) const;
  // Forgets everything recorded so far.
  void Clear();

 private:
  friend void RecordEvent(const RecordedEvent& e);
  friend void RecordDebugLine(const RecordedDebugLine& d);
  mutable std::mutex mu_;
  std::vector<RecordedEvent> events_;
  std::vector<RecordedDebugLine> lines_;
};

namespace internal {
extern std::atomic<int> g_recorders;
}  // namespace internal

// Hand a posted event or a written debug line to every live recorder (used by
// the event library itself).
void RecordEvent(const RecordedEvent& e);
void RecordDebugLine(const RecordedDebugLine& d);
inline bool Recording() { return internal::g_recorders.load(std::memory_order_relaxed) > 0; }

}  // namespace kzplatform

#endif  // KZ_PLATFORM_EV_RECORDER_H_
