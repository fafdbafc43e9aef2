// The GUI's operating-system type list (message 0xd000660).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KzSim/KzSimDb.h"
#include "platform/ev/ev_recorder.h"
#include "platform/base/fault.h"
#include "support/test_db.h"

namespace {

using kzplatform::EventRecorder;

// Sends GUI messages through KZSimDb::onMsgGuiXmlHandler and checks the XML reply, which is built
// from the rows of simOperatingSystem. Items() reduces a reply to a short text so that ids, type
// codes and order compare in one step. The failure tests arm faults at the read, the list
// building, the serialisation and the library set-up, and check that the caller's string is not
// altered by the first three. The set-up test needs a process of its own, because that state
// outlasts a single message.
constexpr unsigned long kGetOSTypeList = 0xd000660;

int Lines(const EventRecorder& rec, const std::string& tag, const std::string& text) {
  int n = 0;
  for (const auto& line : rec.debugLines(tag)) n += line.text == text ? 1 : 0;
  return n;
}

// The items of a reply as "id:type" in document order.
std::string Items(const std::string& xml) {
  // Field 1 starts a new item and any other field is appended to the current one. Fields 1 and 2
  // holding 3 and 1, then 6 and 2, give "3:1,6:2".
  std::string out;
  const std::string open = "<int64 field=\"";
  size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string::npos) {
    const char field = xml[pos + open.size()];
    size_t value = xml.find('>', pos) + 1;
    std::string number = xml.substr(value, xml.find('<', value) - value);
    out += field == '1' ? (out.empty() ? "" : ",") + number : ":" + number;
    // Resuming at the value moves past the tag just read; searching from the old position would
    // find the same tag again.
    pos = value;
  }
  return out;
}

class GuiXmlTest : public ::testing::Test {
 protected:
  long Handle(unsigned long type, std::string& xml) {
    return simdb_.onMsgGuiXmlHandler(nullptr, 0, 0, 0, type, xml);
  }

  kztest::TestDb db_{"inst", ""};
  EventRecorder rec_;
  KZSimDb simdb_;
};

TEST_F(GuiXmlTest, EmptyTableGivesAnEmptyList) {
  // A new test database already holds operating systems, so the table has to be emptied first.
  ASSERT_EQ(db_.Exec("DELETE FROM simOperatingSystem"), "");
  std::string xml;
  ASSERT_EQ(Handle(kGetOSTypeList, xml), 0);
  EXPECT_NE(xml.find("<msg family=\"13\" class=\"172\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("type=\"0xd000661\""), std::string::npos) << xml;
  EXPECT_EQ(Items(xml), "");
}

// Type texts compare without regard to case: Windows 1, Netware 3, any
// other type 2.
TEST_F(GuiXmlTest, TypeCodesOfTheOperatingSystems) {
  // The rows go in as 3, 8, 6, 16, 40 and are expected back in id order. The mixed spellings
  // exercise the case rule, and the empty type falls under "any other".
  ASSERT_EQ(db_.Exec("DELETE FROM simOperatingSystem;"
                     "INSERT INTO simOperatingSystem(id, Name, Type) VALUES "
                     "(3, 'Windows 2000', 'WINDOWS'), (8, 'NetWare', 'netware'), "
                     "(6, 'Linux', 'Unix'), (16, 'Data ONTAP', 'NAS'), (40, 'Odd', '')"),
            "");
  std::string xml;
  ASSERT_EQ(Handle(kGetOSTypeList, xml), 0);
  EXPECT_EQ(Items(xml), "3:1,6:2,8:3,16:2,40:2");
}

TEST_F(GuiXmlTest, OtherMessageTypesAreNotServed) {
  std::string xml;
  // 0xd000661 is the type carried by the reply, sent here as a request. The line shows it in
  // decimal, [218105441].
  EXPECT_EQ(Handle(0xd000661, xml), -1);
  EXPECT_TRUE(xml.empty());
  EXPECT_EQ(Lines(rec_, "KZSimDb::onMsgGuiXmlHandler",
                  "Unknown type [" + std::to_string(0xd000661) + "]"),
            1);
}

TEST_F(GuiXmlTest, ReadAndSerialisationFailures) {
  // A marker text: a failing request must leave the caller's string alone, not clear it or half
  // fill it.
  std::string xml = "kept";
  kzplatform::FaultArm("db.exec", 1, 10);
  EXPECT_EQ(Handle(kGetOSTypeList, xml), -1);
  EXPECT_EQ(xml, "kept");
  bool readLine = false;
  for (const auto& line : rec_.debugLines("KZSimDb::GetOSTypeListReq")) {
    // Only the start of the line is compared, since the error number after the bracket is not
    // fixed here.
    readLine |= line.text.find("simOS::getOneRow() failed with error[") == 0;
  }
  EXPECT_TRUE(readLine);

  kzplatform::FaultArm("xml.serialize", 1, 5);
  EXPECT_EQ(Handle(kGetOSTypeList, xml), -1);
  EXPECT_EQ(xml, "kept");
  EXPECT_EQ(Lines(rec_, "KZSimDb::GetOSTypeListReq", "Output XML Message unserilization failed"),
            1);

  // Two rows are needed because the fault hits the second addition. Items are added in id order,
  // so that is id 6, as the expected line says.
  ASSERT_EQ(db_.Exec("DELETE FROM simOperatingSystem;"
                     "INSERT INTO simOperatingSystem(id, Name, Type) VALUES "
                     "(3, 'Windows 2000', 'Windows'), (6, 'Linux', 'Unix')"),
            "");
  kzplatform::FaultArm("xml.list", 2, 7);
  EXPECT_EQ(Handle(kGetOSTypeList, xml), -1);
  EXPECT_EQ(xml, "kept");
  EXPECT_EQ(Lines(rec_, "KZSimDb::GetOSTypeListReq",
                  "Failed to add OS id [6] to the reply list. Error [7]"),
            1);
}

// The message library is set up by the first message; a failed set-up is
// tried again by the next one. Run in a fresh process, where nothing has set
// it up yet.
void InitFailureThenSuccess() {
  // gtest assertions that fail in a death test's child do not reach the parent, so the outcome is
  // carried by the exit code and the reason goes to stderr.
  std::string failure;
  {
    // The block ends before _Exit, which runs no destructors; the database and the recorder are
    // therefore torn down first.
    kztest::TestDb db("inst", "");
    EventRecorder rec;
    KZSimDb simdb;
    std::string xml;
    // Only the first set-up attempt fails, so the second message needs no clearing of the fault to
    // succeed.
    kzplatform::FaultArm("xml.init", 1, 9);
    if (simdb.onMsgGuiXmlHandler(nullptr, 0, 0, 0, kGetOSTypeList, xml) != -1) {
      failure = "the handler did not fail";
    } else if (Lines(rec, "KZSimDb::onMsgGuiXmlHandler", "CNMessageBase init failed") != 1) {
      failure = "no init failure line";
    } else if (simdb.onMsgGuiXmlHandler(nullptr, 0, 0, 0, kGetOSTypeList, xml) != 0 ||
               Items(xml).empty()) {
      failure = "the second message was not answered";
    }
  }
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

TEST(GuiXmlInit, InitializeFailureIsTriedAgain) {
  // The threadsafe style starts the test binary again for the child. A plain fork would inherit a
  // message library that earlier tests had already set up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(InitFailureThenSuccess(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
