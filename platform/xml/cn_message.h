// Component platform/xml: stands in for the XML message library of the GUI messages.
// CNMessageBase: the base of the GUI's XML messages. A message belongs to a
// family and a class (numbers), holds numbered fields (64-bit integers and
// texts, each with a kind, a type and a key number) and numbered lists that
// hold copies of other messages, and serialises itself to a UTF-8 XML
// document:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <msg family="13" class="172">
//     <list field="1" kind="1" type="0xd000661" key="0xe968f5" flags="1">
//       <msg family="13" class="795">
//         <int64 field="1" kind="1" type="0xd5d05f9" key="0x342e1f">21</int64>
//         ...
//       </msg>
//     </list>
//   </msg>
//
// Fields and lists are written in field-number order; list items in the
// order they were added. Texts are escaped for XML.
//
// Initialize() sets the message library up once per process; serialising
// needs it. The fault plan fails Initialize under "xml.init", addToList
// under "xml.list" and serializeUTF8 under "xml.serialize", with the armed
// code as the result.
#ifndef KZ_PLATFORM_CN_MESSAGE_H_
#define KZ_PLATFORM_CN_MESSAGE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kzplatform {
// Results of the message base.
constexpr int kCnNotInitialized = 0xB200001;  // serialising before Initialize succeeded
constexpr int kCnBadText = 0xB200002;         // a text XML cannot carry (control characters)
constexpr int kCnNoList = 0xB200003;          // an item added to a field that is no list
constexpr int kCnNoMemory = 0xB200004;
}  // namespace kzplatform

// What the GUI's message layer knows about a received message; the handlers
// of this system do not read it.
struct MessageInfo {
  unsigned long messageType = 0;
  unsigned long sessionId = 0;
};

class CNMessageBase {
 public:
  CNMessageBase(int family, int classNumber);
  virtual ~CNMessageBase();
  // Copies the fields and, deeply, the lists' items.
  CNMessageBase(const CNMessageBase& other);
  CNMessageBase& operator=(const CNMessageBase& other);

  // Sets the message library up (once; later calls after a success return
  // 0 at once). 0 on success, else a non-zero code.
  static int Initialize();

  // Sets 64-bit integer field `field`. 0, or kCnNoMemory.
  int setint64(int field, int kind, int64_t value, unsigned long type, unsigned long key);
  // Sets text field `field` (UTF-8). 0, or kCnNoMemory.
  int setString(int field, int kind, const std::string& value, unsigned long type,
                unsigned long key);
  // Makes field `field` a list of `listType` items (an existing list of the
  // field is emptied). 0, or kCnNoMemory.
  int setList(int field, int kind, unsigned long listType, unsigned long listKey, int flags);
  // Appends a copy of `item` to the list of field `field`. 0, kCnNoList,
  // kCnNoMemory, or the fault plan's code.
  int addToList(int field, const CNMessageBase& item);

  // The value of an integer field; false when the field is not set.
  bool getint64(int field, int64_t& value) const;
  // The number of items in the list of `field` (0 when none), and one item
  // (null when out of range).
  size_t getListSize(int field) const;
  const CNMessageBase* getListItem(int field, size_t index) const;

  int getFamily() const { return family_; }
  int getClassNumber() const { return class_; }

  // Writes the message as a UTF-8 XML document into `xml` (replacing it). 0
  // on success; kCnNotInitialized, kCnBadText or the fault plan's code on
  // failure, leaving `xml` as it was.
  int serializeUTF8(std::string& xml) const;

 private:
  struct Field {
    enum Kind { kInt, kText, kList } what = kInt;
    int kind = 0;
    unsigned long type = 0;
    unsigned long key = 0;
    int flags = 0;
    int64_t number = 0;
    std::string text;
    std::vector<std::unique_ptr<CNMessageBase>> items;
  };
  int Write(std::string* out, int depth) const;
  void CopyFrom(const CNMessageBase& other);

  int family_;
  int class_;
  std::map<int, Field> fields_;
};

#endif  // KZ_PLATFORM_CN_MESSAGE_H_
