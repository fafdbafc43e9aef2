// Component platform/db: stands in for the closed database-access library, over SQLite.
// Running SQL on a connection: binding values to parameters, stepping
// statements and batches, and moving result rows into value structures.
//
// A batch (a cursor's text, a procedure body) runs every statement but the
// last to completion; the last statement's rows are the result. Procedures
// that SQL cannot express run as C++ bodies registered under their name
// (RegisterNativeProcedure); their rows are collected whole.
#ifndef KZ_PLATFORM_DB_EXEC_H_
#define KZ_PLATFORM_DB_EXEC_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db_conn.h"
#include "platform/db/db_layout.h"
#include "platform/db/db_sql.h"

namespace kzdb {

// The open rows of one query.
class Result {
 public:
  Result() = default;
  ~Result() { Close(); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // True between a successful open and Close().
  bool open() const { return open_; }

  // Moves the next row into `buffer` (laid out by `layout`; `indicators`,
  // when given, gets -1 for each NULL column and the value's length
  // otherwise). Returns 0 for a row, 100 at the end (and ever after), or an
  // error code; kErrCursorEnded when the transaction the rows belong to
  // ended under them.
  int Next(const ObjectLayout* layout, void* buffer, int64_t* indicators);

  // Steps to the first row without moving it anywhere, so that the batch's
  // work is done and an empty result is known at once. Returns 0 (a row is
  // waiting), 100 (no rows) or an error code.
  int Prime();

  // Lets the rows go (the statement goes back to its connection).
  void Close();

  // The error text of the last failure.
  const std::string& error() const { return error_; }

 private:
  friend int OpenStatement(const std::shared_ptr<Connection>&, const std::string&,
                           const std::vector<Value>&, Result*);
  friend int OpenStatement(const std::shared_ptr<Connection>&, const char*, std::string_view,
                           const std::vector<Value>&, Result*);
  friend int OpenBatch(const std::shared_ptr<Connection>&, const std::vector<std::string>&,
                       const std::vector<Value>&, const std::vector<std::string>*, Result*);
  friend int OpenProcedure(const std::shared_ptr<Connection>&, const std::string&,
                           const std::vector<Value>&, Result*);
  int Step();

  std::shared_ptr<Connection> conn_;
  CachedStmt* st_ = nullptr;
  uint64_t generation_ = 0;
  bool open_ = false;
  bool pending_ = false;  // Prime() stepped onto a row not yet moved
  bool done_ = false;
  // Rows of a native procedure.
  bool materialised_ = false;
  std::vector<std::vector<Value>> rows_;
  size_t next_row_ = 0;
  std::string error_;
};

// Opens the rows of one statement with its parameters in order. Returns 0 or
// an error code (text in the connection's last_error()). "db.exec" of the
// fault plan fails it.
int OpenStatement(const std::shared_ptr<Connection>& conn, const std::string& sql,
                  const std::vector<Value>& params, Result* result);
// The same for the SQL `head` followed by `tail`, `head` being a text that
// lives as long as the process (see Connection::Borrow).
int OpenStatement(const std::shared_ptr<Connection>& conn, const char* head, std::string_view tail,
                  const std::vector<Value>& params, Result* result);

// Runs a batch: each anonymous '?' takes the next value of `values` across
// the whole batch; "?N" takes value N; ":name", "@name" or "$name" takes the
// value whose entry in `names` matches (case-insensitive), or value N when
// the name is a number. The last statement is left open in `result`.
int OpenBatch(const std::shared_ptr<Connection>& conn, const std::vector<std::string>& statements,
              const std::vector<Value>& values, const std::vector<std::string>* names,
              Result* result);

// Runs the stored procedure `name` with `inputs`: its C++ body when one is
// registered, else the body stored in the database. kErrNoProcedure when
// there is neither.
int OpenProcedure(const std::shared_ptr<Connection>& conn, const std::string& name,
                  const std::vector<Value>& inputs, Result* result);

// Runs one statement that changes rows. Returns 0 with *changes set, or an
// error code.
int RunChange(const std::shared_ptr<Connection>& conn, const std::string& sql,
              const std::vector<Value>& params, int* changes);

// Evaluates a values clause ("?, ?, 'x'" with its parameters) into the list
// of values it denotes, by running it as a SELECT. Returns 0 or an error code.
int EvaluateValues(const std::shared_ptr<Connection>& conn, const SqlText& clause,
                   std::vector<Value>* out);

// What a C++ procedure body sees: its inputs, the connection of the
// transaction it runs in, and where its result rows go.
class ProcContext {
 public:
  ProcContext(const std::shared_ptr<Connection>& conn, const std::vector<Value>& inputs,
              std::vector<std::vector<Value>>* rows)
      : conn_(conn), inputs_(inputs), rows_(rows) {}

  const std::vector<Value>& inputs() const { return inputs_; }
  // Input i (from 0) as a number / text; 0 or "" when missing or NULL.
  int64_t IntInput(size_t i) const;
  std::string TextInput(size_t i) const;

  // Runs one statement with parameters and collects its rows (when `rows`
  // is given). Returns 0 or an error code.
  int Query(const std::string& sql, const std::vector<Value>& params,
            std::vector<std::vector<Value>>* rows);
  // Adds a result row.
  void AddRow(std::vector<Value> row) { rows_->push_back(std::move(row)); }
  // Error text of the last failed Query.
  std::string error() const { return conn_->last_error(); }

 private:
  std::shared_ptr<Connection> conn_;
  const std::vector<Value>& inputs_;
  std::vector<std::vector<Value>>* rows_;
};

// A C++ procedure body: returns 0, or an error code that becomes the
// procedure's result.
using NativeProcedure = int (*)(ProcContext& ctx);

// Registers `body` under `name` (case-insensitive), replacing an earlier
// one; a null body removes it. Safe to call from static initialisers.
void RegisterNativeProcedure(const char* name, NativeProcedure body);

// True when a C++ body is registered under `name`.
bool HasNativeProcedure(const std::string& name);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_EXEC_H_
