// A client's removal stands on indexes. On a database of a few thousand
// clients, removals under console de-configure (the base client of a client
// with 50 agents and 1,000 patch rows, and MediaAgents) run with the
// statement statistic on (platform/db/db_stmt_stats.h): every statement
// whose plan walks the whole of a table growing with the number of clients
// is listed, and so is every statement that takes more steps on a database
// four times larger (an index range that grows with the clients). Either
// makes the removal slower as the Vurozir gains clients. Nothing is timed:
// the figures are SQLite's own counts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/db/db_conn.h"
#include "platform/db/db_stmt_stats.h"
#include "platform/db/db_tran.h"
#include "support/client_population.h"
#include "support/statement_steps.h"
#include "support/test_db.h"

namespace {

constexpr int64_t kClients = 3000;

class BareDb {
 public:
  explicit BareDb(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  }
  ~BareDb() { sqlite3_close(db_); }
  // The first column of every row of `sql` (for EXPLAIN QUERY PLAN, the
  // step's detail, its last column), as text.
  std::vector<std::string> Column(const std::string& sql, const std::string& param = "") const {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    if (!param.empty()) sqlite3_bind_text(st, 1, param.c_str(), -1, SQLITE_TRANSIENT);
    const int column = sqlite3_column_count(st) - 1;  // EXPLAIN QUERY PLAN: the detail
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* text =
          sqlite3_column_text(st, sql.rfind("EXPLAIN", 0) == 0 ? column : 0);
      out.push_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
    }
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Tables that grow with the number of clients: those with a column naming a
// client or something each client has (its properties' owner, its
// application ids), and those holding at least as many rows as there are
// clients.
std::set<std::string> GrowingTables(const BareDb& db) {
  static const std::regex kPerClient("client.*id$|^cid$|^componentNameId$|^appId$",
                                     std::regex::icase);
  std::set<std::string> growing;
  for (const std::string& table :
       db.Column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                 "'sqlite_%'")) {
    bool grows = std::stoll(db.Column("SELECT COUNT(*) FROM \"" + table + "\"")[0]) >= kClients;
    for (const std::string& column : db.Column("SELECT name FROM pragma_table_info(?)", table)) {
      if (std::regex_search(column, kPerClient)) {
        grows = true;
      }
    }
    if (grows) growing.insert(table);
  }
  return growing;
}

// The tables the plan of `sql` walks whole: "SCAN name" in its query plan,
// the name being a table or an alias the statement gives one.
std::set<std::string> ScannedTables(const BareDb& db, const std::string& sql) {
  std::map<std::string, std::string> names;  // lower-case name or alias -> table
  for (const std::string& t : db.Column("SELECT name FROM sqlite_master WHERE type = 'table'")) {
    std::string lower = t;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names[lower] = t;
  }
  static const std::regex kSource(
      R"re((?:FROM|JOIN|UPDATE|INTO)\s+"?(\w+)"?(?:\s+(?:AS\s+)?(\w+))?)re", std::regex::icase);
  static const std::set<std::string> kKeywords = {
      "where", "set",   "on",     "join",   "left",    "inner", "cross",  "order",     "group",
      "limit", "using", "values", "select", "natural", "union", "except", "intersect", "default"};
  for (std::sregex_iterator it(sql.begin(), sql.end(), kSource), end; it != end; ++it) {
    std::string table = (*it)[1], alias = (*it)[2];
    for (std::string* s : {&table, &alias}) {
      for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto known = names.find(table);
    if (known != names.end() && !alias.empty() && kKeywords.count(alias) == 0) {
      names[alias] = known->second;
    }
  }
  std::set<std::string> scanned;
  static const std::regex kScan(R"(^SCAN (\w+))");
  for (const std::string& step : db.Column("EXPLAIN QUERY PLAN " + sql)) {
    std::smatch m;
    if (!std::regex_search(step, m, kScan)) continue;
    std::string name = m[1];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto table = names.find(name);
    if (table != names.end()) scanned.insert(table->second);
  }
  return scanned;
}

// The removals looked at, all under console de-configure: the base client
// with its 50 agents (each agent removed first), the MediaAgent of such a
// client (hard delete: its host rows and data paths go, the base stays),
// and the MediaAgent of a client without agents (hard delete: the base
// client, the replication rows and the client itself go too).
struct Road {
  const char* name;
  int agents;
  bool media_agent;
  unsigned long platform;
  bool hard_delete;
};
const Road kRoads[] = {
    {"base client with its agents", 50, false, 4, false},
    {"MediaAgent beside 50 agents, hard delete", 50, true, 2, true},
    {"MediaAgent without agents, hard delete", 0, true, 2, true},
};

// Peoples the test's database with `clients` clients and a target, and runs
// the removal of `road` on the target, recording every statement it ran
// into *records. Fails the test when the removal fails or answers that
// there was nothing to remove.
void RemoveTarget(const kztest::TestDb& db, const Road& road, int64_t clients,
                  std::vector<kzdb::StatementRecord>* records) {
  kztest::PopulationSpec spec;
  spec.clients = clients;
  spec.target_agents = road.agents;
  spec.target_media_agent = road.media_agent;
  kztest::Population population;
  std::string error;
  ASSERT_TRUE(kztest::BuildPopulation(spec, &population, &error)) << error;

  KZSimDb simDb;
  simDb.setForceDeConfig(true);
  DBtran tran;
  ASSERT_EQ(tran.startTran(), 0);
  char text[KZSimDb::kRemovalErrorTextSize] = "";
  char* errorText = text;
  kzdb::StartStatementStatistic();
  const bool removed =
      simDb.markDeleteClient(population.target_id, population.target_name.c_str(), road.platform,
                             &errorText, road.hard_delete, &tran, 0);
  *records = kzdb::StopStatementStatistic();
  ASSERT_TRUE(removed) << std::hex << simDb.getLastError();
  ASSERT_EQ(tran.commitTran(), 0);
  // Not one of the answers of a removal with nothing to do.
  EXPECT_NE(simDb.getLastError(), 0x400009bul);
  EXPECT_NE(simDb.getLastError(), 0x40000a3ul);
  if (road.agents > 0 && road.platform == 4) {
    // Every agent went: the removal did its whole work, walks included.
    const BareDb bare(db.path());
    EXPECT_EQ(bare.Column("SELECT COUNT(*) FROM APP_ZYRName WHERE clientId = " +
                          std::to_string(population.target_id) +
                          " AND appTypeId < 1000 AND status & 2 = 0")[0],
              "0");
  }
}

TEST(RemovalIndexTest, EveryStatementOfAClientRemovalStandsOnAnIndex) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
    std::vector<kzdb::StatementRecord> records;
    ASSERT_NO_FATAL_FAILURE(RemoveTarget(db, road, kClients, &records));

    const BareDb bare(db.path());
    const std::set<std::string> growing = GrowingTables(bare);
    std::string walks;
    for (const kzdb::StatementRecord& r : records) {
      // The plan tells a walk even of a table that is empty here; the steps
      // tell one whose plan could not be read.
      std::string tables;
      for (const std::string& t : ScannedTables(bare, r.sql)) {
        if (growing.count(t) != 0) tables += (tables.empty() ? "" : ", ") + t;
      }
      if (tables.empty() && r.fullscan_steps / r.runs < kClients) continue;
      walks += "  [" + (tables.empty() ? std::string("?") : tables) + "] " +
               std::to_string(r.runs) + " runs, " + std::to_string(r.fullscan_steps) +
               " full-scan steps: " + r.sql + "\n";
    }
    EXPECT_TRUE(walks.empty()) << "statements of the removal that walk a whole table growing "
                                  "with the number of clients:\n"
                               << walks;
  }
}

// An index can still walk a range that grows with the clients (every client
// with some agent type): the same removal on a database four times larger
// makes each statement take the same steps.
TEST(RemovalIndexTest, NoStatementOfAClientRemovalWorksMoreOnALargerDatabase) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    std::vector<kzdb::StatementRecord> small, large;
    {
      kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
      ASSERT_NO_FATAL_FAILURE(RemoveTarget(db, road, kClients / 4, &small));
    }
    {
      kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 2\n"};
      ASSERT_NO_FATAL_FAILURE(RemoveTarget(db, road, kClients, &large));
    }
    const std::string growing = kztest::GrownStatements(small, large);
    EXPECT_TRUE(growing.empty()) << "statements of the removal that work more on " << kClients
                                 << " clients than on " << kClients / 4 << ":\n"
                                 << growing;
  }
}

}  // namespace
