// Component platform/records: stands in for the closed management-database record classes.
// SQL for the management-database record classes (platform/records/) and the
// sibling libraries: one statement or one stored procedure, run on the
// connection an accessor bound to the same transaction would use
// (ConnectionForTran in platform/db/db_tran.h: the transaction's own
// connection, the thread's open transaction, or autocommit).
//
// Values reach SQL only as bound parameters. Results: 0 done / rows read, 100
// no row where one was asked for, anything else an error code of
// platform/db/db_errors.h with its text in *error (never holding a value). The
// fault plan fails them under "db.exec", like the accessors' reads.
#ifndef KZ_PLATFORM_RECORDS_RECORD_SQL_H_
#define KZ_PLATFORM_RECORDS_RECORD_SQL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/db_layout.h"
#include "platform/db/db_sql.h"
#include "platform/db/db_tran.h"

namespace kzrec {

using Row = std::vector<kzdb::Value>;

// Runs one statement with `params` and appends its rows to *rows (when not
// null). Returns 0 (also for no rows) or an error code.
int Query(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
          std::vector<Row>* rows, std::string* error);

// Runs one statement that changes rows; *changes (when not null) gets the
// number of rows changed. For an INSERT of one row, *rowid (when not null)
// gets the row id of the row inserted (0 when it inserted none). Returns 0
// or an error code.
int Change(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
           int* changes, std::string* error, int64_t* rowid = nullptr);

// Runs the stored procedure `name` with `inputs` and moves its first row
// into `row`, laid out by `layout`. Returns 0 (row read), 100 (no row) or an
// error code (kErrNoProcedure when the database has no such procedure).
int ProcedureRow(DBtran* tran, const std::string& name, const std::vector<kzdb::Value>& inputs,
                 const kzdb::ObjectLayout* layout, void* row, std::string* error);

// A column value as a number (NULL and non-numeric texts give 0) or as text
// (NULL gives "").
int64_t AsInt(const kzdb::Value& v);
std::string AsText(const kzdb::Value& v);

// SQL for the build an install record of release `release` (an SQL
// expression) carries: "0(BUILD<n>)" as the Vurozir's own records have it,
// "" for a release the database does not know. The lists of installed
// clients take only records with a build.
std::string InstallBuildSql(const std::string& release);

}  // namespace kzrec

#endif  // KZ_PLATFORM_RECORDS_RECORD_SQL_H_
