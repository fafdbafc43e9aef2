// The table row classes of the management database: what each row class and
// accessor answers, the value-structure copies, and a round trip through
// every table's accessor on a real database file.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/db/db_errors.h"
#include "platform/db/db_sql.h"
#include "rows/Db/Tbl/APP_Application.h"
#include "rows/Db/Tbl/APP_Client.h"
#include "rows/Db/Tbl/APP_ClientProp.h"
#include "rows/Db/Tbl/APP_Platform.h"
#include "rows/Db/Tbl/APP_Tessary.h"
#include "rows/Db/Tbl/APP_VMToPMMap.h"
#include "rows/Db/Tbl/APP_ZYRName.h"
#include "rows/Db/Tbl/SimAllOstrelRel.h"
#include "rows/Db/Tbl/SimOEMProp.h"
#include "rows/Db/Tbl/SimOperatingSystem.h"
#include "rows/Db/TblCommon/ArchFile.h"
#include "rows/Db/TblCommon/EvLocaleMsgArgInfo.h"
#include "rows/Db/TblCommon/EvLocaleMsgs.h"
#include "rows/Db/TblCommon/EvLocales.h"
#include "rows/Db/TblCommon/JMJobAction.h"
#include "rows/Db/TblCommon/MMHost.h"
#include "rows/Db/TblCommon/PatchInfo.h"
#include "rows/Db/TblCommon/PatchUpdateAgentInfo.h"
#include "rows/Db/TblCommon/QZCounter.h"
#include "rows/Db/TblCommon/SchedAdminTask.h"
#include "rows/Db/TblCommon/UMDSProviders.h"
#include "rows/Db/TblCommon/UMDSgroups.h"
#include "rows/Db/TblCommon/UMGroups.h"
#include "rows/Db/TblCommon/UMUsers.h"
#include "support/test_db.h"

namespace {

using kzdb::ColType;
using kzdb::kNoRow;
using kzdb::kOk;
using ForeignKeyMap = std::map<std::string, std::map<std::string, std::string>>;

// SimAllOstrelRel takes the DBtable argument before the transaction.
template <class T>
std::unique_ptr<T> MakeAccessor(DBtran* tran) {
  // The choice must be made by "if constexpr": the branch not taken is discarded for each T, so an
  // accessor without an (int, DBtran*) constructor still compiles, and so does SimAllOstrelRel
  // without a constructor taking the transaction alone.
  if constexpr (std::is_constructible<T, int, DBtran*>::value) {
    return std::unique_ptr<T>(new T(0, tran));
  } else {
    return std::unique_ptr<T>(new T(tran));
  }
}

// ---- What the row classes and accessors answer

struct RowClassCase {
  // The two forms may differ in case only, as SimOEMProp and simOEMProp do; the description is
  // built from this one, the SQL texts from the accessor's.
  const char* rowName;  // the row class's form of the name
  const char* dbName;   // the accessor's
  const char* revision;
  // The column list the accessor answers as its order, empty for JMJobAction, which declares none.
  const char* orderBy;
  // Number of the identity column counted from 0, or kNone for a table without one. It is
  // independent of the key: UMDSgroups has the key id and still answers kNone.
  unsigned int serial;
  // One "column = ?" for each key column, joined with AND in key order; empty when the table
  // declares no key.
  const char* primaryWhere;
  // One item per column in column order, each closed by a bar. "i" is a 32-bit number, "b" a
  // 64-bit one, and "s" with a number a text field of that many bytes, terminator included: s129
  // is release in SimAllOstrelRel, which holds at most 128 characters. A bare "s" is a text the
  // row owns on the heap, such as value in SimOEMProp.
  const char* structDef;
  // Referenced table, then own column to referenced column. Being a map, it holds one entry per
  // table name, and names are compared with their case, so "APP_client" and "APP_Client" are
  // different keys here.
  ForeignKeyMap foreignKeys;
};

// Compares one accessor class T and its row class Row with the declared answers. It works on
// objects alone: the accessor gets a null transaction and the calling test creates no database.
template <class T, class Row>
void CheckRowClass(const RowClassCase& c) {
  SCOPED_TRACE(c.rowName);
  auto accessor = MakeAccessor<T>(nullptr);
  Row row;
  EXPECT_EQ(row.getTableName(), c.rowName);
  EXPECT_EQ(accessor->getName(), c.dbName);
  EXPECT_EQ(std::string(accessor->getDescription()), std::string("Table ") + c.rowName);
  EXPECT_STREQ(accessor->getRevision(), c.revision);
  EXPECT_EQ(accessor->getOrderBy(), c.orderBy);
  EXPECT_EQ(row.getHeaderType(), 1);
  EXPECT_EQ(row.getSerialColNum(), c.serial);
  EXPECT_EQ(row.getPrimaryWhere(), c.primaryWhere);
  EXPECT_EQ(row.getStructDef(), c.structDef);
  EXPECT_EQ(row.getForeignKeyMap(), c.foreignKeys);
  // The key objects are the row's own column objects, in key order.
  const KZDBObjectDesc& d = Row::desc();
  // The key count is asserted before the loop because a shorter vector would be indexed past its
  // end.
  std::vector<KZDBDataTypeBase*> keys = row.getPrimaryData();
  ASSERT_EQ(keys.size(), static_cast<size_t>(d.keyCount));
  for (int i = 0; i < d.keyCount; ++i) {
    // Checked apart from the equality below, which two null pointers would also satisfy.
    EXPECT_NE(keys[i], nullptr);
    EXPECT_EQ(keys[i], row.getColumn(d.keys[i])) << i;
  }
  // The serial column text and the data pointer go with the identity.
  bool identity = c.serial != 0xFFFFFFFFu;
  // The two accessor answers are tied to the same condition: with an identity, the column text is
  // "id" and the pointer is the row buffer; without one, the text is empty and the pointer null,
  // although getDataPtr still gives a usable buffer.
  EXPECT_STREQ(accessor->getSerialColumn(), identity ? "id" : "");
  EXPECT_EQ(accessor->getDataPointer(), identity ? accessor->getDataPtr() : nullptr);
}

// All 32 bits set, the answer of getSerialColNum for a row class without an identity column.
// Column 0 is a valid answer, so 0 could not serve for it.
const unsigned int kNone = 0xFFFFFFFFu;

// One call per table, with each expected text written out as a literal, so a column added, resized
// or moved in a row class shows as a changed structure text. A new table needs a case here and an
// entry in AllTables below.
TEST(Tables, RowClassesAndAccessorsAnswerAsDeclared) {
  CheckRowClass<APP_Client, APP_Client_t2>(
      {"APP_Client",
       "APP_Client",
       "1.63.2.10",
       "id",
       0,
       "id = ?",
       "i|s511|i|s511|s511|b|b|i|b|s511|s|s511|i|i|i|i|i|i|i|b|i|s65|i|s511|",
       {{"simOperatingSystem", {{"simOperatingSystemId", "id"}}},
        {"simAllOstrelRel", {{"releaseId", "id"}}}}});
  // This table has an identity but an empty key text, so its rows are addressed by id through the
  // identity and not through a declared key.
  CheckRowClass<APP_ClientProp, APP_ClientProp_t2>({"APP_ClientProp",
                                                    "APP_ClientProp",
                                                    "1.11.278.10",
                                                    "id",
                                                    0,
                                                    "",
                                                    "i|i|s2049|i|s2049|b|b|i|",
                                                    {{"APP_Client", {{"componentNameId", "id"}}}}});
  CheckRowClass<SimOEMProp, SimOEMProp_t2>({"SimOEMProp",
                                            "simOEMProp",
                                            "1.20.290.4",
                                            "OemId, name",
                                            kNone,
                                            "OemId = ? AND name = ?",
                                            "i|s129|s|",
                                            {{"simMiniBrand", {{"OemId", "MiniBrandId"}}}}});
  // Two keys name archGroup: the later one stays.
  CheckRowClass<APP_Application, APP_Application_t2>({"APP_Application",
                                                      "APP_Application",
                                                      "1.38.2.9",
                                                      "id",
                                                      0,
                                                      "id = ?",
                                                      "i|i|i|i|i|i|i|i|b|b|s257|i|i|b|i|s65|",
                                                      {{"APP_client", {{"clientId", "id"}}},
                                                       {"APP_ZYRType", {{"appTypeId", "type"}}},
                                                       {"APP_InstanceName", {{"instance", "id"}}},
                                                       {"APP_BackupSetName", {{"backupSet", "id"}}},
                                                       {"archGroup", {{"logArchGrpID", "id"}}}}});
  // The foreign key points back at the table itself: a row's parentId names another row of the
  // same table.
  CheckRowClass<APP_Tessary, APP_Tessary_t2>(
      {"APP_Tessary",
       "APP_Tessary",
       "1.20.278.3",
       "id",
       0,
       "id = ?",
       "i|i|i|i|s513|i|b|s513|s2049|s513|s2049|s51|b|i|s51|s513|s81|i|",
       {{"APP_Tessary", {{"parentId", "id"}}}}});
  CheckRowClass<UMUsers, UMUsers_t2>(
      {"UMUsers",
       "UMUsers",
       "1.29.210.11",
       "id",
       0,
       "id = ?",
       "i|u1021|u|u1021|s801|u1021|i|i|i|i|i|b|i|s256|b|b|i|s513|s513|i|s801|i|",
       {}});
  CheckRowClass<UMDSProviders, UMDSProviders_t2>(
      {"UMDSProviders",
       "UMDSProviders",
       "1.37.2.7",
       "id",
       0,
       "id = ?",
       "i|s511|s8001|s6145|s511|s801|s511|s801|i|i|i|b|s511|i|i|i|s65|i|i|b|i|i|",
       {}});
  CheckRowClass<UMDSgroups, UMDSgroups_t2>({"UMDSgroups",
                                            "UMDSgroups",
                                            "1.6.66.2",
                                            "id",
                                            kNone,
                                            "id = ?",
                                            "i|i|i|s511|s6145|s511|b|i|",
                                            {}});
  // No time column: the structure schema is the format string.
  CheckRowClass<UMGroups, UMGroups_t2>({"UMGroups",
                                        "UMGroups",
                                        "1.32.2.7",
                                        "id",
                                        0,
                                        "id = ?",
                                        "i|i|i|i|i|u1021|u12289|i|s65|i|s511|i|",
                                        {}});
  // The one table here with neither an identity nor a key nor an order. KeyColumns falls back to
  // its first two columns for the round trip.
  CheckRowClass<JMJobAction, JMJobAction_t2>({"JMJobAction",
                                              "JMJobAction",
                                              "1.16.276.7",
                                              "",
                                              kNone,
                                              "",
                                              "i|i|i|i|i|i|i|i|b|b|i|s2049|",
                                              {{"APP_Client", {{"clientId", "id"}}},
                                               {"APP_ZYRType", {{"appType", "type"}}},
                                               {"APP_Application", {{"appId", "id"}}},
                                               {"APP_InstanceName", {{"instanceID", "id"}}}}});
  CheckRowClass<SchedAdminTask, SchedAdminTask_t2>(
      {"SchedAdminTask",
       "SchedAdminTask",
       "1.22.294.1",
       "id",
       0,
       "id = ?",
       "i|i|i|i|i|i|i|i|s|",
       {{"schedule", {{"scheduleId", "id"}}}, {"UMUsers", {{"userId", "id"}}}}});
  // Both columns form the key, but only PMClientId is declared as a foreign key; VMClientId has no
  // entry in the map.
  CheckRowClass<APP_VMToPMMap, APP_VMToPMMap_t2>({"APP_VMToPMMap",
                                                  "APP_VMToPMMap",
                                                  "1.1.278.1",
                                                  "VMClientId, PMClientId",
                                                  kNone,
                                                  "VMClientId = ? AND PMClientId = ?",
                                                  "i|i|",
                                                  {{"APP_Client", {{"PMClientId", "id"}}}}});
  CheckRowClass<SimOperatingSystem, SimOperatingSystem_t2>({"SimOperatingSystem",
                                                            "simOperatingSystem",
                                                            "1.5.278.2",
                                                            "id",
                                                            kNone,
                                                            "id = ?",
                                                            "i|s65|s65|s65|s65|s65|",
                                                            {}});
  CheckRowClass<SimAllOstrelRel, SimAllOstrelRel_t2>(
      {"SimAllOstrelRel", "simAllOstrelRel", "1.17.58.4", "id", kNone, "id = ?", "i|s129|i|", {}});
  CheckRowClass<PatchInfo, PatchInfo_t2>({"PatchInfo",
                                          "PatchInfo",
                                          "1.16.302.4",
                                          "id",
                                          0,
                                          "id = ?",
                                          "i|i|i|i|s33|i|s|s|s511|i|i|i|s|s|",
                                          {{"APP_client", {{"clientId", "id"}}},
                                           {"simAllOstrelRel", {{"releaseId", "id"}}},
                                           {"APP_ZYRType", {{"AppTypeId", "type"}}}}});
  // The key has two columns while the identity is id alone, so the key text and the serial number
  // describe different things.
  CheckRowClass<ArchFile, ArchFile_t2>({"ArchFile",
                                        "archFile",
                                        "1.55.192.4",
                                        "id, tessaryId",
                                        0,
                                        "id = ? AND tessaryId = ?",
                                        "i|u8193|i|i|s2049|i|i|i|i|i|i|i|i|i|i|",
                                        {{"archGroup", {{"archGroupId", "id"}}}}});
  // The key is name although column 0 is the identity: the key text asks for the name, and the
  // serial column is still "id".
  CheckRowClass<QZCounter, QZCounter_t2>(
      {"QZCounter", "QZCounter", "1.4.200.2", "name", 0, "name = ?", "i|s19|i|i|", {}});
  CheckRowClass<APP_Platform, APP_Platform_t2>({"APP_Platform",
                                                "APP_Platform",
                                                "1.4.304.2",
                                                "clientId, platformType",
                                                kNone,
                                                "clientId = ? AND platformType = ?",
                                                "i|i|s511|b|",
                                                {{"APP_Client", {{"clientId", "id"}}}}});
  // The key is APP_client with a lower-case c: a lookup as APP_Client finds nothing.
  CheckRowClass<PatchUpdateAgentInfo, PatchUpdateAgentInfo_t2>(
      {"PatchUpdateAgentInfo",
       "PatchUpdateAgentInfo",
       "1.5.276.2",
       "id",
       0,
       "id = ?",
       "i|i|i|s511|s511|s511|i|i|i|i|i|s511|",
       {{"APP_client", {{"clientId", "id"}}}}});
  CheckRowClass<MMHost, MMHost_t2>({"MMHost",
                                    "MMHost",
                                    "1.28.294.3",
                                    "ClientId",
                                    kNone,
                                    "ClientId = ?",
                                    "i|i|i|i|i|b|i|s1025|s2049|s1025|i|i|i|u|i|i|i|i|",
                                    {{"APP_Client", {{"ClientId", "id"}}}}});
  CheckRowClass<APP_ZYRName, APP_ZYRName_t2>(
      {"APP_ZYRName",
       "APP_ZYRName",
       "1.8.278.2",
       "id",
       0,
       "id = ?",
       "i|i|i|i|b|b|i|b|",
       {{"APP_ZYRType", {{"appTypeId", "type"}}}, {"APP_Client", {{"clientId", "id"}}}}});
  CheckRowClass<EvLocales, EvLocales_t2>(
      {"EvLocales", "evLocales", "1.7.294.2", "id", kNone, "id = ?", "i|s5|i|s7|s256|i|s7|", {}});
  CheckRowClass<EvLocaleMsgs, EvLocaleMsgs_t2>({"EvLocaleMsgs",
                                                "EvLocaleMsgs",
                                                "1.9.304.2",
                                                "LocaleID, MessageID",
                                                kNone,
                                                "LocaleID = ? AND MessageID = ?",
                                                "i|s256|i|b|i|s2049|i|i|",
                                                {}});
  // One composite key: both column pairs in one entry.
  CheckRowClass<EvLocaleMsgArgInfo, EvLocaleMsgArgInfo_t2>(
      {"EvLocaleMsgArgInfo",
       "EvLocaleMsgArgInfo",
       "1.2.304.1",
       "LocaleID, MessageID, ArgPos",
       kNone,
       "LocaleID = ? AND MessageID = ? AND ArgPos = ?",
       "i|b|i|i|s33|i|i|s65|i|",
       {{"EvLocaleMsgs", {{"LocaleID", "LocaleID"}, {"MessageID", "MessageID"}}}}});
}

TEST(Tables, SimAllOstrelRelHandsItsArgumentToTheDatabaseLibrary) {
  // The argument must reach getArgument unchanged, 0 included, since MakeAccessor passes 0 for
  // this class. A second value, 3, shows that the answer is not a constant.
  SimAllOstrelRel zero(0, nullptr);
  EXPECT_EQ(zero.getArgument(), 0);
  SimAllOstrelRel three(3, nullptr);
  EXPECT_EQ(three.getArgument(), 3);
}

// ---- Value-structure copies

TEST(Tables, CopiesKeepEveryTextWithinItsFieldAndTerminated) {
  // The fields are filled to their last byte with no terminator, the worst input an assignment can
  // get: it has to stop at the field's size and put a terminator in the last byte itself, or
  // strlen below would run into the next field.
  SimOperatingSystem_t os;
  os.id = 7;
  for (char* f : {os.Name, os.Type, os.SubType, os.Version, os.PlatformType}) {
    // sizeof must be taken from a member, as f is a plain pointer here. Name's size serves for all
    // five fields because each is declared s65.
    std::memset(f, 'w', sizeof(os.Name));  // 65 bytes, no terminator
  }
  // Declared first and assigned on the next line on purpose: an initializer would call the copy
  // constructor and leave the assignment operator untested.
  SimOperatingSystem_t osCopy;
  osCopy = os;
  EXPECT_EQ(osCopy.id, 7);
  for (const char* f :
       {osCopy.Name, osCopy.Type, osCopy.SubType, osCopy.Version, osCopy.PlatformType}) {
    // 65 bytes in the field, less one for the terminator.
    EXPECT_EQ(std::strlen(f), 64u);
  }

  // The structure with the most text sizes among those copied here, and with both number widths.
  // Each number gets a value of its own, so a field the assignment leaves out shows.
  APP_Tessary_t t;
  t.id = 1;
  t.number = 2;
  t.clientId = 3;
  t.parentId = 4;
  t.flags = 5;
  // Both times need more than 32 bits. Passed through a 32-bit number, 1LL << 40 would become 0
  // and (1LL << 41) + 1 would become 1.
  t.refTime = 1LL << 40;
  t.modified = (1LL << 41) + 1;
  t.ccOpMode = 6;
  t.type = 7;
  std::memset(t.aliasName, 'a', sizeof(t.aliasName));
  std::memset(t.userPassword, 'p', sizeof(t.userPassword));
  std::memset(t.ipAddress, 'i', sizeof(t.ipAddress));
  std::memset(t.csGUID, 'g', sizeof(t.csGUID));
  kzstrcpy(t.timeZone, "UTC", sizeof(t.timeZone));
  APP_Tessary_t tCopy;
  // Old content in the target: the source's smtpServer is left as the structure starts out, empty,
  // so the assignment must clear this text and not merely skip an empty source.
  kzstrcpy(tCopy.smtpServer, "stale", sizeof(tCopy.smtpServer));
  tCopy = t;
  // 1 + 2 + 3 + 4; ccOpMode and type below give 6 + 7 = 13.
  EXPECT_EQ(tCopy.id + tCopy.number + tCopy.clientId + tCopy.parentId, 10);
  EXPECT_EQ(tCopy.flags, 5);
  EXPECT_EQ(tCopy.refTime, 1LL << 40);
  EXPECT_EQ(tCopy.modified, (1LL << 41) + 1);
  EXPECT_EQ(tCopy.ccOpMode + tCopy.type, 13);
  // Each length is the field's declared size less the terminator: 513, 2049, 51 and 81 bytes.
  EXPECT_EQ(std::strlen(tCopy.aliasName), 512u);
  EXPECT_EQ(std::strlen(tCopy.userPassword), 2048u);
  EXPECT_EQ(std::strlen(tCopy.ipAddress), 50u);
  EXPECT_EQ(std::strlen(tCopy.csGUID), 80u);
  EXPECT_STREQ(tCopy.timeZone, "UTC");
  EXPECT_STREQ(tCopy.smtpServer, "");

  // The same check on a structure with a single text field of 129 bytes.
  SimAllOstrelRel_t rel;
  rel.id = 14;
  rel.buildNum = 84;
  std::memset(rel.release, '9', sizeof(rel.release));
  SimAllOstrelRel_t relCopy;
  relCopy = rel;
  EXPECT_EQ(relCopy.id, 14);
  EXPECT_EQ(relCopy.buildNum, 84);
  EXPECT_EQ(std::strlen(relCopy.release), 128u);

  // Rows owning a text are never copied shallowly.
  static_assert(!std::is_copy_constructible<SimOEMProp_t>::value, "owns value");
  // These are checked when the test is compiled. A memberwise copy would leave two structures
  // holding the same heap pointer, and freeing one would leave the other pointing at released
  // memory.
  static_assert(!std::is_copy_assignable<PatchInfo_t>::value, "owns four texts");
  static_assert(!std::is_copy_assignable<MMHost_t>::value, "owns Descript");
}

// Follows an unterminated name from the value structure through setValues and the insert into the
// table, where its cut form must arrive.
TEST(Tables, CounterNameIsCutToItsFieldOnTheWayIn) {
  kztest::TestDb db;
  QZCounter_t value;
  kzstrcpy(value.name, "startMigAFile", sizeof(value.name));
  const char longName[] = "startMigAFile-and-then-some";
  // Overwrites the short name set above. The literal has 27 characters, so the 19 bytes copied
  // stay inside it and end on its 19th character, with no terminator.
  std::memcpy(value.name, longName, sizeof(value.name));  // 19 bytes, no terminator
  value.next_h = 41;
  value.next_l = 41;
  QZCounter counter(nullptr);
  // This is where the cut happens: the buffer keeps 18 characters, "startMigAFile-and-", and a
  // terminator in the 19th byte.
  counter.setValues(&value);
  EXPECT_EQ(std::strlen(counter.getDataPtr()->name), 18u);
  ASSERT_EQ(counter.rowInsert(true), kOk);
  // The insert writes the id given by the database back into the accessor's buffer.
  EXPECT_GT(counter.getDataPtr()->id, 0);
  // The row is looked up by next_h rather than by name, so a wrongly cut name shows as a different
  // text and not as a missing row.
  EXPECT_EQ(db.QueryText("SELECT name FROM QZCounter WHERE next_h = 41"),
            std::string(longName, 18));
}

TEST(Tables, JobActionValuesReachTheRowWhole) {
  kztest::TestDb db;
  // Empty, exactly full and too long. The reason field is 2049 bytes, so 2048 characters fit with
  // their terminator and 3000 are cut to 2048.
  const struct {
    size_t length;
    size_t stored;
  } cases[] = {{0, 0}, {2048, 2048}, {3000, 2048}};
  // Raised before use, so the cases insert clients 101, 102 and 103. The table has no key, and a
  // shared client id would let a later case read an earlier case's row.
  int client = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // One element more than the length, so that even the empty text has room for its terminator.
    std::vector<char> reason(c.length + 1, 'r');
    reason[c.length] = '\0';
    JMJobAction_t value;
    value.clientId = ++client;
    value.mediaAgentID = 2;
    value.appType = 1001;
    value.opType = 3;
    value.action = 4;
    value.appId = 5;
    value.clientGroupId = 6;
    value.enableTimeZone = 7;
    value.enableTime = (1LL << 40) + 8;
    value.UNCenableTime = (1LL << 42) + 9;
    value.instanceID = 10;
    // Texts of 0 and 2048 characters are copied with their terminator, the second filling all 2049
    // bytes. For 3000 characters the field gets the first 2049 of them and no terminator, which
    // setValues must cope with.
    if (c.length <= sizeof(value.reason) - 1) {
      std::memcpy(value.reason, reason.data(), c.length + 1);
    } else {
      std::memcpy(value.reason, reason.data(), sizeof(value.reason));  // no terminator
    }
    JMJobAction writer(nullptr);
    writer.setValues(&value);
    ASSERT_EQ(writer.rowInsert(true), kOk);

    // A second accessor reads the row back, so the values compared come from the database and not
    // from the writer's buffer.
    JMJobAction reader(nullptr);
    ASSERT_EQ(reader.setWhere("clientId = %d AND mediaAgentID = %d", client, 2), kOk);
    ASSERT_EQ(getOneRow(&reader, false, -1, 0), kOk);
    const JMJobAction_t* row = reader.getDataPtr();
    EXPECT_EQ(std::strlen(row->reason), c.stored);
    EXPECT_EQ(row->enableTime, (1LL << 40) + 8);
    EXPECT_EQ(row->UNCenableTime, (1LL << 42) + 9);
    // 4 + 5 + 6 + 7.
    EXPECT_EQ(row->action + row->appId + row->clientGroupId + row->enableTimeZone, 22);
    EXPECT_EQ(row->instanceID, 10);
  }
}

// ---- The where texts of the tables' users select the rows they mean

// Sets `where` (a printf format and its arguments) on a new accessor and
// reads one row; returns the read's result and leaves the row in *out.
template <class T, class... Args>
int ReadOne(std::unique_ptr<T>* out, const char* where, Args... args) {
  *out = MakeAccessor<T>(nullptr);
  int code = (*out)->setWhere(where, args...);
  // A where text that is refused ends the call here; reading on would select by something other
  // than the text under test.
  if (code != kOk) return code;
  return getOneRow(out->get(), false, -1, 0);
}

// Runs where texts in the very form their users write them, with their odd case, spacing and
// printf types, mostly against the seed rows of a new database. Rows the seed lacks are inserted
// just before they are needed.
TEST(Tables, UsersWhereTextsSelectTheirRows) {
  kztest::TestDb db;
  // Column names in other cases than the table's: the database ignores case.
  std::unique_ptr<APP_Platform> platform;
  EXPECT_EQ(ReadOne(&platform, "Clientid=%d and platformType=%d", 2, 4), kOk);
  EXPECT_EQ(platform->getDataPtr()->clientId, 2);
  // The same client as above, so the only reason for finding nothing is the platform type.
  EXPECT_EQ(ReadOne(&platform, "clientId = %d and platformType = %d", 2, 2), kNoRow);

  std::unique_ptr<SimOperatingSystem> os;
  EXPECT_EQ(ReadOne(&os, "Id = %ld", 27L), kOk);
  EXPECT_STREQ(os->getDataPtr()->Name, "Windows Server 2003");
  // The question marks stand inside quotes, so they are plain text compared by "=", neither
  // parameters nor wildcards. The name is given in lower case and must still match.
  EXPECT_EQ(ReadOne(&os, "%sversion = '%s' AND %sname = '%s'", "", "????", "", "windows vista x64"),
            kOk);
  EXPECT_EQ(os->getDataPtr()->id, 62);

  // The release forms of the release query.
  const struct {
    // The second argument is null for the one-release form, which then takes a single value; the
    // call below picks the number of arguments to match the format.
    const char* where;
    const char* a;
    const char* b;
    int code;
    int id;
  } releases[] = {{"release IN ('%s', '%s')", "9.0", "9", kOk, 14},
                  {"release IN ('%s', '%s')", "8.0.3", "8", kNoRow, 0},
                  {"release = '%s'", "5.9", nullptr, kOk, 10},
                  {"release = '%s'", "11", nullptr, kNoRow, 0}};
  // "9.0" is found through the first of its two forms. "8.0.3" and "8" both miss, as the seeded
  // release is "8.0". "11" misses although a release with id 11 exists, because the column
  // compared is the release text.
  for (const auto& r : releases) {
    SCOPED_TRACE(r.a);
    std::unique_ptr<SimAllOstrelRel> rel;
    int code = r.b != nullptr ? ReadOne(&rel, r.where, r.a, r.b) : ReadOne(&rel, r.where, r.a);
    EXPECT_EQ(code, r.code);
    // The row's id is read only after a successful read; the cases that find nothing expect 0
    // instead.
    EXPECT_EQ(code == kOk ? rel->getDataPtr()->id : 0, r.id);
  }

  std::unique_ptr<APP_Tessary> domain;
  EXPECT_EQ(ReadOne(&domain, "number = %d AND clientId = %d", 2, 2), kOk);
  EXPECT_EQ(domain->getDataPtr()->id, 2);
  APP_Tessary_t copy;
  // Assigns from the accessor's own buffer, so the copy is checked with a row as the database
  // delivered it.
  copy = *domain->getDataPtr();
  EXPECT_STREQ(copy.aliasName, "vurozir");

  std::unique_ptr<APP_ZYRName> agent;
  EXPECT_EQ(ReadOne(&agent, "appTypeId = %ld and clientId = %ld", 1000L, 2L), kOk);
  std::unique_ptr<APP_Application> app;
  EXPECT_EQ(ReadOne(&app, "appTypeId = %d", 1000), kOk);
  EXPECT_EQ(app->getDataPtr()->instance, 1);

  // The schedule check: a client's task is found through its parameter
  // text, which must equal the id's decimal text exactly.
  ASSERT_EQ(db.Exec("INSERT INTO SchedAdminTask(id, type) VALUES(30, 5784), (31, 5785);"
                    "INSERT INTO schedAdminParam(adminTaskId, type, data) VALUES(30, 4309, '12')"),
            "");
  // The cast turns the number into its decimal text: 12 becomes '12' and is compared with data as
  // text. Client 1 becomes '1', which differs from '12', so a longer id that begins with the same
  // digit is not taken for it.
  const char kClientTask[] =
      "type = 5784 and id in ( select adminTaskId from schedAdminParam where type = 4309 and data "
      "= CAST(%d AS varchar(20)))";
  std::unique_ptr<SchedAdminTask> task;
  EXPECT_EQ(ReadOne(&task, kClientTask, 12), kOk);
  EXPECT_EQ(task->getDataPtr()->id, 30);
  EXPECT_EQ(ReadOne(&task, kClientTask, 1), kNoRow);
  // Task 31 is in the table but has no parameter row and another type, so this text without the
  // subselect has to find it.
  EXPECT_EQ(ReadOne(&task, "type = 5785"), kOk);

  // The schedule conversion's user: bit 0x40 of flags.
  ASSERT_EQ(db.Exec("INSERT INTO UMUsers(id, name, flags) VALUES(40, 'a', 65), (41, 'b', 63)"), "");
  UMUsers users(nullptr);
  // In SQL, unlike in C, & binds tighter than =, so this reads as (flags & 64) = 64 without
  // parentheses.
  ASSERT_EQ(users.setWhere("flags&%d = %d", 64, 64), kOk);
  std::vector<int> ids;
  // The position is kept by the caller: it starts at 0 and the same variable goes into each
  // getNextRow call, which ends the loop with any result other than kOk.
  int pos = 0;
  while (getNextRow(&users, &pos, -1, 0) == kOk) ids.push_back(users.getDataPtr()->id);
  // User 1 comes from the seed rows and has the bit set; user 41 is left out.
  EXPECT_EQ(ids, (std::vector<int>{1, 40}));

  std::unique_ptr<MMHost> host;
  // Two hosts, so that the strict comparison has one to leave out: client 1 does not satisfy "> 1"
  // and client 5 is the one found.
  ASSERT_EQ(db.Exec("INSERT INTO MMHost(ClientId) VALUES(1), (5)"), "");
  EXPECT_EQ(ReadOne(&host, "Clientid > 1"), kOk);
  EXPECT_EQ(host->getDataPtr()->ClientId, 5);
  EXPECT_EQ(host->getDataPtr()->Descript, nullptr);  // NULL stays no buffer

  ASSERT_EQ(db.Exec("INSERT INTO archFile(id, tessaryId) VALUES(8, 2), (9, 2)"), "");
  std::unique_ptr<ArchFile> newest;
  // The subselect names the table in another case than the one it was created with, and the newest
  // file is the one with the highest id, 9.
  EXPECT_EQ(ReadOne(&newest, "id = (SELECT MAX(id) FROM ArchFile)"), kOk);
  EXPECT_EQ(newest->getDataPtr()->id, 9);
}

// The e-mail fill of directory groups changes only a group whose address is
// still empty.
TEST(Tables, GroupMailIsFilledOnlyWhereEmpty) {
  kztest::TestDb db;
  // Group 3 has the same name and an empty address but another provider, so it shows whether the
  // provider condition holds. The UMGroups row is spelled "sales" to show that the name matches in
  // either case.
  ASSERT_EQ(db.Exec("INSERT INTO UMDSgroups(id, umdsProviderId, name, email) VALUES"
                    " (1, 3, 'Sales', ''), (2, 3, 'Staff', 'staff@x'), (3, 4, 'Sales', '');"
                    "INSERT INTO UMGroups(name, umdsProviderId, email) VALUES ('sales', 3, '')"),
            "");
  // The N'...' form is not part of SQLite's own syntax, so the library has to translate it before
  // the statement reaches the database. One text serves both tables, which share these column
  // names.
  const char kWhere[] = " umdsProviderId = %d and name = N'%s' and email = ''";
  const struct {
    const char* name;
    int code;
  } cases[] = {{"Sales", kOk}, {"Staff", kNoRow}, {"Nobody", kNoRow}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UMDSgroups groups(nullptr);
    ASSERT_EQ(groups.setWhere(kWhere, 3, c.name), kOk);
    // The address contains an apostrophe, which must be stored as text and not end the literal. An
    // update that matches no row answers kNoRow: Staff already has an address, and Nobody is no
    // group.
    EXPECT_EQ(groups.rowUpdate("email = N'%s'", "it's@x"), c.code);
  }
  UMGroups groups(nullptr);
  ASSERT_EQ(groups.setWhere(kWhere, 3, "Sales"), kOk);
  EXPECT_EQ(groups.rowUpdate("email = N'%s'", "it's@x"), kOk);
  // The rows are put in id order before they are joined. The result ends with a bar because the
  // third group's address is still the empty text.
  EXPECT_EQ(db.QueryText("SELECT group_concat(email, '|') FROM (SELECT email FROM UMDSgroups"
                         " ORDER BY id)"),
            "it's@x|staff@x|");
  EXPECT_EQ(db.QueryText("SELECT email FROM UMGroups"), "it's@x");
}

// Owned texts: each read replaces the buffer's text, and the accessor frees
// the last one when it goes.
TEST(Tables, OwnedTextsFollowTheRowsRead) {
  kztest::TestDb db;
  // Adds a NULL and an ordinary value to the e-mail row that a new database already has for this
  // OemId, so the reads go from a text to none and back to a text.
  ASSERT_EQ(db.Exec("INSERT INTO simOEMProp(OemId, name, value) VALUES"
                    " (1, 'ftp', NULL), (1, 'zz', 'last')"),
            "");
  SimOEMProp props(nullptr);
  ASSERT_EQ(props.setWhere("OemId = %d", 1), kOk);
  std::vector<std::string> seen;
  int pos = 0;
  while (getNextRow(&props, &pos, -1, 0) == kOk) {
    // A NULL column arrives as a null pointer, so it is tested before a string is made of it. The
    // text is copied into the list because the next read replaces the buffer's.
    const char* v = props.getDataPtr()->value;
    seen.push_back(std::string(props.getDataPtr()->name) + "=" + (v != nullptr ? v : "(null)"));
  }
  // The order is that of the accessor's declared order, OemId and then name.
  EXPECT_EQ(seen, (std::vector<std::string>{"e-mail=vurozir@localhost", "ftp=(null)", "zz=last"}));
  // The read that found no further row left the last row's text in the buffer.
  EXPECT_STREQ(props.getDataPtr()->value, "last");
}

// ---- A round trip through every table accessor

// Fills every column but the identity with a value of its own that depends
// on `k`: numbers beyond 32 bits for 64-bit columns, fixed texts to their
// last byte, owned texts on the heap.
void Fill(const kzdb::ObjectLayout& layout, void* buffer, int k) {
  char* base = static_cast<char*>(buffer);
  for (int i = 0; i < layout.column_count; ++i) {
    const kzdb::ColumnLayout& c = layout.columns[i];
    // The identity is left to the database, which gives the id on insert.
    if (i == layout.identity) continue;
    char* field = base + c.offset;
    switch (c.type) {
      case ColType::kInt32: {
        // With k = 1, column 2 gets 1003 and with k = 2 it gets 2003, so neither two columns of a
        // row nor the same column of two rows agree.
        int v = k * 1000 + i + 1;
        std::memcpy(field, &v, sizeof(v));
        break;
      }
      case ColType::kInt64: {
        // k = 1 gives 68719476736 plus the column number, which a 32-bit number cannot hold.
        long long v = (static_cast<long long>(k) << 36) + i;
        std::memcpy(field, &v, sizeof(v));
        break;
      }
      case ColType::kText:
        // A single letter repeated to the last byte but one. With k = 1, column 3 gets 'a' + 10, a
        // 'k'; with k = 2 the same column is 7 letters further, an 'r'.
        std::memset(field, 'a' + (k * 7 + i) % 26, c.size - 1);
        field[c.size - 1] = '\0';
        break;
      case ColType::kTextPtr: {
        char** p = reinterpret_cast<char**>(field);
        // Names both k and the column, so a text put into the wrong column or row is recognised by
        // reading it.
        std::string text = "owned text " + std::to_string(k) + "/" + std::to_string(i);
        delete[] * p;
        *p = new char[text.size() + 1];
        std::memcpy(*p, text.c_str(), text.size() + 1);
        break;
      }
      default:
        FAIL() << "no table of the system has column type " << static_cast<int>(c.type);
    }
  }
}

// Compares column by column through the layout and not the structures as a whole, whose padding
// and owned pointers would differ between equal rows.
void ExpectSameRow(const kzdb::ObjectLayout& layout, const void* expected, const void* actual) {
  const char* e = static_cast<const char*>(expected);
  const char* a = static_cast<const char*>(actual);
  for (int i = 0; i < layout.column_count; ++i) {
    const kzdb::ColumnLayout& c = layout.columns[i];
    SCOPED_TRACE(c.name);
    switch (c.type) {
      case ColType::kText:
        // Compares up to the terminator; bytes behind it are not part of the value and may differ.
        EXPECT_STREQ(a + c.offset, e + c.offset);
        break;
      case ColType::kTextPtr: {
        // The field holds a pointer, so the pointer is read out and the texts behind the two are
        // compared, as the addresses belong to different buffers.
        const char* ev = *reinterpret_cast<const char* const*>(e + c.offset);
        const char* av = *reinterpret_cast<const char* const*>(a + c.offset);
        // Fill gives each owned text a value, so a null here means the text was lost on the way.
        // The assertion also keeps the comparison below from getting a null pointer.
        ASSERT_NE(av, nullptr);
        EXPECT_STREQ(av, ev);
        break;
      }
      default:
        EXPECT_EQ(std::memcmp(a + c.offset, e + c.offset, c.size), 0);
    }
  }
}

// The columns that pick one row out: the identity, else the key, else (a
// table without key) the first two columns.
std::vector<int> KeyColumns(const KZDBObjectDesc& d) {
  const kzdb::ObjectLayout& layout = *d.layout;
  // The identity wins over a declared key: QZCounter is addressed by id although its key is name.
  if (layout.identity >= 0) return {layout.identity};
  // Reached by JMJobAction. Fill gives these two columns values that differ from row to row, so
  // together they still pick out one row.
  if (d.keyCount == 0) return {0, 1};
  std::vector<int> columns;
  for (int k = 0; k < d.keyCount; ++k) {
    for (int i = 0; i < layout.column_count; ++i) {
      // The key names are matched with their case, so a key must be spelled exactly as its column
      // in the layout. The outer loop runs over the keys, which keeps the result in key order.
      if (std::strcmp(layout.columns[i].name, d.keys[k]) == 0) columns.push_back(i);
    }
  }
  return columns;
}

// Reads a 32-bit or a 64-bit column and widens the first; the type is not checked further, so it
// must not be called for a text column. The bytes are copied out because the field is reached
// through a char pointer.
long long NumberAt(const kzdb::ColumnLayout& c, const void* buffer) {
  const char* field = static_cast<const char*>(buffer) + c.offset;
  if (c.type == ColType::kInt32) {
    int v;
    std::memcpy(&v, field, sizeof(v));
    return v;
  }
  long long v;
  std::memcpy(&v, field, sizeof(v));
  return v;
}

// The where text selecting the row in `buffer` by its key columns.
std::string WhereOf(const KZDBObjectDesc& d, const void* buffer) {
  // For APP_VMToPMMap filled with k = 1 this gives "VMClientId = 1001 AND PMClientId = 1002". For
  // a table with an identity the buffer must already hold the id, so the insert has to come first.
  std::string where;
  for (int i : KeyColumns(d)) {
    const kzdb::ColumnLayout& c = d.layout->columns[i];
    if (!where.empty()) where += " AND ";
    where += std::string(c.name) + " = ";
    // Text keys, such as name in SimOEMProp, go through the library's quoting; numbers are written
    // as they are.
    if (c.type == ColType::kText) {
      where += kzdb::QuoteSqlText(static_cast<const char*>(buffer) + c.offset);
    } else {
      where += std::to_string(NumberAt(c, buffer));
    }
  }
  return where;
}

template <class T>
class TableRoundTrip : public ::testing::Test {
 protected:
  // A fixture member, so each table's test starts with a new database of its own and the
  // accessors, made inside the test body, are gone before it is closed.
  kztest::TestDb db_;
};

using AllTables =
    ::testing::Types<APP_Client, APP_ClientProp, SimOEMProp, APP_Application, APP_Tessary, UMUsers,
                     UMDSProviders, UMDSgroups, UMGroups, JMJobAction, SchedAdminTask,
                     APP_VMToPMMap, SimOperatingSystem, SimAllOstrelRel, PatchInfo, ArchFile,
                     QZCounter, APP_Platform, PatchUpdateAgentInfo, MMHost, APP_ZYRName, EvLocales,
                     EvLocaleMsgs, EvLocaleMsgArgInfo>;
// Makes a separate test out of the body below for each accessor in the list, so a failure names
// the table's type and does not stop the others.
TYPED_TEST_SUITE(TableRoundTrip, AllTables);

// Insert two rows, read the first back by a where text, update it from the
// row buffer and by a set text, delete it; the second row is untouched.
TYPED_TEST(TableRoundTrip, InsertReadUpdateDelete) {
  auto first = MakeAccessor<TypeParam>(nullptr);
  const KZDBObjectDesc& d = first->getDescriptor();
  const kzdb::ObjectLayout& layout = *d.layout;
  // Three fills are used in this test: 1 for the row worked on, 2 for the bystander and 3 for the
  // update, so any value found in the wrong place tells where it came from.
  Fill(layout, first->getDataPtr(), 1);
  ASSERT_EQ(first->rowInsert(false), kOk);
  auto second = MakeAccessor<TypeParam>(nullptr);
  Fill(layout, second->getDataPtr(), 2);
  ASSERT_EQ(second->rowInsert(false), kOk);
  if (layout.identity >= 0) {
    const kzdb::ColumnLayout& id = layout.columns[layout.identity];
    // The ids were written back by the inserts, and the later row has the higher one.
    EXPECT_GT(NumberAt(id, first->getDataPtr()), 0);
    EXPECT_GT(NumberAt(id, second->getDataPtr()), NumberAt(id, first->getDataPtr()));
  }
  // Made after the insert, as the id is not known before it. The same text then serves the read,
  // both updates and the delete, so none of them may change the key.
  std::string where = WhereOf(d, first->getDataPtr());
  SCOPED_TRACE(where);

  auto reader = MakeAccessor<TypeParam>(nullptr);
  // The finished text goes in as an argument and not as the format, so a percent sign in a key
  // value would not be taken for a conversion.
  ASSERT_EQ(reader->setWhere("%s", where.c_str()), kOk);
  int code = getOneRow(reader.get(), false, -1, 0);
  ASSERT_EQ(code, kOk) << reader->getErrorStr(code);
  ExpectSameRow(layout, first->getDataPtr(), reader->getDataPtr());

  // Every column from the row buffer: new values, the same key.
  auto updater = MakeAccessor<TypeParam>(nullptr);
  Fill(layout, updater->getDataPtr(), 3);
  std::vector<int> keyColumns = KeyColumns(d);
  // Puts the first row's key back over the values of fill 3. Without this the update would write a
  // new key, and the reads by the old where text would find nothing. An identity, which Fill
  // skips, gets its id here too.
  for (int i : keyColumns) {
    const kzdb::ColumnLayout& c = layout.columns[i];
    // The bytes are copied below, so an owned text would leave two accessors holding one pointer
    // and freeing it twice.
    ASSERT_NE(c.type, ColType::kTextPtr);
    std::memcpy(reinterpret_cast<char*>(updater->getDataPtr()) + c.offset,
                reinterpret_cast<char*>(first->getDataPtr()) + c.offset, c.size);
  }
  ASSERT_EQ(updater->setWhere("%s", where.c_str()), kOk);
  // Called without a set text, the update takes the column values from the row buffer.
  code = updater->rowUpdate();
  ASSERT_EQ(code, kOk) << updater->getErrorStr(code);
  auto again = MakeAccessor<TypeParam>(nullptr);
  ASSERT_EQ(again->setWhere("%s", where.c_str()), kOk);
  ASSERT_EQ(getOneRow(again.get(), false, -1, 0), kOk);
  // The updater's buffer is the expected row: the columns of fill 3 with the old key, which shows
  // both that the values changed and that the row is the same one.
  ExpectSameRow(layout, updater->getDataPtr(), again->getDataPtr());

  // One number by a set text, where the table has a number outside its key.
  for (int i = layout.column_count - 1; i >= 0; --i) {
    if (layout.columns[i].type != ColType::kInt32) continue;
    bool key = false;
    for (int k : keyColumns) key = key || k == i;
    if (key) continue;
    auto setter = MakeAccessor<TypeParam>(nullptr);
    ASSERT_EQ(setter->setWhere("%s", where.c_str()), kOk);
    // 77 cannot be left over from an earlier step, since Fill gives 32-bit columns values above
    // 1000.
    ASSERT_EQ(setter->rowUpdate("%s = %d", layout.columns[i].name, 77), kOk);
    std::string check =
        "SELECT " + std::string(layout.columns[i].name) + " FROM " + d.dbName + " WHERE " + where;
    // Read through the test database's own query and not through an accessor, so the check does
    // not depend on the class under test.
    EXPECT_EQ(this->db_.QueryInt(check), 77) << layout.columns[i].name;
    break;
  }

  auto deleter = MakeAccessor<TypeParam>(nullptr);
  ASSERT_EQ(deleter->setWhere("%s", where.c_str()), kOk);
  ASSERT_EQ(deleter->rowDelete(), kOk);
  auto gone = MakeAccessor<TypeParam>(nullptr);
  ASSERT_EQ(gone->setWhere("%s", where.c_str()), kOk);
  // Reads with the where text that found the row before, so finding nothing now is due to the
  // delete.
  EXPECT_EQ(getOneRow(gone.get(), false, -1, 0), kNoRow);
  // The second row still has all its values from fill 2, so neither update nor the delete reached
  // beyond its where text.
  auto other = MakeAccessor<TypeParam>(nullptr);
  std::string otherWhere = WhereOf(d, second->getDataPtr());
  ASSERT_EQ(other->setWhere("%s", otherWhere.c_str()), kOk);
  ASSERT_EQ(getOneRow(other.get(), false, -1, 0), kOk);
  ExpectSameRow(layout, second->getDataPtr(), other->getDataPtr());
}

}  // namespace
