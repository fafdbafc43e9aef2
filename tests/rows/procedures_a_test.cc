// Cursors of the removal checks, the agent upgrade steps, the row count, the
// procedures of the virtual-to-physical client map and the client-count and
// patch-level queries, each run on a small seeded database.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/db/db_errors.h"
#include "platform/db/db_sql.h"
#include "rows/Db/Cursor/AppCheckForMKSCAssoc.h"
#include "rows/Db/Cursor/AppGetNumOfInstalledClients.h"
#include "rows/Db/Cursor/AppResetADSCBackupRefTime.h"
#include "rows/Db/Cursor/SimCanUninstallNRS.h"
#include "rows/Db/Cursor/SimCheckIFSPAssociatedToNAS.h"
#include "rows/Db/Cursor/SimGetAllClientNames.h"
#include "rows/Db/Cursor/SimGetPatchInfo.h"
#include "rows/Db/Cursor/SimGetRowCount.h"
#include "rows/Db/Cursor/SimGetWndsDefSC.h"
#include "rows/Db/Proc/SimGetAllPMsMappedToOnlyAVM.h"
#include "rows/Db/Proc/SimGetAllVMsMappedToAPM.h"
#include "support/test_db.h"

namespace {

using kzdb::kNoRow;
using kzdb::kOk;

// Opens the cursor and hands every row to `take`. Returns the first result
// that is neither a row nor the end.
template <class Accessor, class Take>
int ReadRows(Accessor* a, Take take) {
  // A cursor with no rows may already answer kNoRow at open, so that code goes on to the fetch
  // loop like kOk. Any other code is an error and returns before `take` sees a row.
  int code = a->openCursor();
  if (code != kOk && code != kNoRow) return code;
  while ((code = a->fetchCursor(true)) == kOk) take(*a->getDataPtr());
  // `code` still holds what ended the loop. The result of closing is dropped, so it cannot hide a
  // fetch error.
  a->closeCursor();
  // The end of the rows becomes kOk, which lets callers compare with one value. A fetch that
  // failed halfway returns its own code, although `take` has already had the rows before it.
  return code == kNoRow ? kOk : code;
}

// The single-integer rows of a cursor.
template <class Accessor, class Field>
std::vector<int> IntRows(Accessor* a, Field field) {
  // `field` is a pointer to a member of the row type, so the same helper serves cursors whose
  // integer columns have different names.
  std::vector<int> out;
  // The check is not fatal: after a read error the rows collected so far are still returned, and
  // the caller's comparison then shows them as well.
  EXPECT_EQ(ReadRows(a, [&](const auto& row) { out.push_back(row.*field); }), kOk);
  return out;
}

// ---- Removal checks

// Client 10 with subclients 40 (agent type 24) and 41 (type 24, status bit
// 4: not a real subclient), client 11 with subclient 42 (type 24).
const char kSnapFixture[] = R"sql(
INSERT INTO APP_Client(id, name) VALUES (10, 'c10'), (11, 'c11');
INSERT INTO APP_Application(id, clientId, appTypeId, subclientStatus) VALUES
  (40, 10, 24, 0), (41, 10, 24, 4), (42, 11, 24, 0);
)sql";

// Builds one property row. `modified` 0 makes it a current row, any other value a history row. The
// value is pasted between apostrophes as it is, so it must not contain one. The closing semicolon
// lets two results be joined into one batch, as the case with two rows does.
std::string SnapProp(int subclient, const char* value, int modified) {
  return "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal, modified) VALUES (" +
         std::to_string(subclient) + ", 'Associated SnapShot Subclient', '" + value + "', " +
         std::to_string(modified) + ");";
}

// The expected vector has exactly one element, so a cursor that returned no row for a count of 0
// would fail here just like a wrong count.
TEST(RemovalChecks, SnapshotAssociationCountIsAlwaysOneRow) {
  struct Case {
    const char* what;
    std::string rows;
    int expected;
  };
  // The count is of property rows, not of subclients: subclient 40 with the values 1 and 2 gives
  // 2. Cases with 0 differ from the counted one in a single respect each, such as the client, the
  // history mark, the value, the status bit or the property name.
  const Case cases[] = {
      {"no subclient properties", "", 0},
      {"one current association", SnapProp(40, "7", 0), 1},
      {"association of another client", SnapProp(42, "7", 0), 0},
      {"a history row", SnapProp(40, "7", 1234), 0},
      {"value 0 is no association", SnapProp(40, "0", 0), 0},
      {"a subclient with status bit 4", SnapProp(41, "3", 0), 0},
      {"two rows of one subclient", SnapProp(40, "1", 0) + SnapProp(40, "2", 0), 2},
      {"another property name",
       "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal) VALUES (40, 'x', '5');",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database for each case keeps the rows of one case out of the count of the next. It is
    // declared before the cursor and so outlives it.
    kztest::TestDb db;
    // Exec answers with the error text, and an empty text means success. A mistake in the fixture
    // therefore stops the test here with its message, not later with a puzzling count.
    ASSERT_EQ(db.Exec(kSnapFixture + c.rows), "");
    AppCheckForMKSCAssoc cursor(nullptr);
    cursor.setValues(10, 24);
    EXPECT_EQ(IntRows(&cursor, &AppCheckForMKSCAssoc_t::scCount), std::vector<int>{c.expected});
  }
}

// MediaAgent 10 (platform 2, drive pool 5) and NAS client 11 whose agent
// (type 13) writes with storage policy 20; the policy's default copy 30
// writes through pool 5, its copy 31 through nothing yet.
const char kNasFixture[] = R"sql(
INSERT INTO APP_Client(id, name, net_hostname) VALUES (10, 'ma', 'ma.host'), (11, 'nas', 'nas.host');
INSERT INTO APP_Platform(clientId, platformType, refTime) VALUES (10, 2, 0), (10, 4, 0);
INSERT INTO MMDrivePool(DrivePoolId, ClientId, DrivePoolType) VALUES (5, 10, 1);
INSERT INTO ArchGroup(id, name, defaultCopy) VALUES (20, 'sp-nas', 30);
INSERT INTO ArchGroupCopy(id, archGroupId, name) VALUES (30, 20, 'primary'), (31, 20, 'secondary');
INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (30, 5);
INSERT INTO APP_Application(id, clientId, appTypeId, dataArchGrpID) VALUES (40, 11, 13, 20);
)sql";

// One row of either NAS policy cursor, copied into strings of its own so that it stays usable
// after the cursor is gone.
struct PolicyRow {
  int nasClient;
  std::string host;
  int policy;
  std::string policyName;
  int copy;
  std::string copyName;
};

// Works for both cursors because they take the same single client id and their rows use the same
// member names, although the row types differ.
template <class Accessor>
std::vector<PolicyRow> PolicyRows(int clientId) {
  Accessor cursor(nullptr);
  cursor.setValues(clientId);
  std::vector<PolicyRow> out;
  EXPECT_EQ(ReadRows(&cursor,
                     [&](const auto& r) {
                       // The values fill PolicyRow in the order of its declaration. Two integers
                       // swapped here or there would still compile, so both places must change
                       // together.
                       out.push_back({r.nasClientId, r.net_hostname, r.archGroupId, r.archGroupName,
                                      r.archGroupCopyId, r.archGroupCopyName});
                     }),
            kOk);
  return out;
}

// Each case makes one change to the same fixture and asks both cursors, which shows where their
// rules part. The first needs platform 2 with refTime 0 and follows the default copy. The second
// ignores the platform, leaves out a pool of type 3 and follows whichever copy has the data path.
TEST(RemovalChecks, NasPoliciesThroughTheDrivePoolsOfAMediaAgent) {
  struct Case {
    const char* what;
    const char* change;
    int nasCopy;  // copy of the row simCheckIFSPAssociatedToNAS answers, 0 for none
    int nrsCopy;  // the same for simCanUninstallNRS
  };
  // Example for the changed data path: policy 20 has default copy 30, and the path now belongs to
  // copy 31. The first cursor finds no path for copy 30 and returns nothing, while the second
  // comes from the path to copy 31.
  const Case cases[] = {
      {"data policy through the default copy", "", 30, 30},
      {"log policy only", "UPDATE APP_Application SET dataArchGrpID = 0, logArchGrpID = 20", 30,
       30},
      {"not a MediaAgent platform", "DELETE FROM APP_Platform WHERE platformType = 2", 0, 30},
      {"MediaAgent platform with a refTime", "UPDATE APP_Platform SET refTime = 77", 0, 30},
      {"no drive pool of its own", "UPDATE MMDrivePool SET ClientId = 12", 0, 0},
      {"drive pool of type 3", "UPDATE MMDrivePool SET DrivePoolType = 3", 30, 0},
      {"data path on a copy that is not the default", "UPDATE MMDataPath SET CopyId = 31", 0, 31},
      {"not a NAS agent", "UPDATE APP_Application SET appTypeId = 29", 0, 0},
      {"restore enabler agent", "UPDATE APP_Application SET appTypeId = 88", 30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    ASSERT_EQ(db.Exec(std::string(kNasFixture) + c.change), "");
    // Both cursors run on the same changed database, so a different answer can come only from
    // their own conditions.
    for (int which = 0; which < 2; ++which) {
      std::vector<PolicyRow> rows = which == 0 ? PolicyRows<SimCheckIFSPAssociatedToNAS>(10)
                                               : PolicyRows<SimCanUninstallNRS>(10);
      int copy = which == 0 ? c.nasCopy : c.nrsCopy;
      SCOPED_TRACE(which == 0 ? "simCheckIFSPAssociatedToNAS" : "simCanUninstallNRS");
      // Here 0 means that no row is expected. The `continue` moves on to the other cursor, and the
      // checks for client 11 after the loop still run.
      if (copy == 0) {
        EXPECT_TRUE(rows.empty());
        continue;
      }
      // This has to be fatal, because the lines below index the first row.
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].nasClient, 11);
      EXPECT_EQ(rows[0].host, "nas.host");
      EXPECT_EQ(rows[0].policy, 20);
      EXPECT_EQ(rows[0].policyName, "sp-nas");
      EXPECT_EQ(rows[0].copy, copy);
      EXPECT_EQ(rows[0].copyName, copy == 30 ? "primary" : "secondary");
    }
    // Client 11 owns no drive pool in any case, so asking for it gives nothing, although it is the
    // client named in the rows for client 10.
    EXPECT_TRUE(PolicyRows<SimCheckIFSPAssociatedToNAS>(11).empty());
    EXPECT_TRUE(PolicyRows<SimCanUninstallNRS>(11).empty());
  }
}

// With copies 30 and 31 both writing through pool 5, the policy appears once per copy for one
// cursor and once in total for the other. The rows are expected in ascending copy order.
TEST(RemovalChecks, EveryCopyThroughThePoolCountsForTheNrsAgent) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec(std::string(kNasFixture) +
                    "INSERT INTO MMDataPath(CopyId, DrivePoolId) VALUES (31, 5);"),
            "");
  std::vector<PolicyRow> rows = PolicyRows<SimCanUninstallNRS>(10);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].copy, 30);
  EXPECT_EQ(rows[1].copy, 31);
  EXPECT_EQ(PolicyRows<SimCheckIFSPAssociatedToNAS>(10).size(), 1u);  // the default copy only

  SimCanUninstallNRS cursor(nullptr);
  cursor.setValues(7);
  // The text is complete after setValues, so the placement of the client id can be checked without
  // opening the cursor.
  EXPECT_NE(cursor.getFormattedText().find("d.ClientId = 7"), std::string::npos);
}

// ---- Agent upgrade steps

TEST(UpgradeSteps, DefaultWindowsSubclientOrNull) {
  // An `expected` of 0 stands for a NULL column, since the row itself is there in every case.
  struct Case {
    const char* what;
    const char* rows;
    int expected;
  };
  // The status is read as bits, not compared as a whole: 10 is 8 + 2 and still contains bit 8. In
  // the last case the row with id 45 is inserted first, so the answer 41 shows that the id decides
  // and not the insert order.
  const Case cases[] = {
      {"no subclient", "", 0},
      {"default subclient of type 33",
       "INSERT INTO APP_Application(id, clientId, appTypeId, subclientStatus)"
       " VALUES (40, 10, 33, 8)",
       40},
      {"status bit 8 not set",
       "INSERT INTO APP_Application(id, clientId, appTypeId, subclientStatus)"
       " VALUES (40, 10, 1, 2)",
       0},
      {"default subclient of another type",
       "INSERT INTO APP_Application(id, clientId, appTypeId, subclientStatus)"
       " VALUES (40, 10, 29, 8)",
       0},
      {"default subclient of another client",
       "INSERT INTO APP_Application(id, clientId, appTypeId, subclientStatus)"
       " VALUES (40, 11, 43, 8)",
       0},
      {"two defaults: the lower id",
       "INSERT INTO APP_Application(id, clientId, appTypeId, subclientStatus)"
       " VALUES (45, 10, 11, 10), (41, 10, 42, 8)",
       41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    ASSERT_EQ(db.Exec(c.rows), "");
    SimGetWndsDefSC cursor(nullptr);
    cursor.setValues(10);
    // One row always; without a default subclient its column is NULL, read as 0.
    EXPECT_EQ(IntRows(&cursor, &SimGetWndsDefSC_t::iDefWndsSCID), std::vector<int>{c.expected});
    // IntRows cannot tell NULL from a stored 0, so the type is asked from the database. The
    // cursor's text is wrapped as a subquery, which works only while it is a single SELECT without
    // a closing semicolon.
    EXPECT_EQ(db.QueryText("SELECT typeof(iDefWndsSCID) FROM (" + cursor.getFormattedText() + ")"),
              c.expected == 0 ? "null" : "integer");
  }
}

// Client 10 has two Active Directory subclients (40, 41) and a file-system
// subclient (43); client 11 an Active Directory subclient (42).
const char kAdFixture[] = R"sql(
INSERT INTO APP_Application(id, clientId, appTypeId) VALUES
  (40, 10, 41), (41, 10, 41), (42, 11, 41), (43, 10, 1);
INSERT INTO APP_SubClientProp(componentNameId, attrName, attrType, attrVal, created, modified) VALUES
  (40, 'sys:last incr', 1, '1234', 1, 0),
  (40, 'sys:last full', 1, '99', 1, 0),
  (40, 'sys:last full', 1, '77', 1, 555),
  (41, 'sys:last full', 1, '0', 1, 0),
  (41, 'Reason last backup time cleared', 7, '3', 1, 0),
  (42, 'sys:last incr', 1, '5', 1, 0),
  (43, 'sys:last incr', 1, '6', 1, 0);
)sql";

// The count of 3 is made up of the two current rows of subclient 40 and the one of subclient 41.
// The row with modified 555, client 11's row and the row of the type 1 subclient stay out.
TEST(UpgradeSteps, ResetBackupTimesTwice) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec(kAdFixture), "");
  // After the first run all three values are 0, yet the second run must report 3 again. The count
  // is of the rows matched, not of the values that changed.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    AppResetADSCBackupRefTime cursor(nullptr);
    // The two runs pass different times, 1700000001 and 1700000002. If the second run inserted the
    // reason row again or renewed its `created` column, the expected text below would no longer
    // match.
    cursor.setValues(10, 41, 1700000000 + run);
    // Every current last-backup-time row of the agent counts, also the one
    // that already held 0.
    EXPECT_EQ(IntRows(&cursor, &AppResetADSCBackupRefTime_t::rowsMod), std::vector<int>{3});
    // The reset must leave no current time other than 0 for the two subclients. The history row is
    // excluded by `modified = 0` and is checked after the loop.
    EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_SubClientProp WHERE componentNameId IN "
                          "(40, 41) AND attrName LIKE 'sys:last %' AND modified = 0 AND "
                          "attrVal <> '0'"),
              0);
    // One reason row per subclient, 10: inserted for 40 by the first run
    // with the first run's time stamp, updated for 41.
    EXPECT_EQ(db.QueryText("SELECT group_concat(componentNameId || ':' || attrType || ':' || "
                           "attrVal || ':' || created || ':' || modified || ':' || ccpId, ' ') "
                           "FROM (SELECT * FROM APP_SubClientProp WHERE attrName = "
                           "'Reason last backup time cleared' ORDER BY componentNameId)"),
              "40:7:10:1700000001:0:0 41:7:10:1:0:0");
  }
  // History rows, other clients and other agents keep their values.
  EXPECT_EQ(db.QueryText("SELECT attrVal FROM APP_SubClientProp WHERE modified = 555"), "77");
  // Subclient 42 has the same agent type but belongs to client 11. Subclient 43 belongs to client
  // 10 but has type 1. Together they show that both inputs restrict the reset.
  EXPECT_EQ(db.QueryText("SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = 42"), "5");
  EXPECT_EQ(db.QueryText("SELECT attrVal FROM APP_SubClientProp WHERE componentNameId = 43"), "6");
}

// Without a matching subclient the cursor still returns its one row, with 0, and must not insert a
// reason row for nobody.
TEST(UpgradeSteps, ResetBackupTimesWithoutSubclients) {
  kztest::TestDb db;
  AppResetADSCBackupRefTime cursor(nullptr);
  cursor.setValues(10, 41, 5);
  EXPECT_EQ(IntRows(&cursor, &AppResetADSCBackupRefTime_t::rowsMod), std::vector<int>{0});
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_SubClientProp"), 0);
}

// ---- Row count

TEST(RowCount, CountsUnderTheCallersWhereText) {
  // The where text is SQL, so quoting the values in it is the caller's part. The name with an
  // apostrophe shows that a value quoted by QuoteSqlText finds its row.
  kztest::TestDb db;
  ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name) VALUES (10, 'o''brien'), (11, 'x');"), "");
  // QuoteSqlText supplies the surrounding apostrophes too, which is why none are added here.
  // Without it the apostrophe in the name would end the literal early.
  std::string where = "name = " + kzdb::QuoteSqlText("o'brien");
  SimGetRowCount count(nullptr);
  count.setValues("APP_Client", where.c_str());
  EXPECT_EQ(IntRows(&count, &SimGetRowCount_t::rowCount), std::vector<int>{1});
}

// The table text has to be taken as one name. The second text contains a double quote, which would
// end a quoted name, and the third is an ordinary name without a table. Opening must fail for each
// of them.
TEST(RowCount, TableTextCannotReachBeyondTheName) {
  kztest::TestDb db;
  int64_t clients = db.QueryInt("SELECT COUNT(*) FROM APP_Client");
  // With an empty table the comparison at the end would prove nothing, because a DELETE that did
  // run would leave the count at 0 as well.
  ASSERT_GT(clients, 0);
  for (const char* table : {"APP_Client WHERE 1; DELETE FROM APP_Client; --",
                            "APP_Client\" WHERE 1; DELETE FROM APP_Client; --", "NoSuchTable"}) {
    SCOPED_TRACE(table);
    SimGetRowCount count(nullptr);
    count.setValues(table, "1 = 1");
    int code = count.openCursor();
    EXPECT_TRUE(kzdb::IsError(code)) << code;
    count.closeCursor();
  }
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_Client"), clients);
}

// A second statement behind the filter must make the open fail. The texts differ in their ending:
// no semicolon, a closing semicolon, and a line break with a trailing comment marker.
TEST(RowCount, WhereTextCannotAddStatements) {
  kztest::TestDb db;
  int64_t clients = db.QueryInt("SELECT COUNT(*) FROM APP_Client");
  ASSERT_GT(clients, 0);
  for (const char* where : {"1 = 1; DELETE FROM APP_Client", "1 = 1; DELETE FROM APP_Client;",
                            "1 = 1;\nDROP TABLE APP_Client; --"}) {
    SCOPED_TRACE(where);
    SimGetRowCount count(nullptr);
    count.setValues("APP_Client", where);
    EXPECT_TRUE(kzdb::IsError(count.openCursor()));
    count.closeCursor();
  }
  // The comparison fails if one of the DELETE texts took effect, and the query itself has no table
  // to read if the DROP did.
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_Client"), clients);
}

// The where text may only filter the counted table. Clients 10 to 13 with
// names that look like SQL.
const char kCountFixture[] = R"sql(
INSERT INTO APP_Client(id, name) VALUES (10, 'x''y'), (11, 'a'), (12, 'b'), (13, 'union');
)sql";

TEST(RowCount, PlainFiltersCount) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec(kCountFixture), "");
  struct Case {
    const char* where;
    int count;
  };
  // The seeded database has clients of its own, so filters that could match them also limit the
  // id. Traced: NOT (11 or 12) within 10 to 13 leaves 10 and 13, which makes 2. 0x0B is 11 and
  // 1.2e1 is 12, so the bracketed filter keeps only id 11.
  const Case cases[] = {
      {"id = 10 AND name = 'x''y'", 1},
      {"id IN (11, 12)", 2},
      {"NOT (id = 11 OR id = 12) AND id BETWEEN 10 AND 13", 2},
      {"id >= 10 AND name LIKE 'x%'", 1},
      // SQL words inside a literal are text
      {"name = 'SELECT 1; -- UNION /*'", 0},
      {"id >= 10 AND lower(\"name\") = 'union'", 1},
      {"[id] >= 0x0B AND [id] < 1.2e1", 1},
      {"id>=10", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    SimGetRowCount count(nullptr);
    count.setValues("APP_Client", c.where);
    EXPECT_EQ(IntRows(&count, &SimGetRowCount_t::rowCount), std::vector<int>{c.count});
  }
}

// Every text here must be turned down by the accessor's own check, with a fixed code and a reason.
// PlainFiltersCount is the counterpart: a stricter check has to keep those filters working.
TEST(RowCount, WhereTextThatIsMoreThanAFilterIsRefusedUnrun) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec(kCountFixture), "");
  int64_t clients = db.QueryInt("SELECT COUNT(*) FROM APP_Client");
  // `reason` is the part of the error text after the common prefix. `where` may be null, which is
  // a case of its own.
  struct Case {
    const char* where;
    const char* reason;
  };
  // Words are recognised in any letter case and even when glued to what precedes them: in
  // `0x1funion` the number ends at f, the last hexadecimal digit, and UNION follows. In `id = 1)
  // OR (1 = 1` the parentheses are equal in number, but the first one closes what was not opened,
  // so comparing totals would not be enough.
  const Case cases[] = {
      // each of these would run as one statement and read other tables
      {"0 UNION ALL SELECT COUNT(*) FROM APP_Tessary", "it holds UNION"},
      {"(SELECT substr(name, 1, 1) FROM APP_Client WHERE id = 2) = 'v'", "it holds SELECT"},
      {"(SELECT x FROM NoSuchTable) = 1", "it holds SELECT"},
      {"EXISTS (WITH t AS (SELECT 1) SELECT 1 FROM t)", "it holds WITH"},
      {"id IN APP_Tessary", "IN must open a parenthesised list"},
      {"id NOT IN json_each('[1]')", "IN must open a parenthesised list"},
      {"'a'UNION SELECT 1", "it holds UNION"},
      {"1union select 1", "it holds UNION"},
      {"0x1funion select 1", "it holds UNION"},
      // reshaping the count
      {"1 = 1 GROUP BY id", "it holds GROUP"},
      {"1 = 1 LIMIT 0", "it holds LIMIT"},
      {"1 = 1 ORDER BY 1", "it holds ORDER"},
      {"load_extension('x') IS NULL", "it holds LOAD_EXTENSION"},
      {"pragma = 1", "it holds PRAGMA"},
      {"Attach = 1", "it holds ATTACH"},
      // more statements, or cutting off the rest
      {"1 = 1; DELETE FROM APP_Client", "it holds a semicolon"},
      {"1 = 1 -- the rest", "it holds a comment marker"},
      {"1 = 1 /* the rest */", "it holds a comment marker"},
      {"id = 10 OR name = 'x", "it holds a literal or quoted name that is not closed"},
      {"\"name = 'x'", "it holds a literal or quoted name that is not closed"},
      {"id = 1) OR (1 = 1", "its parentheses do not balance"},
      {"(id = 1", "its parentheses do not balance"},
      {"id = ?", "it holds a parameter marker"},
      {"id = :id", "it holds a parameter marker"},
      {"", "it is empty"},
      {" \t\n", "it is empty"},
      {nullptr, "it is missing"},
  };
  for (const Case& c : cases) {
    // A null pointer must not be streamed as text, so the null case gets a label.
    SCOPED_TRACE(c.where != nullptr ? c.where : "(null)");
    SimGetRowCount count(nullptr);
    count.setValues("APP_Client", c.where);
    // Refused before the database sees anything: the text naming a missing
    // table gets this answer too, not the database's "no such table".
    int code = count.openCursor();
    // The exact code matters, since a general error test would also accept an error reported by
    // the database after it had seen the text.
    EXPECT_EQ(code, kzdb::kErrBadFormat);
    EXPECT_EQ(std::string(count.getErrorStr(code)), std::string("whereText refused: ") + c.reason);
    // A fetch after a refused open reports an error and not kNoRow, so a refusal cannot be
    // mistaken for the ordinary end of the rows.
    EXPECT_EQ(count.fetchCursor(true), kzdb::kErrCursorNotOpen);
    count.closeCursor();
  }
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM APP_Client"), clients);
}

// The same object is used three times. After a good text, a refused one must not leave the earlier
// batch behind, or the next read would quietly answer for `id = 11`. A good text afterwards must
// clear the refusal.
TEST(RowCount, ARefusedWhereTextDropsTheEarlierBatch) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec(kCountFixture), "");
  SimGetRowCount count(nullptr);
  count.setValues("APP_Client", "id = 11");
  EXPECT_EQ(IntRows(&count, &SimGetRowCount_t::rowCount), std::vector<int>{1});
  count.setValues("APP_Client", "id = 11 UNION SELECT 5");
  EXPECT_EQ(count.openCursor(), kzdb::kErrBadFormat);
  int pos = 0;
  // getNextRow and getOneRow open the cursor themselves, so they need the same refusal as a direct
  // open.
  EXPECT_EQ(getNextRow(&count, &pos, -1, 0), kzdb::kErrBadFormat);
  EXPECT_EQ(getOneRow(&count, false, -1, 0), kzdb::kErrBadFormat);
  count.setValues("APP_Client", "id IN (11, 12)");
  EXPECT_EQ(IntRows(&count, &SimGetRowCount_t::rowCount), std::vector<int>{2});
}

// ---- Virtual-to-physical client map

// Physical clients 20 to 23, virtual clients 30 to 32 (33 is in the map
// without a client row). 20 carries 30, 31 and 33; 21 and 22 carry only 30;
// 23 carries only 32.
const char kVmPmFixture[] = R"sql(
INSERT INTO APP_Client(id, name) VALUES
  (20, 'pm20'), (21, 'pm21'), (22, 'pm22'), (23, 'pm23'), (30, 'vm30'), (31, 'vm31'), (32, 'vm32');
INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES
  (30, 20), (31, 20), (33, 20), (30, 21), (30, 22), (32, 23);
)sql";

// The rows come from the map, not from the client table: virtual client 33 has no client row and
// is still listed, with an empty name. The values 5 and 9 are inputs that come back in every row.
TEST(VmPmMap, VirtualClientsOfAPhysicalClient) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec(kVmPmFixture), "");
  struct Case {
    int pm;
    std::vector<std::string> rows;  // "vm:vmName:pm:pmName:appType:licType"
  };
  const Case cases[] = {
      {20, {"30:vm30:20:pm20:5:9", "31:vm31:20:pm20:5:9", "33::20:pm20:5:9"}},
      {21, {"30:vm30:21:pm21:5:9"}},
      {30, {}},  // a virtual client carries none
      {99, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pm);
    SimGetAllVMsMappedToAPM proc(nullptr);
    proc.setValues(c.pm, 5, 9);
    std::vector<std::string> rows;
    std::vector<int> ids;
    // `pos` carries the progress from one getNextRow call to the next and has to start at 0 for
    // each new read.
    int pos = 0, code;
    while ((code = getNextRow(&proc, &pos, -1, 0)) == kOk) {
      const SimGetAllVMsMappedToAPM_t& r = *proc.getDataPtr();
      rows.push_back(std::to_string(r.out_VMClientId) + ":" + r.out_VMName + ":" +
                     std::to_string(r.out_PMClientId) + ":" + r.out_PMName + ":" +
                     std::to_string(r.out_AppType) + ":" + std::to_string(r.out_LicType));
      // The ids are kept apart from the row text because their values are not fixed. The test only
      // requires that they differ.
      ids.push_back(r.out_Id);
    }
    // The loop ends on any code other than kOk, so this check separates the end of the rows from
    // an error.
    EXPECT_EQ(code, kNoRow);
    EXPECT_EQ(rows, c.rows);
    // std::unique finds only equal neighbours, so the ids must be sorted first. It returns the end
    // of the range when there are no duplicates.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());  // one id per pair
  }
}

// A physical client qualifies when the given virtual client is the sole one it carries. Client 31
// therefore gets an empty list: its one physical client, 20, carries others too.
TEST(VmPmMap, PhysicalClientsOfOnlyOneVirtualClient) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec(kVmPmFixture), "");
  struct Case {
    int vm;
    std::vector<int> pms;
  };
  const Case cases[] = {
      // 20 also carries 31 and 33
      {30, {21, 22}},
      {31, {}},
      {32, {23}},
      // a physical client is no virtual one
      {20, {}},
      {99, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vm);
    SimGetAllPMsMappedToOnlyAVM proc(nullptr);
    proc.setValues(c.vm, 5);
    std::vector<int> pms;
    int pos = 0, code;
    while ((code = getNextRow(&proc, &pos, -1, 0)) == kOk) {
      pms.push_back(proc.getDataPtr()->out_PMClientId);
    }
    EXPECT_EQ(code, kNoRow);
    EXPECT_EQ(pms, c.pms);
  }
}

// ---- Client names, installed-client count, patch level

TEST(ClientQueries, NetWareClientNamesForSelectorOneOnly) {
  // The name nw-b belongs to two clients with different NetWare systems, and nw-a is inserted
  // after the first of them. The expected list thus checks that names come once and in sorted
  // order.
  kztest::TestDb db;
  // Operating systems 8 and 10 are NetWare, 6 Linux, 21 Windows (seed rows).
  ASSERT_EQ(db.Exec("INSERT INTO APP_Client(id, name, simOperatingSystemId) VALUES"
                    " (10, 'nw-b', 8), (11, 'nw-a', 10), (12, 'nw-b', 10), (13, 'lx', 6),"
                    " (14, 'win', 21);"),
            "");
  for (int selector : {1, 0, 2}) {
    SCOPED_TRACE(selector);
    SimGetAllClientNames cursor(nullptr);
    cursor.setValues(selector);
    std::vector<std::string> names;
    // The other selectors must end as a normal read without rows. An error from them would stop
    // the test here.
    ASSERT_EQ(ReadRows(&cursor, [&](const auto& r) { names.push_back(r.out_clientName); }), kOk);
    if (selector == 1) {
      EXPECT_EQ(names, (std::vector<std::string>{"nw-a", "nw-b"}));
    } else {
      EXPECT_TRUE(names.empty());
    }
  }
}

// Builds the mark that a platform of a client was deleted. The 4 at the end of the property name
// is the platform type, which the case with `PlatformDeleted 2` relies on.
std::string Deleted(int client, const char* value, int modified) {
  return "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal, modified) VALUES (" +
         std::to_string(client) + ", 'PlatformDeleted 4', '" + value + "', " +
         std::to_string(modified) + ");";
}

// Clients 2 and 10 have platform 4, which makes 2. Client 11 has only platform 2 and is not
// counted.
TEST(ClientQueries, InstalledBaseClientsLessThoseMarkedDeleted) {
  // The seed's Vurozir (client 2) has the base platform; client 10 gets it
  // too (twice over: a MediaAgent platform as well).
  const std::string base =
      "INSERT INTO APP_Client(id, name) VALUES (10, 'c10'), (11, 'c11');"
      "INSERT INTO APP_Platform(clientId, platformType) VALUES (10, 4), (10, 2), (11, 2);";
  struct Case {
    const char* what;
    std::string rows;
    int flag;
    int expected;
  };
  // With a flag of 0 or below, clients with a current mark of value 1 are left out: 2 less client
  // 10 gives 1. Two marks on one client still take away 1, and a mark on client 11 takes away
  // nothing, so subtracting the number of marks would be wrong.
  const Case cases[] = {
      {"none marked", "", 0, 2},
      {"one marked", Deleted(10, "1", 0), 0, 1},
      {"marked twice counts once", Deleted(10, "1", 0) + Deleted(10, "1", 0), 0, 1},
      {"both marked", Deleted(10, "1", 0) + Deleted(2, "1", 0), 0, 0},
      {"a history row", Deleted(10, "1", 99), 0, 2},
      {"another value", Deleted(10, "0", 0), 0, 2},
      {"a client without the base platform", Deleted(11, "1", 0), 0, 2},
      {"another platform's mark",
       "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES"
       " (10, 'PlatformDeleted 2', '1');",
       0, 2},
      {"negative flag", Deleted(10, "1", 0), -1, 1},
      {"flag above 0 counts the marked", Deleted(10, "1", 0), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kztest::TestDb db;
    ASSERT_EQ(db.Exec(base + c.rows), "");
    AppGetNumOfInstalledClients cursor(nullptr);
    cursor.setValues(c.flag);
    EXPECT_EQ(IntRows(&cursor, &AppGetNumOfInstalledClients_t::numClientsInstalled),
              std::vector<int>{c.expected});
  }
}

// When the last base client is marked, the answer is one row with 0 and not an empty result.
TEST(ClientQueries, OneBaseClientMarkedDeletedLeavesNone) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec("DELETE FROM APP_Platform; INSERT INTO APP_Platform(clientId, platformType)"
                    " VALUES (10, 4);" +
                    Deleted(10, "1", 0)),
            "");
  AppGetNumOfInstalledClients cursor(nullptr);
  cursor.setValues(0);
  EXPECT_EQ(IntRows(&cursor, &AppGetNumOfInstalledClients_t::numClientsInstalled),
            std::vector<int>{0});
}

TEST(ClientQueries, PatchLevelBranches) {
  kztest::TestDb db;
  ASSERT_EQ(db.Exec("INSERT INTO PatchInfo(id, clientId, AppTypeId, HighestSP) VALUES"
                    " (1, 10, 81, 3), (2, 10, 81, 5), (3, 10, 1000, 7), (4, 11, 1000, 9),"
                    " (5, 11, 81, 11), (6, 11, 29, 13);"),
            "");
  // An empty `expected` means that no row comes back, which differs from a row holding -1.
  struct Case {
    int client;
    int appType;
    std::vector<int> expected;
  };
  // Newest means the highest record id. For inputs 0 and 0 the answer is 9 from record 4: records
  // 5 and 6 are newer, but their types are 81 and 29. For client 10 and type 81, record 2 with 5
  // wins over record 1 with 3.
  const Case cases[] = {
      {10, 81, {5}},  // the client's newest record of the type
      {10, 0, {7}},   // type 0 stands for the platform package 1000
      {0, 81, {-1}},  // a type without a client
      {0, 0, {9}},    // the newest type-1000 record of any client
      {12, 81, {}},   // a client without records
      {10, 29, {}},   // a type the client has no record of
      {-1, 81, {}},   // negative inputs match no branch
      {10, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client) + "/" + std::to_string(c.appType));
    SimGetPatchInfo cursor(nullptr);
    cursor.setValues(c.client, c.appType);
    EXPECT_EQ(IntRows(&cursor, &SimGetPatchInfo_t::out_highestSP), c.expected);
  }
}

// PatchInfo gets no rows from this test, so the -1 must come from the inputs alone and not from a
// lookup.
TEST(ClientQueries, PatchLevelWithoutClientNeedsNoRecords) {
  kztest::TestDb db;
  SimGetPatchInfo cursor(nullptr);
  cursor.setValues(0, 5);
  EXPECT_EQ(IntRows(&cursor, &SimGetPatchInfo_t::out_highestSP), std::vector<int>{-1});
}

}  // namespace
