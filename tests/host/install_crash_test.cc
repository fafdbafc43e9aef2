// All or nothing under a crash: kzsimd is killed with SIGKILL in the middle
// of installs, at a chosen point inside an install's transaction and at
// random points, and started again on the same home. The database must then
// be intact, and every install sent must have left all of its rows or none;
// every install whose success was answered must have left all of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "host/install_request.h"
#include "platform/net/CKzNetwork.h"
#include "support/child_process.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"

namespace {

using RowCounts = std::map<std::string, int64_t>;

// The agents of every install here: a file-system agent, a database agent
// and the media agent's package, so that each install writes rows in many
// tables.
const std::vector<unsigned long> kAgents = {29, 10, 1};

// A read-only connection to the service's database, as another process has.
class DbReader {
 public:
  explicit DbReader(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
    }
    sqlite3_busy_timeout(db_, 10000);
  }
  ~DbReader() { sqlite3_close(db_); }
  DbReader(const DbReader&) = delete;
  DbReader& operator=(const DbReader&) = delete;

  // The first column of each row of `sql` (with `arg` bound to ?1 when not
  // empty) as text; the query's error fails the test.
  std::vector<std::string> Column(const std::string& sql, const std::string& arg = "") {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    if (!arg.empty()) sqlite3_bind_text(st, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return out;
  }

  int64_t Count(const std::string& sql, const std::string& arg = "") {
    const std::vector<std::string> rows = Column(sql, arg);
    return rows.empty() ? -1 : std::stoll(rows[0]);
  }

  std::vector<std::string> Tables() {
    return Column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  }

  // The number of rows of every table.
  RowCounts TableCounts() {
    RowCounts counts;
    for (const std::string& t : Tables()) counts[t] = Count("SELECT COUNT(*) FROM \"" + t + "\"");
    return counts;
  }

  // The rows that belong to the client named `name`: its own row and, in
  // every table with a column naming a client (clientId, CId), those that
  // name it. Empty when there is no such client.
  RowCounts ClientRows(const std::string& name) {
    const std::vector<std::string> id = Column("SELECT id FROM APP_Client WHERE name = ?1", name);
    RowCounts rows;
    if (id.empty()) return rows;
    EXPECT_EQ(id.size(), 1u) << name;
    rows["APP_Client"] = static_cast<int64_t>(id.size());
    for (const std::string& t : Tables()) {
      for (const std::string& c :
           Column("SELECT name FROM pragma_table_info(?1) WHERE name IN ('clientId', 'CId') "
                  "COLLATE NOCASE",
                  t)) {
        rows[t + "." + c] =
            Count("SELECT COUNT(*) FROM \"" + t + "\" WHERE \"" + c + "\" = ?1", id[0]);
      }
    }
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// What became of one install sent to the service.
struct Sent {
  std::string client;
  bool answered = false;      // a success reply came
  unsigned long refused = 0;  // the code of a failure reply
};

// Sends the installs of `clients` one after the other on one connection to
// the service's dispatcher, until the connection fails (the service was
// killed). Each install is in *sent before it is sent.
void SendInstalls(const std::vector<std::string>& clients, std::vector<Sent>* sent) {
  CKzNetwork net;
  if (kztest::AttachToService(&net, "").IsError()) return;
  for (const std::string& client : clients) {
    sent->push_back(Sent{client});
    const KZH_InstallClientReq_t request =
        kzhost::InstallRequest(client, client + ".example.test", 6, 14, kAgents);
    if (kztest::SendMessage(&net, KZH_REQ_InstallClient, &request, sizeof(request)).IsError()) {
      return;
    }
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    if (kztest::ReceiveMessage(&net, &type, &in).IsError()) return;
    if (type == KZH_RSP_InstallClient) {
      const auto* reply = reinterpret_cast<const KZH_InstallClientRsp_t*>(in.getDataBuffer());
      sent->back().answered = reply->Status == 0;
      sent->back().refused = reply->Status == 0 ? 0 : reply->ErrorCode;
    }
    net.FreeReceivedMessage(type, &in);
  }
}

class InstallCrashTest : public ::testing::Test {
 protected:
  // Two installs on a fresh database give what one install writes: the
  // rows of its client, and how many rows it adds to each table.
  void SetUp() override {
    ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
    std::vector<Sent> sent;
    SendInstalls({"ref-a"}, &sent);
    ASSERT_TRUE(sent.size() == 1 && sent[0].answered) << "the reference install failed";
    const RowCounts before = DbReader(db()).TableCounts();
    SendInstalls({"ref-b"}, &sent);
    ASSERT_TRUE(sent.size() == 2 && sent[1].answered) << "the reference install failed";
    DbReader reader(db());
    base_ = before;
    for (const auto& t : reader.TableCounts()) added_[t.first] = t.second - before.at(t.first);
    client_rows_ = reader.ClientRows("ref-b");
    ASSERT_EQ(reader.ClientRows("ref-a"), client_rows_);
    for (const char* table : {"APP_Client", "APP_Platform.clientId", "APP_ZYRName.clientId",
                              "APP_Application.clientId"}) {
      ASSERT_GT(client_rows_[table], 0) << table;
    }
    sent_.push_back(sent[1]);
    ASSERT_EQ(server_.Stop(), 0);
  }

  std::string db() const { return home_.path("db/kzsim.db"); }

  // Restarts the service on the same home, and checks the database: intact,
  // and each install sent so far present whole or not at all (whole when
  // answered), each table holding exactly the rows of the installs present.
  void RestartAndCheck(const std::string& faults = "") {
    ASSERT_GT(server_.Start(home_.dir(), "inst", faults), 0);
    DbReader reader(db());
    EXPECT_EQ(reader.Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::map<std::string, bool> present;
    for (const Sent& s : sent_) {
      EXPECT_EQ(s.refused, 0u) << s.client;
      const RowCounts rows = reader.ClientRows(s.client);
      if (s.answered || !rows.empty()) {
        EXPECT_EQ(rows, client_rows_) << s.client;
      }
      present[s.client] = !rows.empty();
    }
    int64_t installs = 0;
    for (const auto& p : present) installs += p.second ? 1 : 0;
    for (const auto& t : reader.TableCounts()) {
      EXPECT_EQ(t.second, base_[t.first] + installs * added_[t.first])
          << t.first << " after " << installs << " installs";
    }
  }

  kztest::TempHome home_{"inst"};
  kztest::KzsimdProcess server_;
  RowCounts base_, added_, client_rows_;
  std::vector<Sent> sent_;
};

// Stopped at a fault-plan seam after the first agent's rows, and after the
// last one's (right before the commit), then killed: a reader saw none of the
// open transaction, nothing of it survives, and the same install then
// succeeds whole.
TEST_F(InstallCrashTest, KilledInsideTheTransactionLeavesNoRowOfTheInstall) {
  for (int agents : {1, 3}) {
    SCOPED_TRACE("stopped after agent " + std::to_string(agents));
    const std::string client = "seam-" + std::to_string(agents);
    ASSERT_GT(
        server_.Start(home_.dir(), "inst", "install.agent=" + std::to_string(agents) + ":stop"), 0);
    std::vector<Sent> sent;
    std::thread sender(SendInstalls, std::vector<std::string>{client}, &sent);
    const bool stopped = kztest::WaitUntilStopped(server_.pid());
    if (stopped) {
      EXPECT_TRUE(DbReader(db()).ClientRows(client).empty());
    }
    server_.Stop(SIGKILL);
    sender.join();
    ASSERT_TRUE(stopped) << "kzsimd did not stop at the seam";
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].answered);
    sent_.push_back(sent[0]);

    RestartAndCheck();
    EXPECT_TRUE(DbReader(db()).ClientRows(client).empty());
    sent.clear();
    SendInstalls({client}, &sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].answered);
    sent_.push_back(sent[0]);
    ASSERT_EQ(server_.Stop(), 0);
  }
  RestartAndCheck();
}

// Many short runs: installs sent back to back on three connections, the
// service killed after a random short delay, started again and checked. The
// seed is in the trace so a failing run can be replayed.
TEST_F(InstallCrashTest, KilledAtRandomPointsLeavesEachInstallWholeOrAbsent) {
  constexpr int kRuns = 12;
  constexpr int kSenders = 3;
  constexpr int kInstallsPerSender = 40;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_ms(0, 150);
  RestartAndCheck();
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<std::vector<Sent>> sent(kSenders);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      std::vector<std::string> clients;
      for (int i = 0; i < kInstallsPerSender; ++i) {
        clients.push_back("r" + std::to_string(run) + "-" + std::to_string(s) + "-" +
                          std::to_string(i));
      }
      senders.emplace_back(SendInstalls, clients, &sent[s]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    server_.Stop(SIGKILL);
    for (auto& t : senders) t.join();
    for (const auto& list : sent) sent_.insert(sent_.end(), list.begin(), list.end());
    RestartAndCheck();
    if (HasFailure()) return;
  }
}

}  // namespace
