/*
 * Checks messages made of numbered fields and lists of nested messages, and their serialisation to
 * XML. Items are built, added to a list, which copies them, and then written out or read back by
 * field number and index. Calls that can fail answer 0 or a code, and a failed serialisation
 * leaves the caller's text as it was.
 */
#include "platform/xml/cn_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/ev_gui_messages.h"
#include "platform/base/fault.h"

namespace {

class CNMessageTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test's body from running, so no message is used after a
  // failed Initialize.
  void SetUp() override { ASSERT_EQ(CNMessageBase::Initialize(), 0); }
  // Runs after a failed test too, so a fault still armed does not reach the next one.
  void TearDown() override { kzplatform::FaultClear(); }

  // The arguments are field, kind, value, type and key, as the expected XML shows: Item(21, 1)
  // gives field 1 the value 21 and field 2 the value 1.
  static EVGui::OSIdType Item(int64_t id, int64_t type) {
    EVGui::OSIdType item;
    item.setint64(1, 1, id, 0xd5d05f9, 0x342e1f);
    item.setint64(2, 2, type, 0xd5d05f9, 0xe67f3e);
    return item;
  }
};

// Items come out in the order they were added, 21 before 8, and the whole text is compared,
// indentation and final line break included.
TEST_F(CNMessageTest, SerialisesFieldsAndListItemsInOrder) {
  EVGui::GetOSTypeListResp reply;
  ASSERT_EQ(reply.addToList(1, Item(21, 1)), 0);
  ASSERT_EQ(reply.addToList(1, Item(8, 3)), 0);
  std::string xml;
  ASSERT_EQ(reply.serializeUTF8(xml), 0);
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<msg family=\"13\" class=\"172\">\n"
            "  <list field=\"1\" kind=\"1\" type=\"0xd000661\" key=\"0xe968f5\" flags=\"1\">\n"
            "    <msg family=\"13\" class=\"795\">\n"
            "      <int64 field=\"1\" kind=\"1\" type=\"0xd5d05f9\" key=\"0x342e1f\">21</int64>\n"
            "      <int64 field=\"2\" kind=\"2\" type=\"0xd5d05f9\" key=\"0xe67f3e\">1</int64>\n"
            "    </msg>\n"
            "    <msg family=\"13\" class=\"795\">\n"
            "      <int64 field=\"1\" kind=\"1\" type=\"0xd5d05f9\" key=\"0x342e1f\">8</int64>\n"
            "      <int64 field=\"2\" kind=\"2\" type=\"0xd5d05f9\" key=\"0xe67f3e\">3</int64>\n"
            "    </msg>\n"
            "  </list>\n"
            "</msg>\n");
}

// A list holds copies: changing the item afterwards, or the copy of the
// whole message, leaves the other alone.
TEST_F(CNMessageTest, ListsHoldDeepCopies) {
  EVGui::GetOSTypeListResp reply;
  EVGui::OSIdType item = Item(5, 2);
  ASSERT_EQ(reply.addToList(1, item), 0);
  item.setint64(1, 1, 99, 0xd5d05f9, 0x342e1f);
  // Copied while the list has one item, so the item added next may show up only in the copy: sizes
  // 1 and 2.
  EVGui::GetOSTypeListResp copy(reply);
  ASSERT_EQ(copy.addToList(1, item), 0);

  ASSERT_EQ(reply.getListSize(1), 1u);
  ASSERT_EQ(copy.getListSize(1), 2u);
  int64_t id = 0;
  ASSERT_TRUE(reply.getListItem(1, 0)->getint64(1, id));
  EXPECT_EQ(id, 5);
  ASSERT_TRUE(copy.getListItem(1, 1)->getint64(1, id));
  EXPECT_EQ(id, 99);
  EXPECT_NE(reply.getListItem(1, 0), copy.getListItem(1, 0));
  // An index past the end gives a null pointer; the only item is at index 0.
  EXPECT_EQ(reply.getListItem(1, 1), nullptr);
}

TEST_F(CNMessageTest, TextsAreEscapedAndUnrepresentableTextsRefused) {
  CNMessageBase msg(13, 1);
  msg.setString(3, 1, "a<b>&\"c'\tend", 1, 2);
  std::string xml;
  ASSERT_EQ(msg.serializeUTF8(xml), 0);
  EXPECT_NE(xml.find(">a&lt;b&gt;&amp;&quot;c&apos;&#9;end</string>"), std::string::npos) << xml;

  // XML 1.0 cannot hold the character 7 even as a character reference, so escaping does not help
  // and the whole message is refused.
  msg.setString(3, 1, std::string("bell\x07"), 1, 2);
  std::string before = "kept";
  xml = before;
  EXPECT_EQ(msg.serializeUTF8(xml), kzplatform::kCnBadText);
  EXPECT_EQ(xml, before);
}

TEST_F(CNMessageTest, FailuresLeaveTheDocumentAlone) {
  CNMessageBase msg(13, 1);
  EXPECT_EQ(msg.addToList(1, msg), kzplatform::kCnNoList);  // no list at field 1
  std::string xml = "kept";
  // Arms a single failure with the code 0x77: the next call returns that code, and the one after
  // it succeeds without the fault being cleared.
  kzplatform::FaultArm("xml.serialize", 1, 0x77);
  EXPECT_EQ(msg.serializeUTF8(xml), 0x77);
  EXPECT_EQ(xml, "kept");
  EXPECT_EQ(msg.serializeUTF8(xml), 0);
  EXPECT_NE(xml, "kept");
}

}  // namespace
