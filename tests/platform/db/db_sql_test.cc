/*
 * Checks the text-level parts of kzdb without opening a database: turning a printf-style format
 * into SQL plus bound values, quoting, scanning SQL for literals and statement ends, and mapping
 * SQLite codes and messages. Each test is a table or a few direct calls whose exact output is
 * compared, so the expected strings are the contract. The formatting tests fill a SqlText, whose
 * text and parameter list have to agree: one unquoted question mark per value, in order.
 */
#include "platform/db/db_sql.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/db_errors.h"

namespace {

using kzdb::SqlText;
using kzdb::Value;

// Flattens the bound values into one comparable string, such as "t:a|i:7". The kind prefix keeps
// the text 7 apart from the number 7. Each value writes at least one character, so an empty result
// means that nothing was bound.
std::string Params(const SqlText& t) {
  std::string out;
  for (const Value& v : t.params) {
    if (!out.empty()) out += "|";
    switch (v.kind) {
      case Value::kNull:
        out += "NULL";
        break;
      case Value::kInt:
        out += "i:" + std::to_string(v.i);
        break;
      case Value::kReal:
        // Only the kind is written for a real, so a case cannot check its number through this
        // string.
        out += "r";
        break;
      case Value::kText:
        out += "t:" + v.s;
        break;
    }
  }
  return out;
}

// The format step is a std::function because the argument types differ from case to case and some
// lambdas capture.
struct FormatCase {
  const char* what;
  std::function<bool(SqlText*)> format;
  const char* sql;
  const char* params;
};

TEST(SqlFormat, ValuesBecomeParametersOrQuotedText) {
  const char* null_text = nullptr;
  // A value is bound only where it forms a whole literal or operand; elsewhere it is written into
  // the text. In 'a''b''y' the doubled quote continues the literal, so the value cannot stand
  // alone and its own quote is doubled. In "x = -%02d" with -5 a space separates the minus signs,
  // since "--5" would start a comment. The newline in the comment case becomes a space for a like
  // reason: it would end the comment and let the rest run as SQL.
  const FormatCase cases[] = {
      {"number compared", [](SqlText* t) { return kzdb::FormatSql(t, "id = %d", 5); }, "id = ?",
       "i:5"},
      {"whole literal", [](SqlText* t) { return kzdb::FormatSql(t, "name = '%s'", "it's"); },
       "name = ?", "t:it's"},
      {"national literal", [](SqlText* t) { return kzdb::FormatSql(t, "aliasName = N'%s'", "x"); },
       "aliasName = ?", "t:x"},
      {"text inside a longer literal",
       [](SqlText* t) { return kzdb::FormatSql(t, "name LIKE '%s%%'", "a'b"); },
       "name LIKE 'a''b%'", ""},
      {"literal continued after a doubled quote",
       [](SqlText* t) { return kzdb::FormatSql(t, "x = '%s''y'", "a'b"); }, "x = 'a''b''y'", ""},
      {"text in SQL code is a fragment",
       [](SqlText* t) { return kzdb::FormatSql(t, "%s = 1", "clientId"); }, "clientId = 1", ""},
      {"number inside a name", [](SqlText* t) { return kzdb::FormatSql(t, "col%d = 1", 2); },
       "col2 = 1", ""},
      {"column position after BY", [](SqlText* t) { return kzdb::FormatSql(t, "ORDER BY %d", 3); },
       "ORDER BY 3", ""},
      {"width keeps the number in the text",
       [](SqlText* t) { return kzdb::FormatSql(t, "x = -%02d", -5); }, "x = - -5", ""},
      {"several values in order",
       [](SqlText* t) { return kzdb::FormatSql(t, "'%s','%s',%d,%ld", "a", "b", 7, -9L); },
       "?,?,?,?", "t:a|t:b|i:7|i:-9"},
      {"flags mask", [](SqlText* t) { return kzdb::FormatSql(t, "flags&%d = %d", 4, 4); },
       "flags&? = ?", "i:4|i:4"},
      {"null text as a literal",
       [null_text](SqlText* t) { return kzdb::FormatSql(t, "a = '%s'", null_text); }, "a = ?",
       "NULL"},
      {"null text as a fragment",
       [null_text](SqlText* t) { return kzdb::FormatSql(t, "a = %s", null_text); }, "a = NULL", ""},
      {"unsigned beyond int64 stays text",
       [](SqlText* t) { return kzdb::FormatSql(t, "a = %lu", ~0UL); }, "a = 18446744073709551615",
       ""},
      {"text in a comment cannot end it",
       [](SqlText* t) { return kzdb::FormatSql(t, "a = 1 -- %s", "x\nDROP TABLE t"); },
       "a = 1 -- x DROP TABLE t", ""},
      {"percent sign", [](SqlText* t) { return kzdb::FormatSql(t, "a LIKE 'x%%'"); }, "a LIKE 'x%'",
       ""},
  };
  for (const FormatCase& c : cases) {
    SqlText t;
    ASSERT_TRUE(c.format(&t)) << c.what;
    EXPECT_EQ(t.sql, c.sql) << c.what;
    EXPECT_EQ(Params(t), c.params) << c.what;
  }
}

TEST(SqlFormat, RefusesConversionsThatCannotBeSql) {
  SqlText t;
  int n = 0;
  EXPECT_FALSE(kzdb::FormatSql(&t, "a = 1%n", &n));
  // A refusal leaves no partial text, not even the "a = 1" that precedes the conversion.
  EXPECT_TRUE(t.sql.empty());
  EXPECT_FALSE(kzdb::FormatSql(&t, "a = %ls", L"x"));
}

TEST(SqlFormat, RenderWritesValuesInPlace) {
  SqlText t;
  // Two values meet three question marks: the one inside the quotes is literal text, so rendering
  // has to skip it rather than look for a third value.
  ASSERT_TRUE(kzdb::FormatSql(&t, "a = %d AND b = '%s' AND c = '?'", 1, "o'k"));
  EXPECT_EQ(kzdb::RenderSql(t), "a = 1 AND b = 'o''k' AND c = '?'");
}

TEST(SqlText, QuotingHelper) {
  EXPECT_EQ(kzdb::QuoteSqlText("it's"), "'it''s'");
  EXPECT_EQ(kzdb::QuoteSqlText(""), "''");
  // Null gives the bare keyword, while the empty string gives an empty literal; SQL treats the two
  // differently.
  EXPECT_EQ(kzdb::QuoteSqlText(nullptr), "NULL");
  std::string out;
  // Doubles only the closing character it is given and adds no surrounding brackets.
  kzdb::AppendEscaped(&out, "a]b", ']');
  EXPECT_EQ(out, "a]]b");
}

TEST(SqlText, NationalLiteralsNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"a = N'x'", "a = 'x'"},
      {"a = n'x' AND b = N'y'", "a = 'x' AND b = 'y'"},
      {"a IN (N'x',N'y')", "a IN ('x','y')"},
      {"a = 'N''x'", "a = 'N''x'"},        // inside a literal
      {"colN'x'", "colN'x'"},              // part of a name
      {"\"N'\" = 1", "\"N'\" = 1"},        // inside a quoted name
      {"a = 1 -- N'x'", "a = 1 -- N'x'"},  // in a comment
      {"a = 1 /* N'x' */ OR N'y'", "a = 1 /* N'x' */ OR 'y'"},
  };
  for (const auto& c : cases) EXPECT_EQ(kzdb::NormalizeSql(c.first), c.second) << c.first;
}

TEST(SqlText, StatementCount) {
  const struct {
    const char* sql;
    int count;
  } cases[] = {
      {"", 0},
      {"  -- only a comment\n", 0},
      {"SELECT 1", 1},
      {"SELECT 1;", 1},
      {"SELECT 1; SELECT 2", 2},
      {"SELECT ';' ; SELECT \"a;b\"", 2},
      {"SELECT 1 -- ; not a statement\n", 1},
      {"SELECT 1 /* ; */ ;;", 1},
      {"SELECT [a;b] FROM t; /* tail */", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kzdb::CountSqlStatements(c.sql), c.count) << c.sql;
  }
}

TEST(SqlErrors, CodesStayOutOfTheSystemsRange) {
  for (int rc : {1, 5, 19, 2067, 100, 101}) {
    int code = kzdb::FromSqlite(rc);
    // SQLite's row and done results are not errors, so they map to 0.
    if (rc == 100 || rc == 101) {
      EXPECT_EQ(code, 0) << rc;
      continue;
    }
    EXPECT_TRUE(kzdb::IsError(code));
    for (int meaningful : {100, 101, 102, 1004, 1016, 50193, 50209}) EXPECT_NE(code, meaningful);
    EXPECT_TRUE(code < 0x4000000 || code > 0x4FFFFFF) << code;
  }
  // The text is looked up from the mapped code, not from SQLite's own 19.
  EXPECT_NE(kzdb::CodeText(kzdb::FromSqlite(19)).find("constraint"), std::string::npos);
}

TEST(SqlErrors, MessagesKeepNoStatementText) {
  EXPECT_EQ(kzdb::SafeSqliteMessage("near \"'hunter2'\": syntax error"),
            "near (text withheld): syntax error");
  EXPECT_EQ(kzdb::SafeSqliteMessage("near \"FROM\": syntax error"), "near \"FROM\": syntax error");
  EXPECT_EQ(kzdb::SafeSqliteMessage("UNIQUE constraint failed: t.id"),
            "UNIQUE constraint failed: t.id");
  // A quoted token survives only if it is a keyword, in either case; a bare word such as hunter2
  // could be data. The token may itself contain a quote and colon, as in 'a": b', so stopping at
  // the first such pair would leak its tail. A token with no closing quote is withheld to the end.
  const struct {
    const char* message;
    const char* safe;
  } cases[] = {
      {"unrecognized token: \"'hunter2\"", "unrecognized token: (text withheld)"},
      {"unrecognized token: \"\"hunter2\"", "unrecognized token: (text withheld)"},
      {"unrecognized token: \"x'hunter2\"", "unrecognized token: (text withheld)"},
      {"unrecognized token: \"7hunter2\"", "unrecognized token: (text withheld)"},
      {"near \"hunter2\": syntax error", "near (text withheld): syntax error"},
      {"near \"'a\": b'\": syntax error", "near (text withheld): syntax error"},
      {"near \"where\": syntax error", "near \"where\": syntax error"},
      {"near \"\": syntax error", "near (text withheld): syntax error"},
      {"unrecognized token: \"'hunter2", "unrecognized token: (text withheld)"},
      {"incomplete input", "incomplete input"},
  };
  for (const auto& c : cases) EXPECT_EQ(kzdb::SafeSqliteMessage(c.message), c.safe) << c.message;
}

}  // namespace
