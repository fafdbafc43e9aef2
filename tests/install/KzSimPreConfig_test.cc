// The client-level checks of an install and the end of its configuration on
// a real database: which names may be installed, the patch location, what
// is installed, OS compatibility, and the status event with the commit or
// rollback. Dumps of the whole database pin which rows each one changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzSimDb.h"
#include "platform/base/fault.h"
#include "platform/db/db_tran.h"
#include "platform/ev/ev_event.h"
#include "platform/ev/ev_recorder.h"
#include "platform/records/client_properties.h"
#include "platform/records/kz_client.h"
#include "support/db_dump.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

// Beside the seed's Vurozir (client 2, host "localhost", platforms 1 and 4):
// alpha (10) a base client; beta (11) a MediaAgent with a patch location;
// gone (12) marked deleted; maempty (13) a MediaAgent without a location;
// maonly (14) a MediaAgent without the base client.
const char kClients[] =
    "INSERT INTO APP_Client(id, name, net_hostname, status) VALUES "
    "(10, 'alpha', 'alpha.example.com', 0), (11, 'beta', 'beta.example.com', 0), "
    "(12, 'gone', 'gone.example.com', 4), (13, 'maempty', 'maempty.example.com', 0), "
    "(14, 'maonly', 'maonly.example.com', 0);"
    "INSERT INTO APP_Platform(clientId, platformType) VALUES "
    "(10, 4), (11, 2), (11, 4), (12, 4), (13, 2), (13, 4), (14, 2);"
    "INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES "
    "(11, 'Patch Local Location', '/opt/ma/patches');";

// One database with the clients above and a database object whose events
// go through a ready event object (or, with `handle` false, one without an
// event handle).
struct World {
  explicit World(bool handle = true) : db("inst"), simdb(handle ? &ev : nullptr) {
    EXPECT_TRUE(ev.initialize(kEvClientVurozir, 1, 0, nullptr, ""));
    EXPECT_EQ(db.Exec(kClients), "");
  }
  std::vector<std::string> Dump() const { return DumpDatabase(db.path()); }
  // Runs `work` in a transaction that is then committed (so a refusal must
  // have written nothing itself); the rows it changed.
  kztest::DumpDiff Committed(const std::function<void(DBtran*)>& work) const {
    const auto before = Dump();
    DBtran tran;
    EXPECT_EQ(tran.startTran(), 0);
    work(&tran);
    EXPECT_EQ(tran.commitTran(), 0);
    return DiffDumps(before, Dump());
  }
  // The events of `msgId` posted so far.
  std::vector<kzplatform::RecordedEvent> Events(uint32_t msgId) const {
    std::vector<kzplatform::RecordedEvent> found;
    for (const auto& e : rec.events()) {
      if (e.msgId == msgId) found.push_back(e);
    }
    return found;
  }

  kztest::TestDb db;
  kzplatform::EventRecorder rec;
  EvEvent ev;
  KZSimDb simdb;
};

std::vector<std::string> TextArgs(const kzplatform::RecordedEvent& e) {
  std::vector<std::string> texts;
  for (const auto& a : e.args) texts.push_back(a.s);
  return texts;
}

// Whether every changed line of `diff` is a row of `prefix` ("APP_Client|10|").
bool OnlyRowsOf(const kztest::DumpDiff& diff, const std::string& prefix) {
  for (const auto* lines : {&diff.added, &diff.removed}) {
    for (const std::string& line : *lines) {
      if (line.compare(0, prefix.size(), prefix) != 0) return false;
    }
  }
  return true;
}

// ---- checkIfClientIsValid

TEST(PreConfigTest, ClientValidityDecidesBeforeAnyWrite) {
  const struct {
    const char* what;
    const char* host;
    const char* shortName;
    unsigned long code;  // returned, and the last error when not 0
    bool exists;
    uint32_t event;         // 0: none
    const char* renamedTo;  // client 10's short name afterwards; null: no row changes
  } cases[] = {
      {"re-install, same short name in other case", "ALPHA.example.com", "ALPHA", 0, true, 0,
       nullptr},
      {"fresh install, free short name", "new.example.com", "newbie", 0, false, 0, nullptr},
      {"fresh install, short name of another host", "new.example.com", "Alpha", 0x40000bc, false,
       0x4000148, nullptr},
      {"fresh install, short name of a deleted client", "new.example.com", "gone", 0x40000bc, false,
       0x4000148, nullptr},
      {"re-install with a new short name", "alpha.example.com", "alpha2", 0, true, 0x400011a,
       "alpha2"},
      {"re-install taking another client's short name", "alpha.example.com", "BETA", 0x40000bc,
       true, 0x4000148, nullptr},
      {"the Vurozir's own client keeps its names", "localhost", "other", 0x40001ac, true, 0,
       nullptr},
      {"no host name", "", "alpha", 0x4000006, false, 0, nullptr},
      {"no short name", "alpha.example.com", "", 0x4000006, false, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    bool exists = !c.exists;
    const auto diff = w.Committed([&](DBtran* tran) {
      EXPECT_EQ(w.simdb.checkIfClientIsValid(c.host, c.shortName, exists, tran), c.code);
    });
    EXPECT_EQ(exists, c.exists);
    EXPECT_EQ(w.simdb.getLastError(), c.code);
    if (c.renamedTo == nullptr) {
      EXPECT_TRUE(diff.empty()) << diff.ToString();
    } else {
      EXPECT_EQ(diff.added.size(), 1u) << diff.ToString();
      EXPECT_TRUE(OnlyRowsOf(diff, "APP_Client|10|")) << diff.ToString();
      EXPECT_EQ(w.db.QueryText("SELECT name FROM APP_Client WHERE id = 10"), c.renamedTo);
    }
    for (uint32_t id : {0x4000148u, 0x400011au}) {
      const auto events = w.Events(id);
      if (id != c.event) {
        EXPECT_TRUE(events.empty()) << std::hex << id;
        continue;
      }
      ASSERT_EQ(events.size(), 1u) << std::hex << id;
      if (id == 0x4000148u) {
        EXPECT_EQ(events[0].level, kEvCritical);
        EXPECT_EQ(TextArgs(events[0]),
                  (std::vector<std::string>{c.shortName, c.host, c.shortName}));
      } else {
        EXPECT_EQ(events[0].level, kEvInfo);
        EXPECT_EQ(TextArgs(events[0]), (std::vector<std::string>{"alpha", c.shortName, c.host}));
      }
    }
  }
}

// A lookup or an update that fails returns its own code with the last
// error naming the step, and leaves the database as it was.
TEST(PreConfigTest, ClientValidityFailuresChangeNothing) {
  {
    World w;
    kzplatform::FaultArm("db.exec", 1, 10);  // the host-name lookup
    bool exists = true;
    const unsigned long code =
        w.simdb.checkIfClientIsValid("alpha.example.com", "alpha", exists, nullptr);
    kzplatform::FaultClear();
    EXPECT_NE(code, 0u);
    EXPECT_NE(code, 100u);
    EXPECT_FALSE(exists);
    EXPECT_EQ(w.simdb.getLastError(), 0x40000c4u);
  }
  {
    World w;
    ASSERT_EQ(w.db.Exec("CREATE TRIGGER refuse BEFORE UPDATE OF name ON APP_Client "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              "");
    const auto before = w.Dump();
    auto* tran = new DBtran;
    ASSERT_EQ(tran->startTran(), 0);
    bool exists = false;
    const unsigned long code =
        w.simdb.checkIfClientIsValid("alpha.example.com", "alpha2", exists, tran);
    EXPECT_NE(code, 0u);
    EXPECT_EQ(w.simdb.getLastError(), 0x40000c9u);
    EXPECT_TRUE(w.Events(0x400011a).empty());
    w.simdb.exitPreConfig(0x4000024, "alpha", "", code, false, true, tran);
    const auto diff = DiffDumps(before, w.Dump());
    EXPECT_TRUE(diff.empty()) << diff.ToString();
  }
}

// ---- setPatchLocation

TEST(PreConfigTest, PatchLocationByPlatformAndWhatIsInstalled) {
  const struct {
    const char* what;
    unsigned long clientId;
    unsigned long platformType;
    const char* dir;
    const char* want;  // the location afterwards; null: no row changes
  } cases[] = {
      {"base client without a MediaAgent", 10, 4, "/opt/p", "/opt/p"},
      {"base client beside a MediaAgent with a location", 11, 4, "/opt/p", nullptr},
      {"base client beside a MediaAgent without one", 13, 4, "/opt/p", "/opt/p"},
      {"MediaAgent install replaces the location", 11, 2, "/opt/p", "/opt/p"},
      {"MediaAgent-only client", 14, 2, "/opt/p", "/opt/p"},
      {"the Vurozir's own client", 2, 4, "/opt/p", nullptr},
      {"the Vurozir's own client, MediaAgent install", 2, 2, "/opt/p", nullptr},
      {"no directory", 10, 4, "", nullptr},
      {"another platform type", 10, 1, "/opt/p", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    KZClient client(c.clientId);
    ClientProperties props(c.clientId);
    const auto diff = w.Committed([&](DBtran* tran) {
      EXPECT_EQ(w.simdb.setPatchLocation(c.clientId, client, props, c.dir, c.platformType, tran),
                0u);
    });
    if (c.want == nullptr) {
      EXPECT_TRUE(diff.empty()) << diff.ToString();
      continue;
    }
    EXPECT_TRUE(OnlyRowsOf(diff, "APP_ClientProp|")) << diff.ToString();
    std::string location;
    int flag = 0;
    EXPECT_EQ(props.getPatchLocalLocation(location), 0);
    EXPECT_EQ(location, c.want);
    EXPECT_EQ(props.getPatchLocationFlag(flag), 0);
    EXPECT_EQ(flag, 1);
  }
}

// The location and its flag are stored together: a flag that cannot be
// written takes the location back, inside the caller's transaction.
TEST(PreConfigTest, PatchLocationWithoutItsFlagIsNotKept) {
  World w;
  ASSERT_EQ(w.db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON APP_ClientProp "
                      "WHEN NEW.attrName = 'Patch Location Flag' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            "");
  KZClient client(10);
  ClientProperties props(10);
  const auto diff = w.Committed([&](DBtran* tran) {
    EXPECT_EQ(w.simdb.setPatchLocation(10, client, props, "/opt/p", 4, tran), 0u);
  });
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

// ---- isAlreadyInstalled, isFileSystemAlreadyInstalled

TEST(PreConfigTest, InstalledPlatformsAndFileSystemAgents) {
  World w;
  ASSERT_EQ(w.db.Exec("INSERT INTO APP_ClientProp(componentNameId, attrName, attrVal) VALUES "
                      "(11, 'PlatformDeleted 2', '1');"
                      "INSERT INTO APP_ZYRName(clientId, appTypeId, status) VALUES "
                      "(10, 11, 0), (10, 1, 2), "  // first file-system type deleted
                      "(11, 5, 0), (11, 33, 0), "  // a live one after another agent
                      "(13, 5, 0), "               // no file-system agent
                      "(14, 4, 2)"),               // the only one deleted
            "");
  const struct {
    unsigned long clientId;
    unsigned long mask;
    bool excludeDeleted;
    bool want;
  } platforms[] = {
      {11, 2, true, false}, {11, 2, false, true}, {11, 4, true, true},   {11, 1, false, false},
      {2, 1, true, true},   {14, 6, true, true},  {99, 7, false, false},
  };
  for (const auto& c : platforms) {
    SCOPED_TRACE(std::to_string(c.clientId) + " mask " + std::to_string(c.mask));
    KZClient client(c.clientId);
    EXPECT_EQ(w.simdb.isAlreadyInstalled(client, c.mask, nullptr, c.excludeDeleted), c.want);
  }

  const struct {
    unsigned long clientId;
    bool want;
  } agents[] = {{10, false}, {11, true}, {13, false}, {14, false}, {99, false}};
  for (const auto& c : agents) {
    SCOPED_TRACE(c.clientId);
    bool installed = !c.want;
    EXPECT_EQ(w.simdb.isFileSystemAlreadyInstalled(c.clientId, installed, nullptr), 0);
    EXPECT_EQ(installed, c.want);
  }

  kzplatform::FaultArm("db.exec", 1, 10);
  bool installed = true;
  EXPECT_EQ(w.simdb.isFileSystemAlreadyInstalled(11, installed, nullptr), -1);
  kzplatform::FaultClear();
  EXPECT_FALSE(installed);
}

// ---- isCompatibleOS

TEST(PreConfigTest, CompatibleOperatingSystems) {
  // 2 and 21 Windows, 8 NetWare, 6 another system; 0, 1 and 116 no class.
  const struct {
    unsigned long src, dest;
    bool want;
    unsigned long lastError;
  } cases[] = {
      {2, 21, true, 0},          {8, 8, true, 0},          {2, 8, false, 0x40001ad},
      {6, 21, false, 0x40001ad}, {0, 2, false, 0x4000199}, {2, 116, false, 0x4000199},
      {1, 1, false, 0x4000199},
  };
  kztest::TempHome home("inst");  // for the debug log
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " " + std::to_string(c.dest));
    KZSimDb simdb;
    EXPECT_EQ(simdb.isCompatibleOS(c.src, c.dest, nullptr), c.want);
    EXPECT_EQ(simdb.getLastError(), c.lastError);
  }
}

// ---- logClientPreConfigStatus, exitPreConfig

TEST(PreConfigTest, PreConfigStatusEventAndLastError) {
  const struct {
    unsigned long messageId;
    unsigned long errorCode;
    bool success;
    unsigned long lastError;
    uint32_t event;  // 0: none
    int level;
  } cases[] = {
      {0x4000023, 0, true, 0, 0x4000023, kEvInfo},
      {0x40000b9, 0x40000bc, false, 0, 0x40000b9, kEvInfo},
      {0x4000024, 0x40000bc, false, 0x40000bc, 0x40000bc, kEvCritical},
      {0x4000024, 0, false, 0x4000024, 0x4000024, kEvCritical},  // never 0 for a failure
      {0x40000c4, 0x40000bc, false, 0x40000c4, 0, 0},
      {0x40000c4, 0x40000bc, true, 0x40000c4, 0, 0},
  };
  for (bool handle : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.messageId << " " << c.errorCode
                                        << (handle ? " with" : " without") << " a handle");
      World w(handle);
      w.simdb.logClientPreConfigStatus(c.messageId, "alpha", "agents", c.errorCode, c.success);
      EXPECT_EQ(w.simdb.getLastError(), c.lastError);
      // The next event of the handle carries none of the status's arguments.
      w.ev.InfoEvent(0x4000001);
      const auto events = w.rec.events();
      ASSERT_EQ(events.size(), handle && c.event != 0 ? 2u : 1u);
      EXPECT_TRUE(events.back().args.empty());
      if (events.size() == 2) {
        EXPECT_EQ(events[0].msgId, c.event);
        EXPECT_EQ(events[0].level, c.level);
        EXPECT_EQ(TextArgs(events[0]), (std::vector<std::string>{"alpha", "agents"}));
      }
    }
  }
}

TEST(PreConfigTest, ExitPreConfigEndsTheTransactionOnlyWhenAsked) {
  enum Outcome { kCommitted, kRolledBack, kLeftOpen };
  const struct {
    const char* what;
    unsigned long messageId;
    unsigned long errorCode;
    bool success;
    bool end;
    const char* fault;  // "db.commit" failing, or null
    bool stands;
    Outcome outcome;
    uint32_t event;
  } cases[] = {
      {"success committed", 0x4000023, 0, true, true, nullptr, true, kCommitted, 0x4000023},
      {"failure rolled back", 0x4000024, 0x40000bc, false, true, nullptr, true, kRolledBack,
       0x40000bc},
      {"failure left to the caller", 0x4000024, 0x40000bc, false, false, nullptr, true, kLeftOpen,
       0x40000bc},
      {"success left to the caller", 0x40000b9, 0, true, false, nullptr, true, kLeftOpen,
       0x40000b9},
      {"a failed commit is posted as a failure", 0x4000023, 0, true, true, "db.commit", false,
       kRolledBack, 0x400000e},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    auto* tran = new DBtran;
    ASSERT_EQ(tran->startTran(), 0);
    ASSERT_EQ(ClientProperties(10).setProperty("Marker", "1", 1, tran), 0);
    if (c.fault != nullptr) kzplatform::FaultArm(c.fault, 1, 5);
    EXPECT_EQ(
        w.simdb.exitPreConfig(c.messageId, "alpha", "agents", c.errorCode, c.success, c.end, tran),
        c.stands);
    kzplatform::FaultClear();
    if (c.outcome == kLeftOpen) {
      // Still the caller's: open, holding its work, and ended by it.
      EXPECT_TRUE(tran->isOpen());
      EXPECT_EQ(w.db.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE attrName = 'Marker'"), 0);
      EXPECT_EQ(tran->commitTran(), 0);
      delete tran;
    }
    EXPECT_EQ(w.db.QueryInt("SELECT COUNT(*) FROM APP_ClientProp WHERE attrName = 'Marker'"),
              c.outcome == kRolledBack ? 0 : 1);
    const auto events = w.rec.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msgId, c.event);
    if (!c.stands) {
      EXPECT_EQ(events[0].level, kEvCritical);
      EXPECT_EQ(w.simdb.getLastError(), 0x400000eu);
    }
  }
}

}  // namespace
