// Component platform/db: stands in for the closed database-access library, over SQLite.
// The column layout of a database object: how the database library moves a
// result row into an accessor's value structure and a value structure into an
// insert or update. The row-class generator emits one static ObjectLayout per
// table, procedure and cursor; nothing else builds them.
#ifndef KZ_PLATFORM_DB_LAYOUT_H_
#define KZ_PLATFORM_DB_LAYOUT_H_

#include <cstdint>

namespace kzdb {

// Types of value-structure fields, one per format code of a structure schema.
enum class ColType : uint8_t {
  kInt32,      // i          int32
  kInt64,      // x, b       int64
  kFloat,      // f          float
  kText,       // s<N>, u<N> char[N], NUL-terminated, at most N-1 bytes
  kTextPtr,    // s, u       char* owned by the structure (new[] / delete[]), null for NULL
  kTimestamp,  // t          KZTIMESTAMP_STRUCT
};

struct ColumnLayout {
  const char* name;  // column name as the database knows it
  ColType type;
  uint32_t offset;  // of the field in the value structure
  uint32_t size;    // bytes of the field (N for kText)
};

struct ObjectLayout {
  const char* name;  // the object's name in the database
  int kind;          // 1 table, 2 stored procedure, 3 cursor
  const ColumnLayout* columns;
  int column_count;
  int identity;  // index of the identity column, -1 when none
  // SQL written by the generator for tables (null for procedures and cursors);
  // the identity column is left out of the insert and the update.
  const char* select_sql;  // SELECT "c1", "c2", ... FROM "name"
  const char* insert_sql;  // INSERT INTO "name"("c2", ...) VALUES(?, ...)
  const char* update_set;  // "c2" = ?, "c3" = ?, ...
};

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_LAYOUT_H_
