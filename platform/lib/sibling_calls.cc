/*
 * Keeps a process-wide list of live recorders and copies reported sibling calls into them. The
 * list mutex guards the list and its count, and each recorder's own mutex guards its calls; where
 * both are needed, the list mutex is taken first.
 */
#include "platform/lib/sibling_calls.h"

#include <algorithm>

namespace kzplatform {
namespace internal {
std::atomic<int> g_sibling_recorders{0};
}  // namespace internal

namespace {

std::mutex& ListMu() {
  static std::mutex mu;
  return mu;
}
std::vector<SiblingCallRecorder*>& List() {
  static std::vector<SiblingCallRecorder*> list;
  return list;
}

}  // namespace

SiblingCallRecorder::SiblingCallRecorder() {
  std::lock_guard<std::mutex> lock(ListMu());
  try {
    List().push_back(this);
    internal::g_sibling_recorders.fetch_add(1);
  } catch (...) {
    // Without memory for the list entry the recorder records nothing.
  }
}

SiblingCallRecorder::~SiblingCallRecorder() {
  std::lock_guard<std::mutex> lock(ListMu());
  auto& list = List();
  auto it = std::find(list.begin(), list.end(), this);
  // A recorder whose constructor ran out of memory is not in the list and never raised the count,
  // so the count must not drop for it.
  if (it != list.end()) {
    list.erase(it);
    internal::g_sibling_recorders.fetch_sub(1);
  }
}

std::vector<SiblingCall> SiblingCallRecorder::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}

std::vector<SiblingCall> SiblingCallRecorder::calls(const std::string& entry) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<SiblingCall> out;
  for (const auto& c : calls_) {
    if (c.entry == entry) out.push_back(c);
  }
  return out;
}

void SiblingCallRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
}

void RecordSiblingCall(const SiblingCall& call) {
  if (!RecordingSiblingCalls()) return;
  // Held for the whole loop: a recorder's destructor waits for this mutex, so no recorder in the
  // list can vanish while a call is being copied into it.
  std::lock_guard<std::mutex> lock(ListMu());
  for (SiblingCallRecorder* r : List()) {
    std::lock_guard<std::mutex> rlock(r->mu_);
    try {
      r->calls_.push_back(call);
    } catch (...) {
      // Out of memory: the record misses this call.
    }
  }
}

}  // namespace kzplatform
