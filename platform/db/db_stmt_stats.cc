/*
 * Tallies the cost of SQL statements for the whole process between a start and a stop call.
 * NoteStatementRun reads SQLite's counters for a finished run and adds them to the record of its
 * SQL text; the records and their index share one mutex, while the switches are atomics.
 */
#include "platform/db/db_stmt_stats.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace kzdb {

namespace {

std::atomic<bool> g_on{false};
std::atomic<bool> g_withValues{false};

struct Recorded {
  std::mutex mu;
  std::vector<StatementRecord> records;
  // Positions stay valid because records are only appended, and both containers are emptied
  // together.
  std::unordered_map<std::string, size_t> index;  // SQL text -> position in records
};

Recorded& Rec() {
  static Recorded* r = new Recorded();
  return *r;
}

}  // namespace

void StartStatementStatistic(bool withValues) {
  Recorded& r = Rec();
  std::lock_guard<std::mutex> lock(r.mu);
  r.records.clear();
  r.index.clear();
  g_withValues.store(withValues, std::memory_order_relaxed);
  g_on.store(true, std::memory_order_relaxed);
}

std::vector<StatementRecord> StopStatementStatistic() {
  Recorded& r = Rec();
  std::lock_guard<std::mutex> lock(r.mu);
  g_on.store(false, std::memory_order_relaxed);
  std::vector<StatementRecord> out;
  out.swap(r.records);
  r.index.clear();
  return out;
}

void NoteStatementRun(sqlite3_stmt* stmt) {
  if (stmt == nullptr) return;
  // The last argument zeroes the counter as it is read. This comes before the test of g_on, so
  // work done while off is not charged to a later run.
  const int scans = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
  const int steps = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
  if (!g_on.load(std::memory_order_relaxed) || steps == 0) return;
  std::string text;
  char* expanded =
      g_withValues.load(std::memory_order_relaxed) ? sqlite3_expanded_sql(stmt) : nullptr;
  if (expanded != nullptr) {
    text = expanded;
    // The expanded text belongs to the caller; the one from sqlite3_sql belongs to the statement.
    sqlite3_free(expanded);
  } else if (const char* sql = sqlite3_sql(stmt)) {
    text = sql;
  }
  Recorded& r = Rec();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.index.find(text);
  if (it == r.index.end()) {
    it = r.index.emplace(text, r.records.size()).first;
    r.records.push_back(StatementRecord{text, 0, 0, 0});
  }
  StatementRecord& rec = r.records[it->second];
  ++rec.runs;
  rec.vm_steps += steps;
  rec.fullscan_steps += scans;
}

}  // namespace kzdb
