// Component platform/db: stands in for the closed database-access library, over SQLite.
// DBtable: the accessor base of the database library. Every generated row
// accessor (a table, a stored procedure or a cursor of the management
// database) derives from it; the generator sets the protected fields.
//
// Result codes: 0 row read / work done, 100 no row / end of rows / nothing
// changed, 1004 more than one row for getOneRow; anything else is an error
// whose text getErrorStr gives (platform/db/db_errors.h). A NULL column reads as
// 0, "" or a null pointer.
//
// Texts of callers reach SQL only through kzdb::FormatSql (platform/db/db_sql.h):
// setWhere, rowUpdate and CallDBsprintfWrapper take printf formats whose
// values become bound parameters or quoted text. No bound value and no SQL
// text with values is ever written to a log.
//
// Which connection an operation runs on: see ConnectionForTran in
// platform/db/db_tran.h.
#ifndef KZ_PLATFORM_DB_TABLE_H_
#define KZ_PLATFORM_DB_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KzSim/KzLocks.h"
#include "platform/db/db_exec.h"
#include "platform/db/db_layout.h"
#include "platform/db/db_sql.h"
#include "platform/db/db_tran.h"

class KZDBRowBase;
class KZDBDataTypeBase;
class DBtable;

int getOneRow(DBtable* table, bool flag, int, int);
int getNextRow(DBtable* table, int* position, int, int);

class DBtable {
 public:
  // Names the object (`name` as the database knows it), remembers the
  // transaction (null allowed; see ConnectionForTran). `arg` is stored.
  DBtable(const char* name, int arg, DBtran* tran);
  // Closes an open cursor and leaves the transaction's list of accessors.
  virtual ~DBtable();
  DBtable(const DBtable&) = delete;
  DBtable& operator=(const DBtable&) = delete;

  // ---- Filters and options of table reads

  // Sets the where clause (printf format and arguments, see kzdb::FormatSql)
  // for the next reads and for the rowUpdate / rowDelete that follow them; a
  // null or empty format removes it. Returns 0, or kErrBadFormat (a %n or a
  // wide text): the accessor then refuses every read and change until the
  // next setWhere, rather than reading without a filter.
  int setWhere(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Order of table reads ("" or null: none).
  void setOrderBy(const char* orderBy);
  // At most `top` rows per read (0 or less: no limit).
  void setTop(int top);
  // Stored; SQLite reads are always snapshot reads.
  void setIsolationType(unsigned int type) { m_isolation = type; }
  // An array of one 64-bit entry per column that every row read fills: -1
  // for a NULL column, else the value's length. Ignored when b_newDBBase is 0.
  void setExtIndicatorArray(void* indicators);

  // ---- Cursors (tables, procedures and cursors alike)

  // Runs the read (a table's select, the procedure, the cursor's batch) and
  // keeps its rows open. Returns 0 when a row is waiting, 100 when there is
  // none (the next fetch answers 100), or an error code.
  int openCursor();
  // Moves the next open row into the row buffer. Returns 0, 100 at the end,
  // kErrCursorNotOpen without openCursor, or an error code ("db.fetch" of
  // the fault plan fails the n-th row fetch, the cursor left open).
  int fetchCursor(bool flag = true);
  // Lets the open rows go. Returns 0.
  int closeCursor();

  // ---- Row changes (tables only; kErrNotATable otherwise)

  // Inserts the row buffer, leaving out the identity column, and writes the
  // new id into the row buffer. Returns 0 or an error code.
  int rowInsert(bool flag = false);
  // Updates the rows the where clause selects: with a format, "SET <format>"
  // (printf, see kzdb::FormatSql); with a null or empty format, every column
  // but the identity from the row buffer. Returns 0, 100 when no row
  // matched, kErrNoWhere without a where clause, or an error code.
  int rowUpdate(const char* fmt = nullptr, ...) __attribute__((format(printf, 2, 3)));
  // Deletes the rows the where clause selects. Returns 0, 100 when no row
  // matched, kErrNoWhere without a where clause, or an error code.
  int rowDelete();

  // Whether the object exists in the database (a table or view, a stored
  // procedure body or C++ body; cursors always exist). Returns 0 or an
  // error code.
  int isObjectInDB(bool& exists);

  // Text of `code` for log lines: the message of the failure that produced
  // it on this accessor, else a generic text. Valid until the next call.
  const char* getErrorStr(int code);

  // ---- Inputs of procedures and cursors

  // Empties the bound-input list.
  void ClearBoundInputs();
  // Appends the value of `input` (read now; the object stays the caller's).
  void BindInput(KZDBDataTypeBase* input);
  // Record the room asked for a values clause / a query text. Return 0.
  int valuesClauseCheck(unsigned long length);
  int querySizeCheck(unsigned long size, bool flag);
  // Formats `fmt` (see kzdb::FormatSql): a procedure's values clause, or a
  // cursor's SQL batch. Returns 0 or kErrBadFormat.
  int CallDBsprintfWrapper(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // ---- What the accessor holds (for callers and tests)

  const std::string& getName() const { return m_name; }
  const char* getDescription() const { return m_description; }
  int getKind() const { return m_kind; }
  const char* getColumnList() const { return m_columnList; }
  const char* getSerialColumn() const { return m_serialColumn; }
  const char* getHeaderCode() const { return m_headerCode; }
  void* getDataPointer() const { return m_dataPtr; }
  // The row object (KZDBRowBase) of the accessor; null on the old database
  // base.
  KZDBRowBase* getRowObject() const { return m_rowObject; }
  // The transaction the accessor was made with, or null: made with none,
  // or that transaction has been destroyed.
  DBtran* getTransaction() const {
    return m_tranLife != nullptr ? m_tranLife->tran.load(std::memory_order_acquire) : nullptr;
  }
  int getArgument() const { return m_arg; }
  unsigned char getBoundFlag() const { return m_bound; }
  const std::string& getOrderBy() const { return m_orderBy; }
  int getTop() const { return m_top; }
  size_t getBoundInputCount() const { return m_inputs.size(); }
  unsigned long getLastValuesClauseCheck() const { return m_valuesClauseCheck; }
  unsigned long getLastQuerySizeCheck() const { return m_querySizeCheck; }
  // The formatted cursor text, values clause or where clause with every
  // value written in place. It holds values: tests only, never a log.
  std::string getFormattedText() const;

  // Called by a transaction that ends its life before this accessor.
  void detachTransaction(DBtran* tran);

  // Process-wide: the new-database-base switch (1 unless a test changes it)
  // and the critical section every accessor constructor holds while it
  // registers with its transaction.
  static int b_newDBBase;
  static FXCriticalSection DBCriticalSection;

 protected:
  // Tells the library where the row buffer is and how it is laid out.
  void setLayout(const kzdb::ObjectLayout* layout, void* rowBuffer);
  // Sets a cursor's SQL batch as it stands (no formatting).
  void setCursorText(const char* sql);
  // For a text input that the cursor's template writes in as SQL code (a
  // where text, `input` its name): true when kzdb::CheckWhereText accepts
  // it. Otherwise the batch is dropped and every run fails with
  // kErrBadFormat and the reason until the inputs are set again.
  bool acceptWhereText(const char* input, const char* text);

  // Fields the generated accessor constructors set.
  const char* m_description = "";
  int m_kind = 0;
  const char* m_columnList = "";
  void* m_dataPtr = nullptr;
  void* m_dataPtr2 = nullptr;
  const char* m_serialColumn = nullptr;
  char m_headerCode[21] = {0};
  KZDBRowBase* m_rowObject = nullptr;
  unsigned char m_bound = 0;

 private:
  friend int getOneRow(DBtable*, bool, int, int);
  friend int getNextRow(DBtable*, int*, int, int);

  int Fail(int code, const std::string& text);
  int FailFromConnection(int code, const std::shared_ptr<kzdb::Connection>& conn);
  int Connect(std::shared_ptr<kzdb::Connection>* conn);
  // Opens the rows of this object into m_result; `limit` > 0 caps a table read.
  int OpenRows(int limit);
  int ProcedureInputs(const std::shared_ptr<kzdb::Connection>& conn,
                      std::vector<kzdb::Value>* inputs);
  // Binds the row buffer (and `extra`) to the SQL `head` + `tail` (see
  // kzdb::Connection::Borrow for what `head` must be) and runs it.
  int BindRowBuffer(const std::shared_ptr<kzdb::Connection>& conn, const char* head,
                    std::string_view tail, const std::vector<kzdb::Value>& extra, int* changes);
  int Fetch();

  std::string m_name;
  int m_arg;
  // Shared with the transaction (see kzdb::TranLife), not a bare pointer: a
  // transaction destroyed first cannot leave the accessor pointing at it, even
  // when it never managed to register.
  std::shared_ptr<kzdb::TranLife> m_tranLife;
  const kzdb::ObjectLayout* m_layout = nullptr;
  void* m_rowBuffer = nullptr;
  int64_t* m_indicators = nullptr;
  std::string m_orderBy;
  int m_top = 0;
  unsigned int m_isolation = 0;
  kzdb::SqlText m_where;
  int m_whereError = 0;
  kzdb::SqlText m_text;   // cursor batch or values clause
  std::string m_refusal;  // why the last inputs were refused, "" if they were not
  std::vector<kzdb::Value> m_inputs;
  unsigned long m_valuesClauseCheck = 0;
  unsigned long m_querySizeCheck = 0;
  kzdb::Result m_result;
  bool m_cursorOpen = false;  // opened by openCursor (getNextRow reads from it)
  int m_lastCode = 0;
  std::string m_lastError;
  std::string m_errorText;
};

// Reads one row into the row buffer: 0, 100 (no row), 1004 (more than one
// row; the first is in the buffer) or an error code. `flag` changes nothing.
int getOneRow(DBtable* table, bool flag, int, int);
// Reads the next row; `*position` is 0 for the first call and counts the rows
// read. A call with 0 starts a new read unless a cursor is open
// (openCursor), whose rows it continues. Returns 0, 100 at the end (and for
// every later call until a new read), or an error code.
int getNextRow(DBtable* table, int* position, int, int);
// The same as table->rowInsert(flag).
int rowInsert(DBtable* table, bool flag);

// Writes an error line (printf format) to the debug log of the database
// library, under the tag "<file>:<line>". Never throws.
void log_error(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#endif  // KZ_PLATFORM_DB_TABLE_H_
