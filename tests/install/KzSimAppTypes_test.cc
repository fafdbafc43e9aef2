// The classes of agent types and OS ids, the release map, and the release
// check of a client on a real database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "platform/records/kz_application_type.h"
#include "support/test_db.h"

namespace {

// The ids of a list written as "1, 6-9, 11": each number, or each of a range.
std::set<unsigned long> Ids(const std::string& list) {
  std::set<unsigned long> ids;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t dash = item.find('-');
    const unsigned long lo = std::stoul(item.substr(0, dash));
    const unsigned long hi = dash == std::string::npos ? lo : std::stoul(item.substr(dash + 1));
    for (unsigned long id = lo; id <= hi; ++id) ids.insert(id);
  }
  return ids;
}

// Every id from 0 to past the highest listed one answers as the list says,
// so a range that is one too wide or too narrow shows.
TEST(AppTypeClasses, EachPredicateHoldsForItsListOnly) {
  const struct {
    const char* name;
    bool (*predicate)(unsigned long);
    const char* ids;
  } cases[] = {
      {"isDummyAppType", &KZSimDb::isDummyAppType,
       "1004, 1006-1013, 1016, 1017, 1029, 1031, 1061, 1064-1066, 1070, 1078, 1079, 1082, 1087, "
       "1089, 1091, 1096-1098, 1107, 1108, 1110-1115"},
      {"isDirectDummyAppType", &KZSimDb::isDirectDummyAppType,
       "85, 1001, 1014, 1018, 1033, 1040, 1045-1051, 1063, 1067, 1068, 1071, 1072, 1083-1086, "
       "1088, 1102, 1104, 1106"},
      {"isDummyAppTypeWithoutPackage", &KZSimDb::isDummyAppTypeWithoutPackage,
       "601, 604, 1016, 1020, 1076, 1077, 1081, 1089, 1092, 1100, 1101, 1103, 1113"},
      {"isIndependentZYR", &KZSimDb::isIndependentZYR,
       "10, 45, 47, 50, 56-58, 66-68, 71, 72, 82, 84, 85, 89, 90, 107, 600-602, 604-607, 650, "
       "652, 1007, 1008, 1013, 1017, 1029, 1031, 1047, 1061, 1066, 1071, 1078, 1085"},
      {"isNotARealclient", &KZSimDb::isNotARealclient, "13, 80"},
      {"isSCAssocCheckNeeded", &KZSimDb::isSCAssocCheckNeeded, "24, 25, 40, 47, 48, 50, 76, 87"},
      {"isItOSUpgradableAppType", &KZSimDb::isItOSUpgradableAppType,
       "11, 14, 33, 34, 42, 43, 45, 53, 54, 56, 59, 60, 67, 68, 77, 81, 86"},
      {"isItOSDownGradableAppType", &KZSimDb::isItOSDownGradableAppType,
       "1, 4, 6-9, 11, 14-16, 33, 34, 42, 45, 57, 81"},
      {"isNASTypeOS", &KZSimDb::isNASTypeOS, "16-19, 29, 45, 55"},
      {"isLotusNotesAppType", &KZSimDb::isLotusNotesAppType, "6, 7, 51, 52, 59, 60, 77, 90"},
      {"isFileSystemAppType", &isFileSystemAppType, "1, 11, 12, 29, 33, 34, 42, 43"},
      {"isWindowsFileSystemAppType", &isWindowsFileSystemAppType, "1, 11, 33, 34, 42, 43"},
  };
  for (const auto& c : cases) {
    const std::set<unsigned long> ids = Ids(c.ids);
    for (unsigned long id = 0; id <= *ids.rbegin() + 2; ++id) {
      EXPECT_EQ(c.predicate(id), ids.count(id) == 1) << c.name << "(" << id << ")";
    }
    EXPECT_FALSE(c.predicate(~0ul)) << c.name;
  }
}

// Types that belong to two lists at once.
TEST(AppTypeClasses, TypesInTwoLists) {
  EXPECT_TRUE(KZSimDb::isDummyAppType(1089));
  EXPECT_TRUE(KZSimDb::isDummyAppTypeWithoutPackage(1089));
  EXPECT_TRUE(KZSimDb::isIndependentZYR(85));
  EXPECT_TRUE(KZSimDb::isDirectDummyAppType(85));
  EXPECT_FALSE(KZSimDb::isDummyAppType(85));
}

// getClientOSType answers 0 for an id of no class; getOSType takes such an
// id for another known system.
TEST(AppTypeClasses, OSClassOfEveryId) {
  const std::set<unsigned long> windows =
      Ids("2, 3, 21, 24, 27, 34, 35, 39, 46, 48, 62-67, 93, 94, 200, 208-213");
  const std::set<unsigned long> netware = Ids("8-13, 31, 32, 37, 41, 99");
  const std::set<unsigned long> other =
      Ids("6, 7, 14, 15, 20, 22, 23, 25, 26, 28, 30, 33, 36, 38, 40, 42-44, 47, 49-54, 57-61, "
          "68-83, 85-92, 95-98, 100-115, 201-207");
  for (unsigned long id = 0; id <= 300; ++id) {
    const int want = windows.count(id) ? 1 : netware.count(id) ? 3 : other.count(id) ? 2 : 0;
    EXPECT_EQ(KZSimDb::getClientOSType(id, nullptr), want) << id;
    EXPECT_EQ(KZSimDb::getOSType(id), want == 0 ? 2 : want) << id;
  }
  for (unsigned long id : {0ul, 116ul}) {
    EXPECT_EQ(KZSimDb::getClientOSType(id, nullptr), 0) << id;
    EXPECT_EQ(KZSimDb::getOSType(id), 2) << id;
  }
  unsigned long out = 0;
  EXPECT_EQ(KZSimDb::getSimOSID(116, out, nullptr), 1);
  EXPECT_EQ(out, 116u);
}

TEST(ReleaseMap, KnownTextsGiveTheirIds) {
  const struct {
    const char* text;
    unsigned long id;
  } cases[] = {{"5.0", 9}, {"5.9", 10}, {"6.1", 11}, {"7.0", 12}, {"8.0", 13}, {"9.0", 14}};
  for (const auto& c : cases) {
    KZSimDb db;
    EXPECT_EQ(db.GetRelIdFromRelStr(c.text), c.id) << c.text;
    EXPECT_EQ(db.getLastError(), 0u) << c.text;
  }
}

// The comparison is exact: nothing is trimmed or read as a number.
TEST(ReleaseMap, OtherTextsAreRefused) {
  for (const char* text : {"8.0 ", "8", " 8.0", "8.00", "", "10.0", "8.0\n"}) {
    KZSimDb db;
    EXPECT_EQ(db.GetRelIdFromRelStr(text), 0u) << "[" << text << "]";
    EXPECT_EQ(db.getLastError(), 0x40001c0u) << "[" << text << "]";
  }
}

class ClientReleaseTest : public ::testing::Test {
 protected:
  ClientReleaseTest() {
    EXPECT_EQ(db_.Exec("INSERT INTO APP_Client(id, name, releaseId) VALUES (20, 'below', 12), "
                       "(21, 'at', 13), (22, 'above', 14)"),
              "");
  }
  kztest::TestDb db_{"inst"};
};

// Clients below, at and above release 8.0 (id 13), and one that does not
// exist; the object's last error is never touched.
TEST_F(ClientReleaseTest, ComparesTheClientsReleaseId) {
  const struct {
    unsigned long clientId;
    bool atOrAbove;
    unsigned long release;
  } cases[] = {{20, false, 12}, {21, true, 13}, {22, true, 14}, {99, false, 0}};
  for (const auto& c : cases) {
    KZSimDb db;
    unsigned long release = 77;
    EXPECT_EQ(db.isClientAtOrAboveRelease(c.clientId, 13, &release, nullptr), c.atOrAbove)
        << c.clientId;
    EXPECT_EQ(release, c.release) << c.clientId;
    EXPECT_EQ(db.isClientAtOrAboveRelease(c.clientId, 13, nullptr, nullptr), c.atOrAbove)
        << c.clientId;
    EXPECT_EQ(db.getLastError(), 0u) << c.clientId;
  }
  const std::string log = kztest::ReadFile(EvDebug().getLogFilePath());
  EXPECT_NE(log.find("ERROR Unable to determine releaseId of client [99]"), std::string::npos);
  EXPECT_NE(log.find("isClientAtOrAboveRelease 7 clientId [21], minRel [13], cliRel [13]"),
            std::string::npos);
}

// Handed no transaction while the thread holds a write transaction open,
// the check reads inside it (and sees its uncommitted change) instead of
// waiting on itself.
TEST_F(ClientReleaseTest, JoinsTheThreadsOpenTransaction) {
  KZSimDb db;
  unsigned long release = 0;
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    std::shared_ptr<kzdb::Connection> conn;
    std::string error;
    ASSERT_EQ(ConnectionForTran(&tran, &conn, &error), 0) << error;
    ASSERT_EQ(conn->Exec("UPDATE APP_Client SET releaseId = 13 WHERE id = 20"), 0);
    EXPECT_TRUE(db.isClientAtOrAboveRelease(20, 13, &release, nullptr));
    EXPECT_EQ(release, 13u);
    EXPECT_TRUE(db.isClientAtOrAboveRelease(20, 13, &release, &tran));
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_FALSE(db.isClientAtOrAboveRelease(20, 13, &release, nullptr));
  EXPECT_EQ(release, 12u);
}

}  // namespace
