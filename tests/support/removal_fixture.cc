#include "support/removal_fixture.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "support/child_process.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"

namespace kztest {

namespace {

const char kTargetName[] = "rm-target";
const char kTwinName[] = "rm-twin";
const char kVirtualName[] = "rm-cluster";

// A bare connection to the fixture's database for the rows the install flow
// does not make. Every value is a bound parameter.
class FixtureDb {
 public:
  explicit FixtureDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      error_ = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open " + path;
    } else {
      sqlite3_busy_timeout(db_, 10000);
    }
  }
  ~FixtureDb() { sqlite3_close(db_); }
  FixtureDb(const FixtureDb&) = delete;
  FixtureDb& operator=(const FixtureDb&) = delete;

  // A value bound to a statement: a number, or a text (Text).
  struct Arg {
    bool text;
    int64_t number;
    std::string str;
  };
  static Arg Num(int64_t n) { return {false, n, ""}; }
  static Arg Text(const std::string& s) { return {true, 0, s}; }

  // Runs `sql` with `args` bound in order. Keeps the first error.
  void Run(const char* sql, const std::vector<Arg>& args) { Query(sql, args); }

  // Runs `sql` as Run does; the first column of its first row as a number
  // (0 when none).
  int64_t Query(const char* sql, const std::vector<Arg>& args) {
    if (!error_.empty()) return 0;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      error_ = std::string(sqlite3_errmsg(db_)) + " in " + sql;
      return 0;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      if (args[i].text) {
        sqlite3_bind_text(stmt, at, args[i].str.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(stmt, at, args[i].number);
      }
    }
    int64_t value = 0;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      value = sqlite3_column_int64(stmt, 0);
      while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    }
    if (rc != SQLITE_DONE) error_ = std::string(sqlite3_errmsg(db_)) + " in " + sql;
    sqlite3_finalize(stmt);
    return value;
  }

  const std::string& error() const { return error_; }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

// The rows a removal of a target-like client touches that `kzsim install`
// does not make: patch rows of each type, the update-agent row, job
// activity, MediaAgent host and snapshot-engine rows, replication rows and
// a scheduled task.
void AddClientRows(FixtureDb* db, const FixtureClient& c) {
  const int64_t id = static_cast<int64_t>(c.id);
  for (unsigned long type : FixturePatchTypes()) {
    db->Run(
        "INSERT INTO PatchInfo(clientId, ReleaseId, AppTypeId, BuildIdString, HighestSP, Node) "
        "VALUES (?, ?, ?, '9.0.0(BUILD84)', 3, ?)",
        {FixtureDb::Num(id), FixtureDb::Num(kFixtureRelease), FixtureDb::Num(type),
         FixtureDb::Text(c.name)});
  }
  db->Run(
      "INSERT INTO PatchUpdateAgentInfo(clientId, isLocalDrive, cachePath, isEnabled, isDeleted) "
      "VALUES (?, 1, ?, 1, 0)",
      {FixtureDb::Num(id), FixtureDb::Text("/cache/" + c.name)});
  // Job activity as the populator writes it: media agent 1, per agent type.
  for (unsigned long type : FixtureAgents()) {
    db->Run(
        "INSERT INTO JMJobAction(clientId, mediaAgentID, appType, opType, action, reason) "
        "VALUES (?, 1, ?, 4, 1, 'fixture')",
        {FixtureDb::Num(id), FixtureDb::Num(type)});
  }
  // The MediaAgent's install made its record: the fixture enables it.
  db->Run("INSERT INTO MMHost(ClientId, MmHostType, MmHostEnabled) VALUES (?, 1, 1) "
          "ON CONFLICT(ClientId) DO UPDATE SET MmHostType = 1, MmHostEnabled = 1",
          {FixtureDb::Num(id)});
  for (unsigned long type : {24ul, 1002ul}) {
    db->Run("INSERT INTO MMScmInfo(ClientId, AppTypeId, EngineName, Info) VALUES (?, ?, ?, 'x')",
            {FixtureDb::Num(id), FixtureDb::Num(type), FixtureDb::Text("engine-" + c.name)});
  }
  const int64_t set = db->Query(
      "INSERT INTO FRRepSet(name, srcClientId, destClientId, maxConsistPts) VALUES (?, ?, ?, 3) "
      "RETURNING id",
      {FixtureDb::Text("set-" + c.name), FixtureDb::Num(id), FixtureDb::Num(id)});
  db->Run(
      "INSERT INTO FRRepPair(repSetId, srcClientId, destClientId, srcPath, destPath) "
      "VALUES (?, ?, ?, '/data', '/copy')",
      {FixtureDb::Num(set), FixtureDb::Num(id), FixtureDb::Num(id)});
  for (unsigned long type : {24ul, 47ul}) {
    db->Run(
        "INSERT INTO SNRRecoveryPoint(clientId, appType, repSetId, created) VALUES (?, ?, ?, 1)",
        {FixtureDb::Num(id), FixtureDb::Num(type), FixtureDb::Num(set)});
  }
  const int64_t schedule =
      db->Query("INSERT INTO schedule(name, type, freqType) VALUES (?, 5784, 1) RETURNING id",
                {FixtureDb::Text("sched-" + c.name)});
  const int64_t task = db->Query(
      "INSERT INTO SchedAdminTask(scheduleId, userId, type, jobDescription) "
      "VALUES (?, 1, 5784, ?) RETURNING id",
      {FixtureDb::Num(schedule), FixtureDb::Text("task of " + c.name)});
  db->Run("INSERT INTO schedAdminParam(adminTaskId, type, data) VALUES (?, 4309, ?)",
          {FixtureDb::Num(task), FixtureDb::Text(std::to_string(c.id))});
}

// Runs kzsim against the build home's service; "" or what went wrong.
std::string Kzsim(const std::string& home, std::vector<std::string> args) {
  args.insert(args.begin(), {kKzsimProgram, "--home", home, "--instance", kRemovalInstance});
  std::string out, err;
  if (RunProgram(args, &out, &err) == 0) return "";
  return "kzsim " + args[5] + " failed: " + out + err;
}

// Installs client `name` with `agents` (a comma-separated list).
std::string Install(const std::string& home, const char* name, const std::string& agents) {
  return Kzsim(home, {"install", "--client", name, "--host", std::string(name) + ".example.test",
                      "--os-id", std::to_string(kFixtureOsId), "--release",
                      std::to_string(kFixtureRelease), "--agent", agents});
}

// The built database, its clients, and the home it lives in (removed when
// the process ends).
struct Built {
  std::string home;
  std::string path;
  RemovalFixtureClients clients;
  std::string error;
  ~Built() {
    if (!home.empty()) std::filesystem::remove_all(home);
  }
};

std::unique_ptr<Built> Build() {
  auto built = std::make_unique<Built>();
  char tmpl[] = "/tmp/kzremovalfixture.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    built->error = "cannot make a home";
    return built;
  }
  built->home = tmpl;
  for (const char* sub : {"etc", "log", "db", "bin"}) {
    std::filesystem::create_directories(built->home + "/" + sub);
  }
  WriteFile(built->home + "/etc/" + kRemovalInstance + ".conf", "");
  built->path = built->home + "/db/kzsim.db";

  KzsimdProcess server;
  if (server.Start(built->home, kRemovalInstance) <= 0) {
    built->error = "kzsimd did not start";
    return built;
  }
  std::string agents;
  for (unsigned long type : FixtureAgents()) agents += std::to_string(type) + ",";
  agents += "1002";
  for (const char* name : {kTargetName, kTwinName}) {
    built->error = Install(built->home, name, agents);
    if (!built->error.empty()) return built;
  }
  // The virtual client has an agent of its own: an install names one.
  built->error = Install(built->home, kVirtualName, "1");
  if (!built->error.empty()) return built;
  if (server.Stop() != 0) {
    built->error = "kzsimd did not stop cleanly";
    return built;
  }

  FixtureDb db(built->path);
  RemovalFixtureClients& c = built->clients;
  auto client = [&](const std::string& name) {
    FixtureClient out;
    out.id = static_cast<unsigned long>(
        db.Query("SELECT id FROM APP_Client WHERE name = ?", {FixtureDb::Text(name)}));
    out.name = name;
    out.host = name + ".example.test";
    return out;
  };
  c.target = client(kTargetName);
  c.twin = client(kTwinName);
  c.virtualClient = client(kVirtualName);
  c.vurozir.id = 2;
  for (FixtureClient* fc : {&c.target, &c.twin}) AddClientRows(&db, *fc);
  // The cluster: a virtual client, marked so, on the target and the twin.
  const int64_t vid = static_cast<int64_t>(c.virtualClient.id);
  db.Run(
      "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal, created) "
      "VALUES (?, 'Virtual Client', 2, '1', 1)",
      {FixtureDb::Num(vid)});
  for (const FixtureClient* pm : {&c.target, &c.twin}) {
    db.Run("INSERT INTO APP_VMToPMMap(VMClientId, PMClientId) VALUES (?, ?)",
           {FixtureDb::Num(vid), FixtureDb::Num(static_cast<int64_t>(pm->id))});
  }
  if (db.error().empty() && (c.target.id == 0 || c.twin.id == 0 || c.virtualClient.id == 0)) {
    built->error = "an installed client is missing";
  } else {
    built->error = db.error();
  }
  return built;
}

Built* TheBuilt() {
  static std::unique_ptr<Built> built;
  static std::once_flag once;
  std::call_once(once, [] { built = Build(); });
  return built.get();
}

}  // namespace

const std::vector<unsigned long>& FixtureAgents() {
  static const std::vector<unsigned long> agents = {1, 11, 24, 47, 106};
  return agents;
}

const std::vector<unsigned long>& FixturePatchTypes() {
  static const std::vector<unsigned long> types = {1, 11, 24, 47, 106, 1001, 1002, 1004};
  return types;
}

bool InstallRemovalFixture(const std::string& home, std::string* error) {
  Built* built = TheBuilt();
  if (!built->error.empty()) {
    *error = "the removal fixture cannot be built: " + built->error;
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(home + "/db", ec);
  // A log of an earlier database in the home would be replayed onto the copy.
  for (const char* stale : {"-wal", "-shm"}) {
    std::filesystem::remove(home + "/db/kzsim.db" + stale, ec);
  }
  std::filesystem::copy_file(built->path, home + "/db/kzsim.db",
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    *error = "cannot copy the removal fixture: " + ec.message();
    return false;
  }
  return true;
}

const RemovalFixtureClients& FixtureClients() { return TheBuilt()->clients; }

}  // namespace kztest
