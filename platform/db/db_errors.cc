/*
 * Moves SQLite's result codes into the library's private range, puts codes into words, and
 * remembers on each thread the latest failure that the database's surroundings caused. FromSqlite
 * adds the range's base, and IsBusy, CodeText and IsCondition subtract it again before they
 * compare with SQLite's constants. NoteFailure drops codes that IsCondition turns down. The note
 * is a text and a code in two thread_local variables, which have to change together and need no
 * lock.
 */
#include "platform/db/db_errors.h"

#include <sqlite3.h>

#include <cstring>

namespace kzdb {

int FromSqlite(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return kOk;
  return kSqliteErrorBase + rc;
}

// The mask drops the extended part: SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY.
// The upper bound matters as much, because kErrNoProcedure is kOwnErrorBase + 5 and its low byte
// would read as busy too.
bool IsBusy(int code) {
  return code > kSqliteErrorBase && code < kOwnErrorBase &&
         ((code - kSqliteErrorBase) & 0xff) == SQLITE_BUSY;
}

std::string CodeText(int code) {
  switch (code) {
    case kOk:
      return "success";
    case kNoRow:
      return "no row";
    case kMoreThanOneRow:
      return "more than one row";
    case kErrNoWhere:
      return "update or delete without a where clause refused";
    case kErrCursorNotOpen:
      return "no open cursor";
    case kErrTranNotOpen:
      return "transaction not started";
    case kErrTranEnded:
      return "the enclosing transaction ended first";
    case kErrNoProcedure:
      return "no such procedure in the database";
    case kErrBadFormat:
      return "SQL format refused";
    case kErrSchema:
      return "the management database has a schema version this build cannot use";
    case kErrNotATable:
      return "row changes apply to tables only";
    case kErrNoColumns:
      return "accessor without a column layout";
    case kErrParameter:
      return "SQL parameter without a value";
    case kErrTrailingSql:
      return "more than one statement where one is allowed";
    case kErrNoDatabase:
      return "the management database cannot be opened";
    case kErrCursorEnded:
      return "the cursor's transaction ended";
    case kErrWriterGate:
      return "another write transaction of this process kept the write lock too long";
    default:
      break;
  }
  if (code > kSqliteErrorBase && code < kOwnErrorBase) {
    int rc = code - kSqliteErrorBase;
    return "SQLite error " + std::to_string(rc) + " (" + sqlite3_errstr(rc) + ")";
  }
  return "database error " + std::to_string(code);
}

std::string SafeSqliteMessage(const char* message) {
  if (message == nullptr) return "";
  std::string in(message);
  // SQLite quotes statement text in double quotes, and the text itself may
  // hold quotes (unrecognized token: ""abc"), so everything from the first
  // quote to the last one goes.
  size_t open = in.find('"');
  if (open == std::string::npos) return in;
  size_t close = in.rfind('"');
  // With a single quote mark, or with nothing between two, there is no token to check and the text
  // is withheld.
  if (close > open + 1) {
    const char* token = in.c_str() + open + 1;
    int length = static_cast<int>(close - open - 1);
    // In near "FROM": syntax error the token is FROM, a keyword, so the message stays whole. In
    // the ""abc" case the token is "abc with a quote inside, so the search for a quote ends the
    // test early.
    if (std::memchr(token, '"', static_cast<size_t>(length)) == nullptr &&
        sqlite3_keyword_check(token, length) != 0) {
      return in;
    }
  }
  return in.substr(0, open) + "(text withheld)" + (close > open ? in.substr(close + 1) : "");
}

namespace {

thread_local std::string t_condition;
thread_local int t_condition_code = kOk;

// Whether a code tells of the database's surroundings: SQLite's primary
// codes for them, whatever the extended part.
bool IsCondition(int code) {
  if (code == kErrWriterGate) return true;  // a lock held too long, as busy is
  if (code <= kSqliteErrorBase || code >= kOwnErrorBase) return false;
  switch ((code - kSqliteErrorBase) & 0xff) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_NOLFS:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

}  // namespace

void NoteFailure(int code, const std::string& text) {
  if (!IsCondition(code)) return;
  try {
    // The text is set before the code, so if building it throws, the earlier text and code still
    // belong together.
    t_condition = text.empty() ? CodeText(code) : text;
    t_condition_code = code;
  } catch (...) {
    // Only an explanation is lost.
  }
}

// This is a reference to the thread's live note, so a caller that means to restore it later must
// copy it first.
const std::string& ConditionText() { return t_condition; }

int ConditionCode() { return t_condition.empty() ? kOk : t_condition_code; }

void ClearConditionText() {
  t_condition.clear();
  t_condition_code = kOk;
}

void RestoreCondition(int code, const std::string& text) {
  try {
    t_condition = text;
    t_condition_code = text.empty() ? kOk : code;
  } catch (...) {
    // A half-restored note would pair one failure's code with another's text, so none is kept.
    ClearConditionText();
  }
}

}  // namespace kzdb
