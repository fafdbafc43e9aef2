// Component platform/db: stands in for the closed database-access library, over SQLite.
// The schema of the management database and its version record.
//
// The schema is db/schema.sql of the source tree, followed by the bodies of
// the stored procedures declared with the row classes (kzdbgen collects them
// into one SQL file); both are compiled into libkzplatform.so. A new (empty)
// database file gets both, plus two tables of this library:
//   kz_schema     one row: the schema version and a checksum of the schema
//   kz_procedure  the body of each stored procedure by name (NOCASE), with
//                 its input names
// An existing file whose recorded version or checksum differs from this
// build's is refused with a clear error: migrations do not exist yet.
#ifndef KZ_PLATFORM_DB_SCHEMA_H_
#define KZ_PLATFORM_DB_SCHEMA_H_

#include <string>

namespace kzdb {

class Connection;

// The version written in the schema text ("-- kz-schema-version: N"); 0 when
// the text has none.
int SchemaVersion();

// A checksum of the schema text and the procedure bodies (16 hex digits).
std::string SchemaChecksum();

// Applies the schema to a new database, or checks the version record of an
// existing one. Returns 0, or kErrSchema / an SQLite error code with *error
// saying what is wrong and what to do.
int EnsureSchema(Connection* conn, std::string* error);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_SCHEMA_H_
