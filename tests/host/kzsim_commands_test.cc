// kzsim's request subcommands against a kzsimd started on a fresh home, as
// the README shows them; and what kzsimd sets up on its first start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/net_key.h"
#include "platform/pi/settings.h"
#include "support/child_process.h"
#include "support/db_dump.h"
#include "support/iflist.h"
#include "support/kzsimd_process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/test_db.h"

namespace {

using kztest::RunProgram;

// Paths of the two programs under test. Most runs start kzsim through the fixture's Kzsim(); the
// tests that need a shell pipe, another instance or bare help build their own argument list from
// kKzsim. kKzsimd is started directly only where the daemon is expected to refuse to start.
const std::string kKzsim = kztest::kKzsimProgram;
const std::string kKzsimd = kztest::kKzsimdProgram;

// gtest builds a new fixture object for each test, so each test has its own home directory,
// database and running kzsimd, and rows or settings planted by one test can't change the replies
// another expects. The helpers leave their results in out_ and err_, which the assertions after a
// call read.
class KzsimCommandsTest : public ::testing::Test {
 protected:
  // An ASSERT that fails in SetUp is a fatal failure, so gtest skips the test body and no command
  // runs against a service that did not start. The instance name given here must be the one
  // Kzsim() passes.
  void SetUp() override { ASSERT_GT(server_.Start(home_.dir(), "inst"), 0); }

  // Runs kzsim with `args` against the service; its exit status.
  int Kzsim(std::vector<std::string> args) {
    // Emptied before each run, so the assertions after a call see this run's output and not what
    // an earlier command in the same test printed.
    out_.clear();
    err_.clear();
    // The program and its global options go in front of the caller's words: {"release-version"}
    // becomes kzsim --home DIR --instance inst release-version. A caller may therefore begin with
    // another global option such as --json. args is a copy, so the tables that pass the same
    // vector again keep it unchanged.
    args.insert(args.begin(), {kKzsim, "--home", home_.dir(), "--instance", "inst"});
    return RunProgram(args, &out_, &err_);
  }

  // Runs SQL on the service's database from outside; "" or the error.
  std::string Sql(const std::string& sql) {
    // The statements go straight to the database file while kzsimd may have it open, so a test can
    // plant or delete rows without a subcommand for it. Callers compare the result with "", which
    // makes a failed statement show its error text in the test's output.
    return kztest::ExecOnFile(home_.path("db/kzsim.db"), sql);
  }

  // The words of a command line, with single quotes as the shell reads them.
  static std::vector<std::string> ShellWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from whether word has characters, because an empty pair of quotes is
    // still a word while a run of spaces is none: a '' b gives three words, the middle one empty.
    bool inWord = false, quoted = false;
    for (char c : line) {
      if (c == '\'') {
        // The quote itself is dropped and only flips the state, so quoted and bare pieces that
        // touch join into one word: --name 'Windows Server' gives two words, and a'b c'd gives the
        // single word "ab cd". Double quotes and backslashes have no special meaning here and are
        // kept as plain characters.
        quoted = !quoted;
        inWord = true;
      } else if (c == ' ' && !quoted) {
        if (inWord) words.push_back(word);
        word.clear();
        inWord = false;
      } else {
        word += c;
        inWord = true;
      }
    }
    // The last word has no space after it to push it, so it is added here.
    if (inWord) words.push_back(word);
    return words;
  }

  // One line of the README's demo: a kzsim command and what it prints, or
  // SQL run with the database's own tool.
  struct Demo {
    // The words after the prompt, without the program, --home and its value, since Kzsim()
    // supplies those itself. Empty for an entry that runs SQL.
    std::vector<std::string> args;
    // The expected output, each line with its newline, so it can be compared with a program's
    // output as a whole. Stays empty when the README shows nothing under the command.
    std::string shown;
    // A non-empty value is what marks an entry as SQL: both tests that walk the demos look at this
    // field first and run args only when it is empty.
    std::string sql;  // run with the database's own tool instead
  };
  // Each "$ build/bin/kzsim --home ./var ..." line of the README with the
  // lines shown under it, and each "$ sqlite3 ./var/db/kzsim.db ..." line.
  static std::vector<Demo> ReadmeDemos() {
    // The macro is a string literal that the compiler joins with "/README.md", so the path doesn't
    // depend on where the test is run from. The check is an EXPECT because ASSERT can't be used in
    // a function that returns a value; with an unopened file the loop ends at once and the list is
    // empty.
    std::ifstream readme(KZ_SOURCE_DIR "/README.md");
    EXPECT_TRUE(readme.is_open());
    const std::string kPrompt = "$ build/bin/kzsim --home ./var ";
    // A line that changes the database beside the service (a job starting).
    const std::string kSqlPrompt = "$ sqlite3 ./var/db/kzsim.db ";
    std::vector<Demo> demos;
    std::string line;
    // True while the lines read belong to the last entry's output. It is set only right after a
    // push_back, which is what makes demos.back() below valid: text before the first prompt is
    // passed over.
    bool inDemo = false;
    while (std::getline(readme, line)) {
      // rfind with position 0 can match only at the start of the line, so this is a "begins with"
      // test that doesn't search the rest.
      if (line.rfind(kPrompt, 0) == 0) {
        demos.push_back({ShellWords(line.substr(kPrompt.size())), "", ""});
        inDemo = true;
      } else if (line.rfind(kSqlPrompt, 0) == 0) {
        const std::vector<std::string> words = ShellWords(line.substr(kSqlPrompt.size()));
        // The database tool takes its SQL as one quoted argument, so more or fewer words mean the
        // README line was not quoted as expected. EXPECT lets the code go on, hence the guard
        // before words[0].
        EXPECT_EQ(words.size(), 1u) << line;
        demos.push_back({{}, "", words.empty() ? "" : words[0]});
        inDemo = true;
      } else if (line.rfind("$ ", 0) == 0 || line.rfind("```", 0) == 0) {
        // Another shell command or a code fence ends the output being collected. This branch must
        // come after the two known prompts, because they begin with "$ " as well and would
        // otherwise be taken for foreign commands.
        inDemo = false;
      } else if (inDemo) {
        // getline drops the newline, so it is put back to keep shown equal to the printed text
        // byte for byte.
        demos.back().shown += line + "\n";
      }
    }
    return demos;
  }

  // Used for SCOPED_TRACE in the table tests: all rows of a table share the same assertion lines,
  // so without the command line a failure would not tell which row it came from.
  static std::string Joined(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& arg : args) command += arg + " ";
    return command;
  }

  // Declared before server_ on purpose: members are destroyed in reverse order, so the service
  // object is gone before the home directory it was started on.
  kztest::TempHome home_{"inst"};
  kztest::KzsimdProcess server_;
  // Standard output and standard error of the last run only. A test that needs both of two runs
  // must copy the first or, as the help checks do, pass its own strings to RunProgram.
  std::string out_, err_;
};

// One subcommand's reply as text and as JSON; "{home}" in a reply stands for
// the service's home.
struct SubcommandCase {
  // The last argument defaults to an empty list so that most table rows can leave it out; only a
  // row whose reply depends on an earlier command gives one.
  SubcommandCase(std::vector<std::string> a, std::string t, std::string j,
                 std::vector<std::string> b = {})
      : args(std::move(a)), text(std::move(t)), json(std::move(j)), before(std::move(b)) {}

  // The subcommand and its options, without the global ones; the test itself adds --json, once in
  // front and once at the end. The test's name is made from these words too, so no two rows may
  // reduce to the same name.
  std::vector<std::string> args;
  // The expected line without its final newline, which the test appends to both this and json.
  std::string text;
  std::string json;
  std::vector<std::string> before;  // run once first: the reply shows what it left
};

// The case as its command line, in the test's name list.
void PrintTo(const SubcommandCase& c, std::ostream* os) {
  // gtest finds PrintTo by argument-dependent lookup, so it must stay in the same namespace as
  // SubcommandCase. Without it gtest would describe the parameter by the raw bytes of the object.
  for (const std::string& arg : c.args) *os << arg << ' ';
}

// The table is evaluated when gtest registers the tests, before a fixture and its temporary
// directory exist, so rows can hold only a placeholder. Expanded() puts in the real path once the
// test runs.
const std::string kHome = "{home}";

// Each row becomes one test on a fresh service that also holds the rows KzsimSubcommandTest::SetUp
// adds. The command of a row runs three times there, as text and twice as JSON, and must give the
// same reply each time. A new row for a command that changes data must therefore be repeatable, as
// set-host-name, remove and config-dummy are here.
std::vector<SubcommandCase> SubcommandCases() {
  // The end of a JSON reply, closing brace included, shared by rows whose replies must agree with
  // and without --dispatcher. A row's own part must stop right after the comma and space that
  // follow the vendor field.
  const std::string kLinux = R"("name": "Linux", "release": "????", "osVersion": "????"})";
  const std::string kW2008x64 =
      R"("name": "Windows Server 2008 x64", "release": "????", "osVersion": "????"})";
  // The plain text and the JSON of a row are written out separately and not derived from each
  // other, because they can differ in more than form: network paths aside, a field name or a
  // nested list is laid out differently in each. Rows whose text contains a parenthesis followed
  // by a quote use the R"x( delimiter, since that pair would end an ordinary raw string.
  return {
      {{"attach"},
       "attached to sLNSIM on 127.0.0.1",
       R"({"host": "127.0.0.1", "service": "sLNSIM", "attached": true})"},
      {{"attach", "--server"},
       "attached to sLNSIMSERVER on 127.0.0.1",
       R"({"host": "127.0.0.1", "service": "sLNSIMSERVER", "attached": true})"},
      {{"os-lookup", "--name", "Linux"},
       R"(osId 6, osType 5, name "Linux", release "????", osVersion "????")",
       R"({"osId": 6, "osType": 5, "osFamily": 0, "vendorId": 0, "vendor": "", )" + kLinux},
      {{"os-lookup", "--name", "Linux", "--dispatcher"},
       R"(osId 6, osType 5, name "Linux", release "????", osVersion "????")",
       R"({"osId": 6, "osType": 5, "osFamily": 0, "vendorId": 0, "vendor": "", )" + kLinux},
      {{"os-lookup", "--name", "Windows Server 2008", "--os-version", "6.0", "--dispatcher"},
       R"(osId 63, osType 6, name "Windows Server 2008", release "????", osVersion "????")",
       R"({"osId": 63, "osType": 6, "osFamily": 0, "vendorId": 0, "vendor": "", )"
       R"("name": "Windows Server 2008", "release": "????", "osVersion": "????"})"},
      {{"os-lookup", "--id", "65"},
       R"(osId 65, osType 6, name "Windows Server 2008 x64", release "????", osVersion "????")",
       R"({"osId": 65, "osType": 6, "osFamily": 0, "vendorId": 0, "vendor": "", )" + kW2008x64},
      {{"os-lookup", "--id", "65", "--dispatcher"},
       R"(osId 65, osType 6, name "Windows Server 2008 x64", release "????", osVersion "????")",
       R"({"osId": 65, "osType": 6, "osFamily": 0, "vendorId": 0, "vendor": "", )" + kW2008x64},
      {{"system-os-lookup", "--name", "NetWare"},
       R"(systemOSId 8, hardwareId 0, osId 8, hardwareName "")",
       R"({"systemOSId": 8, "hardwareId": 0, "osId": 8, "hardwareVendorId": 0, )"
       R"("hardwareName": ""})"},
      {{"release-version"}, "9.0.0(BUILD84)", "{\"version\": \"9.0.0(BUILD84)\"}"},
      {{"release-version", "--dispatcher"}, "9.0.0(BUILD84)", "{\"version\": \"9.0.0(BUILD84)\"}"},
      {{"freshly-installed", "--client", "vurozir", "--release", "14"},
       "freshInstall 1, upgradeTime 0",
       R"({"freshInstall": 1, "upgradeTime": 0})"},
      {{"freshly-installed", "--client", "vurozir", "--release", "13"},
       "freshInstall 0, upgradeTime 0",
       R"({"freshInstall": 0, "upgradeTime": 0})"},
      {{"freshly-installed", "--client", "vurozir", "--release", "14", "--dispatcher"},
       "freshInstall 1, upgradeTime 0",
       R"({"freshInstall": 1, "upgradeTime": 0})"},
      {{"freshly-installed", "--client", "vurozir", "--release", "13", "--dispatcher"},
       "freshInstall 0, upgradeTime 0",
       R"({"freshInstall": 0, "upgradeTime": 0})"},
      {{"host-name-info", "--client", "vurozir", "--host", "localhost"},
       R"(shortName "vurozir", hostName "localhost", code 5)",
       R"({"shortName": "vurozir", "hostName": "localhost", "code": 5})"},
      {{"host-name-info", "--client", "newbie", "--host", "O'Brien.test"},
       R"(shortName "newbie", hostName "O'Brien.test", code 1)",
       R"({"shortName": "newbie", "hostName": "O'Brien.test", "code": 1})"},
      {{"set-host-name", "--client", "nw1", "--host", "nw1-new.test", "--operation", "1"},
       R"(operation 1, shortName "nw1", hostName "nw1-new.test")",
       R"({"operation": 1, "shortName": "nw1", "hostName": "nw1-new.test"})"},
      {{"client-id", "--host", "LOCALHOST"}, "clientId 2", R"({"clientId": 2})"},
      {{"config-dummy", "--client", "localhost", "--agent", "1001", "--pass", "3", "--configure"},
       "configured",
       R"({"configured": true})"},
      {{"config-dummy", "--client", "localhost", "--agent", "1001", "--pass", "3", "--deconfigure"},
       "de-configured",
       R"({"configured": false})"},
      {{"valid-client", "--client", "vurozir", "--platform", "4", "--agent", "1000"},
       "lastError 0, tessaryId 2, clientId 2, numberOfApplicationIds 1",
       R"({"lastError": 0, "tessaryId": 2, "clientId": 2, "numberOfApplicationIds": 1})"},
      {{"valid-client", "--client", "ghost", "--platform", "4"},
       "lastError 50193, tessaryId 0, clientId 0, numberOfApplicationIds 0",
       R"({"lastError": 50193, "tessaryId": 0, "clientId": 0, "numberOfApplicationIds": 0})"},
      {{"netware-clients"},
       R"(count 2, names ["nw1", "nw2"])",
       R"({"count": 2, "names": ["nw1", "nw2"]})"},
      {{"oem-info"}, R"(oemId 1, oemName "Default")", R"({"oemId": 1, "oemName": "Default"})"},
      {{"oem-info-v2"},
       R"(oemId 1, oemName "Default", oemFlag 0)",
       R"({"oemId": 1, "oemName": "Default", "oemFlag": 0})"},
      {{"job-status", "--client", "vurozir"}, "jobStatus 0", R"({"jobStatus": 0})"},
      {{"job-status", "--client", "nw2", "--agent", "29"}, "jobStatus 1", R"({"jobStatus": 1})"},
      // The Vurozir's own client is its one base client.
      {{"installed-clients"}, "count 1", R"({"count": 1})"},
      {{"installed-clients", "--platform", "2"}, "count 0", R"({"count": 0})"},
      // After the dummy agent's de-configuration: no type left.
      {{"client-info-list"},
       R"x(filled 1, entries [{clientId 2, networkHostName "localhost", agentKind 1, )x"
       R"x(types [], version "9.0.0(BUILD84)", osId 6}])x",
       R"x({"filled": 1, "entries": [{"clientId": 2, "networkHostName": "localhost", )x"
       R"x("agentKind": 1, "types": [], "version": "9.0.0(BUILD84)", "osId": 6}]})x",
       {"config-dummy", "--client", "localhost", "--agent", "1001", "--pass", "3",
        "--deconfigure"}},
      {{"tessary-name"},
       R"(tessaryId 2, tessaryName "vurozir")",
       R"({"tessaryId": 2, "tessaryName": "vurozir"})"},
      // The Tessary by id, by number or the Vurozir's own, and one piece of
      // the Vurozir's information by type (3: none, an empty answer).
      {{"tessary"},
       R"(id 2, number 2, parentId 0, clientId 2, clientName "", hostName "localhost", )"
       R"(aliasName "vurozir")",
       R"({"id": 2, "number": 2, "parentId": 0, "clientId": 2, "clientName": "", )"
       R"("hostName": "localhost", "aliasName": "vurozir"})"},
      {{"tessary", "--number", "2"},
       R"(id 2, number 2, parentId 0, clientId 2, clientName "", hostName "localhost", )"
       R"(aliasName "vurozir")",
       R"({"id": 2, "number": 2, "parentId": 0, "clientId": 2, "clientName": "", )"
       R"("hostName": "localhost", "aliasName": "vurozir"})"},
      {{"tessary-info"}, R"(answer "2")", R"({"answer": "2"})"},
      {{"tessary-info", "--type", "3"}, R"(answer "")", R"({"answer": ""})"},
      {{"mk-assocs", "--host", "localhost", "--agent", "24"}, "count 0", R"({"count": 0})"},
      {{"nas-configured", "--client", "vurozir"},
       "archiveGroupConfigured 0",
       R"({"archiveGroupConfigured": 0})"},
      {{"can-uninstall", "--host", "localhost", "--agent", "1004"},
       "errorCode 0",
       R"({"errorCode": 0})"},
      {{"file-rep-sets", "--host", "nw2.test", "--agent", "84"},
       R"(count 1, list [{id1 4, id2 0, id3 0, name1 "", name2 "", name3 ""}])",
       R"({"count": 1, "list": [{"id1": 4, "id2": 0, "id3": 0, "name1": "", "name2": "", )"
       R"("name3": ""}]})"},
      {{"file-rep-sets", "--host", "localhost", "--agent", "84"},
       "count 0, list []",
       R"({"count": 0, "list": []})"},
      // The Vurozir's own client has no MediaAgent: nothing to remove.
      {{"remove", "--client", "vurozir", "--platform", "2"}, "removed", R"({"removed": true})"},
      {{"remove", "--client", "anything", "--client-id", "2", "--platform", "2"},
       "removed",
       R"({"removed": true})"},
      {{"deconfigure", "--client", "vurozir", "--platform", "2"},
       "de-configured",
       R"({"deconfigured": true})"},
      // The client information requests ask the Vurozir's own client, a base
      // client at release 14 (the second version of client-info).
      {{"client-info", "--host", "localhost", "--platform", "4"},
       R"(remotePlatformType 4, clientName "", baseInstallDir ")" + kHome +
           R"(", remoteHostName "", jobResultsDir "", indexCacheDir "", logFilesDir ")" + kHome +
           "/log" + "\"",
       R"({"remotePlatformType": 4, "clientName": "", "baseInstallDir": ")" + kHome +
           R"(", "remoteHostName": "", "jobResultsDir": "", "indexCacheDir": "", )"
           R"("logFilesDir": ")" +
           kHome + "/log" + "\"}"},
      {{"client-patches", "--host", "localhost", "--platform", "2", "--agent", "29"},
       R"(patchList "")",
       R"({"patchList": ""})"},
      {{"os-sp-info", "--host", "localhost", "--platform", "4"},
       R"(osText "", spText "")",
       R"({"osText": "", "spText": ""})"},
      {{"index-cache-user", "--host", "localhost", "--platform", "2"},
       R"(remotePlatformType 0, userName "")",
       R"({"remotePlatformType": 0, "userName": ""})"},
      {{"index-cache-user", "--host", "localhost", "--platform", "2", "--set", "--user",
        "cacheuser", "--password-stdin"},
       R"(remotePlatformType 0, userName "")",
       R"({"remotePlatformType": 0, "userName": ""})"},
      {{"set-index-cache-dir", "--host", "localhost", "--directory", "/data/index cache"},
       R"(indexCacheDir "/data/index cache")",
       R"({"indexCacheDir": "/data/index cache"})"},
      {{"patch-location", "--client", "localhost", "--flag", "1", "--local", "/patches"},
       "updated",
       R"({"updated": true})"},
      // The Vurozir's own client has no subclient of agent 33.
      {{"configured-sc", "--host", "localhost", "--agent", "33", "--instance", "Instance001"},
       "validCount 0, invalidCount 0",
       R"({"validCount": 0, "invalidCount": 0})"},
  };
}

// A test name from a case's words: "os-lookup --id 65" is os_lookup_id_65.
std::string CaseName(const std::vector<std::string>& args) {
  // gtest accepts only letters, digits and underscores in a parameter name. For {"os-lookup",
  // "--id", "65"} the dash gives os_lookup, the end of the argument adds one underscore, the two
  // dashes of --id add none because one is already there, and the underscore left after 65 is
  // removed at the end.
  std::string name;
  for (const std::string& arg : args) {
    for (char c : arg) {
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold for bytes above 127.
      if (std::isalnum(static_cast<unsigned char>(c))) {
        name += c;
      } else if (!name.empty() && name.back() != '_') {
        // Reached only when the name has text and doesn't end in an underscore, so a run of
        // punctuation counts once and a name never begins with one.
        name += '_';
      }
    }
    // Separates the arguments, so that "--id" and "65" don't run together as id65.
    if (!name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// No command is run here: SetUp has only started the service, so the database file and both
// settings must be there before the first request arrives.
TEST_F(KzsimCommandsTest, FirstStartMakesTheDatabaseAndTheVurozirSettings) {
  EXPECT_EQ(access(home_.path("db/kzsim.db").c_str(), F_OK), 0);
  // Shared by both reads. If the second read left it untouched it would still hold 5 from the
  // first, and the comparison with 2 would fail as well.
  int64_t value = 0;
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "Base", "nPLATFORMTYPE", &value));
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(kzplatform::SettingGetNumber("inst", "Vurozir", "nTESSARYID", &value));
  EXPECT_EQ(value, 2);
}

// The database holds every client's record: its directory and files are
// the owner's alone on a new home, and on a home an older start left open
// to others (a log and an index left by a killed service included), from
// the start on. The owner's own tool still reads it.
TEST_F(KzsimCommandsTest, TheDatabaseIsReadableByItsOwnerAlone) {
  const std::string dir = home_.path("db");
  const std::string file = home_.path("db/kzsim.db");
  // The directory must stay first: the loop that opens up the files starts at index 1 to leave it
  // out, since mode 0644 would take away the search permission needed to reach the files in it.
  // The later comparison with the whole list also relies on this order.
  const std::vector<std::string> paths = {dir, file, file + "-wal", file + "-shm"};
  // The paths that exist with any access for the group or others.
  auto open_to_others = [&paths] {
    std::vector<std::string> open;
    for (const std::string& path : paths) {
      struct stat st;
      // 077 selects the permission bits of the group and of others: 0755 leaves 055 and is listed,
      // 0700 leaves 0 and is not. A path that doesn't exist is passed over, so an empty result
      // alone doesn't show that the files were there.
      if (stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) open.push_back(path);
    }
    return open;
  };
  // A request first, then a check that the write-ahead log exists; otherwise the permission check
  // that follows could pass merely because the file was absent.
  ASSERT_EQ(Kzsim({"release-version"}), 0) << err_;
  EXPECT_EQ(access((file + "-wal").c_str(), F_OK), 0);
  EXPECT_EQ(open_to_others(), std::vector<std::string>());

  // SIGKILL gives the service no chance to close the database. SQLite normally removes the -wal
  // and -shm files when the last connection closes, and this test needs them left behind for the
  // next start to find.
  server_.Stop(SIGKILL);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  // chmod fails on a missing path, so this also proves that the killed service left its log and
  // index.
  for (size_t i = 1; i < paths.size(); ++i) ASSERT_EQ(chmod(paths[i].c_str(), 0644), 0) << paths[i];
  // Confirms the starting point before the restart: 0755 and 0644 leave 055 and 044 under the
  // mask, so all four paths must be reported. Without this the check after the restart could pass
  // on files that were never open.
  ASSERT_EQ(open_to_others(), paths);
  ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
  // No request has been sent since the restart, so the permissions must have been narrowed by the
  // start itself.
  EXPECT_EQ(open_to_others(), std::vector<std::string>());
  EXPECT_EQ(Sql("SELECT count(*) FROM APP_Client"), "");
  EXPECT_EQ(Kzsim({"release-version"}), 0) << err_;
}

// Every subcommand prints its reply as text and, with --json, as JSON, the
// same through both doors where it has two. Each case is a test of its own
// on a service of its own, so no test's time is the whole table's.
class KzsimSubcommandTest : public KzsimCommandsTest,
                            public ::testing::WithParamInterface<SubcommandCase> {
 protected:
  void SetUp() override {
    KzsimCommandsTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, not from this one.
    // Without this check the SQL would still run against a home whose service never started.
    if (HasFatalFailure()) return;
    // The database assigns the client ids, so the dependent rows look theirs up by name; nw2 is
    // used because it names exactly one client. nw1 is there twice under different host names: of
    // these three rows the netware-clients case expects count 2, each name listed once. The
    // SNRRecoveryPoint and JMRunningJob rows are what the file-rep-sets and job-status cases for
    // nw2 ask about, with agents 84 and 29.
    ASSERT_EQ(Sql("INSERT INTO APP_Client(name, net_hostname, simOperatingSystemId) "
                  "VALUES ('nw1', 'nw1.test', 8), ('nw2', 'nw2.test', 9), ('nw1', 'nw1b.test', 10);"
                  "INSERT INTO SNRRecoveryPoint(clientId, appType) "
                  "SELECT id, 84 FROM APP_Client WHERE name = 'nw2';"
                  "INSERT INTO JMRunningJob(clientId, appType) "
                  "SELECT id, 29 FROM APP_Client WHERE name = 'nw2'"),
              "");
  }

  std::string Expanded(std::string text) const {
    // A reply may hold the placeholder more than once, as client-info does for the install
    // directory and for the log directory below it, so the search goes on until none is left.
    for (size_t at = text.find(kHome); at != std::string::npos; at = text.find(kHome, at)) {
      text.replace(at, kHome.size(), home_.dir());
      // Continues behind the inserted path, so the replacement itself is never searched again and
      // the loop ends whatever the directory is called.
      at += home_.dir().size();
    }
    return text;
  }
};

// Runs the row's command as text, with --json in front of the subcommand and with --json at the
// end. Outputs are compared whole, newline included, so an extra line or a changed field order
// fails as much as a wrong value.
TEST_P(KzsimSubcommandTest, PrintsItsReplyAsTextAndJson) {
  const SubcommandCase& c = GetParam();
  if (!c.before.empty()) {
    // Its own output doesn't matter, only what it leaves in the service; the next Kzsim() call
    // clears it.
    ASSERT_EQ(Kzsim(c.before), 0) << err_;
  }
  const std::string text = Expanded(c.text);
  const std::string json_text = Expanded(c.json);
  EXPECT_EQ(Kzsim(c.args), 0) << err_;
  EXPECT_EQ(out_, text + "\n");
  std::vector<std::string> json = c.args;
  json.insert(json.begin(), "--json");
  EXPECT_EQ(Kzsim(json), 0) << err_;
  EXPECT_EQ(out_, json_text + "\n");
  EXPECT_EQ(err_, "");
  // kzsim's own options are also taken after the subcommand.
  json = c.args;
  json.push_back("--json");
  EXPECT_EQ(Kzsim(json), 0) << err_;
  EXPECT_EQ(out_, json_text + "\n");
}

// The function at the end gives each test a readable name in place of a number, so one case can be
// picked with a test filter. gtest stops the program if two rows produce the same name.
INSTANTIATE_TEST_SUITE_P(EachSubcommand, KzsimSubcommandTest,
                         ::testing::ValuesIn(SubcommandCases()),
                         [](const ::testing::TestParamInfo<SubcommandCase>& info) {
                           return CaseName(info.param.args);
                         });

// The service-pack level of the newest patch row: of the agent type asked,
// or of the platform type 1000 of any client when no client is named.
TEST_F(KzsimCommandsTest, SpLevelPrintsTheNewestLevelAsTextAndJson) {
  // Client 2 is the one named localhost. With agent 33 its row gives 6; without an agent, type
  // 1000 applies, and its later row gives 5 and not 4; with an agent but no client, the agent is
  // ignored and the reply is again 5, not 6.
  ASSERT_EQ(Sql("INSERT INTO PatchInfo(clientId, AppTypeId, HighestSP) VALUES (2, 1000, 4), "
                "(2, 33, 6), (2, 1000, 5)"),
            "");
  const struct {
    std::vector<std::string> args;
    int level;
  } cases[] = {
      {{"sp-level", "--client", "localhost", "--agent", "33"}, 6},
      {{"sp-level", "--client", "localhost"}, 5},
      {{"sp-level", "--agent", "33"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(Kzsim(c.args), 0) << err_;
    EXPECT_EQ(out_, "spLevel " + std::to_string(c.level) + "\n");
    std::vector<std::string> json = c.args;
    json.insert(json.begin(), "--json");
    EXPECT_EQ(Kzsim(json), 0) << err_;
    EXPECT_EQ(out_, R"({"spLevel": )" + std::to_string(c.level) + "}\n");
  }
}

// A failure exits with status 1 and one line on standard error; with --json
// the code and text are also printed as JSON.
TEST_F(KzsimCommandsTest, FailuresExitWithTheCodeAndText) {
  // The full lookup text is expected from the first door only; the same failure through
  // --dispatcher carries the same code with just "Client lookup failed", which is why those two
  // rows don't share this string.
  const std::string kGhost =
      "Client lookup failed for [ghost] with error: no client with name [ghost] in the database";
  const std::string kNoOS = "the Vurozir has no operating system for the request";
  const std::string kOneOf = "Give one of --platform TYPE and --agent TYPE, not 0.";
  // Each row gives the failing command, the code as kzsim prints it and the text after it. The
  // names of 257 characters are one over the limit of 256. The directory holding a line break and
  // a line in the form of a setting must be refused as a whole. The first word of args must be the
  // subcommand, because the expected line is built from it.
  const struct {
    std::vector<std::string> args;
    std::string code, text;
  } cases[] = {
      {{"freshly-installed", "--client", "ghost", "--release", "14"}, "0x4000095", kGhost},
      {{"freshly-installed", "--client", "ghost", "--release", "14", "--dispatcher"},
       "0x4000095",
       "Client lookup failed"},
      {{"os-lookup", "--id", "999"}, "0x400000a", kNoOS},
      {{"os-lookup", "--id", "999", "--dispatcher"}, "0x400000a", kNoOS},
      {{"system-os-lookup", "--id", "999"},
       "0x400000a",
       "the Vurozir has no system OS for the request"},
      {{"set-host-name", "--client", "vurozir", "--host", "evil.test", "--operation", "1"},
       "0x40001ac",
       "This client with host name [evil.test] and short name [vurozir] is a corbaner. Invalid "
       "operation. Can not change the names of the corbaner."},
      {{"client-id", "--host", "nowhere.test"},
       "0x4000091",
       "KZClient lookup returned no data. Client with host name nowhere.test not found in the "
       "database."},
      {{"valid-client", "--client", "vurozir", "--platform", "2"},
       "0x4000099",
       "The client has none of the requested platform types."},
      {{"config-dummy", "--client", "localhost", "--agent", "1001", "--pass", "0", "--configure"},
       "0x4000006",
       "Insufficient arguments passed to the function. Aborting!"},
      {{"config-dummy", "--client", "ghost.test", "--agent", "1001", "--pass", "3",
        "--deconfigure"},
       "0x4000095",
       "KZClient.getClientId() failed for client [ghost.test]. Error [no client with host name "
       "[ghost.test] in the database"},
      {{"mk-assocs", "--host", "nowhere.test", "--agent", "24"},
       "0x40000c4",
       "Could not find a client with netHostName nowhere.test"},
      {{"nas-configured", "--client", "ghost"},
       "0x64",
       "the Vurozir has no client with that short name"},
      {{"job-status", "--client", "ghost"},
       "0x40000c4",
       "Failed to look up the client in the management database."},
      {{"job-status", "--client", std::string(257, 'a')},
       "0x4000005",
       "--client must have at most 256 characters"},
      {{"vurozir-info"},
       "0xa000002",
       "the Vurozir's settings name no Vurozir host (Vurozir/sCSHOSTNAME)"},
      {{"tessary", "--id", "9"},
       "0x400000a",
       "the Vurozir has no such Tessary, or could not read it"},
      // A removal names a platform or an agent, one of them, not 0, and a
      // client whose name fits its field; nothing is sent otherwise.
      {{"remove", "--client", "box1", "--platform", "4", "--agent", "29"}, "0x4000005", kOneOf},
      {{"remove", "--client", "box1"}, "0x4000005", kOneOf},
      {{"remove", "--client", "box1", "--agent", "0"}, "0x4000005", kOneOf},
      {{"deconfigure", "--client", "box1", "--platform", "0"}, "0x4000005", kOneOf},
      {{"deconfigure", "--client", std::string(257, 'a'), "--platform", "4"},
       "0x4000005",
       "--client must have 1 to 256 characters"},
      {{"remove", "--client", "", "--platform", "4"},
       "0x4000005",
       "--client must have 1 to 256 characters"},
      {{"remove", "--client", "ghost", "--platform", "4"},
       "0x40000c4",
       "Failed to look up the client in the management database."},
      {{"deconfigure", "--client", "ghost", "--agent", "10"},
       "0x400014a",
       "Failed to read the list of applications of the client."},
      {{"client-info", "--host", "nowhere.test", "--platform", "4"},
       "0x40000c4",
       "Failed to look up the client in the management database."},
      {{"client-info", "--host", "localhost", "--platform", "2"},
       "0x4000123",
       "the machine asked has no platform of that type installed"},
      {{"os-sp-info", "--host", "localhost", "--platform", "2"},
       "0x4000123",
       "the machine asked has no platform of that type installed"},
      {{"sp-level", "--client", "localhost"},
       "0x4000193",
       "Could not find patch info in the database.."},
      {{"sp-level", "--client", "nowhere.test", "--agent", "33"},
       "0x4000095",
       "KZClient.getClientId() failed for client [nowhere.test]. Error [no client with host name "
       "[nowhere.test] in the database"},
      {{"patch-location", "--client", "nowhere.test", "--flag", "1"},
       "0x4000091",
       "The client was not found in the management database."},
      // This system never answers it: the wait ends at the reply limit.
      {{"client-time-zone", "--host", "localhost", "--platform", "4"},
       "0x40000bb",
       "A network send, receive or connection failed."},
      {{"set-index-cache-dir", "--host", "localhost", "--directory", "/data\nnSIM_7_0_DEBUG = 2"},
       "0xa000003",
       "the media agent's settings refused the directory"},
      // The count fails without an agent type: the Vurozir's code.
      {{"configured-sc", "--host", "localhost", "--agent", "0"},
       "0x4000006",
       "A required argument is missing."},
  };
  // Lowers the reply limit before the loop, because the client-time-zone row gets no answer and
  // has to wait until the limit is reached, in both of its runs.
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "Network", "nREPLYTIMEOUT", 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    // The same line is expected on standard error with and without --json, so it is built once and
    // compared twice.
    const std::string line =
        "kzsim: " + c.args[0] + " failed with error " + c.code + ": " + c.text + "\n";
    EXPECT_EQ(Kzsim(c.args), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, line);
    std::vector<std::string> json = c.args;
    json.insert(json.begin(), "--json");
    EXPECT_EQ(Kzsim(json), 1);
    // The text is placed in the JSON as it stands, without escaping, so a new row whose text has a
    // quote, a backslash or a control character would need its own expected string.
    EXPECT_EQ(out_, "{\"error\": \"" + c.code + "\", \"text\": \"" + c.text + "\"}\n");
    EXPECT_EQ(err_, line);
  }

  // A de-configure the database could not store (a full disk) tells why
  // after the catalogue's text; a refusal still has the catalogue's alone.
  ASSERT_EQ(server_.Stop(), 0);
  // The service is started again on the same home, this time with a fault plan for database
  // commits. 13 is SQLite's code for a full database or disk, which the expected message below
  // repeats. The old service has to be stopped first.
  ASSERT_GT(server_.Start(home_.dir(), "inst", "db.commit=*:13"), 0);
  // The subcommand table expects this same command to succeed on a healthy database, so the
  // failure here comes from the commit and not from the request.
  EXPECT_EQ(Kzsim({"deconfigure", "--client", "vurozir", "--platform", "2"}), 1);
  EXPECT_EQ(err_,
            "kzsim: deconfigure failed with error 0x400000e: A management database transaction "
            "failed. (fault plan: SQLite error 13 (database or disk is full))\n");
  EXPECT_EQ(Kzsim({"deconfigure", "--client", "ghost", "--agent", "10"}), 1);
  EXPECT_EQ(err_,
            "kzsim: deconfigure failed with error 0x400014a: Failed to read the list of "
            "applications of the client.\n");
}

// Control characters of a stored name or an echoed one never reach the
// terminal raw: the text output and the failure line escape them, JSON
// has its own escapes.
TEST_F(KzsimCommandsTest, ControlCharactersAreEscapedInTextOutput) {
  ASSERT_EQ(Sql("INSERT INTO APP_Client(id, name, net_hostname, simOperatingSystemId) "
                "VALUES (10, 'a' || char(27) || '[2Jb' || char(127), 'esc.test', 6)"),
            "");
  ASSERT_EQ(Kzsim({"host-name-info", "--client", "new", "--host", "esc.test"}), 0) << err_;
  EXPECT_EQ(out_, "shortName \"a\\x1b[2Jb\\x7f\", hostName \"esc.test\", code 2\n");
  ASSERT_EQ(Kzsim({"--json", "host-name-info", "--client", "new", "--host", "esc.test"}), 0);
  EXPECT_NE(out_.find(R"("a\u001b[2Jb\u007f")"), std::string::npos) << out_;

  // Here the control characters come from the command line and return in the failure text. A C++
  // hex escape takes in as many hex digits as follow it, so the characters after \x1b and \x07
  // must not be hex digits; ] and . are not.
  EXPECT_EQ(Kzsim({"client-id", "--host", "x\x1b]0;t\x07.test"}), 1);
  EXPECT_EQ(err_,
            "kzsim: client-id failed with error 0x4000091: KZClient lookup returned no data. "
            "Client with host name x\\x1b]0;t\\x07.test not found in the database.\n");
}

// vurozir-info answers from the settings of the service's instance: its
// Vurozir host name and version, with that host's client in the database.
TEST_F(KzsimCommandsTest, VurozirInfoPrintsTheVurozirsClientAndVersion) {
  // On a new home this setting is absent, and the failure table expects vurozir-info to fail with
  // 0xa000002 for that reason. Setting it to the host name of client 2 is what lets the lookup
  // find a client.
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Vurozir", "sCSHOSTNAME", "localhost"));
  ASSERT_TRUE(kzplatform::SettingSetString("inst", "Base", "sVERSION", "9.0.0(BUILD84)"));
  // The kzsimd host stays given: the instance now names a Vurozir host.
  ASSERT_EQ(Kzsim({"--host", "127.0.0.1", "vurozir-info"}), 0) << err_;
  // The x delimiter is needed because the version ends in a parenthesis followed by a quote, which
  // would close a plain raw string too early.
  EXPECT_EQ(out_,
            R"x(clientId 2, shortName "vurozir", hostName "localhost", version "9.0.0(BUILD84)")x"
            "\n");
  ASSERT_EQ(Kzsim({"--host", "127.0.0.1", "--json", "vurozir-info"}), 0) << err_;
  EXPECT_EQ(out_, R"({"clientId": 2, "shortName": "vurozir", "hostName": "localhost", )"
                  R"x("version": "9.0.0(BUILD84)"})x"
                  "\n");
}

// --help lists every subcommand with its description.
TEST_F(KzsimCommandsTest, HelpListsTheSubcommands) {
  // Kept apart from out_ and err_, and run without --home or --instance: the help must be printed
  // with no instance named.
  std::string out, err;
  ASSERT_EQ(RunProgram({kKzsim, "--help"}, &out, &err), 0) << err;
  for (const char* name : {"attach",
                           "os-lookup",
                           "system-os-lookup",
                           "release-version",
                           "freshly-installed",
                           "host-name-info",
                           "set-host-name",
                           "client-id",
                           "valid-client",
                           "netware-clients",
                           "config-dummy",
                           "remove",
                           "deconfigure",
                           "oem-info",
                           "oem-info-v2",
                           "job-status",
                           "installed-clients",
                           "client-info",
                           "client-patches",
                           "client-time-zone",
                           "os-sp-info",
                           "index-cache-user",
                           "set-index-cache-dir",
                           "tessary-name",
                           "vurozir-info",
                           "set-client-info",
                           "release-supported",
                           "sp-level",
                           "patch-location",
                           "tessary",
                           "tessary-info",
                           "client-info-list"}) {
    // The two spaces in front and the space behind make this match a whole name in the list.
    // Without the trailing space, client-info would be found inside client-info-list even if its
    // own entry were gone.
    EXPECT_NE(out.find(std::string("  ") + name + " "), std::string::npos) << name << "\n" << out;
  }
}

// set-client-info and release-supported ask a machine's install service,
// which this system does not serve: a peer of the test's answers them.
TEST_F(KzsimCommandsTest, ClientConfigCommandsAskTheMachinesInstallService) {
  kztest::LoopbackServer peer;
  SIM_IsClientReleaseSupportedRsp_t supported;
  supported.Supported = 1;
  SIM_IsClientReleaseSupportedRsp_t failed;
  // A reply with a non-zero status and no error code of its own; kzsim must turn it into 0x40001c0
  // with exit status 1 and not print it as "supported 0".
  failed.Status = 2;
  const std::vector<std::string> ask = {"release-supported", "--host", "127.0.0.1", "--release",
                                        "9.0.0(BUILD84)"};
  const struct {
    bool json;
    // A reference to one of the two replies above, which must therefore be declared before the
    // table and outlive it.
    const SIM_IsClientReleaseSupportedRsp_t& reply;
    int status;
    std::string out, err;
  } cases[] = {
      {false, supported, 0, "supported 1\n", ""},
      {true, supported, 0, "{\"supported\": 1}\n", ""},
      {false, failed, 1, "",
       "kzsim: release-supported failed with error 0x40001c0: The release is not supported, or "
       "the peer failed the request without a code.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out + c.err);
    // The peer is set up before kzsim starts, since it has to be there when kzsim connects. It
    // answers a single request, so it is armed again for each run.
    peer.ServeOne(
        kztest::AnswerOneRequest(SIM_RSP_IsClientReleaseSupported, kztest::MessageBytes(c.reply)));
    std::vector<std::string> args = ask;
    if (c.json) args.push_back("--json");
    EXPECT_EQ(Kzsim(args), c.status);
    // Waits until the peer has finished its exchange, so the next round doesn't arm it while it is
    // still busy.
    peer.Wait();
    EXPECT_EQ(out_, c.out);
    EXPECT_EQ(err_, c.err);
  }

  // The password comes from standard input and goes out enciphered.
  for (const bool json : {false, true}) {
    std::string request;
    peer.ServeOne(kztest::AnswerOneRequest(
        SIM_RSP_SetClientInfoV4, kztest::MessageBytes(SIM_SetClientInfoV4Rsp_t()), &request));
    // The password has to arrive on standard input, so the command runs behind a pipe in a shell.
    // That bypasses Kzsim(), which is why the home and instance options are written out here and
    // the output strings are cleared by hand. The exit status of a pipeline is that of its last
    // command, here kzsim.
    const std::string line = "printf 'pw\\n' | " + kKzsim + " --home " + home_.dir() +
                             " --instance inst" + (json ? " --json" : "") +
                             " set-client-info --host 127.0.0.1 --platform 4 --client vurozir "
                             "--vurozir-client vurozir --new-client box9 --password-stdin";
    out_.clear();
    err_.clear();
    EXPECT_EQ(RunProgram({"/bin/sh", "-c", line}, &out_, &err_), 0) << err_;
    // request is filled by the peer, so it may be read only after the peer is done.
    peer.Wait();
    EXPECT_EQ(out_, json ? "{\"accepted\": true}\n" : "accepted\n");
    // Fatal on purpose: the copy below reads sizeof(sent) bytes from request, which is valid only
    // when the message has exactly that size.
    ASSERT_EQ(request.size(), sizeof(SIM_SetClientInfoV4Req_t));
    SIM_SetClientInfoV4Req_t sent;
    // The received bytes are laid over the message type as they came. The cast to void* tells the
    // compiler that overwriting the object byte by byte is meant.
    std::memcpy(static_cast<void*>(&sent), request.data(), sizeof(sent));
    EXPECT_STREQ(sent.NewClientName, "box9");
    EXPECT_GT(sent.NetworkPasswordLen, 6u);  // "KZP1:" and more, not "pw"
  }
  // No change at all, or only an empty password line: refused before any
  // connection (no peer is served).
  const std::string refused =
      "kzsim: set-client-info failed with error 0x4000005: Give one of --new-client, "
      "--new-vurozir-client, --job-results-dir, --index-cache-dir and --password-stdin, "
      "and --platform 1, 2 or 4.\n";
  // A client and platform are named, but nothing to change. The usage text must come back in place
  // of a connection error, which shows that the arguments are checked first.
  EXPECT_EQ(Kzsim({"set-client-info", "--host", "127.0.0.1", "--platform", "4", "--client",
                   "vurozir", "--vurozir-client", "vurozir"}),
            1);
  EXPECT_EQ(err_, refused);
  // printf sends just a newline, so --password-stdin is present but the password is empty. That
  // has to count as no change and give the same refusal as leaving the option out.
  const std::string emptyLine = "printf '\\n' | " + kKzsim + " --home " + home_.dir() +
                                " --instance inst set-client-info --host 127.0.0.1 --platform 4 "
                                "--client vurozir --vurozir-client vurozir --password-stdin";
  out_.clear();
  err_.clear();
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", emptyLine}, &out_, &err_), 1);
  EXPECT_EQ(err_, refused);
}

// The agent settings subcommands: their replies as text and JSON, their
// refusals, and their names in the help.
TEST_F(KzsimCommandsTest, AgentSettingsPrintTheirRepliesAndRefusals) {
  // The rows the successful cases below refer to: a media agent entry for client 2, which is
  // localhost, and the storage policy with id 5 that start-first-backup names.
  ASSERT_EQ(Sql("INSERT INTO MMHost(ClientId, MmHostType, MmHostEnabled) VALUES (2, 1, 1);"
                "INSERT INTO ArchGroup(id, name) VALUES (5, 'sp5')"),
            "");
  // Each row runs twice, as text and as JSON, on the same service. add-snap-engine must answer 1
  // both times, so adding an engine that is already there has to return its existing id and not a
  // new one.
  const struct {
    std::vector<std::string> args;
    std::string text, json;
  } cases[] = {
      {{"move-index-cache", "--ma-host", "localhost", "--directory", "/ic", "--user", "icu",
        "--password-stdin"},
       R"(maHost "localhost", indexCacheDir "/ic")",
       R"({"maHost": "localhost", "indexCacheDir": "/ic"})"},
      {{"add-snap-engine", "--name", "engine1", "--type", "3", "--info", "vendor"},
       "snapEngineId 1",
       R"({"snapEngineId": 1})"},
      {{"start-first-backup", "--client", "localhost", "--agent", "29", "--storage-policy", "5",
        "--content", "/home", "--content", "/etc"},
       R"(client "localhost", paths 2)",
       R"({"client": "localhost", "paths": 2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(Kzsim(c.args), 0) << err_;
    EXPECT_EQ(out_, c.text + "\n");
    std::vector<std::string> json = c.args;
    json.insert(json.begin(), "--json");
    EXPECT_EQ(Kzsim(json), 0) << err_;
    EXPECT_EQ(out_, c.json + "\n");
  }
  const struct {
    std::vector<std::string> args;
    std::string code;
  } failures[] = {
      {{"move-index-cache", "--ma-host", "nowhere.test", "--directory", "/ic"}, "0x40000c4"},
      {{"start-first-backup", "--client", "localhost", "--agent", "29"}, "0x4000006"},
      {{"add-snap-engine", "--name", ""}, "0x4000124"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(Joined(f.args));
    EXPECT_EQ(Kzsim(f.args), 1);
    // Only the code is looked for, so these rows don't fix the wording of the message.
    EXPECT_NE(err_.find(f.code), std::string::npos) << err_;
  }
  std::string out, err;
  ASSERT_EQ(RunProgram({kKzsim, "--help"}, &out, &err), 0) << err;
  for (const char* name : {"move-index-cache", "add-snap-engine", "start-first-backup"}) {
    EXPECT_NE(out.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
}

// The registration subcommands: the virtual-client mark set, read and
// cleared, the installed check, their failures, and their names in the help.
TEST_F(KzsimCommandsTest, RegistrationCommandsPrintTheirRepliesAndFailures) {
  // Client 20 has an install record and a name record for agent 29 and none for 33, which is why
  // the installed check expects 1 for the first and 0 for the second. The id is given outright so
  // that the dependent rows can use it.
  ASSERT_EQ(Sql("INSERT INTO APP_Client(id, name, net_hostname) VALUES (20, 'box', 'box.test');"
                "INSERT INTO LicUsage(CId, AppType, LicType, OpType) VALUES (20, 29, 0, 'Install');"
                "INSERT INTO APP_ZYRName(clientId, appTypeId) VALUES (20, 29)"),
            "");
  // The virtual-client rows depend on their order: the mark reads 0, is set, reads 1 from a
  // separate run, and is cleared. Since each row runs twice, setting a mark already set and
  // clearing one already cleared must also succeed. An unknown client is simply "installed 0" to
  // the installed check.
  const struct {
    std::vector<std::string> args;
    std::string text, json;
  } cases[] = {
      {{"virtual-client", "--client", "box.test"}, "isVirtual 0", R"({"isVirtual": 0})"},
      {{"virtual-client", "--client", "box.test", "--set"}, "isVirtual 1", R"({"isVirtual": 1})"},
      {{"virtual-client", "--client", "box.test"}, "isVirtual 1", R"({"isVirtual": 1})"},
      {{"virtual-client", "--client", "box.test", "--clear"}, "isVirtual 0", R"({"isVirtual": 0})"},
      {{"installed-on-vurozir", "--client", "box.test", "--agent", "29"},
       "installed 1",
       R"({"installed": 1})"},
      {{"installed-on-vurozir", "--client", "box.test", "--agent", "33"},
       "installed 0",
       R"({"installed": 0})"},
      {{"installed-on-vurozir", "--client", "ghost.test", "--agent", "29"},
       "installed 0",
       R"({"installed": 0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(Kzsim(c.args), 0) << err_;
    EXPECT_EQ(out_, c.text + "\n");
    std::vector<std::string> json = c.args;
    json.insert(json.begin(), "--json");
    EXPECT_EQ(Kzsim(json), 0) << err_;
    EXPECT_EQ(out_, c.json + "\n");
  }
  const struct {
    std::vector<std::string> args;
    // What follows the subcommand's name; the loop puts "kzsim: " and the first word of args in
    // front. The same unknown host that gives a plain 0 in the installed check is an error when
    // the virtual mark is to be set.
    std::string line;
  } failures[] = {
      {{"virtual-client", "--client", "ghost.test", "--set"},
       "failed with error 0x4000095: KZClient.getClientId() failed for client [ghost.test]. "
       "Error [no client with host name [ghost.test] in the database\n"},
      {{"installed-on-vurozir", "--client", "box.test", "--agent", "0"},
       "failed with error 0x4000006: A required argument is missing.\n"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(Joined(f.args));
    EXPECT_EQ(Kzsim(f.args), 1);
    EXPECT_EQ(err_, "kzsim: " + f.args[0] + " " + f.line);
  }
  std::string out, err;
  ASSERT_EQ(RunProgram({kKzsim, "--help"}, &out, &err), 0) << err;
  for (const char* name : {"virtual-client", "installed-on-vurozir"}) {
    EXPECT_NE(out.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
}

// The address subcommands: the service's list from the script it shipped
// in the home (replaced here by one of known output), the hosts entry, a
// stopped service, and their names in the help.
TEST_F(KzsimCommandsTest, AddressCommandsPrintTheirRepliesAndFailures) {
  const std::string script = home_.path("bin/get_iflist");
  ASSERT_EQ(access(script.c_str(), X_OK), 0);
  std::string shipped, err;
  // The script the service put in the home is run as it is before it is replaced, so its real
  // output format is checked once: a first line "OK", then one address per line.
  ASSERT_EQ(RunProgram({script}, &shipped, &err), 0) << err;
  ASSERT_EQ(shipped.compare(0, 3, "OK\n"), 0) << shipped;
  // Starts at 3 to step over "OK" and its newline. With a single address of nine characters, end
  // is 12 and the next start is 13, which is the size, so the loop stops. The walk relies on each
  // line, the last included, ending in a newline.
  for (size_t at = 3, end; at < shipped.size(); at = end + 1) {
    end = shipped.find('\n', at);
    const std::string address = shipped.substr(at, end - at);
    // An IPv4 address in binary form takes four bytes, which is what inet_pton writes for AF_INET.
    // It returns 1 only for a well-formed address, so an empty line or a host name fails here.
    unsigned char bytes[4];
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), bytes), 1) << address;
  }
  // Replaced while the service runs, with no restart, so the list in the next reply must come from
  // the new script. Fixed addresses make the reply the same on any machine.
  ASSERT_TRUE(kztest::WriteIflistScript(home_.path("bin"), "OK 127.0.0.1 203.0.113.9"));
  // The second address has no name to be found, so its hostName is expected to repeat the address
  // itself. The table is used again after the service is stopped, when the same commands must
  // fail.
  const struct {
    std::vector<std::string> args;
    std::string text, json;
  } cases[] = {
      {{"network-interface"},
       R"(ipCount 2, ipInfo [{address "127.0.0.1", hostName "localhost"}, )"
       R"({address "203.0.113.9", hostName "203.0.113.9"}])",
       R"({"systemError": 0, "ipCount": 2, "ipInfo": [{"address": "127.0.0.1", )"
       R"("hostName": "localhost"}, {"address": "203.0.113.9", "hostName": "203.0.113.9"}]})"},
      {{"add-hosts-entry", "--address", "203.0.113.50", "--name", "newbox.test", "--number", "2",
        "--flag"},
       "accepted",
       R"({"accepted": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(Kzsim(c.args), 0) << err_;
    EXPECT_EQ(out_, c.text + "\n");
    std::vector<std::string> json = c.args;
    json.insert(json.begin(), "--json");
    EXPECT_EQ(Kzsim(json), 0) << err_;
    EXPECT_EQ(out_, c.json + "\n");
  }
  std::string out;
  ASSERT_EQ(RunProgram({kKzsim, "--help"}, &out, &err), 0) << err;
  for (const char* name : {"network-interface", "add-hosts-entry"}) {
    EXPECT_NE(out.find(std::string("  ") + name + " "), std::string::npos) << name;
  }
  // Comes after the successful runs because the loop below reuses their commands, and after it
  // nothing in this test can be answered any more.
  ASSERT_EQ(server_.Stop(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(Kzsim(c.args), 1);
    EXPECT_EQ(err_, "kzsim: " + c.args[0] +
                        " failed with error 0x40001fa: The remote system refused or dropped the "
                        "connection.\n");
  }
}

// A peer that refuses a hosts entry: kzsim fails with the session's code and
// its catalogue text, and tells the peer's own code in the message.
TEST_F(KzsimCommandsTest, AddHostsEntryRefusedTellsThePeersOwnCode) {
  kztest::LoopbackServer peer;
  const std::string failed =
      "kzsim: add-hosts-entry failed with error 0x400000a: The network interface query failed.";
  const struct {
    int peerCode;
    std::string err;
  } cases[] = {
      {13, failed + " The peer answered with its own error code 0xd.\n"},
      {0, failed + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peerCode);
    SIM_AddHostsEntryRsp_t refusal;
    // The non-zero status is what makes the reply a refusal; errorCode only adds detail, as the
    // row with code 0 shows.
    refusal.status = 2;
    refusal.errorCode = static_cast<uint64_t>(c.peerCode);
    peer.ServeOne(kztest::AnswerOneRequest(SIM_RSP_AddHostsEntry, kztest::MessageBytes(refusal)));
    EXPECT_EQ(Kzsim({"add-hosts-entry", "--host", "127.0.0.1", "--address", "203.0.113.50",
                     "--name", "newbox.test"}),
              1);
    peer.Wait();
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, c.err);
  }
}

// Against a service that is gone, every door fails with the code of a
// refused connection.
TEST_F(KzsimCommandsTest, AStoppedServiceIsARefusedConnection) {
  ASSERT_EQ(server_.Stop(), 0);
  // One command for each way in: a bare attach, a request through the first door and a request
  // with --dispatcher. All three must report the same code and text.
  const std::vector<std::string> commands[] = {
      {"attach"}, {"os-lookup", "--id", "6"}, {"release-version", "--dispatcher"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(Joined(args));
    EXPECT_EQ(Kzsim(args), 1);
    EXPECT_EQ(err_, "kzsim: " + args[0] +
                        " failed with error 0x40001fa: The remote system refused or dropped the "
                        "connection.\n");
  }
}

// The README's demo, line by line: each "$ build/bin/kzsim --home ./var ..."
// line is run against the service and must print the lines shown under it.
TEST_F(KzsimCommandsTest, TheReadmeDemoPrintsWhatTheReadmeShows) {
  const std::vector<Demo> demos = ReadmeDemos();
  // If the README's prompt changed, ReadmeDemos() would recognise few or no lines and the loop
  // would pass without testing anything. The minimum turns that into a failure.
  ASSERT_GE(demos.size(), 5u);
  // All entries run in the README's order on one service, so a command sees what the commands and
  // the SQL before it have changed. The entries can't be reordered or run alone.
  for (const Demo& demo : demos) {
    if (!demo.sql.empty()) {
      ASSERT_EQ(Sql(demo.sql), "") << demo.sql;
      EXPECT_EQ(demo.shown, "") << demo.sql;
      continue;
    }
    SCOPED_TRACE(Joined(demo.args));
    // The README marks no exit status, so it is taken from the shown text: a failure line begins
    // with "kzsim: " and goes with status 1.
    const bool fails = demo.shown.rfind("kzsim: ", 0) == 0;
    EXPECT_EQ(Kzsim(demo.args), fails ? 1 : 0);
    // A terminal shows both streams together, and so does the README. Joining them with standard
    // output first is enough, as the text and failure tests expect one of the two to be empty.
    EXPECT_EQ(out_ + err_, demo.shown);
  }
}

// A failure line always ends in a text: the reply's, the catalogue's, or
// what the code means for the request.
TEST_F(KzsimCommandsTest, MissingReleaseRecordFailsWithATextOnBothDoors) {
  // This is the install record of client 2, the Vurozir's own client, for type 1000, which both
  // doors need to name the release. The same missing row comes back under different codes: 0x64
  // from the first door, 0x400013d from the dispatcher.
  ASSERT_EQ(Sql("DELETE FROM LicUsage WHERE CId = 2 AND AppType = 1000"), "");
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"release-version"},
       "kzsim: release-version failed with error 0x64: the Vurozir found no install record of "
       "its software in the management database\n"},
      {{"release-version", "--dispatcher"},
       "kzsim: release-version failed with error 0x400013d: The release was not found in the "
       "management database.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(Kzsim(c.args), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, c.line);
  }
}

// The instance key is a credential: after every subcommand ran at dump level
// 2 (the README's demo, each subcommand bare, an attach refused for its key),
// it is in no file of the home but its own, in no row of the database and in
// nothing kzsim printed.
TEST_F(KzsimCommandsTest, TheInstanceKeyIsInNoLogDumpOrErrorText) {
  // Set before the restart, so the new service process runs at dump level from its first line on,
  // its start included.
  ASSERT_TRUE(kzplatform::SettingSetNumber("inst", "KZD", "nSIM_7_0_DEBUG", 2));
  ASSERT_EQ(server_.Stop(), 0);
  ASSERT_GT(server_.Start(home_.dir(), "inst"), 0);
  std::string key = kztest::ReadFile(home_.path("etc/inst.key"));
  // The file holds 64 hex digits and a newline. The newline is removed, because a log could hold
  // the digits without one right behind them and the search would miss it.
  ASSERT_EQ(key.size(), 65u);
  key.pop_back();
  // The key is looked for in three forms: as the file has it, with capital letters, and as raw
  // bytes, since a dump or a log could show any of them.
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string raw;
  for (size_t i = 0; i < key.size(); i += 2) {
    // Two digits make one byte, so 64 digits give 32 bytes; "0f", for instance, becomes the single
    // byte 15.
    raw += static_cast<char>(std::stoi(key.substr(i, 2), nullptr, 16));
  }

  // Gathers what kzsim printed in all the runs below, because out_ and err_ are cleared by each
  // new run. Exit statuses are not checked there: the demo has its own test, and here only the
  // output matters.
  std::string printed;
  for (const Demo& demo : ReadmeDemos()) {
    if (!demo.sql.empty()) {
      Sql(demo.sql);
      continue;
    }
    Kzsim(demo.args);
    printed += out_ + err_;
  }
  ASSERT_EQ(Kzsim({"--help"}), 0);
  std::vector<std::string> names;
  bool listed = false;
  std::istringstream help(out_);
  for (std::string line; std::getline(help, line);) {
    if (line.rfind("Subcommands:", 0) == 0) listed = true;
    // Entries in the help have exactly two spaces in front; a deeper indent is a continued
    // description and is skipped. For "  os-lookup  ..." the next space is at 11, so nine
    // characters from position 2 are taken. Names come from the help and not from a list here, so
    // a new subcommand is covered without a change to this test.
    if (listed && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  // Guards the parsing above: if the help's layout changed, the list would come out short and the
  // loop would quietly run fewer subcommands.
  ASSERT_GE(names.size(), 40u) << out_;
  for (const std::string& name : names) {
    Kzsim({name});
    printed += out_ + err_;
  }
  // An account holding another key is refused.
  std::string port;
  // The second instance is given the port of the running service, so its client reaches that
  // service but presents the key made for "other". That yields a genuine key refusal.
  ASSERT_TRUE(kzplatform::SettingGetString("inst", "Services", "sLNSIMSERVER", &port));
  ASSERT_TRUE(kzplatform::SettingSetString("other", "Services", "sLNSIMSERVER", port));
  kzplatform::NetKey other;
  ASSERT_EQ(kzplatform::LoadOrCreateInstanceKey("other", &other, nullptr),
            kzplatform::NetKeyStatus::kOk);
  std::string out, err;
  // Called directly because Kzsim() always names the instance "inst". The text is checked as well
  // as the status, since a wrong port would also end with status 1.
  EXPECT_EQ(RunProgram({kKzsim, "--home", home_.dir(), "--instance", "other", "release-version",
                        "--dispatcher"},
                       &out, &err),
            1);
  EXPECT_NE(err.find("its key was refused"), std::string::npos) << err;
  printed += out + err;
  // Stopped before the files are read, so the logs are complete and the database no longer changes
  // during the search.
  EXPECT_EQ(server_.Stop(), 0);

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.dir())) {
    // Key files are left out because that is where a key belongs; without this the search would
    // find the key in its own file. Everything else in the home is read, at any depth.
    if (!entry.is_regular_file() || entry.path().extension() == ".key") continue;
    files.push_back(entry.path().string());
  }
  std::string dump;
  for (const std::string& line : kztest::DumpDatabase(home_.path("db/kzsim.db"))) {
    dump += line + "\n";
  }
  // Each text is paired with a name, which the assertions print on failure. The texts themselves
  // can be large, so the name is what tells where the key turned up.
  std::vector<std::pair<std::string, std::string>> texts = {{"kzsim's output", printed},
                                                            {"the database dump", dump}};
  for (const std::string& file : files) texts.emplace_back(file, kztest::ReadFile(file));
  // An absent or empty debug log would contain no key either, so the search means something only
  // if the dump level really produced output.
  ASSERT_FALSE(kztest::ReadFile(home_.path("log/kzsimd.dbg")).empty());
  for (const auto& text : texts) {
    EXPECT_EQ(text.second.find(key), std::string::npos) << text.first;
    EXPECT_EQ(text.second.find(upper), std::string::npos) << text.first;
    EXPECT_EQ(text.second.find(raw), std::string::npos) << text.first;
  }
}

// Uses no fixture, because KzsimCommandsTest would start a service that creates a good database
// first. The file is put in place before kzsimd ever runs on this home, and it is text without
// SQLite's header.
TEST(KzsimdDatabaseTest, RefusesADatabaseItCannotUse) {
  kztest::TempHome home("inst");
  ASSERT_TRUE(kztest::WriteFile(home.path("db/kzsim.db"), "not a database, not at all"));
  std::string out, err;
  // RunProgram waits for the exit status, so the daemon has to end by itself with 1 and name the
  // reason on standard error, not go on without a database.
  EXPECT_EQ(
      RunProgram({kKzsimd, "--home", home.dir(), "--instance", "inst", "--port", "0"}, &out, &err),
      1);
  EXPECT_NE(err.find("kzsimd: cannot open the management database"), std::string::npos) << err;
}

}  // namespace
