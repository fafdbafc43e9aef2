/*
 * Folds SQLite result codes into the library's own code range and turns codes and messages into
 * text for reporting. FromSqlite shifts an SQLite failure up by kSqliteErrorBase, and CodeText
 * takes the same base off again to ask SQLite for its wording.
 */
#include "platform/db_errors.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace kzdb {

int FromSqlite(int rc) {
  // SQLITE_ROW and SQLITE_DONE are nonzero but report a normal step, so they count as success too.
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return kOk;
  return kSqliteErrorBase + rc;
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
      return "the management database has another schema version";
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
    default:
      break;
  }
  // Only codes strictly between the two bases are SQLite's: kSqliteErrorBase + 5 gives "SQLite
  // error 5 (database is locked)".
  if (code > kSqliteErrorBase && code < kOwnErrorBase) {
    int rc = code - kSqliteErrorBase;
    return "SQLite error " + std::to_string(rc) + " (" + sqlite3_errstr(rc) + ")";
  }
  return "database error " + std::to_string(code);
}

// Keeps the token SQLite quotes after "near" only when it is letters, digits and underscores,
// since it is copied from the statement and may carry data. A message with near "FORM" passes
// unchanged; near "'x'": syntax error becomes near (text withheld): syntax error. Without a
// closing quote and colon, the rest is dropped.
std::string SafeSqliteMessage(const char* message) {
  if (message == nullptr) return "";
  std::string in(message);
  static const char kNear[] = "near \"";
  size_t at = in.find(kNear);
  if (at == std::string::npos) return in;
  size_t start = at + sizeof(kNear) - 1;
  size_t end = in.find("\":", start);
  if (end == std::string::npos) return in.substr(0, at) + "near (text withheld)";
  bool plain = end > start;
  for (size_t i = start; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (!std::isalnum(c) && c != '_') plain = false;
  }
  if (plain) return in;
  return in.substr(0, at) + "near (text withheld)" + in.substr(end + 1);
}

}  // namespace kzdb
