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
// A savepoint's journal is kept in memory up to kStatementJournalSpill
// bytes, not SQLite's 64 KiB: past that it becomes a file in the temporary
// directory, made, written and unlinked for each savepoint, and a record's
// removal of a few hundred pages (a client's hard delete) paid a sixth of its
// time for it. Larger journals still go to a file, so memory stays bounded;
// sorts and temporary tables are left as SQLite stores them.
constexpr int kStatementJournalSpill = 4 * 1024 * 1024;

struct SqliteSettings {
  SqliteSettings() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kStatementJournalSpill);
  }
};

const SqliteSettings kSqliteSettings;

}  // namespace
}  // namespace kzdb
