// Component platform/db: stands in for the closed database-access library, over SQLite.
// Result codes of the database library and the texts that go with them.
//
// Callers see 0 (row read / work done), 100 (no row, end of rows, nothing
// changed) and 1004 (more than one row where one was asked for). Every other
// value is an error. SQLite's own result codes never reach a caller as they
// are: its 100 and 101 would read as "no row" and "insert done". They are
// carried in a private range, kSqliteErrorBase + SQLite's extended code, and
// the library's own refusals in kOwnErrorBase + n. Both ranges lie clear of
// every code the install manager gives a meaning to (100, 101, 102, 1004,
// 1016, 50193, 50209, 0x40000xx, the network's 0x90000xx, the platform
// records' 0xA0000xx and the message types 0xD0006xx).
#ifndef KZ_PLATFORM_DB_ERRORS_H_
#define KZ_PLATFORM_DB_ERRORS_H_

#include <string>

namespace kzdb {

constexpr int kOk = 0;
constexpr int kNoRow = 100;
constexpr int kMoreThanOneRow = 1004;

constexpr int kSqliteErrorBase = 0x7DB00000;
constexpr int kOwnErrorBase = 0x7DB10000;

// Refusals of the library itself.
constexpr int kErrNoWhere = kOwnErrorBase + 1;        // update or delete without a where clause
constexpr int kErrCursorNotOpen = kOwnErrorBase + 2;  // fetch without an open cursor
constexpr int kErrTranNotOpen =
    kOwnErrorBase + 3;                            // commit or rollback of a transaction not started
constexpr int kErrTranEnded = kOwnErrorBase + 4;  // the enclosing transaction ended first
constexpr int kErrNoProcedure = kOwnErrorBase + 5;   // no body stored under the procedure's name
constexpr int kErrBadFormat = kOwnErrorBase + 6;     // a format the SQL formatter refuses
constexpr int kErrSchema = kOwnErrorBase + 7;        // a newer schema version, or not our database
constexpr int kErrNotATable = kOwnErrorBase + 8;     // a row change on a procedure or cursor
constexpr int kErrNoColumns = kOwnErrorBase + 9;     // the accessor has no column layout
constexpr int kErrParameter = kOwnErrorBase + 10;    // an SQL parameter without a value
constexpr int kErrTrailingSql = kOwnErrorBase + 11;  // a single statement followed by more SQL
constexpr int kErrNoDatabase = kOwnErrorBase + 12;   // the database file cannot be opened
constexpr int kErrCursorEnded = kOwnErrorBase + 13;  // the cursor's transaction ended under it
constexpr int kErrWriterGate = kOwnErrorBase + 14;   // the gate's holder kept it too long

// Maps an SQLite result code (extended codes included) to a library code:
// SQLITE_OK, SQLITE_ROW and SQLITE_DONE give 0, everything else
// kSqliteErrorBase + rc.
int FromSqlite(int rc);

// True for every code but 0, 100 and 1004.
// Whether `code` is SQLite's busy answer, whatever its extended part (a
// lock of another connection, another opener's recovery of the log's index).
bool IsBusy(int code);

inline bool IsError(int code) { return code != kOk && code != kNoRow && code != kMoreThanOneRow; }

// A generic text for a code: "no row", "SQLite error 19 (constraint failed)",
// "update or delete without a where clause", ...
std::string CodeText(int code);

// An SQLite error message made safe for logs: what SQLite quotes from the
// statement ("near \"...\": syntax error", "unrecognized token: \"...\"",
// which holds the rest of an unterminated literal) is withheld unless it is
// one SQL keyword, so no value of a statement reaches a log.
std::string SafeSqliteMessage(const char* message);

// The database's own text of a failure on the calling thread that its
// surroundings caused rather than the statement (a full disk, an I/O error,
// a read-only, missing or damaged file, a lock held too long, no memory),
// so that a request can tell its operator why it failed. Every failure of
// the library passes through NoteFailure, which keeps only those, with
// their code. The note is forgotten by ClearConditionText (at the start of
// a request), by every begin and commit of a transaction (so that a failed
// one is explained by its own failure, not by an earlier one a caller
// tolerated), and a step retried until it worked leaves the note as it
// found it. ConditionCode is the noted failure's code (0 with no note).
void NoteFailure(int code, const std::string& text);
const std::string& ConditionText();
int ConditionCode();
void ClearConditionText();
// Puts back a note taken with ConditionCode and ConditionText.
void RestoreCondition(int code, const std::string& text);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_ERRORS_H_
