// Component platform/db: stands in for the closed database-access library, over SQLite.
// The schema of the management database, its version and its migration.
//
// Compiled into libkzplatform.so:
// - the schema of a new database: db/schema.sql followed by db/schema.d/*.sql;
// - the migration steps db/migrations/NNNN-*.sql: step N brings a database
//   of version N-1 to version N;
// - the bodies of the stored procedures declared with the row classes
//   (kzdbgen collects them into one SQL file).
// A database keeps its version in PRAGMA user_version and the procedure
// bodies in the library's table
//   kz_procedure  the body of each stored procedure by name (NOCASE), with
//                 its input names.
// Databases made before the version moved to user_version keep it in a
// table kz_schema (user_version 0); migration step 3 removes that table.
//
// Opening a database (EnsureSchema) gives a new file the schema; brings an
// older one to this build's version with every pending step in one write
// transaction, never losing a row; and refuses one of a newer version,
// untouched. Procedure bodies are code: every open stores this build's
// bodies where they differ, so a changed body needs no migration step.
#ifndef KZ_PLATFORM_DB_SCHEMA_H_
#define KZ_PLATFORM_DB_SCHEMA_H_

#include <string>
#include <vector>

namespace kzdb {

class Connection;

// The version this build makes and reads: the one written in the schema
// text ("-- kz-schema-version: N"); 0 when the text has none.
int SchemaVersion();

// A step of db/migrations/ as compiled into the build.
struct MigrationStep {
  int number = 0;    // from the file name: the version it brings a database to
  std::string name;  // the file name
  std::string sql;
};

// The steps of this build, in file-name order.
const std::vector<MigrationStep>& MigrationSteps();

// The version of the database behind `conn`: PRAGMA user_version, or for a
// database made before that held it, the version of its kz_schema row; 0 for
// a file without tables. Returns 0 and *version, kErrSchema when the file
// holds tables but is not a management database, or an SQLite error code;
// *error says what is wrong.
int ReadSchemaVersion(Connection* conn, int* version, std::string* error);

// Makes the database behind `conn` ready for this build: creates the schema
// in a file without tables, applies the pending migration steps and stores
// this build's procedure bodies where they differ, all in one BEGIN
// IMMEDIATE transaction (a concurrent opener waits and then finds nothing to
// do). Writes nothing when the database is up to date. Returns 0, or
// kErrSchema (a newer version, or not a management database) / an SQLite
// error code with *error saying what is wrong; on failure the file is left as
// it was ("db.migrate" of the fault plan fails the n-th step applied, after
// its SQL ran).
int EnsureSchema(Connection* conn, std::string* error);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_SCHEMA_H_
