/*
 * Copies posted events and debug lines into every live recorder. Recorders enter a process-wide
 * list when constructed and leave it when destroyed, and a counter beside the list lets the record
 * functions return without locking while nobody records. Code that needs both locks takes the
 * list's first, then the recorder's own.
 */
#include "platform/ev/ev_recorder.h"

#include <algorithm>

namespace kzplatform {
namespace internal {
std::atomic<int> g_recorders{0};
}  // namespace internal

namespace {

std::mutex& ListMu() {
  static std::mutex mu;
  return mu;
}
std::vector<EventRecorder*>& List() {
  static std::vector<EventRecorder*> list;
  return list;
}

}  // namespace

EventRecorder::EventRecorder() {
  std::lock_guard<std::mutex> lock(ListMu());
  try {
    // Listed before it is counted, so a push_back that throws leaves the counter matching the
    // list.
    List().push_back(this);
    internal::g_recorders.fetch_add(1);
  } catch (...) {
    // Without memory for the list entry the recorder simply records nothing.
  }
}

EventRecorder::~EventRecorder() {
  std::lock_guard<std::mutex> lock(ListMu());
  auto& list = List();
  auto it = std::find(list.begin(), list.end(), this);
  // Not found when the constructor could not list it; the counter was not raised then either.
  if (it != list.end()) {
    list.erase(it);
    internal::g_recorders.fetch_sub(1);
  }
}

std::vector<RecordedEvent> EventRecorder::events() const {
  std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

std::vector<RecordedDebugLine> EventRecorder::debugLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::vector<RecordedDebugLine> EventRecorder::debugLines(const std::string& tag) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<RecordedDebugLine> out;
  for (const auto& l : lines_) {
    if (l.tag == tag) out.push_back(l);
  }
  return out;
}

void EventRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  events_.clear();
  lines_.clear();
}

void RecordEvent(const RecordedEvent& e) {
  if (!Recording()) return;
  // Held through the whole loop, so no recorder can be destroyed while it is being written to: its
  // destructor waits for this lock.
  std::lock_guard<std::mutex> lock(ListMu());
  for (EventRecorder* r : List()) {
    std::lock_guard<std::mutex> rlock(r->mu_);
    try {
      r->events_.push_back(e);
    } catch (...) {
      // Out of memory: the record misses this event.
    }
  }
}

void RecordDebugLine(const RecordedDebugLine& d) {
  if (!Recording()) return;
  std::lock_guard<std::mutex> lock(ListMu());
  for (EventRecorder* r : List()) {
    std::lock_guard<std::mutex> rlock(r->mu_);
    try {
      r->lines_.push_back(d);
    } catch (...) {
      // Out of memory: the record misses this line.
    }
  }
}

}  // namespace kzplatform
