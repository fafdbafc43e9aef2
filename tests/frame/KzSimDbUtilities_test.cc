// The self-contained operations of KZSimDb on a real database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KzSim/KzSimDb.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/db/db_exec.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/base/fault.h"
#include "platform/records/application_type_gran_ad.h"
#include "support/test_db.h"

namespace {

using kzplatform::EventRecorder;

// Runs single KZSimDb operations against a seeded database and checks the result, the last error,
// the stored rows and the debug lines. UtilitiesTest supplies clients 10 and 11 and a tessary id;
// derived fixtures add installed agents or a directory agent with its request. Faults on "db.exec"
// are counted per statement, so the number given to FaultArm picks the step that fails and depends
// on how many statements the operation runs before it. Where an operation takes a transaction, a
// rollback afterwards proves that the operation did not commit it.
int Lines(const EventRecorder& rec, const std::string& tag, const std::string& text) {
  int n = 0;
  for (const auto& line : rec.debugLines(tag)) n += line.text == text ? 1 : 0;
  return n;
}

class UtilitiesTest : public ::testing::Test {
 protected:
  UtilitiesTest() {
    Exec(
        "INSERT INTO APP_Client(id, name, net_hostname, specialClientFlags) VALUES "
        "(10, 'alpha', 'alpha.example.com', 0), (11, 'beta', 'beta.example.com', 0)");
  }
  // ASSERT leaves only this helper, not the test that called it: a failed statement is reported
  // and the test runs on. Being a void function, it can also be used from the constructors.
  void Exec(const std::string& sql) { ASSERT_EQ(db_.Exec(sql), "") << sql; }

  kztest::TestDb db_{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
  EventRecorder rec_;
  KZSimDb simdb_;
};

// ---- SetMaxRecPts

TEST_F(UtilitiesTest, SetMaxRecPtsCapsEveryReplicationSet) {
  // The stored 3 becomes 5 as well as the 9, so the value is assigned to every row and not merely
  // used as an upper limit.
  Exec("INSERT INTO FRRepSet(name, maxConsistPts) VALUES ('a', 3), ('b', 9)");
  std::string error = "untouched";
  EXPECT_EQ(simdb_.SetMaxRecPts(5, error, nullptr), 0u);
  EXPECT_EQ(db_.QueryText("SELECT group_concat(maxConsistPts) FROM FRRepSet"), "5,5");
  EXPECT_EQ(simdb_.getLastError(), 0u);
  EXPECT_EQ(Lines(rec_, "KZSimDb::SetMaxRecPts",
                  "Successfully set the Max RecoveryPoints to all the repsets in CS DB to [5]"),
            1);
  // On the caller's transaction the change is the caller's to keep.
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    EXPECT_EQ(simdb_.SetMaxRecPts(7, error, &tran), 0u);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(db_.QueryText("SELECT group_concat(maxConsistPts) FROM FRRepSet"), "5,5");
}

TEST_F(UtilitiesTest, SetMaxRecPtsReportsTheProceduresRefusal) {
  std::string error;
  // The last error is the operation's fixed code; the reason for the refusal is only in the text.
  EXPECT_EQ(simdb_.SetMaxRecPts(-1, error, nullptr), 0x400015eu);
  EXPECT_EQ(simdb_.getLastError(), 0x400015eu);
  EXPECT_EQ(error, "Invalid maximum number of recovery points [-1].");
}

TEST_F(UtilitiesTest, SetMaxRecPtsOpenFailure) {
  std::string error;
  // With the first statement failing, the cursor never opens. The same code comes back as for a
  // refusal, so the debug line is what tells the two apart.
  kzplatform::FaultArm("db.exec", 1, 10);  // SQLITE_IOERR
  EXPECT_EQ(simdb_.SetMaxRecPts(5, error, nullptr), 0x400015eu);
  EXPECT_EQ(simdb_.getLastError(), 0x400015eu);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Lines(rec_, "KZSimDb::SetMaxRecPts",
                  "SetFRRepSetMaxConsistPts::openCursor() failed. Error [" + error + "]."),
            1);
}

// A procedure that succeeds without producing a row: opening the cursor works and the first fetch
// has nothing to return.
int NoRows(kzdb::ProcContext&) { return 0; }

TEST_F(UtilitiesTest, SetMaxRecPtsFetchFailure) {
  kzdb::RegisterNativeProcedure("SetFRRepSetMaxConsistPts", &NoRows);
  std::string error;
  unsigned long code = simdb_.SetMaxRecPts(5, error, nullptr);
  // The registration names no database, so it is not tied to this fixture's lifetime. It is
  // withdrawn right after the call, before the checks.
  kzdb::RegisterNativeProcedure("SetFRRepSetMaxConsistPts", nullptr);
  EXPECT_EQ(code, 0x400015eu);
  EXPECT_EQ(simdb_.getLastError(), 0x400015eu);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Lines(rec_, "KZSimDb::SetMaxRecPts",
                  "SetFRRepSetMaxConsistPts::fetchCursor Failed. Error [" + error + "]"),
            1);
}

// ---- getProcessorType

TEST_F(UtilitiesTest, ProcessorTypeOfAClient) {
  Exec(
      "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES "
      "(10, 'Processor Type', '7')");
  const struct {
    const char* name;
    int fault_call;  // the n-th database statement fails (0: none)
    bool result;
    unsigned long processor;
    unsigned long error;
  } cases[] = {
      {"alpha", 0, true, 7, 0},
      {"beta", 0, true, 0, 0},  // no property: type 0
      {"nobody", 0, false, 0, 0x4000091},
      {"alpha", 1, false, 0, 0x40000c4},  // the client lookup fails
  };
  for (const auto& c : cases) {
    // A new object for each case, so the last error cannot be left over from the case before.
    KZSimDb simdb;
    if (c.fault_call != 0) kzplatform::FaultArm("db.exec", c.fault_call, 10);
    // 99 is a value no case expects, so it shows that the output is written each time: the failing
    // cases must set it to 0 too.
    unsigned long processor = 99;
    EXPECT_EQ(simdb.getProcessorType(c.name, processor, nullptr), c.result) << c.name;
    EXPECT_EQ(processor, c.processor) << c.name;
    EXPECT_EQ(simdb.getLastError(), c.error) << c.name;
    // Keeps an armed fault from reaching the next case or the steps after the loop.
    kzplatform::FaultClear();
  }
  // The procedure itself fails.
  kzplatform::FaultArm("db.exec", 2, 10);
  // The second statement is the procedure; the first is the client lookup, which the last table
  // row made fail.
  unsigned long processor = 99;
  EXPECT_FALSE(simdb_.getProcessorType("alpha", processor, nullptr));
  // The debug line prints the code as a signed int, hence the cast below; a code above 0x7fffffff
  // would otherwise give a different text.
  const unsigned long code = simdb_.getLastError();
  EXPECT_NE(code, 0u);
  EXPECT_EQ(Lines(rec_, "KZSim::getProcessorType",
                  "SimGetProcessorType::getOneRow failed with Error [" +
                      std::to_string(static_cast<int>(code)) + "]"),
            1);
}

// ---- The dummy-client mark

class DummyClientTest : public UtilitiesTest {
 protected:
  // Gives client 10 `withoutPackage` agents of types without a package and
  // `others` other agents.
  void Agents(int withoutPackage, int others) {
    // Three types are listed, so withoutPackage must not exceed 3.
    const int noPackage[] = {601, 604, 1016};
    for (int i = 0; i < withoutPackage; ++i) {
      Exec("INSERT INTO LicUsage(CId, AppType, OpType) VALUES (10, " +
           std::to_string(noPackage[i]) + ", 'Install')");
    }
    // These types count up from 20, which keeps them clear of the three above for the small counts
    // used here.
    for (int i = 0; i < others; ++i) {
      Exec("INSERT INTO LicUsage(CId, AppType, OpType) VALUES (10, " + std::to_string(20 + i) +
           ", 'Install')");
    }
  }
  // Read from the table and not through simdb_, so the check does not depend on the code under
  // test.
  int64_t Flags() {
    return db_.QueryInt("SELECT specialClientFlags FROM APP_Client WHERE id = 10");
  }
};

TEST_F(DummyClientTest, CountsOfInstalledAgents) {
  Agents(2, 1);
  // -1 cannot be a count, so a value that was not written would show.
  int without = -1, others = -1;
  EXPECT_EQ(simdb_.getAgentsInstalledOnClient(10, &without, &others, nullptr), 0);
  EXPECT_EQ(without, 2);
  EXPECT_EQ(others, 1);
  // Either count may be left out by passing null.
  EXPECT_EQ(simdb_.getAgentsInstalledOnClient(10, nullptr, nullptr, nullptr), 0);
  kzplatform::FaultArm("db.exec", 1, 10);
  int code = simdb_.getAgentsInstalledOnClient(10, &without, &others, nullptr);
  EXPECT_NE(code, 0);
}

TEST_F(DummyClientTest, SetAndUnsetFollowTheCounts) {
  // The mark is set only when there is at least one agent without a package and no other agent:
  // 1/0 sets it, 2/1 and 0/0 do not. Clearing needs a mark and another agent: 1/1 clears it, 1/0
  // keeps it.
  const struct {
    int without, others;
    bool dummyBefore;
    bool set;  // setDummyClientFlag, else unsetDummyClientFlag
    int64_t flagsAfter;
    const char* line;
  } cases[] = {
      {1, 0, false, true, 2, "Client [10] is set as Dummy"},
      {2, 1, false, true, 0, "No need to set dummy flag for client [10]"},
      {0, 0, false, true, 0, "No need to set dummy flag for client [10]"},
      {1, 1, true, false, 0, "Dummy Client flag is cleared [10]"},
      {1, 0, true, false, 2, nullptr},   // no other agent: the mark stays
      {0, 1, false, false, 0, nullptr},  // not a dummy: nothing to clear
  };
  for (const auto& c : cases) {
    Exec("DELETE FROM LicUsage WHERE CId = 10");
    // Writes the whole flags column, 2 being the mark alone, so no state is carried over from the
    // previous case.
    Exec("UPDATE APP_Client SET specialClientFlags = " + std::string(c.dummyBefore ? "2" : "0") +
         " WHERE id = 10");
    Agents(c.without, c.others);
    // Two cases expect the same "No need to set" text exactly once, so lines from earlier cases
    // have to go.
    rec_.Clear();
    int code =
        c.set ? simdb_.setDummyClientFlag(10, nullptr) : simdb_.unsetDummyClientFlag(10, nullptr);
    // Finding nothing to change is a success as well; the code is 0 in every case.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Flags(), c.flagsAfter) << c.without << "/" << c.others << "/" << c.set;
    if (c.line != nullptr) {
      const char* tag = c.set ? "KZSimDb::setDummyClientFlag" : "KZSimDb::unsetDummyClientFlag";
      EXPECT_EQ(Lines(rec_, tag, c.line), 1) << c.line;
    }
  }
}

TEST_F(DummyClientTest, SetOnAClientThatIsGone) {
  // Client 12 has an agent that calls for the mark but no row in APP_Client, so the counts pass
  // and reading the client is what fails.
  Exec("INSERT INTO LicUsage(CId, AppType, OpType) VALUES (12, 1016, 'Install')");
  EXPECT_EQ(simdb_.setDummyClientFlag(12, nullptr), 100);
  EXPECT_EQ(Lines(rec_, "KZSimDb::setDummyClientFlag", "Failed to get client [12]"), 1);
}

// ---- isForeignSCExistOnClient

TEST_F(UtilitiesTest, ForeignSubclientIsAVirtualServerSubclientWithAProxy) {
  // Client 10 has no subclients at all yet.
  EXPECT_FALSE(simdb_.isForeignSCExistOnClient(10, nullptr));
  Exec(
      "INSERT INTO APP_Application(id, clientId, appTypeId) VALUES (50, 10, 106), (51, 10, 106),"
      " (52, 11, 106), (53, 10, 1);"
      "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal) VALUES "
      "(52, 'Proxy Client Id', '11'), (53, 'Proxy Client Id', '11')");
  // Three near misses: 50 has no proxy, 52 has one but belongs to client 11, and 53 has one but is
  // of type 1 and not 106.
  EXPECT_FALSE(simdb_.isForeignSCExistOnClient(10, nullptr));
  Exec(
      "INSERT INTO APP_SubClientProp(componentNameId, attrName, attrVal) VALUES "
      "(51, 'Proxy Client Id', '11')");
  EXPECT_TRUE(simdb_.isForeignSCExistOnClient(10, nullptr));
  EXPECT_EQ(Lines(rec_, "KZSimDb::isForeignSCExistOnClient",
                  "Found subclient [51] with proxy client [11]. return.."),
            1);
  kzplatform::FaultArm("db.exec", 1, 10);
  // A failed read gives the same false as finding nothing, so only the error line tells them
  // apart.
  EXPECT_FALSE(simdb_.isForeignSCExistOnClient(10, nullptr));
  bool errorLine = false;
  for (const auto& line : rec_.debugLines("KZSimDb::isForeignSCExistOnClient")) {
    errorLine |= line.error &&
                 line.text.find("Error fetching subClient list for clientId [10]. Error[") == 0;
  }
  EXPECT_TRUE(errorLine);
}

// ---- setGranADUserInfoAndPassword

class GranADTest : public UtilitiesTest {
 protected:
  GranADTest() {
    // The request names subclient 60 and no client; client 11, where the account ends up, has to
    // be found from this row.
    Exec("INSERT INTO APP_Application(id, clientId, appTypeId) VALUES (60, 11, 41)");
    std::strcpy(password_, "pa55word");
    req_.AppType = 41;
    req_.AppId = 60;
    std::strcpy(req_.UserName, "CORP\\svc");
    req_.Password = password_;
    // sizeof counts the terminating NUL, so the length is 9 for the 8 characters.
    req_.PasswordLen = sizeof("pa55word");
  }
  int64_t Stored() { return db_.QueryInt("SELECT COUNT(*) FROM APP_ClientProp"); }

  // req_ holds a pointer into this buffer, not a copy of it: rewriting the buffer changes the
  // request, and the length has to be updated with it.
  char password_[32];
  SIM_SetGranADUserInfoReq_t req_;
};

TEST_F(GranADTest, StoresTheAccountOfTheAgentsClient) {
  ASSERT_TRUE(simdb_.setGranADUserInfoAndPassword(&req_)) << simdb_.getLastError();
  ApplicationTypeGranAD agent(11, 41);
  std::string user, password;
  ASSERT_EQ(agent.getADUserName(user), 0);
  ASSERT_EQ(agent.getADUserPassword(password), 0);
  EXPECT_EQ(user, "CORP\\svc");
  EXPECT_EQ(password, "pa55word");
  // Looks through the lines of all tags: the password must not appear in any of them.
  for (const auto& line : rec_.debugLines())
    EXPECT_EQ(line.text.find("pa55word"), std::string::npos);
}

// The request comes from the network: a password is read only through a
// pointer with its length, and only when terminated within it.
TEST_F(GranADTest, MalformedRequestsAreRefused) {
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  // Each entry spoils one thing in a request that is otherwise valid, so the refusal can only come
  // from that one. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  const struct {
    const char* what;
    void (*spoil)(SIM_SetGranADUserInfoReq_t&, char*);
  } cases[] = {
      {"null password", [](SIM_SetGranADUserInfoReq_t& r, char*) { r.Password = nullptr; }},
      {"no length", [](SIM_SetGranADUserInfoReq_t& r, char*) { r.PasswordLen = 0; }},
      {"no NUL within the length",
       [](SIM_SetGranADUserInfoReq_t& r, char* u) {
         r.Password = u;
         r.PasswordLen = 4;
       }},
      {"length beyond any password",
       [](SIM_SetGranADUserInfoReq_t& r, char*) { r.PasswordLen = 0x7fffffff; }},
      {"user name without NUL", [](SIM_SetGranADUserInfoReq_t& r,
                                   char*) { std::memset(r.UserName, 'x', sizeof(r.UserName)); }},
  };
  for (const auto& c : cases) {
    // Copies the struct but not the password: the copy still points at password_, so a spoiler may
    // replace the pointer but should not write through it.
    SIM_SetGranADUserInfoReq_t req = req_;
    c.spoil(req, unterminated);
    KZSimDb simdb;
    EXPECT_FALSE(simdb.setGranADUserInfoAndPassword(&req)) << c.what;
    EXPECT_EQ(simdb.getLastError(), 0x4000006u) << c.what;
  }
  EXPECT_FALSE(simdb_.setGranADUserInfoAndPassword(nullptr));
  EXPECT_EQ(simdb_.getLastError(), 0x4000006u);
  // Refusal comes before any write; not one property row exists after all the cases.
  EXPECT_EQ(Stored(), 0);
}

TEST_F(GranADTest, OtherAgentTypesAndUnknownIds) {
  // Type 33 succeeds without storing anything, even with a null password that type 41 would
  // refuse.
  req_.AppType = 33;
  req_.Password = nullptr;  // not read for other types
  EXPECT_TRUE(simdb_.setGranADUserInfoAndPassword(&req_));
  EXPECT_EQ(Stored(), 0);
  req_.AppType = 41;
  req_.Password = password_;
  // No subclient 61 exists, so the failure is code 100 from the lookup and not the
  // malformed-request code.
  req_.AppId = 61;
  EXPECT_FALSE(simdb_.setGranADUserInfoAndPassword(&req_));
  EXPECT_EQ(simdb_.getLastError(), 100u);
  EXPECT_EQ(Stored(), 0);
}

// The account name is never stored without its password: a failed password
// write leaves the account as it was.
TEST_F(GranADTest, FailedPasswordWriteKeepsTheOldAccount) {
  // The fault plan's checks of a whole store: the last one is the password's.
  kzplatform::FaultArm("db.exec", 1000, 10);
  // Armed at call 1000, the fault does not fire but its calls are counted, and this store also
  // leaves the old account for the second half of the test.
  ASSERT_TRUE(simdb_.setGranADUserInfoAndPassword(&req_)) << simdb_.getLastError();
  // The second store must run as many statements as the first for this number to hit its password
  // write. A change to the number or order of statements in the store can move the fault
  // elsewhere.
  const int last = kzplatform::FaultCalls("db.exec");
  kzplatform::FaultClear();

  std::strcpy(req_.UserName, "CORP\\other");
  std::strcpy(password_, "n3wpass");
  req_.PasswordLen = sizeof("n3wpass");
  kzplatform::FaultArm("db.exec", last, 10);  // SQLITE_IOERR
  KZSimDb simdb;
  EXPECT_FALSE(simdb.setGranADUserInfoAndPassword(&req_));
  EXPECT_NE(simdb.getLastError(), 0u);
  kzplatform::FaultClear();
  ApplicationTypeGranAD agent(11, 41);
  std::string user, password;
  ASSERT_EQ(agent.getADUserName(user), 0);
  ASSERT_EQ(agent.getADUserPassword(password), 0);
  // The new name had been written before the password failed, so seeing the old one shows that the
  // whole store was undone.
  EXPECT_EQ(user, "CORP\\svc");
  EXPECT_EQ(password, "pa55word");
}

// Handed the caller's transaction, the store joins it and leaves its end to
// the caller.
TEST_F(GranADTest, StoresInTheCallersTransaction) {
  {
    DBtran tran;
    ASSERT_EQ(tran.startTran(), 0);
    // The transaction is handed over through the object, not as an argument, and stays set until
    // it is replaced.
    simdb_.set_transaction(&tran);
    ASSERT_TRUE(simdb_.setGranADUserInfoAndPassword(&req_)) << simdb_.getLastError();
    EXPECT_TRUE(tran.isOpen());
    // Taken back before tran goes out of scope, so that simdb_ does not keep a pointer to a
    // destroyed transaction.
    simdb_.set_transaction(nullptr);
    ASSERT_EQ(tran.rollbackTran(), 0);
  }
  EXPECT_EQ(Stored(), 0);
}

TEST(GranADNoTessary, NeedsTheTessaryId) {
  kztest::TestDb db("inst", "");
  KZSimDb simdb;
  SIM_SetGranADUserInfoReq_t req;
  // Type 33 needs no password, as shown above, so the failure can only be the missing tessary id.
  req.AppType = 33;
  EXPECT_FALSE(simdb.setGranADUserInfoAndPassword(&req));
  EXPECT_EQ(simdb.getLastError(), kzplatform::kPiNotConfigured);
}

// ---- makeParrelBaseName

TEST(ParrelBaseName, ProductByTheOSNamesPrefix) {
  // The refused names are near misses: "Windows 2003" shares all but its last digit with "Windows
  // 2000", and "Windows N" stops one letter short of "Windows NT".
  const struct {
    const char* os;
    bool result;
    const char* product;
  } cases[] = {
      {"Windows NT 4.0", true, "Windows NT Parrel Base"},
      {"Windows 2000 Server", true, "Windows 2000 Parrel Base"},
      {"Windows 95", true, "Windows 95 Parrel Base"},
      {"Windows 98 SE", true, "Windows 98 Parrel Base"},
      {"Windows 2003", false, ""},
      {"Windows N", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    KZSimDb simdb;
    SIM_VendorProductRsp_t out;
    // The parameter is a pointer to writable characters, so the literal is copied first. For the
    // empty name &os[0] points at the terminator, which is a valid empty string.
    std::string os = c.os;
    EXPECT_EQ(simdb.makeParrelBaseName(&os[0], &out), c.result) << c.os;
    EXPECT_STREQ(out.Product, c.product) << c.os;
    EXPECT_EQ(simdb.getLastError(), c.result ? 0u : 0x4000005u) << c.os;
    // Id, Version and Vendor are filled in even when the name is refused; only Product stays empty
    // then.
    EXPECT_EQ(out.Id, 0x1000000u);
    EXPECT_STREQ(out.Version, "_MAXVALUE_");
    EXPECT_NE(out.Vendor[0], '\0');
  }
}

TEST(ParrelBaseName, MissingArgumentsAndTheEventHandlesErrorLine) {
  kztest::TempHome home("inst", "");
  EventRecorder rec;
  EvEvent event;
  // This object is built with an event handle, unlike the ones in the loop above, and the test
  // expects the error line through it.
  KZSimDb simdb(&event);
  SIM_VendorProductRsp_t out;
  char os[] = "Linux";
  EXPECT_FALSE(simdb.makeParrelBaseName(os, &out));
  EXPECT_EQ(Lines(rec, "KZSimDb::makeParrelBaseName",
                  "Internal Error with SWITCH(Linux) in DbUtilities at 55\n"),
            1);
  // A missing record is reported as a missing argument, 0x4000006, and not as the unknown-name
  // code 0x4000005.
  EXPECT_FALSE(simdb.makeParrelBaseName(os, nullptr));
  EXPECT_EQ(simdb.getLastError(), 0x4000006u);
  // A null OS name is a missing argument too: nothing is read through it
  // and the record is left alone.
  KZSimDb other;
  EXPECT_FALSE(other.makeParrelBaseName(nullptr, &out));
  EXPECT_EQ(other.getLastError(), 0x4000006u);
  EXPECT_EQ(out.Id, 0x1000000u);  // from the first call, not rewritten
  // A record nobody has filled yet, to show that the null name leaves even the Id unset; a name
  // that is merely unknown would have set it.
  SIM_VendorProductRsp_t fresh;
  EXPECT_FALSE(other.makeParrelBaseName(nullptr, &fresh));
  EXPECT_EQ(fresh.Id, 0u);
}

}  // namespace
