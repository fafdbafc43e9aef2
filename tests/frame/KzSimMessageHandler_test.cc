// The receive loop end to end: a real kzsimd on a real database, a client
// attached to its message-handler entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KzSim/KzSimTypeDefs.h"
#include "platform/net/CKzNetwork.h"
#include "platform/base/portability.h"
#include "support/kzsimd_process.h"
#include "support/test_db.h"

namespace {

using kztest::AttachToService;
using kztest::kReceiveLoopEntry;
using kztest::ReceiveMessage;
using kztest::SendMessage;

class ReceiveLoopTest : public ::testing::Test {
 protected:
  // Starts the service with the fault plan `faults` and attaches `net_` to
  // its receive loop, announcing `version`.
  void Start(const std::string& faults = "",
             unsigned int version = CKzNetwork::kDefaultProtocolVersion) {
    ASSERT_GT(server_.Start(db_.home().dir(), "inst", faults), 0);
    ASSERT_TRUE(AttachToService(&net_, kReceiveLoopEntry, version).Success());
  }

  // One OS lookup on `net_`: sends `request`, reads the reply into `reply`.
  void Lookup(const SIM_OSLookupReq_t& request, SIM_OSLookupRsp_t* reply) {
    ASSERT_TRUE(SendMessage(&net_, SIM_REQ_OSLookup, &request, sizeof(request)).Success());
    kzsDatabuf_v2 in;
    unsigned long type = 0;
    ASSERT_TRUE(ReceiveMessage(&net_, &type, &in).Success());
    ASSERT_EQ(type, SIM_RSP_OSLookup);
    ASSERT_EQ(in.getValidLen(), sizeof(SIM_OSLookupRsp_t));
    std::memcpy(static_cast<void*>(reply), in.getDataBuffer(), sizeof(*reply));
  }

  int64_t OSRows() const { return db_.QueryInt("SELECT COUNT(*) FROM simOperatingSystem"); }

  kztest::TestDb db_{"inst"};
  kztest::KzsimdProcess server_;
  CKzNetwork net_;
};

// An OS-lookup request by id (when not 0) or by reported texts.
struct Request : SIM_OSLookupReq_t {
  Request(unsigned long id, const char* name, const char* version) {
    osId = id;
    kzstrcpy(osInfo.systemName, name, sizeof(osInfo.systemName));
    kzstrcpy(osInfo.osVersion, version, sizeof(osInfo.osVersion));
  }
};

TEST_F(ReceiveLoopTest, OSLookupsInARowOnOneSession) {
  ASSERT_EQ(db_.Exec("INSERT INTO simOperatingSystem(id, Name, Type, Version) VALUES "
                     "(300, 'Solaris', 'Unix', '10'), (301, 'Solaris', 'Unix', '11')"),
            "");
  Start();
  const int64_t rows = OSRows();
  struct Case {
    Request request;
    int wantStatus;
    unsigned long wantId;
    const char* wantName;
  } cases[] = {
      {Request(0, "Linux", "whatever"), 0, 6, "Linux"},  // by name
      {Request(0, "Solaris", "10"), 0, 300, "Solaris"},  // by name and version
      {Request(0, "Solaris", "11"), 0, 301, "Solaris"},
      {Request(63, "", ""), 0, 63, "Windows Server 2008"},  // by id
      {Request(999, "", ""), 2, 0, ""},                     // an id the table lacks
      {Request(0, "", "12"), 2, 0, ""},                     // no name, no such version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request.osInfo.systemName) + "/" + c.request.osInfo.osVersion);
    SIM_OSLookupRsp_t reply;
    Lookup(c.request, &reply);
    EXPECT_EQ(reply.status, c.wantStatus);
    EXPECT_EQ(reply.osId, c.wantId);
    EXPECT_STREQ(reply.name, c.wantName);
  }
  EXPECT_EQ(OSRows(), rows);
}

TEST_F(ReceiveLoopTest, HostileOSTextsAreValuesNotSQL) {
  Start();
  const int64_t rows = OSRows();
  const char* hostile[] = {"Linux' OR '1'='1", "x'); DELETE FROM simOperatingSystem; --"};
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    SIM_OSLookupRsp_t reply;
    Lookup(Request(0, name, "\?\?\?\?' OR 'a'='a"), &reply);
    // Not Linux: the text is an OS name of its own, recorded as it stands.
    EXPECT_EQ(reply.status, 0);
    EXPECT_GT(reply.osId, 1000u);
    EXPECT_STREQ(reply.name, name);
  }
  EXPECT_EQ(OSRows(), rows + 2);
  EXPECT_EQ(db_.QueryText("SELECT Name FROM simOperatingSystem WHERE id = 6"), "Linux");
}

TEST_F(ReceiveLoopTest, OlderRequesterGetsTheMappedOSId) {
  ASSERT_EQ(db_.Exec("INSERT INTO simOperatingSystem(id, Name, Type, Version) "
                     "VALUES (205, 'Windows 7 x64', 'Windows', '6.1')"),
            "");
  // A peer of protocol version 14 is answered with the ids of version 13.
  Start("", 14);
  SIM_OSLookupRsp_t reply;
  Lookup(Request(205, "", ""), &reply);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.osId, 113u);
  EXPECT_STREQ(reply.name, "Windows 7 x64");
  // Any other version gets the id as it stands.
  CKzNetwork current;
  ASSERT_TRUE(AttachToService(&current, kReceiveLoopEntry, 15).Success());
  Request request(205, "", "");
  ASSERT_TRUE(SendMessage(&current, SIM_REQ_OSLookup, &request, sizeof(request)).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  ASSERT_TRUE(ReceiveMessage(&current, &type, &in).Success());
  EXPECT_EQ(reinterpret_cast<SIM_OSLookupRsp_t*>(in.getDataBuffer())->osId, 205u);
}

TEST_F(ReceiveLoopTest, UnservedTypeAbortsAfterOneDefaultLine) {
  Start();
  SIM_JobsInProgressReq_t request;
  ASSERT_TRUE(SendMessage(&net_, SIM_REQ_JobsInProgress, &request, sizeof(request)).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  CZhError error = ReceiveMessage(&net_, &type, &in);
  EXPECT_EQ(error.GetErrorCode(), 0x900001du);
  EXPECT_NE(std::string(error.AsString()).find("status 2"), std::string::npos) << error.AsString();
  EXPECT_EQ(
      server_.LogLines("In default case with msgtype [4000023] ************** subSystemId [0]")
          .size(),
      1u);
}

TEST_F(ReceiveLoopTest, FailedFirstReceiveEndsWithItsLineAndNothingSent) {
  Start("net.recv=1:0x9000030");
  Request request(6, "", "");
  SendMessage(&net_, SIM_REQ_OSLookup, &request, sizeof(request));
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  // The connection just ends: no reply, no abort.
  EXPECT_EQ(ReceiveMessage(&net_, &type, &in).GetErrorCode(), 0x9000025u);
  EXPECT_EQ(server_.LogLines("KZSim:: receiveMessage failed with error [150994992]").size(), 1u);
  EXPECT_TRUE(server_.LogLines("msgType [").empty());
}

TEST_F(ReceiveLoopTest, FailedReplySendFreesTheRequestAndTheNextIsAnswered) {
  Start("net.send=1:0x9000030");
  Request first(6, "", "");
  Request second(63, "", "");
  ASSERT_TRUE(SendMessage(&net_, SIM_REQ_OSLookup, &first, sizeof(first)).Success());
  ASSERT_TRUE(SendMessage(&net_, SIM_REQ_OSLookup, &second, sizeof(second)).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  ASSERT_TRUE(ReceiveMessage(&net_, &type, &in).Success());
  EXPECT_EQ(type, SIM_RSP_OSLookup);
  EXPECT_EQ(reinterpret_cast<SIM_OSLookupRsp_t*>(in.getDataBuffer())->osId, 63u);
  EXPECT_EQ(server_.LogLines("msgType [4000009]").size(), 2u);
}

TEST_F(ReceiveLoopTest, ReleaseVersionAnsweredFromTheDatabase) {
  Start();
  SIM_GetCSReleaseVersionReq_t request;
  ASSERT_TRUE(SendMessage(&net_, SIM_REQ_GetCSReleaseVersion, &request, sizeof(request)).Success());
  kzsDatabuf_v2 in;
  unsigned long type = 0;
  ASSERT_TRUE(ReceiveMessage(&net_, &type, &in).Success());
  ASSERT_EQ(type, SIM_RSP_GetCSReleaseVersion);
  const auto* reply = reinterpret_cast<SIM_GetCSReleaseVersionRsp_t*>(in.getDataBuffer());
  EXPECT_EQ(reply->Status, 0);
  EXPECT_EQ(reply->LastError, 0u);
  EXPECT_STREQ(reply->Version, "9.0.0(BUILD84)");

  // Without the Vurozir's install record the reply says it failed, and
  // still carries the reader's code.
  ASSERT_EQ(db_.Exec("DELETE FROM LicUsage WHERE CId = 2 AND AppType = 1000"), "");
  ASSERT_TRUE(SendMessage(&net_, SIM_REQ_GetCSReleaseVersion, &request, sizeof(request)).Success());
  ASSERT_TRUE(ReceiveMessage(&net_, &type, &in).Success());
  reply = reinterpret_cast<SIM_GetCSReleaseVersionRsp_t*>(in.getDataBuffer());
  EXPECT_EQ(reply->Status, 2);
  EXPECT_EQ(reply->LastError, 100u);
  EXPECT_STREQ(reply->Version, "");
}

}  // namespace
