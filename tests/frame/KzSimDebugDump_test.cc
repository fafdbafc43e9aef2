/*
 * Feeds hand-filled message structures to KZSim::debugNetMsgPrint and compares the text it writes
 * with exact expected lines. The fixture builds a temporary home whose settings switch the dump
 * on, then a KZSim and an event recorder; a test fills a structure, prints it and reads the result
 * back through Lines. Besides the layout, the tests pin down where printing must stop: at a
 * field's size, at a text's stated length, at a list's count or capacity. Others check that
 * passwords stay out of the dump and that nothing is read while the level is off.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KzSim/KzSim.h"
#include "platform/ev/ev.h"
#include "platform/pi/settings.h"
#include "support/temp_home.h"

namespace {

using kztest::TempHome;

// home_ is declared first because the settings file has to exist before sim_ is used; the recorder
// comes last and is destroyed first. The mask goes into the settings as text, with 2 as the
// default that turns the dump on.
class DumpTest : public ::testing::Test {
 protected:
  explicit DumpTest(const char* mask = "2")
      : home_("inst", std::string("[KZD]\nnSIM_7_0_DEBUG = ") + mask + "\n") {}

  // The dump lines written so far (the dump writes without a tag).
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    // The recorder also holds lines written under a tag, which are not part of the dump, so only
    // those with an empty tag are returned, in the order written.
    for (const auto& l : recorder_.debugLines()) {
      if (l.tag.empty()) out.push_back(l.text);
    }
    return out;
  }

  TempHome home_;
  KZSim sim_;
  kzplatform::EventRecorder recorder_;
};

TEST_F(DumpTest, GoldenLinesOfAnOSLookupReply) {
  SIM_OSLookupRsp_t rsp;
  rsp.status = 0;
  // 0x1234567890 is 78187493520 in decimal; cut to 32 bits it would print as 878082192, so the
  // expected line shows that the whole value is kept.
  rsp.osId = 0x1234567890UL;  // beyond 32 bits: printed whole
  rsp.osType = 2;
  rsp.osFamily = 3;
  rsp.vendorId = 4;
  kzstrcpy(rsp.vendor, "Vendor", sizeof(rsp.vendor));
  kzstrcpy(rsp.release, "5.10", sizeof(rsp.release));
  kzstrcpy(rsp.osVersion, "????", sizeof(rsp.osVersion));
  kzstrcpy(rsp.name, "Linux", sizeof(rsp.name));
  sim_.debugNetMsgPrint(&rsp);
  const std::vector<std::string> want = {
      "1   SIM OSLookupRsp: ",   "        status = 0",     "        osId = 78187493520",
      "        osType = 2",      "        osFamily = 3",   "        vendorId = 4",
      "        vendor = Vendor", "        release = 5.10", "        osVersion = ????",
      "        name = Linux",
  };
  EXPECT_EQ(Lines(), want);
}

TEST_F(DumpTest, CodesAreShownInHexadecimal) {
  SIM_DeleteClientRsp_t rsp;
  rsp.Status = 2;
  // Codes are padded to eight upper-case digits, so 0x40000bb appears as 0x040000BB, while the
  // plain Status beside it stays decimal.
  rsp.LastError = 0x40000bb;
  sim_.debugNetMsgPrint(&rsp);
  const std::vector<std::string> want = {"1   SIM DeleteClientRsp: ", "        Status = 2",
                                         "        LastError = 0x040000BB"};
  EXPECT_EQ(Lines(), want);
}

TEST_F(DumpTest, ListsAreBoundedByTheirRealLength) {
  SIM_NetworkInterfaceRsp_t rsp;
  sim_.debugNetMsgPrint(&rsp);
  const std::vector<std::string> empty = {
      "1   SIM NetworkInterfaceRsp: ", "        Status = 0", "        LastError = 0x00000000",
      "        SystemError = 0x00000000", "        IP Count = 0"};
  EXPECT_EQ(Lines(), empty);

  recorder_.Clear();
  // The count claims a million entries, but the structure holds 26, and printing has to stop
  // there. Only the last entry, index 25, is given texts, to show that it is still reached.
  rsp.ipCount = 1000000;  // as a peer might send it
  kzstrcpy(rsp.ipInfo[25].address, "10.0.0.26", sizeof(rsp.ipInfo[25].address));
  kzstrcpy(rsp.ipInfo[25].hostName, "last", sizeof(rsp.ipInfo[25].hostName));
  sim_.debugNetMsgPrint(&rsp);
  const auto lines = Lines();
  // Five header lines are followed by three lines for each of 26 interfaces, 83 in all. Entry 25
  // therefore starts at 5 + 75 = 80, with its host name at 81 and its address at 82.
  ASSERT_EQ(lines.size(), 5u + 26 * 3);
  EXPECT_EQ(lines[5], "        Interface = 0");
  EXPECT_EQ(lines[5 + 25 * 3], "        Interface = 25");
  EXPECT_EQ(lines[6 + 25 * 3], "          HostName = last");
  EXPECT_EQ(lines[7 + 25 * 3], "          Address = 10.0.0.26");
}

TEST_F(DumpTest, UnterminatedInlineTextStopsAtItsField) {
  SIM_ArchiveGroupListRsp_t rsp;
  rsp.Count = 1;
  rsp.Groups[0].Id = 7;
  // The name fills its field to the last byte, so a plain C string print would run on into the
  // memory behind it. The expected text is exactly 64 characters long, and 257 for the version
  // below.
  std::memset(rsp.Groups[0].Name, 'n', sizeof(rsp.Groups[0].Name));  // no NUL
  SIM_GetCSReleaseVersionRsp_t version;
  std::memset(version.Version, 'v', sizeof(version.Version));
  sim_.debugNetMsgPrint(&rsp);
  sim_.debugNetMsgPrint(&version);
  const auto lines = Lines();
  // The first message gives seven lines, with its single group at index 6; the second gives four,
  // which puts the version text at index 10.
  ASSERT_EQ(lines.size(), 7u + 4u);
  EXPECT_EQ(lines[6], "        " + std::string(64, 'n') + " = 7");
  EXPECT_EQ(lines[10], "        Version = " + std::string(257, 'v'));
}

TEST_F(DumpTest, OwnedTextsStopAtTheirLengthAndListsAtTheirCount) {
  char name[] = "abcdef";  // its length says 3 bytes: two characters and more
  SIM_GetClientNameInfoRsp_t info;
  info.ShortName = name;
  // The buffer holds six characters but the length admits three, so "abc" is printed. The texts
  // left null must appear as (null) instead of being read.
  info.ShortNameLen = 3;
  info.Code = -1;
  sim_.debugNetMsgPrint(&info);
  const std::vector<std::string> want = {
      "1   SIM GetClientNameInfoRsp: ", "        Status = 0",         "        ShortName = abc",
      "        HostName = (null)",      "        ErrorText = (null)", "        Code = -1"};
  EXPECT_EQ(Lines(), want);

  recorder_.Clear();
  char first[] = "nw1";
  SIM_NetwareClientName_t names[2];
  names[0].Name = first;
  names[0].NameLen = 3;
  SIM_GetAllNetwareClientNamesRsp_t list;
  list.Count = 1;  // the second entry is not the reply's
  list.Names = names;
  sim_.debugNetMsgPrint(&list);
  // A peer's count can arrive without an array behind it. The count is still shown as sent, but no
  // name line follows, which leaves the second message at five lines.
  list.Count = 5;  // a count without its array prints no name
  list.Names = nullptr;
  sim_.debugNetMsgPrint(&list);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 6u + 5u);
  EXPECT_EQ(lines[5], "        Name = nw1");
  EXPECT_EQ(lines[10], "        Count = 5");
}

TEST_F(DumpTest, NoCredentialIsEverDumped) {
  const char* secret = "pw-S3CRET";
  char password[] = "pw-S3CRET";
  char dir[] = "/opt/kz";
  SIM_PreInstallReq_t pre;
  pre.NetworkPassword = password;
  pre.InstallDirectory = dir;
  SIM_PreInstallV4Req_t pre4;
  pre4.NetworkPassword = password;
  SIM_GetMAIndexCacheUserInfoReq_t ic_req;
  kzstrcpy(ic_req.Password, secret, sizeof(ic_req.Password));
  SIM_GetMAIndexCacheUserInfoRsp_t ic_rsp;
  kzstrcpy(ic_rsp.UserName, "indexer", sizeof(ic_rsp.UserName));
  kzstrcpy(ic_rsp.Password, secret, sizeof(ic_rsp.Password));
  SIM_MoveIndexCacheToDBReq_t move;
  move.Password = password;
  move.IndexCacheDir = dir;
  // The run is repeated with every mask bit set, so that no other debug level brings a password
  // out either.
  for (const char* mask : {"2", "0xffffffff"}) {
    kzplatform::SettingSetString("inst", "KZD", "nSIM_7_0_DEBUG", mask);
    // A new session is made after the setting is written, so that each pass works with its own
    // mask.
    KZSim sim;
    sim.debugNetMsgPrint(&pre);
    sim.debugNetMsgPrint(&pre4);
    sim.debugNetMsgPrint(&ic_req);
    sim.debugNetMsgPrint(&ic_rsp);
    sim.debugNetMsgPrint(&move);
  }
  const auto lines = Lines();
  // Finding no password would prove nothing if the dump were empty, so this check and the two
  // flags require that the ordinary fields of the same messages were printed.
  ASSERT_FALSE(lines.empty());
  bool saw_dir = false, saw_user = false;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find(secret), std::string::npos) << l;
    saw_dir |= l == "        InstallDirectory = /opt/kz";
    saw_user |= l == "        UserName = indexer";
  }
  EXPECT_TRUE(saw_dir);
  EXPECT_TRUE(saw_user);
}

class DumpOffTest : public DumpTest {
 protected:
  // The mask 1 lacks the bit that the dump needs, so debug output is configured but message dumps
  // are off.
  DumpOffTest() : DumpTest("1") {}
};

TEST_F(DumpOffTest, NothingIsWrittenOrReadWithTheLevelOff) {
  // A structure that would crash the dump if it were read.
  const SIM_PreInstallReq_t* wild = reinterpret_cast<const SIM_PreInstallReq_t*>(16);
  // The pointer is only passed on, never read here; address 16 is not readable memory, so the
  // level must be checked before any field is touched.
  sim_.debugNetMsgPrint(wild);
  SIM_TessaryReq_t req;
  sim_.debugNetMsgPrint(&req);
  EXPECT_TRUE(Lines().empty());
}

// The Vurozir information reply: its texts are owned ones, a null one shown
// as such.
TEST_F(DumpTest, GoldenLinesOfAVurozirInformationReply) {
  SIM_GetVurozirrInfoRsp_t rsp;
  char shortName[] = "vurozir";
  char hostName[] = "localhost";
  rsp.ShortName = shortName;
  rsp.HostName = hostName;
  rsp.ClientId = 2;
  sim_.debugNetMsgPrint(&rsp);
  const std::vector<std::string> want = {
      "1   SIM GetVurozirrInfoRsp: ",   "        Status = 0",
      "        LastError = 0x00000000", "        ShortName = vurozir",
      "        HostName = localhost",   "        Version = (null)",
      "        ClientId = 2",
  };
  EXPECT_EQ(Lines(), want);
}

}  // namespace

// The fixture sits in an unnamed namespace, which stays visible to the end of this source file, so
// these later tests can still use it. A second entry marked 99 lies beyond the count of 1 and must
// not show up.
TEST_F(DumpTest, ReplicationAssociationsStopAtTheirCountAndTheirNamesAtTheirLengths) {
  char source[] = "src";
  char set[] = "set-long";  // its length says 3
  SIM_RepSetAssocList_t entries[2];
  entries[0].Id1 = 30;
  entries[0].Name1 = source;
  entries[0].Name1Len = 3;
  entries[0].Name2 = set;
  entries[0].Name2Len = 3;
  entries[1].Id1 = 99;
  SIM_CheckForFileRepSetsRsp_t reply;
  reply.Count = 1;  // the second entry is not the reply's
  reply.List = entries;
  reply.ErrorCode = 0x40001b7;
  sim_.debugNetMsgPrint(&reply);
  const std::vector<std::string> want = {"1   SIM CheckForFileRepSetsRsp: ",
                                         "        Status = 0",
                                         "        Count = 1",
                                         "        Id1 = 30",
                                         "        Id2 = 0",
                                         "        Id3 = 0",
                                         "        Name1 = src",
                                         "        Name2 = set",
                                         "        Name3 = (null)",
                                         "        ErrorCode = 0x040001B7",
                                         "        ErrorText = (null)"};
  EXPECT_EQ(Lines(), want);
}

// A client information reply prints its filled entries, no further than
// allocated, each with its types; the request prints too.
TEST_F(DumpTest, ClientInfoEntriesStopAtFilledAndAllocated) {
  char host[] = "a.test";
  char shortName[] = "box10";
  SIM_ClientAppTypeV2_t types[2];
  types[0].AppType = 20;
  types[1].AppType = 30;
  SIM_ClientInfoV3_t entries[2];
  entries[0].ClientId = 10;
  entries[0].NetworkHostName = host;
  entries[0].AgentKind = 7;
  entries[0].TypeCount = 2;
  entries[0].TypeCount32 = 2;
  entries[0].Types = types;
  kzstrcpy(entries[0].Version, "9.0.0(BUILD84)", sizeof(entries[0].Version));
  entries[0].OsId = 6;
  entries[0].ShortName = shortName;
  entries[0].Virtual = 1;
  entries[1].ClientId = 99;
  SIM_GetClientInfoListV2Rsp_t reply;
  reply.LastMessage = 1;
  // The number of entries printed is the smaller of the two counts: 3 filled but 1 allocated gives
  // one. The second array element, ClientId 99, is there to be noticed if the limit were ignored.
  // Both counts are still shown as received.
  reply.Filled = 3;  // as a peer might send it: only one entry is there
  reply.Allocated = 1;
  reply.Entries = entries;
  const SIM_GetClientInfoListReq_t request;
  sim_.debugNetMsgPrint(&request);
  sim_.debugNetMsgPrint(&reply);
  const std::vector<std::string> want = {"1   SIM GetClientInfoListReq: ",
                                         "        reserved = 0",
                                         "1   SIM GetClientInfoListV2Rsp: ",
                                         "        Status = 0",
                                         "        LastMessage = 1",
                                         "        ErrorCode = 0x00000000",
                                         "        Filled = 3",
                                         "        Allocated = 1",
                                         "        ClientId = 10",
                                         "        NetworkHostName = a.test",
                                         "        AgentKind = 7",
                                         "        TypeCount = 2",
                                         "        TypeCount32 = 2",
                                         "        AppType = 20",
                                         "        AppType = 30",
                                         "        Version = 9.0.0(BUILD84)",
                                         "        OsId = 6",
                                         "        ShortName = box10",
                                         "        Virtual = 1"};
  EXPECT_EQ(Lines(), want);
}
