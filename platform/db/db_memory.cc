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
struct SqliteSettings {
  SqliteSettings() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }
};

const SqliteSettings kSqliteSettings;

}  // namespace
}  // namespace kzdb
