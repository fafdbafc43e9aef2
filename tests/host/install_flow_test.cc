// The host's install flow: a client and its agents registered through kzsim
// and kzsimd, read back from the database; and, in process, that a failure
// at any point leaves nothing behind.
#include "install_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/fault.h"
#include "platform/ev/ev.h"
#include "platform/pi/kz_password.h"
#include "support/child_process.h"
#include "support/db_dump.h"
#include "support/kzsimd_process.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using kztest::DiffDumps;
using kztest::DumpDatabase;

class InstallFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.Start(home_.dir(), "inst"), 0); }

  int Kzsim(std::vector<std::string> args) {
    out_.clear();
    err_.clear();
    args.insert(args.begin(), {kztest::kKzsimProgram, "--home", home_.dir(), "--instance", "inst"});
    return kztest::RunProgram(args, &out_, &err_);
  }
  std::vector<std::string> Dump() { return DumpDatabase(home_.path("db/kzsim.db")); }
  // Installs on Linux at release 14 with `args` (--client, --host, --agent...).
  int Install(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"install", "--os-id", "6", "--release", "14"};
    all.insert(all.end(), args.begin(), args.end());
    return Kzsim(all);
  }
  std::string Sql(const std::string& sql) {
    return kztest::ExecOnFile(home_.path("db/kzsim.db"), sql);
  }
  // What a removal leaves of client 3: the client, its base platform, its
  // agents, their instances and subclients marked deleted.
  void MarkClientRemoved() {
    ASSERT_EQ(Sql("UPDATE APP_Client SET status = status | 4 WHERE id = 3;"
                  "UPDATE APP_ZYRName SET status = status | 2 WHERE clientId = 3;"
                  "UPDATE APP_InstanceName SET status = status | 2 WHERE clientId = 3;"
                  "UPDATE APP_Application SET subclientStatus = subclientStatus | 2 "
                  "WHERE clientId = 3;"
                  "INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal, "
                  "created) VALUES (3, 'PlatformDeleted 4', 2, '1', 1)"),
              "");
  }

  kztest::TempHome home_{"inst"};
  kztest::KzsimdProcess server_;
  std::string out_, err_;
};

TEST_F(InstallFlowTest, ANewClientGetsItsRowPlatformAndEachAgentsApplicationIds) {
  const auto before = Dump();
  ASSERT_EQ(Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                   "--release", "14", "--agent", "29,10", "--json"}),
            0)
      << err_;
  EXPECT_NE(out_.find(R"("newClient": 1)"), std::string::npos) << out_;
  EXPECT_NE(out_.find(R"("appType": 29)"), std::string::npos) << out_;
  EXPECT_NE(out_.find(R"("appType": 10)"), std::string::npos) << out_;
  EXPECT_NE(out_.find(R"("reInstallNotDeleted": 0)"), std::string::npos) << out_;

  const auto diff = DiffDumps(before, Dump());
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
  // The client, its base-client platform, and the agent-type rows of the
  // base client and both agents.
  ASSERT_EQ(kztest::LinesStartingWith(diff.added, "APP_Client|").size(), 1u) << diff.ToString();
  EXPECT_NE(
      kztest::LinesStartingWith(diff.added, "APP_Client|")[0].find("'box1'|6|'box1.example.test'"),
      std::string::npos)
      << diff.ToString();
  EXPECT_EQ(kztest::LinesStartingWith(diff.added, "APP_Platform|3|4|").size(), 1u)
      << diff.ToString();
  EXPECT_EQ(kztest::LinesStartingWith(diff.added, "APP_ZYRName|").size(), 3u) << diff.ToString();
  EXPECT_EQ(kztest::LinesStartingWith(diff.added, "LicUsage|").size(), 3u) << diff.ToString();
  // Each agent has its default subclient.
  std::vector<std::string> apps = kztest::LinesStartingWith(diff.added, "APP_Application|");
  for (const char* type : {"|3|29|", "|3|10|"}) {
    EXPECT_TRUE(
        std::any_of(apps.begin(), apps.end(),
                    [&](const std::string& l) { return l.find(type) != std::string::npos; }))
        << type << "\n"
        << diff.ToString();
  }

  // The client reads back through an existing request.
  ASSERT_EQ(Kzsim({"client-id", "--host", "box1.example.test"}), 0) << err_;
  EXPECT_NE(out_.find("3"), std::string::npos) << out_;
}

TEST_F(InstallFlowTest, AReinstallOfInstalledAgentsMakesNoNewRows) {
  const std::vector<std::string> install = {
      "install", "--client", "box1",  "--host", "box1.example.test", "--os-id", "6", "--release",
      "14",      "--agent",  "29,10", "--json"};
  ASSERT_EQ(Kzsim(install), 0) << err_;
  const auto before = Dump();
  ASSERT_EQ(Kzsim(install), 0) << err_;
  EXPECT_NE(out_.find(R"("newClient": 0)"), std::string::npos) << out_;
  EXPECT_EQ(out_.find(R"("reInstallNotDeleted": 0)"), std::string::npos) << out_;
  const auto diff = DiffDumps(before, Dump());
  EXPECT_TRUE(kztest::LinesStartingWith(diff.added, "APP_Application|").empty()) << diff.ToString();
  EXPECT_TRUE(kztest::LinesStartingWith(diff.added, "APP_Client|").empty()) << diff.ToString();
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
  // Nothing else either: no install record, no property, no new time.
  EXPECT_TRUE(diff.empty()) << diff.ToString();
}

TEST_F(InstallFlowTest, RefusalsLeaveTheDatabaseAsItWas) {
  ASSERT_EQ(Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                   "--release", "14", "--agent", "29"}),
            0)
      << err_;
  const auto before = Dump();
  struct Case {
    std::vector<std::string> args;
    std::string code;
  } cases[] = {
      // Another machine already holds the short name.
      {{"--client", "box1", "--host", "other.example.test", "--agent", "29"}, "0x40000bc"},
      // An agent type of no application-id class: the client row made
      // before it is rolled back too.
      {{"--client", "box2", "--host", "box2.example.test", "--agent", "29,653"}, "0x40001a0"},
      // Storage policies 0 and 1 mean none; 99 is none of the database's.
      {{"--client", "box2", "--host", "box2.example.test", "--agent", "29", "--storage-policy",
        "0"},
       "0x4000006"},
      {{"--client", "box2", "--host", "box2.example.test", "--agent", "29", "--storage-policy",
        "1"},
       "0x4000006"},
      {{"--client", "box2", "--host", "box2.example.test", "--agent", "29", "--storage-policy",
        "99"},
       "0x4000006"},
      // Names longer than their field are refused, not cut.
      {{"--client", std::string(257, 'c'), "--host", "box2.example.test", "--agent", "29"},
       "0x4000005"},
      {{"--client", "box2", "--host", "box2.example.test", "--agent", "6", "--instance", "notes",
        "--instance-path", "/" + std::string(250, 'p')},
       "0x4000005"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"install", "--os-id", "6", "--release", "14"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Kzsim(args), 1) << out_;
    EXPECT_NE(err_.find(c.code), std::string::npos) << err_;
    const auto diff = DiffDumps(before, Dump());
    EXPECT_TRUE(diff.empty()) << c.code << "\n" << diff.ToString();
  }
}

// Every interface carries a client id as an int: a registration that would
// make one past 2147483647 is refused with the database as it was (its id
// sequence too), and the last id an int holds is still made.
TEST_F(InstallFlowTest, ANewClientGetsAnIdAnIntHoldsOrNone) {
  const std::string db = home_.path("db/kzsim.db");
  const char kSequence[] = "SELECT seq FROM sqlite_sequence WHERE name = 'APP_Client'";
  const struct {
    const char* sequence;  // APP_Client's id sequence before the install
    const char* made;      // the new client's id, or null: refused
  } cases[] = {
      {"2147483646", "2147483647"},
      {"2147483647", nullptr},
      {"2999999999", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sequence);
    const std::string name = "box" + std::to_string(++n);
    ASSERT_EQ(Sql(std::string("UPDATE sqlite_sequence SET seq = ") + c.sequence +
                  " WHERE name = 'APP_Client'"),
              "");
    ASSERT_EQ(kztest::QueryTextOnFile(db, kSequence), c.sequence);
    const auto before = Dump();
    const int status =
        Install({"--client", name, "--host", name + ".example.test", "--agent", "29", "--json"});
    if (c.made != nullptr) {
      ASSERT_EQ(status, 0) << err_;
      EXPECT_NE(out_.find(std::string(R"("clientId": )") + c.made), std::string::npos) << out_;
      EXPECT_EQ(
          kztest::QueryTextOnFile(db, "SELECT id FROM APP_Client WHERE name = '" + name + "'"),
          c.made);
      continue;
    }
    EXPECT_EQ(status, 1) << out_;
    EXPECT_NE(err_.find("0x40000c8"), std::string::npos) << err_;
    EXPECT_NE(err_.find("The client [" + name +
                        "] cannot be registered: client ids past 2147483647 are not supported"),
              std::string::npos)
        << err_;
    const auto diff = DiffDumps(before, Dump());
    EXPECT_TRUE(diff.empty()) << diff.ToString();
    EXPECT_EQ(kztest::QueryTextOnFile(db, kSequence), c.sequence);
  }
}

TEST_F(InstallFlowTest, AGivenStoragePolicyIsAssociatedWithTheNewSubclients) {
  ASSERT_EQ(kztest::ExecOnFile(home_.path("db/kzsim.db"),
                               "INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5')"),
            "");
  ASSERT_EQ(Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                   "--release", "14", "--agent", "29", "--storage-policy", "5"}),
            0)
      << err_;
  // The default subclient of the agent writes to policy 5.
  const auto apps = kztest::LinesStartingWith(Dump(), "APP_Application|");
  EXPECT_TRUE(std::any_of(apps.begin(), apps.end(),
                          [](const std::string& l) {
                            return l.find("|3|29|") != std::string::npos &&
                                   l.find("|5|5|") != std::string::npos;
                          }))
      << [&] {
           std::string all;
           for (const auto& l : apps) all += l + "\n";
           return all;
         }();
}

// The rows a fresh install of the file-system agent adds, times and the
// client's GUID masked.
TEST_F(InstallFlowTest, AFreshFileSystemInstallMakesExactlyItsTree) {
  const auto before = Dump();
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "29"}), 0)
      << err_;
  EXPECT_EQ(out_,
            "clientId 3, newClient 1, agents [{appType 29, appNumber 2, newInstanceId 1, "
            "reInstallNotDeleted 0}]\n");
  const auto diff = DiffDumps(before, Dump());
  EXPECT_TRUE(diff.removed.empty()) << diff.ToString();
  const std::regex time("\\b1[0-9]{9}\\b"), guid("'[0-9a-f]{8}-[0-9a-f-]{27}'");
  std::vector<std::string> added;
  for (const std::string& l : diff.added) {
    added.push_back(std::regex_replace(std::regex_replace(l, time, "T"), guid, "G"));
  }
  const std::vector<std::string> expected = {
      "APP_Application|2|3|29|1|2|0|0|0|T|0|'default'|8|0|0|0|''",
      "APP_Application|3|3|29|1|3|0|0|0|T|T|'indexingSubclient'|528|0|0|0|''",
      "APP_BackupSetName|2|'defaultBackupSet'|3|29|1|0|T|0|''",
      "APP_BackupSetName|3|'indexingBackupSet'|3|29|1|16|T|T|''",
      "APP_Client|3|'box1'|6|'box1.example.test'|''|T|0|0|0|'localhost'|NULL|''|0|0|0|0|14|0|0|0|"
      "0|G|0|'box1'",
      "APP_Platform|3|4|''|0",
      "APP_SubClientProp|1|2|'Max Number Of Streams'|2|'1'|T|0|0",
      "APP_SubClientProp|2|2|'Content'|1|'/'|T|0|0",
      "APP_ZYRName|3|3|1045|0|T|0|0|0",
      "APP_ZYRName|4|3|29|0|T|0|0|0",
      "LicUsage|3|3|1045|0|'Install'|14|'0(BUILD84)'|0|6|T",
      "LicUsage|4|3|29|0|'Install'|14|'0(BUILD84)'|0|6|T",
  };
  EXPECT_EQ(added, expected) << diff.ToString();
}

// A platform package gets its platform and its package row, no application
// ids.
TEST_F(InstallFlowTest, PlatformPackagesRecordTheirPlatform) {
  const auto before = Dump();
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "29,1002"}), 0)
      << err_;
  EXPECT_NE(out_.find("{appType 1002, appNumber 0, newInstanceId 0"), std::string::npos) << out_;
  const auto diff = DiffDumps(before, Dump());
  EXPECT_EQ(kztest::LinesStartingWith(diff.added, "APP_Platform|3|2|").size(), 1u)
      << diff.ToString();
  EXPECT_EQ(kztest::LinesStartingWith(diff.added, "APP_ZYRName|5|3|1002|").size(), 1u)
      << diff.ToString();
  for (const std::string& l : kztest::LinesStartingWith(diff.added, "APP_Application|")) {
    EXPECT_EQ(l.find("|3|1002|"), std::string::npos) << l;
  }
}

// A MediaAgent's install makes its media-agent record, so that its index
// cache can be recorded at once; a re-install of a removed MediaAgent lists
// it again and keeps the index cache it had.
TEST_F(InstallFlowTest, AMediaAgentGetsItsRecordAndARemovedOneComesBack) {
  const std::vector<std::string> install = {"--client", "box1", "--host", "box1.example.test",
                                            "--agent", "29,1002"};
  ASSERT_EQ(Install(install), 0) << err_;
  const std::string db = home_.path("db/kzsim.db");
  EXPECT_EQ(kztest::QueryTextOnFile(db, "SELECT COUNT(*) FROM MMHost WHERE ClientId = 3"), "1");

  // The password comes over standard input and is stored enciphered.
  const std::string line = "printf 'Sesame-4711\n' | " + std::string(kztest::kKzsimProgram) +
                           " --home " + home_.dir() +
                           " --instance inst move-index-cache --ma-host box1.example.test "
                           "--directory /ic --user icu --password-stdin";
  out_.clear();
  err_.clear();
  ASSERT_EQ(kztest::RunProgram({"/bin/sh", "-c", line}, &out_, &err_), 0) << err_;
  EXPECT_EQ(kztest::QueryTextOnFile(
                db, "SELECT IndexCachePathName || ',' || IndexCacheUser FROM MMHost"),
            "/ic,icu");
  const std::string stored =
      kztest::QueryTextOnFile(db, "SELECT IndexCachePassword FROM MMHost WHERE ClientId = 3");
  KZPassword cipher(0);
  int length = 0;
  ASSERT_TRUE(cipher.decrypt(stored.c_str(), nullptr, &length)) << stored;
  std::string plain(static_cast<size_t>(length) + 1, '\0');
  ASSERT_TRUE(cipher.decrypt(stored.c_str(), &plain[0], &length)) << stored;
  plain.resize(static_cast<size_t>(length));
  EXPECT_EQ(plain, "Sesame-4711");

  // A removal marked the MediaAgent deleted: the re-install clears the mark
  // and keeps the record as it was.
  ASSERT_EQ(Sql("INSERT INTO APP_ClientProp(componentNameId, attrName, attrType, attrVal, "
                "created) VALUES (3, 'PlatformDeleted 2', 2, '1', 1)"),
            "");
  const char kRecord[] =
      "SELECT group_concat(ClientId || ',' || IndexCachePathName || ',' || IndexCacheUser || ',' "
      "|| IndexCachePassword, ' ') FROM MMHost";
  const std::string record = kztest::QueryTextOnFile(db, kRecord);
  ASSERT_EQ(Install(install), 0) << err_;
  EXPECT_EQ(kztest::QueryTextOnFile(db, "SELECT attrVal FROM APP_ClientProp WHERE "
                                        "componentNameId = 3 AND attrName = 'PlatformDeleted 2' "
                                        "AND modified = 0"),
            "0");
  EXPECT_EQ(kztest::QueryTextOnFile(db, kRecord), record);

  // A record that cannot be made fails the install with the record's text,
  // and nothing of it stays.
  ASSERT_EQ(Sql("CREATE TRIGGER refuse BEFORE INSERT ON MMHost "
                "BEGIN SELECT RAISE(ABORT, 'no media agents today'); END;"),
            "");
  const auto before = Dump();
  EXPECT_EQ(Install({"--client", "box2", "--host", "box2.example.test", "--agent", "1002"}), 1);
  EXPECT_NE(err_.find("0x40000c8"), std::string::npos) << err_;
  EXPECT_NE(err_.find("no media agents today"), std::string::npos) << err_;
  EXPECT_TRUE(DiffDumps(before, Dump()).empty()) << DiffDumps(before, Dump()).ToString();
}

// Each agent's registration starts afresh: the Lotus Notes agent makes a new
// instance, and the upgrade steps of the agent after it (installed before
// indexing existed) put its indexing subclient under its own default
// instance, not under that one.
TEST_F(InstallFlowTest, TheNextAgentsIndexingSubclientStaysUnderItsOwnInstance) {
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "33"}), 0)
      << err_;
  std::smatch made;
  ASSERT_TRUE(std::regex_search(out_, made, std::regex("appType 33, appNumber [1-9][0-9]*,")))
      << out_;
  const std::string number = made.str();
  ASSERT_EQ(Sql("DELETE FROM APP_Application WHERE appTypeId = 33 AND "
                "subclientName = 'indexingSubclient';"
                "DELETE FROM APP_BackupSetName WHERE appTypeId = 33 AND "
                "name = 'indexingBackupSet'"),
            "");
  const auto before = Dump();
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "6,33",
                     "--instance", "notes", "--instance-path", "/data/db1"}),
            0)
      << err_;
  EXPECT_NE(out_.find("{appType 6, appNumber 4, newInstanceId 2"), std::string::npos) << out_;
  // Installed already: its number is read back, nothing is made.
  EXPECT_NE(out_.find("{" + number + " newInstanceId 0, reInstallNotDeleted 1}"),
            std::string::npos)
      << out_;
  const auto diff = DiffDumps(before, Dump());
  // Application id, client, agent type, instance.
  const auto indexing = kztest::LinesStartingWith(diff.added, "APP_Application|");
  std::vector<std::string> of33;
  for (const std::string& l : indexing) {
    if (l.find("'indexingSubclient'") != std::string::npos && l.find("|3|33|") != std::string::npos)
      of33.push_back(l);
  }
  ASSERT_EQ(of33.size(), 1u) << diff.ToString();
  EXPECT_NE(of33[0].find("|3|33|1|"), std::string::npos) << of33[0];
}

// A client a removal marked deleted, with its agent, comes back whole on a
// re-install; a re-enable PeerInstallLib refuses leaves it as it was.
TEST_F(InstallFlowTest, AReinstallBringsBackARemovedClient) {
  // clang-format off
  const std::vector<std::string> install = {
      "--client", "box1", "--host", "box1.example.test", "--agent", "29"};
  const std::vector<std::string> valid = {
      "valid-client", "--client", "box1", "--platform", "4", "--agent", "29"};
  // clang-format on
  ASSERT_EQ(Install(install), 0) << err_;
  std::smatch first;
  ASSERT_TRUE(std::regex_search(out_, first, std::regex("appType 29, appNumber [1-9][0-9]*,")))
      << out_;
  const std::string number = first.str();
  const auto installed = Dump();
  MarkClientRemoved();
  ASSERT_EQ(Kzsim(valid), 1) << out_;
  const auto removed = Dump();

  // PeerInstallLib fails the re-enable: nothing changes.
  server_.Stop();
  ASSERT_GT(server_.Start(home_.dir(), "inst", "sib.simCSMarkDeleteClientApplication=*:0x4000170"),
            0);
  EXPECT_EQ(Install(install), 1) << out_;
  EXPECT_NE(err_.find("0x4000170"), std::string::npos) << err_;
  EXPECT_TRUE(DiffDumps(removed, Dump()).empty()) << DiffDumps(removed, Dump()).ToString();

  server_.Stop();
  ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
  ASSERT_EQ(Install(install), 0) << err_;
  EXPECT_NE(out_.find("reInstallNotDeleted 0"), std::string::npos) << out_;
  // The agent comes back with the number it had, though the registration
  // reads it back only for a few types.
  EXPECT_NE(out_.find(number), std::string::npos) << out_;
  // The client, its instances and subclients are as the first install left
  // them; the base platform counts again.
  const auto after = Dump();
  for (const char* table : {"APP_Client|", "APP_InstanceName|", "APP_Application|"}) {
    EXPECT_EQ(kztest::LinesStartingWith(after, table), kztest::LinesStartingWith(installed, table))
        << table;
  }
  // The base-client package and the agent are no longer marked.
  for (const char* row : {"APP_ZYRName|3|3|1045|0|", "APP_ZYRName|4|3|29|0|"}) {
    EXPECT_EQ(kztest::LinesStartingWith(after, row).size(), 1u) << row;
  }
  EXPECT_EQ(Kzsim(valid), 0) << err_;
  EXPECT_NE(out_.find("clientId 3, numberOfApplicationIds 2"), std::string::npos) << out_;
  ASSERT_EQ(Kzsim({"client-id", "--host", "box1.example.test"}), 0) << err_;
  EXPECT_EQ(out_, "clientId 3\n");
}

// Lotus Notes instances are named "NAME<0x12>PATH": the same path in other
// letters is the same instance, and its re-install answers that instance's
// number, not the agent's first; a name without a path cannot be compared.
TEST_F(InstallFlowTest, LotusNotesInstancesAreKnownByTheirPath) {
  const std::regex numbered("appType 6, appNumber ([1-9][0-9]*),");
  std::smatch match;
  std::string numbers[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "6",
                       "--instance", "notes", "--instance-path", "/data/db" + std::to_string(i)}),
              0)
        << err_;
    ASSERT_TRUE(std::regex_search(out_, match, numbered)) << out_;
    numbers[i] = match[1];
  }
  ASSERT_NE(numbers[0], numbers[1]);
  const auto before = Dump();
  const struct {
    const char* name;
    const char* path;
    const std::string& number;
  } reinstalls[] = {
      {"other", "/DATA/Db0", numbers[0]},
      {"second", "/Data/DB1", numbers[1]},
  };
  for (const auto& r : reinstalls) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "6",
                       "--instance", r.name, "--instance-path", r.path}),
              0)
        << err_;
    ASSERT_TRUE(std::regex_search(out_, match, numbered)) << out_;
    EXPECT_EQ(match[1], r.number) << out_;
    EXPECT_TRUE(DiffDumps(before, Dump()).empty()) << DiffDumps(before, Dump()).ToString();
  }
  EXPECT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "6",
                     "--instance", "plain"}),
            1);
  EXPECT_NE(err_.find("0x40000cd"), std::string::npos) << err_;
  EXPECT_TRUE(DiffDumps(before, Dump()).empty()) << DiffDumps(before, Dump()).ToString();
}

// A re-install under another short name renames the client, unless another
// client holds that name.
TEST_F(InstallFlowTest, AReinstallUnderAnotherShortNameRenamesTheClient) {
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "29"}), 0)
      << err_;
  ASSERT_EQ(Install({"--client", "box2", "--host", "box2.example.test", "--agent", "29"}), 0)
      << err_;
  const auto before = Dump();
  EXPECT_EQ(Install({"--client", "box2", "--host", "box1.example.test", "--agent", "29"}), 1);
  EXPECT_NE(err_.find("0x40000bc"), std::string::npos) << err_;
  EXPECT_TRUE(DiffDumps(before, Dump()).empty()) << DiffDumps(before, Dump()).ToString();

  ASSERT_EQ(Install({"--client", "box1new", "--host", "box1.example.test", "--agent", "29"}), 0)
      << err_;
  const auto diff = DiffDumps(before, Dump());
  ASSERT_EQ(kztest::LinesStartingWith(diff.added, "APP_Client|").size(), 1u) << diff.ToString();
  EXPECT_NE(kztest::LinesStartingWith(diff.added, "APP_Client|")[0].find("|'box1new'|"),
            std::string::npos)
      << diff.ToString();
  EXPECT_EQ(server_
                .LogLines("Short name has been changed from [box1] to [box1new] for the client "
                          "with host name [box1.example.test]")
                .size(),
            1u);
}

// ---- Upgrade checks of the agents of a known client

// A release upgrade of a known client brings each upgraded agent's records
// to the new release (the SQL agent with 3 as its number); the Oracle and
// Exchange Mailbox agents need none; the NDMP agent marks its platform; the
// same release again is no upgrade.
TEST_F(InstallFlowTest, AReleaseUpgradeUpdatesTheKnownClientsAgents) {
  auto install = [&](const char* release, const char* agents) {
    return Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                  "--release", release, "--agent", agents});
  };
  ASSERT_EQ(install("13", "29,10,12,81"), 0) << err_;
  const auto before = Dump();
  ASSERT_EQ(install("14", "29,10,12,81,13"), 0) << err_;
  const auto diff = DiffDumps(before, Dump());
  std::vector<std::string> records;
  for (const std::string& l : kztest::LinesStartingWith(diff.added, "LicUsage|")) {
    records.push_back(std::regex_replace(l, std::regex("\\|1[0-9]{9}$"), "|T"));
  }
  // The install records of 29 and 81 move to release 14 (keeping the build
  // they were installed with), each with the record of its upgrade; 10 and
  // 12 keep theirs; 13 is new.
  EXPECT_EQ(records, (std::vector<std::string>{
                         "LicUsage|10|3|13|0|'Install'|14|'0(BUILD84)'|0|6|T",
                         "LicUsage|4|3|29|0|'Install'|14|'0(BUILD72)'|0|6|T",
                         "LicUsage|7|3|81|0|'Install'|14|'0(BUILD72)'|0|6|T",
                         "LicUsage|8|3|29|0|'Upgrade'|14|'0(BUILD72)'|0|6|T",
                         "LicUsage|9|3|81|3|'Upgrade'|14|'0(BUILD72)'|0|6|T",
                     }))
      << diff.ToString();
  const auto client = kztest::LinesStartingWith(diff.added, "APP_Client|");
  ASSERT_EQ(client.size(), 1u) << diff.ToString();
  EXPECT_NE(client[0].find("|14|"), std::string::npos) << client[0];
  const auto marks = kztest::LinesStartingWith(diff.added, "APP_ClientProp|");
  ASSERT_EQ(marks.size(), 1u) << diff.ToString();
  EXPECT_NE(marks[0].find("|3|'Installed 13'|"), std::string::npos) << marks[0];

  const auto upgraded = Dump();
  ASSERT_EQ(install("14", "29,10,12,81"), 0) << err_;
  EXPECT_TRUE(DiffDumps(upgraded, Dump()).empty()) << DiffDumps(upgraded, Dump()).ToString();
}

// An older SQL agent type on the client is converted before the new type's
// registration; the upgrade steps of the release check then run the SQL
// procedures.
TEST_F(InstallFlowTest, AnOlderAgentTypeIsConvertedBeforeTheRegistration) {
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "29"}), 0)
      << err_;
  ASSERT_EQ(Sql("INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (3, 70);"
                "INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) "
                "VALUES (70, 'sql', 3, 70, 1);"
                "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
                "subclientName) VALUES (70, 3, 70, 1, 70, 'default');"
                "UPDATE kz_procedure SET body = 'INSERT INTO APP_ClientProp(componentNameId, "
                "attrName, attrVal) VALUES (:clientId, ''restore step ran'', ''1''); "
                "SELECT 0 AS retVal;' WHERE name = 'SqlUpgradeSchedRestoreFiles'"),
            "");
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "81"}), 0)
      << err_;
  EXPECT_EQ(out_,
            "clientId 3, newClient 0, agents [{appType 81, appNumber 70, newInstanceId 0, "
            "reInstallNotDeleted 1}]\n");
  const auto after = Dump();
  EXPECT_EQ(kztest::LinesStartingWith(after, "APP_Application|70|3|81|").size(), 1u);
  // The agent-type row is the older type's, converted: no second row.
  EXPECT_EQ(kztest::LinesStartingWith(after, "APP_ZYRName|5|3|81|").size(), 1u);
  EXPECT_TRUE(kztest::LinesStartingWith(after, "APP_ZYRName|6|").empty());
  // Both the registration's re-install steps and the release check's run
  // after the conversion, so both run the procedures.
  EXPECT_EQ(kztest::QueryTextOnFile(home_.path("db/kzsim.db"),
                                    "SELECT COUNT(*) FROM APP_ClientProp WHERE componentNameId = 3 "
                                    "AND attrName = 'restore step ran'"),
            "2");
  EXPECT_EQ(kztest::QueryTextOnFile(home_.path("db/kzsim.db"),
                                    "SELECT LicType FROM LicUsage WHERE CId = 3 AND AppType = 81 "
                                    "AND OpType = 'Upgrade'"),
            "3");
}

// A type installed beside the older type it replaces keeps one agent row of
// each type when installed again alone (the older one folded into it), and
// installs after that still succeed.
TEST_F(InstallFlowTest, AReinstallOverTheTypeItReplacesKeepsOneRowPerType) {
  const struct {
    const char* first;
    const char* again;
  } cases[] = {{"1,11", "11"}, {"8,14,54", "54"}, {"1,33,34", "34"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string client = "box" + std::to_string(++n);
    const std::string host = client + ".example.test";
    ASSERT_EQ(Install({"--client", client, "--host", host, "--agent", c.first}), 0) << err_;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(Install({"--client", client, "--host", host, "--agent", c.again}), 0) << err_;
    }
    EXPECT_EQ(Sql("SELECT c.name, z.appTypeId FROM APP_ZYRName z JOIN APP_Client c ON "
                  "c.id = z.clientId WHERE c.name = '" + client + "' GROUP BY z.appTypeId "
                  "HAVING COUNT(*) > 1"),
              "");
  }
}

// An agent converted from an older type gets an install record of its own
// type, so a later release upgrades it.
TEST_F(InstallFlowTest, AConvertedAgentIsUpgradedByALaterRelease) {
  auto install = [&](const char* release, const char* agents) {
    return Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                  "--release", release, "--agent", agents});
  };
  ASSERT_EQ(install("13", "1"), 0) << err_;
  ASSERT_EQ(install("13", "11"), 0) << err_;
  ASSERT_EQ(install("14", "11"), 0) << err_;
  const std::string db = home_.path("db/kzsim.db");
  EXPECT_EQ(kztest::QueryTextOnFile(db, "SELECT MAX(ReleaseId) FROM LicUsage WHERE CId = 3 AND "
                                        "AppType = 11 AND OpType = 'Install'"),
            "14");
  EXPECT_EQ(kztest::QueryTextOnFile(db, "SELECT releaseId FROM APP_Client WHERE id = 3"), "14");
}

// An older type the same request installs is not converted: both stay, as
// on a new client, each with its own subclients.
TEST_F(InstallFlowTest, AnOlderTypeTheRequestInstallsIsKept) {
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "1"}), 0)
      << err_;
  ASSERT_EQ(Install({"--client", "box1", "--host", "box1.example.test", "--agent", "1,11"}), 0)
      << err_;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out_, m,
                                std::regex("appType 1, appNumber ([0-9]+).*appType 11, "
                                           "appNumber ([0-9]+)")))
      << out_;
  EXPECT_NE(m[1].str(), m[2].str()) << out_;
  EXPECT_EQ(kztest::QueryTextOnFile(home_.path("db/kzsim.db"),
                                    "SELECT group_concat(appTypeId) FROM (SELECT appTypeId FROM "
                                    "APP_ZYRName WHERE clientId = 3 AND appTypeId < 1000 ORDER "
                                    "BY appTypeId)"),
            "1,11");
}

// Neither a request at an older release than the agent's nor an agent new
// on the known client is an upgrade: no upgrade record, the client's
// release stays.
TEST_F(InstallFlowTest, ADowngradeOrANewAgentIsNoUpgrade) {
  const struct {
    const char* name;
    const char* firstRelease;
    const char* firstAgents;
    const char* release;
    const char* agents;
  } cases[] = {
      {"older release", "14", "81", "13", "81"},
      {"new agent", "14", "29", "14", "29,81"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string client = "box" + std::to_string(++n);
    const std::string host = client + ".example.test";
    ASSERT_EQ(Kzsim({"install", "--client", client, "--host", host, "--os-id", "6", "--release",
                     c.firstRelease, "--agent", c.firstAgents}),
              0)
        << err_;
    ASSERT_EQ(Kzsim({"install", "--client", client, "--host", host, "--os-id", "6", "--release",
                     c.release, "--agent", c.agents}),
              0)
        << err_;
    const std::string db = home_.path("db/kzsim.db");
    const std::string id =
        kztest::QueryTextOnFile(db, "SELECT id FROM APP_Client WHERE name = '" + client + "'");
    EXPECT_EQ(kztest::QueryTextOnFile(db, "SELECT COUNT(*) FROM LicUsage WHERE OpType = "
                                          "'Upgrade' AND CId = " + id),
              "0");
    EXPECT_EQ(kztest::QueryTextOnFile(db, "SELECT releaseId FROM APP_Client WHERE id = " + id),
              c.firstRelease);
  }
}

// The SharePoint agent upgraded twice keeps one "Databases" set.
TEST_F(InstallFlowTest, SharePointUpgradedTwiceKeepsOneDatabasesSet) {
  for (const char* release : {"12", "13", "14"}) {
    ASSERT_EQ(Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                     "--release", release, "--agent", "78"}),
              0)
        << release << ": " << err_;
  }
  EXPECT_EQ(kztest::QueryTextOnFile(home_.path("db/kzsim.db"),
                                    "SELECT COUNT(*) FROM APP_BackupSetName WHERE clientId = 3 AND "
                                    "appTypeId = 78 AND name = 'Databases'"),
            "1");
}

// A failed check fails the install, which leaves the database as it was:
// a failing record update, and a server library that never removes the
// older type it converts (a trigger puts it back).
TEST_F(InstallFlowTest, AFailedUpgradeCheckLeavesTheDatabaseAsItWas) {
  auto install = [&](const char* release, const char* agents) {
    return Kzsim({"install", "--client", "box1", "--host", "box1.example.test", "--os-id", "6",
                  "--release", release, "--agent", agents});
  };
  ASSERT_EQ(install("13", "29"), 0) << err_;
  ASSERT_EQ(Sql("INSERT INTO APP_BackupSetName(id, name, clientId, appTypeId, instance) "
                "VALUES (70, 'sql', 3, 70, 1);"
                "INSERT INTO APP_Application(id, clientId, appTypeId, instance, backupSet, "
                "subclientName) VALUES (70, 3, 70, 1, 70, 'default');"
                "CREATE TRIGGER keep70 AFTER UPDATE OF appTypeId ON APP_Application "
                "WHEN OLD.appTypeId = 70 BEGIN "
                "UPDATE APP_Application SET appTypeId = 70 WHERE id = NEW.id; END"),
            "");
  const auto before = Dump();
  const struct {
    const char* faults;
    const char* agents;
    const char* code;
  } cases[] = {
      {"sib.UpdateSimClientApplication=*:1", "29", "0x40001bb"},
      {"", "29,81", "0x4000210"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    server_.Stop();
    ASSERT_GT(server_.Start(home_.dir(), "inst", c.faults), 0);
    EXPECT_EQ(install("14", c.agents), 1) << out_;
    EXPECT_NE(err_.find(c.code), std::string::npos) << err_;
    EXPECT_TRUE(DiffDumps(before, Dump()).empty()) << DiffDumps(before, Dump()).ToString();
  }
}

// A request of a client "box1" with one file-system agent.
KZH_InstallClientReq_t FileSystemRequest() {
  KZH_InstallClientReq_t request;
  std::strcpy(request.ClientName, "box1");
  std::strcpy(request.HostName, "box1.example.test");
  request.OsId = 6;
  request.ReleaseId = 14;
  request.AgentCount = 1;
  request.AppTypes[0] = 29;
  return request;
}

constexpr char kSettings[] = "[Vurozir]\nnTESSARYID = 2\n";

// How many times a whole install of `request` on a new database calls the
// operation `fault` ("db.commit", "db.exec"): a dry run, nothing failed.
int CountInstallCalls(const KZH_InstallClientReq_t& request, const char* fault) {
  kztest::TestDb dry{"inst", kSettings};
  kzplatform::FaultArm(fault, 0, 0);
  KZH_InstallClientRsp_t reply;
  kzhost::RunInstallClient(request, &reply, nullptr);
  const int calls = kzplatform::FaultCalls(fault);
  kzplatform::FaultClear();
  EXPECT_EQ(reply.Status, 0u);
  kzhost::FreeInstallClientRsp(&reply);
  return calls;
}

// In process: a failed commit, an inner one or the install's own at its end,
// is a failure and leaves no row.
TEST(InstallFlowInProcess, AFailedCommitIsAFailureAndLeavesNothing) {
  const KZH_InstallClientReq_t request = FileSystemRequest();
  // The last commit of an install is its own.
  const int commits = CountInstallCalls(request, "db.commit");
  ASSERT_GT(commits, 1);
  const struct {
    int nth;
    unsigned long code;  // 0: any failing code
  } cases[] = {
      {1, 0},                // a savepoint inside the client's creation
      {commits, 0x400000e},  // the install's own commit
  };
  for (const auto& c : cases) {
    kztest::TestDb db{"inst", kSettings};
    const auto before = DumpDatabase(db.path());
    kzplatform::FaultArm("db.commit", c.nth, 5);
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(request, &reply, nullptr);
    kzplatform::FaultClear();
    EXPECT_EQ(reply.Status, 2u) << c.nth;
    EXPECT_NE(reply.ErrorCode, 0u) << c.nth;
    if (c.code != 0) {
      EXPECT_EQ(reply.ErrorCode, c.code) << c.nth;
    }
    EXPECT_EQ(reply.ClientId, 0u);
    kzhost::FreeInstallClientRsp(&reply);
    const auto diff = DiffDumps(before, DumpDatabase(db.path()));
    EXPECT_TRUE(diff.empty()) << c.nth << "\n" << diff.ToString();
  }
}

// A failure that the database's surroundings caused (a full disk) tells the
// database's own words after the catalogue's text; one the statement caused
// keeps the catalogue's text alone.
TEST(InstallFlowInProcess, AFullDiskSaysSoAfterTheCataloguesText) {
  const KZH_InstallClientReq_t request = FileSystemRequest();
  const int commits = CountInstallCalls(request, "db.commit");
  const std::string kCatalogue = "A management database transaction failed.";
  const struct {
    uint64_t sqlite;
    std::string text;
  } cases[] = {
      {13, kCatalogue + " (fault plan: SQLite error 13 (database or disk is full))"},
      {19, kCatalogue},  // a constraint: nothing the operator can mend
  };
  for (const auto& c : cases) {
    kztest::TestDb db{"inst", kSettings};
    kzplatform::FaultArm("db.commit", commits, c.sqlite);
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(request, &reply, nullptr);
    kzplatform::FaultClear();
    EXPECT_EQ(reply.ErrorCode, 0x400000eu) << c.sqlite;
    ASSERT_NE(reply.ErrorText, nullptr);
    EXPECT_EQ(std::string(reply.ErrorText), c.text);
    kzhost::FreeInstallClientRsp(&reply);
  }
}

// The database's words explain only the failure answered: after a failed
// read that the install tolerated (a lock, here), neither a refusal nor a
// commit the statement refused carries them.
TEST(InstallFlowInProcess, ATextExplainsOnlyTheFailureAnswered) {
  const KZH_InstallClientReq_t request = FileSystemRequest();
  constexpr unsigned long kRefusal = 0x400017f;  // no step of an install answers it
  const int reads = CountInstallCalls(request, "db.exec");
  KZH_InstallClientRsp_t reply;
  kztest::TestDb db{"inst", kSettings};
  const auto before = DumpDatabase(db.path());
  int tolerated = 0;
  for (int n = 1; n <= reads; ++n) {
    // Refused after the agent: the commits made so far are counted, so that
    // the next run fails the install's own, the one after them.
    kzplatform::FaultArm("db.exec", n, 5);
    kzplatform::FaultArm("db.commit", 0, 0);
    kzplatform::FaultArm("install.agent", 1, kRefusal);
    kzhost::RunInstallClient(request, &reply, nullptr);
    const int commits = kzplatform::FaultCalls("db.commit");
    kzplatform::FaultClear();
    const bool refused = reply.ErrorCode == kRefusal;
    if (refused) {
      ASSERT_NE(reply.ErrorText, nullptr);
      EXPECT_EQ(std::string(reply.ErrorText).find("fault plan"), std::string::npos)
          << "refusal after read " << n << ": " << reply.ErrorText;
    }
    kzhost::FreeInstallClientRsp(&reply);
    if (!refused) continue;
    ++tolerated;

    kzplatform::FaultArm("db.exec", n, 5);
    kzplatform::FaultArm("db.commit", commits + 1, 19);
    kzhost::RunInstallClient(request, &reply, nullptr);
    kzplatform::FaultClear();
    EXPECT_EQ(reply.ErrorCode, 0x400000eu) << n;
    ASSERT_NE(reply.ErrorText, nullptr);
    EXPECT_EQ(std::string(reply.ErrorText), "A management database transaction failed.") << n;
    kzhost::FreeInstallClientRsp(&reply);
  }
  EXPECT_GT(tolerated, 0);
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db.path())).empty());
}

// A Tessary id of 0 is no id: the install fails before it writes, whether or
// not the read gave a reason.
TEST(InstallFlowInProcess, ATessaryIdOfZeroIsRefused) {
  kztest::TestDb db{"inst", "[Vurozir]\nnTESSARYID = 0\n"};
  const auto before = DumpDatabase(db.path());
  KZH_InstallClientRsp_t reply;
  kzhost::RunInstallClient(FileSystemRequest(), &reply, nullptr);
  EXPECT_EQ(reply.Status, 2u);
  EXPECT_NE(reply.ErrorCode, 0u);
  EXPECT_EQ(reply.ClientId, 0u);
  kzhost::FreeInstallClientRsp(&reply);
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db.path())).empty());
}

TEST(InstallFlowInProcess, AnUnterminatedOrEmptyRequestIsRefused) {
  kztest::TestDb db{"inst", kSettings};
  const auto before = DumpDatabase(db.path());
  KZH_InstallClientReq_t unterminated;
  std::memset(unterminated.ClientName, 'a', sizeof(unterminated.ClientName));
  std::strcpy(unterminated.HostName, "h");
  unterminated.AgentCount = 1;
  unterminated.AppTypes[0] = 29;
  KZH_InstallClientReq_t noAgents;
  std::strcpy(noAgents.ClientName, "box1");
  std::strcpy(noAgents.HostName, "h");
  KZH_InstallClientReq_t tooMany = noAgents;
  tooMany.AgentCount = KZH_MAX_INSTALL_AGENTS + 1;
  for (const KZH_InstallClientReq_t* r : {&unterminated, &noAgents, &tooMany}) {
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(*r, &reply, nullptr);
    EXPECT_EQ(reply.Status, 2u);
    EXPECT_EQ(reply.ErrorCode, 0x4000006u);
    kzhost::FreeInstallClientRsp(&reply);
  }
  EXPECT_TRUE(DiffDumps(before, DumpDatabase(db.path())).empty());
}

// The events of an install: its success, and the rename of a client
// re-installed under another short name.
TEST(InstallFlowInProcess, ARenamePostsItsEvent) {
  kztest::TestDb db{"inst", kSettings};
  EvEvent ev;
  ASSERT_TRUE(ev.initialize(0, 1, 0, nullptr, "install"));
  KZH_InstallClientReq_t request = FileSystemRequest();
  KZH_InstallClientRsp_t reply;
  kzhost::RunInstallClient(request, &reply, &ev);
  ASSERT_EQ(reply.Status, 0u);
  kzhost::FreeInstallClientRsp(&reply);
  std::strcpy(request.ClientName, "box1new");
  kzplatform::EventRecorder recorder;
  kzhost::RunInstallClient(request, &reply, &ev);
  EXPECT_EQ(reply.Status, 0u);
  kzhost::FreeInstallClientRsp(&reply);
  std::vector<uint32_t> ids;
  for (const auto& e : recorder.events()) ids.push_back(e.msgId);
  EXPECT_NE(std::find(ids.begin(), ids.end(), 0x400011au), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), 0x4000023u), ids.end());
}

}  // namespace
