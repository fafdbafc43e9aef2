// Component platform/db: stands in for the closed database-access library, over SQLite.
// The check of a where text that a cursor's template writes in as SQL code.
//
// Such a text cannot be a bound parameter: it is SQL the caller builds
// (column names, operators, values it quoted with QuoteSqlText). What it may
// do is filter the rows of the one table the template names; anything that
// reads other tables, adds statements or reshapes the query is refused.
#ifndef KZ_PLATFORM_DB_WHERE_CHECK_H_
#define KZ_PLATFORM_DB_WHERE_CHECK_H_

#include <string>

namespace kzdb {

// True when `text` is a plain filter expression. The text is read as SQLite
// reads it (string literals, quoted names, numbers, words); outside literals
// and quoted names it must not hold a semicolon, a comment marker, a
// parameter marker, a word that starts another query or statement (SELECT,
// UNION, FROM, WITH, VALUES, ATTACH, PRAGMA, ORDER, LIMIT, ...), a call of
// load_extension, or IN over a table (IN must open a parenthesised list);
// every literal and quoted name must be closed and the parentheses must
// balance. A null or blank text is refused. Otherwise false, with the
// reason in `why` (when not null).
bool CheckWhereText(const char* text, std::string* why);

}  // namespace kzdb

#endif  // KZ_PLATFORM_DB_WHERE_CHECK_H_
