// The row-class framework: statics filled once, row-class answers, the
// accessor pattern, and every declaration checked against a fresh database.
#include "rows/KZDBRowBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/base/fault.h"
#include "platform/db/db_errors.h"
#include "platform/ev/ev_recorder.h"
#include "rows/Db/Cursor/SimGetRowCount.h"
#include "rows/Db/Proc/SimGetAllPMsMappedToOnlyAVM.h"
#include "rows/Db/Proc/SimGetAllVMsMappedToAPM.h"
#include "rows/Db/Tbl/APP_Client.h"
#include "rows/Db/Tbl/APP_VMToPMMap.h"
#include "support/test_db.h"
#include "tests/rows/KzTestEcho.h"
#include "tests/rows/KzTestItem.h"
#include "tests/rows/KzTestPair.h"
#include "tests/rows/KzTestRace.h"

const KZDBObjectDesc* const* kzdb_test_catalog_list();

namespace {

using kzdb::kNoRow;
using kzdb::kOk;

TEST(KZDBRowBase, FillForTimeTurnsTimeCodesIntoBigIntegers) {
  KzTestItem_t2 row;
  EXPECT_EQ(row.fillForTime("i|x|x|s65|"), "i|b|b|s65|");
  EXPECT_EQ(row.fillForTime(""), "");
  APP_Client_t2 client;
  EXPECT_EQ(client.getStructDef(),
            "i|s511|i|s511|s511|b|b|i|b|s511|s|s511|i|i|i|i|i|i|i|b|i|s65|i|s511|");
}

// The eight threads race for the first fill of a row class whose statics are
// unfilled on every run of the test (also when it is repeated).
TEST(KZDBRowBase, FirstConstructionFillsTheStaticsOnceEvenFromEightThreads) {
  KzTestRace_t2::ForgetStaticsForTesting();
  ASSERT_NE(KzTestRace_t2::s_isInitialized.load(), 1);
  ASSERT_TRUE(KzTestRace_t2::m_staticColumnVec.empty());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&ready] {
      ++ready;
      while (ready.load() < 8) {
      }
      KzTestRace_t2 row;
      EXPECT_EQ(row.getColumnName(2), "c");
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(KzTestRace_t2::s_isInitialized.load(), 1);
  EXPECT_EQ(KzTestRace_t2::m_staticColumnVec, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(KzTestRace_t2::structSchema, "i|b|s9|");
  EXPECT_EQ(KzTestRace_t2::m_name, "KzTestRace");
  KzTestRace_t2 again;  // a later construction adds nothing
  EXPECT_EQ(KzTestRace_t2::m_staticColumnVec.size(), 3u);
  EXPECT_EQ(again.getHeaderType(), 1);
}

// The accessor makes its row object as it is constructed: on the new database
// base its construction alone fills the row class's statics; on the old one
// it makes no row object.
TEST(KZDBRowBase, AccessorConstructionMakesTheRowObject) {
  KzTestItem_t2::ForgetStaticsForTesting();
  DBtable::b_newDBBase = 0;
  {
    KzTestItem old(nullptr);
    EXPECT_EQ(old.getRowObject(), nullptr);
  }
  DBtable::b_newDBBase = 1;
  ASSERT_NE(KzTestItem_t2::s_isInitialized.load(), 1);
  KzTestItem item(nullptr);
  EXPECT_EQ(KzTestItem_t2::s_isInitialized.load(), 1);
  EXPECT_EQ(KzTestItem_t2::m_name, "KzTestItem");
  EXPECT_EQ(KzTestItem_t2::m_staticColumnVec.size(), 8u);
  KZDBRowBase* row = item.getRowObject();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->getPrimaryWhere(), "id = ?");
  EXPECT_EQ(row->getData().size(), 8u);
}

// lock() and unLock() pair up when only one of the two semaphore calls
// fails (here the shared semaphore is changed between them): unLock gives
// back what lock took, and nothing else. Were a wrong thing given back, the
// next lock would wait forever.
TEST(KZDBRowBase, ClassLockGivesBackWhatItTook) {
  struct Restore {
    KZSimpleDBSem* shared = KZDBRowBase::s_semColumnVec;
    ~Restore() { KZDBRowBase::s_semColumnVec = shared; }
  } restore;
  KZSimpleDBSem working(1);
  KZSimpleDBSem broken(-1);  // no platform semaphore: wait and release fail
  ASSERT_EQ(broken.wait(), -1);
  KzTestItem_t2 row;

  // The wait succeeds, the release would fail: the semaphore is given back.
  KZDBRowBase::s_semColumnVec = &working;
  row.lock();
  KZDBRowBase::s_semColumnVec = &broken;
  row.unLock();
  KZDBRowBase::s_semColumnVec = &working;
  row.lock();
  row.unLock();

  // The wait fails, the release would succeed: the fallback mutex is let go.
  KZDBRowBase::s_semColumnVec = &broken;
  row.lock();
  KZDBRowBase::s_semColumnVec = &working;
  row.unLock();
  KZDBRowBase::s_semColumnVec = &broken;
  std::thread other([] {
    KzTestItem_t2 other_row;
    other_row.lock();
    other_row.unLock();
  });
  other.join();
}

// The platform semaphore of a KZSimpleDBSem is made at its first use. A
// waiter and a releaser racing to be that first use must meet on one
// semaphore: were each to make its own, the waiter would wait forever.
TEST(KZDBRowBase, FirstWaitAndFirstReleaseMeetOnOneSemaphore) {
  for (int round = 0; round < 200; ++round) {
    KZSimpleDBSem sem(0);
    std::atomic<int> ready{0};
    std::thread waiter([&] {
      ++ready;
      while (ready.load() < 2) {
      }
      EXPECT_EQ(sem.wait(), 0);
    });
    ++ready;
    while (ready.load() < 2) {
    }
    EXPECT_EQ(sem.release(1), 0);
    waiter.join();
  }
}

TEST(KZDBRowBase, SerialColumnAndPrimaryKeys) {
  APP_Client_t2 client;
  EXPECT_EQ(client.getSerialColNum(), 0u);
  EXPECT_EQ(client.getPrimaryWhere(), "id = ?");
  ASSERT_EQ(client.getPrimaryData().size(), 1u);
  EXPECT_EQ(client.getPrimaryData()[0], client.getColumn("id"));
  EXPECT_EQ(client.getData().size(), 24u);
  EXPECT_TRUE(client.getFlag());

  APP_VMToPMMap_t2 map;
  EXPECT_EQ(map.getSerialColNum(), 0xFFFFFFFFu);
  EXPECT_EQ(map.getPrimaryWhere(), "VMClientId = ? AND PMClientId = ?");
  std::vector<KZDBDataTypeBase*> keys = map.getPrimaryData();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], map.getColumn("VMClientId"));
  EXPECT_EQ(keys[1], map.getColumn("PMClientId"));

  SimGetRowCount_t2 cursor;  // no keys, no serial column
  EXPECT_EQ(cursor.getSerialColNum(), 0xFFFFFFFFu);
  EXPECT_EQ(cursor.getPrimaryWhere(), "");
  EXPECT_TRUE(cursor.getPrimaryData().empty());
  EXPECT_EQ(cursor.getHeaderType(), 3);
}

TEST(KZDBRowBase, ColumnValueObjectsFollowTheFormatCodes) {
  KzTestItem_t2 row;
  const struct {
    const char* column;
    int type;
  } cases[] = {{"id", 1},      {"name", 6},  {"note", 6},  {"amount", 4},
               {"created", 4}, {"ratio", 2}, {"stamp", 5}, {"flags", 1}};
  ASSERT_EQ(row.getData().size(), sizeof(cases) / sizeof(cases[0]));
  for (size_t i = 0; i < row.getData().size(); ++i) {
    const auto& c = cases[i];
    KZDBDataTypeBase* v = row.getColumn(c.column);
    ASSERT_NE(v, nullptr) << c.column;
    EXPECT_EQ(v, row.getData()[i]) << c.column;  // the map and the column order agree
    EXPECT_EQ(v->getDataType(), c.type) << c.column;
    EXPECT_TRUE(v->isNull()) << c.column;
  }
}

TEST(KZDBRowBase, LaterForeignKeyToTheSameTableReplacesTheEarlier) {
  using Map = std::map<std::string, std::map<std::string, std::string>>;
  APP_VMToPMMap_t2 map;
  EXPECT_EQ(map.getForeignKeyMap(), (Map{{"APP_Client", {{"PMClientId", "id"}}}}));
  KzTestPair_t2 pair;
  EXPECT_EQ(pair.getForeignKeyMap(), (Map{{"KzTestItem", {{"right", "id"}}},
                                          {"KzTestOther", {{"left", "a"}, {"right", "b"}}}}));
  APP_Client_t2 client;
  EXPECT_EQ(client.getForeignKeyMap(),
            (Map{{"simOperatingSystem", {{"simOperatingSystemId", "id"}}},
                 {"simAllOstrelRel", {{"releaseId", "id"}}}}));
}

TEST(KZDBRowBase, AccessorFieldsFollowTheDeclaration) {
  APP_Client client(nullptr);
  EXPECT_STREQ(client.getDescription(), "Table APP_Client");
  EXPECT_EQ(client.getKind(), 1);
  EXPECT_EQ(client.getName(), "APP_Client");
  EXPECT_STREQ(client.getSerialColumn(), "id");
  EXPECT_EQ(client.getDataPointer(), client.getDataPtr());
  EXPECT_EQ(client.getOrderBy(), "id");
  EXPECT_STREQ(client.getRevision(), "1.63.2.10");
  EXPECT_EQ(std::string(client.getColumnList()).substr(0, 36),
            "id, name, simOperatingSystemId, net_");
  ASSERT_NE(client.getRowObject(), nullptr);
  EXPECT_EQ(client.getRowObject()->getTableName(), "APP_Client");

  KzTestPair pair(nullptr);
  EXPECT_EQ(pair.getName(), "kzTestPair");  // the accessor's form of the name
  EXPECT_STREQ(pair.getDescription(), "Table KzTestPair");
  EXPECT_EQ(pair.getArgument(), 7);
  EXPECT_STREQ(pair.getSerialColumn(), "");
  EXPECT_EQ(pair.getDataPointer(), nullptr);

  SimGetAllVMsMappedToAPM proc(nullptr);
  EXPECT_STREQ(proc.getDescription(), "Procedure SimGetAllVMsMappedToAPM");
  EXPECT_EQ(proc.getName(), "simGetAllVMsMappedToAPM");
  EXPECT_STREQ(proc.getHeaderCode(), "00010006020800030000");
  EXPECT_EQ(proc.getSerialColumn(), nullptr);
  EXPECT_EQ(proc.getRevision(), nullptr);
  EXPECT_EQ(proc.getRowObject()->getTableName(), "SimGetAllVMsMappedToAPM");

  SimGetRowCount cursor(nullptr);
  EXPECT_STREQ(cursor.getDescription(), "Cursor SimGetRowCount");
  EXPECT_STREQ(cursor.getColumnList(), "rowCount");
  EXPECT_STREQ(cursor.getHeaderCode(), "");
}

TEST(KZDBRowBase, ProcedureValuesOnBothDatabaseBases) {
  SimGetAllVMsMappedToAPM bound(nullptr);
  bound.setValues(12, 3, 0);
  EXPECT_EQ(bound.getBoundFlag(), 1);
  EXPECT_EQ(bound.getBoundInputCount(), 3u);
  EXPECT_EQ(bound.getLastValuesClauseCheck(), 0u);

  DBtable::b_newDBBase = 0;
  SimGetAllVMsMappedToAPM three(nullptr);
  three.setValues(12, 3, 0);
  SimGetAllPMsMappedToOnlyAVM two(nullptr);
  two.setValues(5, 3);
  KzTestEcho text(nullptr);
  text.setValues(nullptr, 1);
  DBtable::b_newDBBase = 1;
  EXPECT_EQ(three.getRowObject(), nullptr);
  EXPECT_EQ(three.getBoundFlag(), 0);
  EXPECT_EQ(three.getLastValuesClauseCheck(), 44u);
  EXPECT_EQ(three.getFormattedText(), "12,3,0");
  EXPECT_EQ(two.getLastValuesClauseCheck(), 29u);
  EXPECT_EQ(two.getFormattedText(), "5,3");
  EXPECT_EQ(text.getLastValuesClauseCheck(), 20u);  // a null text counts as empty
  EXPECT_EQ(text.getFormattedText(), "NULL,1");
}

TEST(KZDBRowBase, ValueStructuresCopyBoundedAndOwnTheirTexts) {
  SimGetAllVMsMappedToAPM_t from;
  from.out_Id = 4;
  std::memset(from.out_VMName, 'v', sizeof(from.out_VMName));  // no terminator
  kzstrcpy(from.out_PMName, "pm", sizeof(from.out_PMName));
  SimGetAllVMsMappedToAPM_t copy(from);
  EXPECT_EQ(copy.out_Id, 4);
  EXPECT_EQ(std::strlen(copy.out_VMName), 510u);
  EXPECT_STREQ(copy.out_PMName, "pm");

  KzTestPair_t a;
  a.left = 1;
  kzstrcpy(a.label, "label", sizeof(a.label));
  KzTestPair accessor(nullptr);
  accessor.setValues(&a);
  EXPECT_EQ(accessor.getDataPtr()->left, 1);
  EXPECT_STREQ(accessor.getDataPtr()->label, "label");

  static_assert(!std::is_copy_constructible<KzTestItem_t>::value, "owns a text");
  static_assert(!std::is_copy_assignable<APP_Client_t>::value, "owns a text");
  APP_Client_t client;
  EXPECT_EQ(client.clientDescription, nullptr);
  EXPECT_STREQ(client.name, "");
}

TEST(KZDBRowBase, ConstructionCompletesWhenRegistrationThrows) {
  kztest::TestDb db;
  kzplatform::EventRecorder recorder;
  DBtran tran;
  ASSERT_EQ(tran.startTran(), kOk);
  kzplatform::FaultArm("db.addobject", 1, 1);
  KzTestItem item(&tran);
  kzplatform::FaultClear();
  EXPECT_EQ(tran.objectCount(), 0u);
  bool logged = false;
  for (const auto& line : recorder.debugLines()) {
    if (line.error && line.text.find("KzTestItem Constructor [0x") != std::string::npos &&
        line.text.find("], caught an exception") != std::string::npos) {
      logged = true;
    }
  }
  EXPECT_TRUE(logged);
  // Usable without the registration, still in the transaction.
  kzstrcpy(item.getDataPtr()->name, "x", sizeof(item.getDataPtr()->name));
  EXPECT_EQ(item.rowInsert(false), kOk);
  EXPECT_EQ(tran.rollbackTran(), kOk);
  EXPECT_EQ(db.QueryInt("SELECT COUNT(*) FROM KzTestItem"), 0);
}

// An accessor without a transaction registers nowhere, not even with the
// thread's open transaction, and still passes through
// DBtable::DBCriticalSection: each Unlock clears the section's owner record,
// so an owner record planted before the construction is gone after it.
TEST(KZDBRowBase, NullTransactionAccessorRegistersNowhereYetTakesTheCriticalSection) {
  kztest::TestDb db;
  DBtran open;
  ASSERT_EQ(open.startTran(), kOk);
  FXCriticalSection& section = DBtable::DBCriticalSection;
  const struct {
    const char* kind;
    uint32_t (*construct)();  // the owner record while the accessor exists
  } cases[] = {
      {"table",
       [] {
         KzTestItem a(nullptr);
         return DBtable::DBCriticalSection.GetLockOwner();
       }},
      {"procedure",
       [] {
         SimGetAllVMsMappedToAPM a(nullptr);
         return DBtable::DBCriticalSection.GetLockOwner();
       }},
      {"cursor",
       [] {
         SimGetRowCount a(nullptr);
         return DBtable::DBCriticalSection.GetLockOwner();
       }},
  };
  for (const auto& c : cases) {
    section.SetLockOwner();
    ASSERT_NE(section.GetLockOwner(), 0u);
    EXPECT_EQ(c.construct(), 0u) << c.kind;
    EXPECT_EQ(open.objectCount(), 0u) << c.kind;
  }
  section.ClearLockOwner();
  KzTestItem registered(&open);  // against a transaction given: registered
  EXPECT_EQ(open.objectCount(), 1u);
}

TEST(KZDBRowBase, DeclaredObjectsWorkOnAFreshDatabase) {
  kztest::TestDb db;
  APP_Client c1(nullptr);
  kzstrcpy(c1.getDataPtr()->name, "pm", sizeof(c1.getDataPtr()->name));
  ASSERT_EQ(c1.rowInsert(false), kOk);
  int pm = c1.getDataPtr()->id;
  for (const char* name : {"vm1", "vm2"}) {
    APP_Client c(nullptr);
    kzstrcpy(c.getDataPtr()->name, name, sizeof(c.getDataPtr()->name));
    ASSERT_EQ(c.rowInsert(false), kOk);
    APP_VMToPMMap m(nullptr);
    m.getDataPtr()->VMClientId = c.getDataPtr()->id;
    m.getDataPtr()->PMClientId = pm;
    ASSERT_EQ(m.rowInsert(false), kOk);
  }
  SimGetAllVMsMappedToAPM vms(nullptr);
  vms.setValues(pm, 5, 9);
  std::vector<SimGetAllVMsMappedToAPM_t> rows;
  int pos = 0;
  while (getNextRow(&vms, &pos, -1, 0) == kOk) rows.push_back(*vms.getDataPtr());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0].out_VMName, "vm1");
  EXPECT_STREQ(rows[1].out_PMName, "pm");
  EXPECT_EQ(rows[1].out_AppType, 5);
  EXPECT_EQ(rows[1].out_LicType, 9);

  SimGetAllPMsMappedToOnlyAVM only(nullptr);
  only.setValues(rows[0].out_VMClientId, 5);
  EXPECT_EQ(getOneRow(&only, false, -1, 0), kNoRow);  // pm carries vm2 as well

  SimGetRowCount count(nullptr);
  std::string where = "PMClientId = " + std::to_string(pm);
  count.setValues("APP_VMToPMMap", where.c_str());
  EXPECT_EQ(count.getLastQuerySizeCheck(), (121 + 13 + where.size()) * 2);
  ASSERT_EQ(count.openCursor(), kOk);
  ASSERT_EQ(count.fetchCursor(true), kOk);
  EXPECT_EQ(count.getDataPtr()->rowCount, 2);
  count.closeCursor();
}

// Every declaration against the database it will meet: each table exists
// with every declared column and reads; an identity column is the row id;
// each procedure has a body.
void CheckCatalog(const KZDBObjectDesc* const* list, const kztest::TestDb& db) {
  for (const KZDBObjectDesc* const* p = list; *p != nullptr; ++p) {
    const KZDBObjectDesc& d = **p;
    SCOPED_TRACE(d.source);
    if (d.kind == 1) {
      for (int i = 0; i < d.columnCount; ++i) {
        EXPECT_EQ(db.QueryInt(std::string("SELECT COUNT(*) FROM pragma_table_info('") + d.dbName +
                              "') WHERE name = '" + d.columnNames[i] + "' COLLATE NOCASE"),
                  1)
            << d.columnNames[i];
      }
      if (d.identity[0] != '\0') {
        EXPECT_EQ(db.QueryInt(std::string("SELECT pk FROM pragma_table_info('") + d.dbName +
                              "') WHERE name = '" + d.identity +
                              "' COLLATE NOCASE AND type = "
                              "'INTEGER'"),
                  1)
            << "identity columns are INTEGER PRIMARY KEY";
      }
      EXPECT_EQ(db.QueryText(std::string(d.layout->select_sql) + " WHERE 0"), "");
      EXPECT_EQ(db.Exec(std::string("EXPLAIN ") + d.layout->select_sql), "");
      EXPECT_EQ(db.Exec(std::string("EXPLAIN ") + d.layout->insert_sql), "");
    } else if (d.kind == 2) {
      EXPECT_EQ(db.QueryInt(std::string("SELECT COUNT(*) FROM kz_procedure WHERE name = '") +
                            d.dbName + "'"),
                1);
    }
  }
}

TEST(KZDBRowBase, EveryDeclarationMatchesTheSchema) {
  kztest::TestDb db;
  CheckCatalog(kzdb_catalog_list(), db);
  std::vector<const KZDBObjectDesc*> tests;
  for (const KZDBObjectDesc* const* p = kzdb_test_catalog_list(); *p != nullptr; ++p) {
    if (std::string((*p)->source).find("KzTestNative") == std::string::npos) tests.push_back(*p);
  }
  tests.push_back(nullptr);
  CheckCatalog(tests.data(), db);
}

}  // namespace
