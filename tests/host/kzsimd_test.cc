// kzsimd and kzsim as the programs they are, on a real home and real sockets.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KzSim/KzSim.h"
#include "KzSim/KzSimTypeDefs.h"
#include "platform/base/portability.h"
#include "platform/ev/ev.h"
#include "platform/net/net_listener.h"
#include "platform/pi/settings.h"
#include "support/child_process.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using kztest::AttachToService;
using kztest::kKzsimdProgram;
using kztest::kKzsimProgram;
using kztest::kReceiveLoopEntry;
using kztest::ReceiveMessage;
using kztest::SendMessage;
using kztest::TempHome;

class KzsimdTest : public ::testing::Test {
 protected:
  KzsimdTest() : home_("inst") {}

  TempHome home_;
  kztest::KzsimdProcess server_;
  bool flag_ = false;
};

TEST_F(KzsimdTest, CreatesTheHomeAndPublishesItsPort) {
  const std::string fresh = home_.path("fresh/home");
  const int port = server_.Start(fresh, "inst");
  ASSERT_GT(port, 0);
  const std::string conf = kztest::ReadFile(fresh + "/etc/inst.conf");
  EXPECT_NE(conf.find("sLNSIMSERVER = " + std::to_string(port)), std::string::npos) << conf;
  EXPECT_NE(conf.find("sLNSIM = " + std::to_string(port)), std::string::npos) << conf;
  for (const char* dir : {"etc", "log", "db", "bin"}) {
    EXPECT_EQ(access((fresh + "/" + dir).c_str(), F_OK), 0) << dir;
  }
}

// Paths under `dir` (itself included, links not followed) that others may
// write, each with its mode.
std::vector<std::string> WritableByOthers(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths = {dir};
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    paths.push_back(it->path().string());
  }
  std::vector<std::string> offenders;
  if (ec) offenders.push_back(dir + ": cannot walk: " + ec.message());
  for (const std::string& path : paths) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & S_IWOTH) == 0) {
      continue;
    }
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(st.st_mode & 07777));
    offenders.push_back(path + " " + mode);
  }
  return offenders;
}

// Under a umask that takes nothing away, what the service and its client
// make in a new home (folders, settings, key, script, database with its log
// and index, debug and install logs) is still closed to others' writes.
TEST_F(KzsimdTest, NothingInANewHomeIsWritableByOthersUnderAnOpenUmask) {
  const std::string fresh = home_.path("open/home");
  const mode_t former = umask(0);  // inherited by kzsimd and kzsim
  const int port = server_.Start(fresh, "inst");
  std::string out, err;
  const int installed = kztest::RunProgram(
      {kKzsimProgram, "--home", fresh, "--instance", "inst", "install", "--client", "box1",
       "--host", "box1.example.test", "--os-id", "6", "--release", "14", "--agent", "29"},
      &out, &err);
  // Refused for a client it does not know: its line goes to the install log.
  std::string refusal;
  const int backup = kztest::RunProgram(
      {kKzsimProgram, "--home", fresh, "--instance", "inst", "start-first-backup", "--client",
       "ghost.test", "--agent", "29", "--storage-policy", "5", "--content", "/home"},
      &out, &refusal);
  umask(former);
  ASSERT_GT(port, 0);
  ASSERT_EQ(installed, 0) << err;
  ASSERT_EQ(backup, 1) << refusal;
  // While it runs, so that the database's -wal and -shm are there too.
  for (const char* made :
       {"etc/inst.conf", "etc/inst.key", "bin/get_iflist", "db/kzsim.db", "db/kzsim.db-wal",
        "db/kzsim.db-shm", "log/kzsimd.dbg", "log/KzSimInstall"}) {
    EXPECT_EQ(access((fresh + "/" + made).c_str(), F_OK), 0) << made;
  }
  const std::vector<std::string> offenders = WritableByOthers(fresh);
  std::string listed;
  for (const std::string& o : offenders) listed += o + "\n";
  EXPECT_TRUE(offenders.empty()) << listed;
}

// The port published by an earlier start may be taken by the next one:
// without --port kzsimd then listens on a free port and publishes that; a
// port asked for with --port is not replaced.
TEST_F(KzsimdTest, ATakenPortOfTheSettingsIsReplacedByAFreeOne) {
  kzplatform::NetListener taken;
  std::string error;
  ASSERT_TRUE(taken.Listen("127.0.0.1", 0, &error)) << error;
  const std::string busy = std::to_string(taken.port());
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Services", "sLNSIMSERVER", busy));

  const int port = server_.StartOnSettingsPort(home_.dir(), "inst");
  ASSERT_GT(port, 0);
  EXPECT_NE(port, taken.port());
  const std::string conf = kztest::ReadFile(home_.path("etc/inst.conf"));
  EXPECT_NE(conf.find("sLNSIMSERVER = " + std::to_string(port)), std::string::npos) << conf;
  KZSim client;
  EXPECT_TRUE(client.dllConnect("127.0.0.1", 1, 0));  // through the published port
  client.Disconnect(120, flag_);
  ASSERT_EQ(server_.Stop(), 0);

  std::string out, err;
  EXPECT_EQ(kztest::RunProgram(
                {kKzsimdProgram, "--home", home_.dir(), "--instance", "inst", "--port", busy}, &out,
                &err),
            1);
  EXPECT_NE(err.find("cannot listen on 127.0.0.1:" + busy), std::string::npos) << err;
}

TEST_F(KzsimdTest, UnknownRequestTypeIsAbortedWith0x900001d) {
  ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
  // The session library's view: the abort carries the code.
  CKzNetwork net;
  ASSERT_TRUE(AttachToService(&net, "").Success());
  char request[8] = {};
  const unsigned long kNoSuchRequest = 0x7fff001;
  ASSERT_TRUE(SendMessage(&net, kNoSuchRequest, request, sizeof(request)).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  EXPECT_EQ(ReceiveMessage(&net, &type, &in).GetErrorCode(), 0x900001du);

  // The session object's view: a failed exchange with the network failure code.
  EvEvent ev;
  ev.initialize(kEvClientVurozir, 1, 0, nullptr, "");
  kzplatform::EventRecorder recorder;
  KZSim sim(&ev);
  sim.setupSendData(sizeof(request));
  sim.setupRecvData();
  EXPECT_FALSE(
      sim.handleNetworkOperations(kNoSuchRequest, kNoSuchRequest + 1, "127.0.0.1", true, true));
  EXPECT_EQ(sim.getLastError(), 0x40000bbu);
  ASSERT_EQ(recorder.events().size(), 1u);
  EXPECT_EQ(recorder.events()[0].msgId, 0x40001f5u);
  EXPECT_NE(recorder.events()[0].text.find("0x900001d"), std::string::npos)
      << recorder.events()[0].text;
}

TEST_F(KzsimdTest, RefusesAnUnknownService) {
  const int port = server_.Start(home_.dir(), "inst");
  ASSERT_GT(port, 0);
  kzplatform::SettingSetString("inst", "Services", "sLNOTHER", std::to_string(port));
  CKzNetwork net;
  kzsExecuteRemoteDllType attach;
  kzstrcpy(attach.serviceKey, "sLNOTHER", sizeof(attach.serviceKey));
  EXPECT_EQ(net.Attach_RemoteDLL("127.0.0.1", &attach, "test", -1, flag_).GetErrorCode(),
            kzplatform::kNetAttachRefused);
}

TEST_F(KzsimdTest, StopsCleanlyOnSignalsWithConnectionsOpen) {
  for (int sig : {SIGTERM, SIGINT}) {
    ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
    KZSim idle;
    ASSERT_TRUE(idle.dllConnect("127.0.0.1", 1, 0));  // attached, never sends
    EXPECT_EQ(server_.Stop(sig), 0) << sig;
    std::string line;
    ASSERT_TRUE(server_.ReadLine(&line)) << sig;
    EXPECT_EQ(line, "kzsimd: stopped");
    // The idle session learns that the service went away.
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    EXPECT_EQ(idle.ReceiveXDRMessage(&type, &in, nullptr, 0, 10, flag_).GetErrorCode(), 0x9000025u);
  }
}

TEST_F(KzsimdTest, ClientReportsSuccessAndFailure) {
  std::string out, err;
  EXPECT_EQ(kztest::RunProgram({kKzsimProgram, "--help"}, &out, &err), 0);
  EXPECT_NE(out.find("attach"), std::string::npos) << out;

  ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
  out.clear();
  EXPECT_EQ(kztest::RunProgram(
                {kKzsimProgram, "--home", home_.dir(), "--instance", "inst", "attach"}, &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "attached to sLNSIM on 127.0.0.1\n");
  out.clear();
  EXPECT_EQ(kztest::RunProgram({kKzsimProgram, "--home", home_.dir(), "--instance", "inst",
                                "--json", "attach", "--server"},
                               &out, &err),
            0);
  EXPECT_EQ(out, "{\"host\": \"127.0.0.1\", \"service\": \"sLNSIMSERVER\", \"attached\": true}\n");

  ASSERT_EQ(server_.Stop(), 0);
  out.clear();
  err.clear();
  EXPECT_EQ(kztest::RunProgram(
                {kKzsimProgram, "--home", home_.dir(), "--instance", "inst", "attach"}, &out, &err),
            1);
  EXPECT_NE(err.find("error 0x40001fa: The remote system refused or dropped the connection."),
            std::string::npos)
      << err;
}

// Every table of the SQLite file at `path` with every row, as text ("" when
// the file cannot be read).
std::string Contents(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    std::vector<std::string> tables;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
                           -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      }
    }
    sqlite3_finalize(st);
    for (const std::string& table : tables) {
      out += "[" + table + "]\n";
      const std::string sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
      st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        st = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &st, nullptr);
      }
      while (st != nullptr && sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const unsigned char* v = sqlite3_column_text(st, i);
          out += v == nullptr ? "NULL" : reinterpret_cast<const char*>(v);
          out += '|';
        }
        out += '\n';
      }
      sqlite3_finalize(st);
    }
  }
  sqlite3_close(db);
  return out;
}

// The database a service made and wrote to is whole in its main file after a
// clean stop: a copy of that file alone, without -wal and -shm, is what an
// operator backs up.
TEST_F(KzsimdTest, ACleanStopLeavesTheWholeDatabaseInItsFile) {
  for (int sig : {SIGTERM, SIGINT}) {
    const std::string home = home_.path("home" + std::to_string(sig));
    ASSERT_GT(server_.Start(home, "inst"), 0) << sig;
    const std::string db = home + "/db/kzsim.db";
    // Rows besides the seed the service wrote, and a request served.
    ASSERT_EQ(kztest::ExecOnFile(db,
                                 "INSERT INTO simOperatingSystem(id, Name, Type, Version) "
                                 "VALUES (300, 'Solaris', 'Unix', '10')"),
              "");
    std::string out, err;
    EXPECT_EQ(kztest::RunProgram({kKzsimProgram, "--home", home, "--instance", "inst", "os-lookup",
                                  "--name", "Solaris"},
                                 &out, &err),
              0)
        << err;
    const std::string live = Contents(db);
    ASSERT_NE(live.find("[simOperatingSystem]"), std::string::npos) << sig;
    ASSERT_NE(live.find("300|Solaris|"), std::string::npos) << sig;

    ASSERT_EQ(server_.Stop(sig), 0) << sig;
    const std::string copy = home + "/copy.db";
    ASSERT_TRUE(kztest::WriteFile(copy, kztest::ReadFile(db))) << sig;
    EXPECT_EQ(Contents(copy), live) << sig;
  }
}

// The service's debug log rotates at its size while eight clients send
// requests: every request's line is in one of the files, none is cut.
TEST_F(KzsimdTest, DebugLogRotatesUnderEightClientsKeepingEveryLine) {
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "EventManager", "nDBGLOGMAXBYTES", 4096));
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "EventManager", "nDBGLOGFILES", 99));
  ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
  constexpr int kClients = 8;
  constexpr int kRequests = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&failures] {
      CKzNetwork net;
      if (!AttachToService(&net, kReceiveLoopEntry).Success()) {
        ++failures;
        return;
      }
      for (int r = 0; r < kRequests; ++r) {
        SIM_OSLookupReq_t request;
        std::memset(static_cast<void*>(&request), 0, sizeof(request));
        request.osId = 6;
        kzsDatabuf_v2 in;
        unsigned long type = 0;
        if (!SendMessage(&net, SIM_REQ_OSLookup, &request, sizeof(request)).Success() ||
            !ReceiveMessage(&net, &type, &in).Success() || type != SIM_RSP_OSLookup) {
          ++failures;
          return;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(server_.Stop(), 0);

  const std::regex whole(
      R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} \d+ \d+ \S+ (-?\d+|ERROR)( job=\d+)? .*$)");
  const std::string base = home_.path("log/kzsimd.dbg");
  int files = 0;
  int requests = 0;
  for (int i = 99; i >= 0; --i) {
    const std::string path = i == 0 ? base : base + "." + std::to_string(i);
    if (access(path.c_str(), F_OK) != 0) continue;
    ++files;
    const std::string text = kztest::ReadFile(path);
    EXPECT_LE(text.size(), 4096u) << path;
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.back(), '\n') << path;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(std::regex_match(line, whole)) << path << ": " << line;
      if (line.find("-------------- msgType [") != std::string::npos) ++requests;
    }
  }
  EXPECT_GE(files, 4);
  EXPECT_EQ(requests, kClients * kRequests);
}

}  // namespace
