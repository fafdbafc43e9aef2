/*
 * Exercises the process-wide fault plan, in which a rule names a key, a call number and a code,
 * and the matching call gets that code while others get 0. The first tests drive the plan
 * directly: counting, the text form and narrowing to 32 bits. The seam test then arms real
 * operations, from settings to database commits, and checks that they pass the failure on and work
 * again at the next call. Rules outlive a test, so what is armed in this process is cleared again
 * before the test returns. The stop rule runs in a forked child because it halts whichever process
 * reaches it.
 */
#include "platform/base/fault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/xml/cn_message.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_exec.h"
#include "platform/db/db_table.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev.h"
#include "platform/base/kz_lock_handles.h"
#include "platform/pi/kz_password.h"
#include "platform/base/portability.h"
#include "platform/pi/settings.h"
#include "platform/lib/zh_library.h"
#include "support/test_db.h"

namespace {

TEST(FaultPlan, FiresOnTheNthCallOnly) {
  kzplatform::FaultClear();
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  kzplatform::FaultArm("net.send", 3, 0x9000025);
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  EXPECT_EQ(kzplatform::FaultCheck("net.recv"), 0u);  // other keys are not counted
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0x9000025u);
  EXPECT_EQ(kzplatform::FaultCheck("net.send"), 0u);
  // Counting starts at arming: the check made before FaultArm is left out, and so is "net.recv",
  // which leaves four.
  EXPECT_EQ(kzplatform::FaultCalls("net.send"), 4);
  kzplatform::FaultClear();
}

TEST(FaultPlan, EveryCallAndTextForm) {
  kzplatform::FaultClear();
  // Rules are separated by commas, each as key=call:code; "*" stands for every call, and a code
  // may be decimal or hex.
  ASSERT_TRUE(kzplatform::FaultArmFromText("db.commit=*:5,net.attach=2:0x40"));
  EXPECT_EQ(kzplatform::FaultCheck("db.commit"), 5u);
  EXPECT_EQ(kzplatform::FaultCheck("db.commit"), 5u);
  EXPECT_EQ(kzplatform::FaultCheck("net.attach"), 0u);
  EXPECT_EQ(kzplatform::FaultCheck("net.attach"), 0x40u);
  kzplatform::FaultClear();
  EXPECT_EQ(kzplatform::FaultCheck("db.commit"), 0u);
  // In turn: no "=", no ":", call number 0, code 0 (it would read as success), an empty key, and a
  // call or code that is not a number.
  for (const char* bad : {"x", "x=1", "x=0:5", "x=1:0", "=1:5", "x=a:5", "x=1:zz"}) {
    EXPECT_FALSE(kzplatform::FaultArmFromText(bad)) << bad;
  }
  EXPECT_EQ(kzplatform::FaultCheck("x"), 0u);
}

TEST(FaultPlan, CodesOfTheTextForm) {
  const struct {
    const char* text;
    bool armed;
    // For a refused text this is 0, because a failed parse must leave no rule behind for "x".
    uint64_t code;
  } cases[] = {
      {"x=1:5", true, 5},
      {"x=1:010", true, 10},  // a leading 0 is not octal
      {"x=1:0x10", true, 16},
      {"x=1:0X9000025", true, 0x9000025},
      {"x=1:0x100000000", true, 0x100000000ull},
      {"x=1:18446744073709551615", true, UINT64_MAX},
      {"x=1:18446744073709551616", false, 0},  // out of range
      {"x=1:0x1ffffffffffffffff", false, 0},
      {"x=1:-5", false, 0},
      {"x=1:+5", false, 0},
      {"x=1: 5", false, 0},
      {"x=1:0x", false, 0},
      {"x=1:08x", false, 0},
  };
  for (const auto& c : cases) {
    kzplatform::FaultClear();
    EXPECT_EQ(kzplatform::FaultArmFromText(c.text), c.armed) << c.text;
    EXPECT_EQ(kzplatform::FaultCheck("x"), c.code) << c.text;
  }
  kzplatform::FaultClear();
}

TEST(FaultPlan, NarrowedCodesStayFailures) {
  // A plain cast would turn 0x100000000 into 0, which callers read as success, so a nonzero code
  // whose low half is 0 becomes 0xFFFFFFFF; otherwise the low half is kept, as with 0x100000051
  // giving 0x51.
  const struct {
    uint64_t code;
    uint32_t narrowed;
  } cases[] = {
      {0, 0},
      {5, 5},
      {0xFFFFFFFFull, 0xFFFFFFFFu},
      {0x100000000ull, 0xFFFFFFFFu},  // low 32 bits all 0: still a failure
      {0xFFFFFFFF00000000ull, 0xFFFFFFFFu},
      {0x100000051ull, 0x51u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kzplatform::FaultCode32(c.code), c.narrowed) << std::hex << c.code;
    // Arming the key again starts a new count, so each check is call 1 of its own rule without a
    // FaultClear in between.
    kzplatform::FaultArm("x", 1, c.code);
    EXPECT_EQ(kzplatform::FaultCheck32("x"), c.narrowed) << std::hex << c.code;
  }
  kzplatform::FaultClear();
}

// Each seam that can be reached cheaply in this process, armed to fail its
// second call only: the first and third go ahead, the second fails with the
// armed code (as the seam reports it). Not here: "xml.init", consulted only
// until the first initialisation succeeds, and the network and sibling-library
// seams, left to their own tests.
TEST(FaultPlan, EachSeamFailsOnlyTheArmedCall) {
  kzplatform::FaultClear();
  kztest::TestDb db("inst");
  CNMessageBase::Initialize();
  KZPassword pw;
  int len = 0;
  // 6 is the length of "secret". encrypt takes the buffer size in len and gives back the length
  // used, to which enc is then cut for the "pw.decrypt" row.
  std::string enc(KZPassword::EncryptedLength(6) + 1, '\0');
  len = static_cast<int>(enc.size());
  ASSERT_TRUE(pw.encrypt("secret", &enc[0], &len));
  enc.resize(len);
  int sync_files = 0;
  // Loaded before anything is armed, and kept outside the "lib.entry" row so that its calls do
  // nothing but look up an address.
  CZhLibrary entries;
  ASSERT_TRUE(entries.Load(std::string(KZ_LIB_DIR) + "/libPatchBaselineLib.so", true).Success());

  // A seam's result: 0 when it went ahead, else the code it reported, or -1
  // when it reports failure without a code.
  const struct {
    const char* op;
    uint64_t code;
    int64_t failure;
    std::function<int64_t()> call;
  } seams[] = {
      {"settings.write", 5, -1,
       [] { return kzplatform::SettingSetString("inst", "A", "k", "v") ? 0 : -1; }},
      {"os.uname", 1, -1,
       [] {
         md_utsname_s uts;
         return mduname(&uts) == 0 ? 0 : -1;
       }},
      {"lock.alloc", 12, -1,
       [] {
         KzSemaphoreH* sem = KzAllocSemaphore(1);
         KzFreeSemaphore(sem);
         return sem != nullptr ? 0 : -1;
       }},
      {"lock.alloc", 12, -1,
       [] {
         // Uses the same key as the semaphore row above; clearing the plan for each row keeps
         // their counts apart.
         KzCriticalSectionH* cs = KzAllocCriticalSection();
         KzFreeCriticalSection(cs);
         return cs != nullptr ? 0 : -1;
       }},
      {"pw.encrypt", 0x51, 0x51,
       [&] {
         // With no buffer and length 0 the call still succeeds when not armed, so the seam is
         // reached without room for a result.
         int n = 0;
         return pw.encrypt("secret", nullptr, &n) ? 0 : pw.getLastError();
       }},
      {"pw.decrypt", 0x52, 0x52,
       [&] {
         int n = 0;
         return pw.decrypt(enc, nullptr, &n) ? 0 : pw.getLastError();
       }},
      {"ev.init", 5, -1,
       [] {
         EvEvent ev;
         const bool ready = ev.initialize(kEvClientBase, 1, 0, nullptr, "");
         if (ready) ev.terminate();
         return ready ? 0 : -1;
       }},
      {"xml.serialize", 0x77, 0x77,
       [] {
         CNMessageBase msg(13, 172);
         std::string xml;
         return msg.serializeUTF8(xml);
       }},
      {"lib.load", 0x1234, 0x1234,
       [] {
         CZhLibrary lib;
         return lib.Load(std::string(KZ_LIB_DIR) + "/libPatchBaselineLib.so", true).GetErrorCode();
       }},
      {"lib.entry", 0x4321, 0x4321,
       [&] {
         void* fn = nullptr;
         return entries.GetAddress("cleanupUAInfo", fn).GetErrorCode();
       }},
      {"db.open", 14, kzdb::kSqliteErrorBase + 14,
       [&] {
         std::unique_ptr<kzdb::Connection> conn;
         std::string error;
         return kzdb::Connection::Open(db.path(), &conn, &error);
       }},
      {"db.exec", 10, kzdb::kSqliteErrorBase + 10,
       [] {
         std::shared_ptr<kzdb::Connection> conn;
         std::string error;
         int code = kzdb::AcquireConnection(&conn, &error);
         int changes = 0;
         if (code == kzdb::kOk) {
           // A temp table lasts as long as its connection, so IF NOT EXISTS lets call 3 succeed
           // even on the connection call 1 used.
           code = kzdb::RunChange(conn, "CREATE TEMP TABLE IF NOT EXISTS seam(x)", {}, &changes);
         }
         return code;
       }},
      {"db.begin", 5, kzdb::kSqliteErrorBase + 5,
       [] {
         DBtran tran;
         return tran.startTran();
       }},
      {"db.commit", 5, kzdb::kSqliteErrorBase + 5,
       [] {
         DBtran tran;
         int code = tran.startTran();
         if (code == kzdb::kOk) code = tran.commitTran();
         // A commit that failed can leave the transaction open; it is ended here so that call 3
         // can start its own.
         if (tran.isOpen()) tran.rollbackTran();
         return code;
       }},
      {"db.sync", 10, kzdb::kSqliteErrorBase + 10,
       [&] {
         // A failed flush stays with its file: each call writes one of its own.
         kzdb::SetDatabasePath(db.home().path("sync" + std::to_string(++sync_files) + ".db"));
         DBtran tran;
         int code = tran.startTran();
         std::shared_ptr<kzdb::Connection> conn;
         std::string error;
         if (code == kzdb::kOk) code = ConnectionForTran(&tran, &conn, &error);
         // Gives the commit something to flush. Plain CREATE TABLE is enough because the three
         // calls write to sync1.db, sync2.db and sync3.db.
         if (code == kzdb::kOk) code = conn->Exec("CREATE TABLE seam(x)");
         conn.reset();
         if (code == kzdb::kOk) code = tran.commitTran();
         if (tran.isOpen()) tran.rollbackTran();
         kzdb::SetDatabasePath("");
         return code;
       }},
      {"db.addobject", 1, -1,
       [] {
         DBtran tran;
         DBtable table("KzTestItem", 0, nullptr);
         // This seam reports failure by throwing, which is turned into -1 here.
         try {
           tran.addObject(&table);
         } catch (...) {
           return -1;
         }
         // table is declared after tran and destroyed before it, so it is taken out first;
         // otherwise tran would still list a dead object.
         tran.removeObject(&table);
         return 0;
       }},
  };
  for (const auto& s : seams) {
    kzplatform::FaultClear();
    kzplatform::FaultArm(s.op, 2, s.code);
    EXPECT_EQ(s.call(), 0) << s.op << ": call 1";
    EXPECT_EQ(s.call(), s.failure) << s.op << ": call 2";
    EXPECT_EQ(s.call(), 0) << s.op << ": call 3";
    // Exactly 3 shows that one operation consults its seam once; a second look per operation would
    // use up the armed call 2 within the first.
    EXPECT_EQ(kzplatform::FaultCalls(s.op), 3) << s.op;
  }
  kzplatform::FaultClear();
}

// A "stop" rule stops the whole process at the armed call, so that a test
// can kill it right there; continued, that call goes ahead. Seen from a
// forked child that reports each call it made through a pipe.
TEST(FaultPlan, AStopRuleStopsTheProcessAtTheArmedCallOnly) {
  // The word must match exactly: lower case, with nothing after it.
  for (const char* bad : {"x=1:stopp", "x=1:STOP", "x=1:stop5"}) {
    EXPECT_FALSE(kzplatform::FaultArmFromText(bad)) << bad;
  }
  int fds[2];
  // Non-blocking, so a read from an empty pipe returns -1 and fails the test instead of hanging
  // it.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // Armed after the fork, so the rule exists in the child only. Failures are counted and
    // returned as the exit status, since the child's expectations would not reach the parent.
    int failures = kzplatform::FaultArmFromText("x=2:stop") ? 0 : 1;
    for (int i = 0; i < 3; ++i) {
      if (kzplatform::FaultCheck("x") != 0) ++failures;
      // Written after the check returns, so the bytes in the pipe equal the checks that have gone
      // through.
      if (write(fds[1], "c", 1) != 1) ++failures;
    }
    _exit(failures);
  }
  close(fds[1]);
  int status = 0;
  // WUNTRACED makes waitpid return for a stopped child too; without it the parent would wait
  // forever for an exit.
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  char calls[4];
  EXPECT_EQ(read(fds[0], calls, 1), 1);  // the first call went ahead; the second stopped
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Calls 2 and 3 each add a byte after SIGCONT. The child has exited by now, so both are already
  // in the pipe.
  EXPECT_EQ(read(fds[0], calls, sizeof(calls)), 2);
  close(fds[0]);
}

}  // namespace
