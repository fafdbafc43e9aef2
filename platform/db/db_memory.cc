// Component platform/db: stands in for the closed database-access library, over SQLite.
// SQLite's process-wide settings, made when the library is loaded, before
// any connection opens (SQLite refuses them afterwards).
#include <sqlite3.h>

namespace kzdb {
namespace {

// SQLite keeps memory statistics by default, behind one mutex that every
// allocation of every connection takes: with eight requests at once, a
// third of the service's time went into waiting on it. Nothing here reads
// those statistics.
//
// A savepoint's journal is kept in memory (-1), not spilled to a file in the
// temporary directory past SQLite's 64 KiB: that file was made, written and
// unlinked for each savepoint, and a record's removal of a few hundred pages
// (a client's hard delete) paid a sixth of its time for it. It holds only
// the pages the savepoint changed. No larger bound is set: SQLite spills in
// one write of the bound's size, and its file layer writes at most 128 KiB
// at once, so a journal past any larger bound failed its change with "disk
// full". Sorts and temporary tables are left as SQLite stores them.
constexpr int kStatementJournalSpill = -1;

struct SqliteSettings {
  SqliteSettings() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalSpill);
  }
};

const SqliteSettings kSqliteSettings;

}  // namespace
}  // namespace kzdb
