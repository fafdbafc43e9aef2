// Component platform/db: stands in for the closed database-access library, over SQLite.
// An opt-in statistic of the statements run through the process's
// connections: per SQL text, how often it ran, the steps of its virtual
// machine and the steps it made walking a whole table or index (SQLite's
// full-scan steps), so a test can show which statements of an operation do
// not stand on an index, or cost more on a larger database. Off by default:
// a statement given back to its connection then costs a reset of its
// counters.
#ifndef KZ_PLATFORM_DB_STMT_STATS_H_
#define KZ_PLATFORM_DB_STMT_STATS_H_

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace kzdb {

// What the runs of one SQL text cost together.
struct StatementRecord {
  std::string sql;
  int64_t runs = 0;
  int64_t vm_steps = 0;
  int64_t fullscan_steps = 0;
};

// Forgets what was recorded and starts recording every statement run on
// every connection of the process. With `withValues` a run is recorded
// under its SQL text with the values bound in place of its parameters, so
// that a test can tell the runs of one shared statement apart.
void StartStatementStatistic(bool withValues = false);

// Stops recording and returns what was recorded since the start, one record
// per SQL text, in the order first run. Empty when it never started.
std::vector<StatementRecord> StopStatementStatistic();

// Called by a connection when a run of `stmt` ends (before its reset):
// records the run while the statistic is on, and resets the statement's
// counters in any case, so that each run counts only its own steps.
void NoteStatementRun(sqlite3_stmt* stmt);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_STMT_STATS_H_
