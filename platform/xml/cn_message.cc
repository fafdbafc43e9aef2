/*
 * Holds a message as a map of numbered fields and writes it out as indented XML. Setters replace a
 * field in place, lists own copies of the messages added to them, and serializeUTF8 walks the
 * resulting tree through the recursive Write. Initialize must have succeeded once in the process
 * before serialising; building and reading messages does not need it. The messages themselves take
 * no lock.
 */
#include "platform/xml/cn_message.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/base/fault.h"

using namespace kzplatform;

namespace {

// Atomic because serializeUTF8 reads it without taking the mutex that Initialize holds.
std::atomic<bool> g_initialized{false};

std::string Hex(unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "0x%lx", v);
  return buf;
}

// Appends `text` escaped for XML; false for a character XML 1.0 cannot carry.
bool AppendEscaped(std::string* out, const std::string& text) {
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // fail the control-character test below.
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\'':
        *out += "&apos;";
        break;
      // Written as numeric references, a newline as "&#10;", because an XML parser would otherwise
      // normalise a raw carriage return to a newline.
      case '\t':
      case '\n':
      case '\r':
        *out += "&#" + std::to_string(c) + ";";
        break;
      default:
        // The text before the bad character is already in `out`, so the caller has to discard the
        // output on false.
        if (c < 0x20) return false;
        out->push_back(static_cast<char>(c));
    }
  }
  return true;
}

}  // namespace

CNMessageBase::CNMessageBase(int family, int classNumber) : family_(family), class_(classNumber) {}

CNMessageBase::~CNMessageBase() = default;

CNMessageBase::CNMessageBase(const CNMessageBase& other)
    : family_(other.family_), class_(other.class_) {
  CopyFrom(other);
}

CNMessageBase& CNMessageBase::operator=(const CNMessageBase& other) {
  // Assigning a message to itself would otherwise clear the very fields it is about to copy.
  if (this != &other) {
    family_ = other.family_;
    class_ = other.class_;
    fields_.clear();
    CopyFrom(other);
  }
  return *this;
}

// Field holds unique_ptrs and cannot be copied whole, so each member is copied by hand, and a new
// member of Field needs a line here. Items are appended, so `fields_` must be empty on entry.
void CNMessageBase::CopyFrom(const CNMessageBase& other) {
  for (const auto& entry : other.fields_) {
    Field& f = fields_[entry.first];
    const Field& from = entry.second;
    f.what = from.what;
    f.kind = from.kind;
    f.type = from.type;
    f.key = from.key;
    f.flags = from.flags;
    f.number = from.number;
    f.text = from.text;
    // Each item is copied as a plain CNMessageBase, whose copy constructor comes back here for
    // nested lists. Members added by a derived class would not survive.
    for (const auto& item : from.items) f.items.emplace_back(new CNMessageBase(*item));
  }
}

int CNMessageBase::Initialize() {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  if (g_initialized.load()) return 0;
  // A failure leaves the flag false, so a later call tries again.
  if (uint64_t code = FaultCheck("xml.init")) return static_cast<int>(code);
  g_initialized.store(true);
  return 0;
}

int CNMessageBase::setint64(int field, int kind, int64_t value, unsigned long type,
                            unsigned long key) {
  try {
    // Creates the field or reuses an existing one of any kind, which is why the text and items are
    // cleared. `flags` may stay stale, as Write prints it only for lists and setList sets it.
    Field& f = fields_[field];
    f.what = Field::kInt;
    f.kind = kind;
    f.type = type;
    f.key = key;
    f.number = value;
    f.text.clear();
    f.items.clear();
    return 0;
  } catch (...) {
    return kCnNoMemory;
  }
}

int CNMessageBase::setString(int field, int kind, const std::string& value, unsigned long type,
                             unsigned long key) {
  try {
    Field& f = fields_[field];
    f.what = Field::kText;
    f.kind = kind;
    f.type = type;
    f.key = key;
    f.number = 0;
    f.text = value;
    f.items.clear();
    return 0;
  } catch (...) {
    return kCnNoMemory;
  }
}

int CNMessageBase::setList(int field, int kind, unsigned long listType, unsigned long listKey,
                           int flags) {
  try {
    Field& f = fields_[field];
    f.what = Field::kList;
    f.kind = kind;
    f.type = listType;
    f.key = listKey;
    f.flags = flags;
    f.number = 0;
    f.text.clear();
    f.items.clear();
    return 0;
  } catch (...) {
    return kCnNoMemory;
  }
}

int CNMessageBase::addToList(int field, const CNMessageBase& item) {
  if (uint64_t code = FaultCheck("xml.list")) return static_cast<int>(code);
  auto it = fields_.find(field);
  // setList has to come first; an integer or text field under this number is refused as well.
  if (it == fields_.end() || it->second.what != Field::kList) return kCnNoList;
  try {
    it->second.items.emplace_back(new CNMessageBase(item));
    return 0;
  } catch (...) {
    return kCnNoMemory;
  }
}

bool CNMessageBase::getint64(int field, int64_t& value) const {
  auto it = fields_.find(field);
  // A field of another kind counts as not set, so the text "21" is not read as a number, and
  // `value` stays untouched.
  if (it == fields_.end() || it->second.what != Field::kInt) return false;
  value = it->second.number;
  return true;
}

size_t CNMessageBase::getListSize(int field) const {
  auto it = fields_.find(field);
  return it == fields_.end() || it->second.what != Field::kList ? 0 : it->second.items.size();
}

const CNMessageBase* CNMessageBase::getListItem(int field, size_t index) const {
  auto it = fields_.find(field);
  if (it == fields_.end() || it->second.what != Field::kList) return nullptr;
  // The message keeps ownership. The pointer survives further addToList calls, since only the
  // unique_ptrs move, but not a setter on this field, an assignment to the message or its
  // destruction.
  return index < it->second.items.size() ? it->second.items[index].get() : nullptr;
}

int CNMessageBase::Write(std::string* out, int depth) const {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  *out += pad + "<msg family=\"" + std::to_string(family_) + "\" class=\"" +
          std::to_string(class_) + "\">\n";
  for (const auto& entry : fields_) {
    const Field& f = entry.second;
    std::string attrs = " field=\"" + std::to_string(entry.first) + "\" kind=\"" +
                        std::to_string(f.kind) + "\" type=\"" + Hex(f.type) + "\" key=\"" +
                        Hex(f.key) + "\"";
    switch (f.what) {
      case Field::kInt:
        *out += pad + "  <int64" + attrs + ">" + std::to_string(f.number) + "</int64>\n";
        break;
      case Field::kText:
        *out += pad + "  <string" + attrs + ">";
        if (!AppendEscaped(out, f.text)) return kCnBadText;
        *out += "</string>\n";
        break;
      case Field::kList:
        *out += pad + "  <list" + attrs + " flags=\"" + std::to_string(f.flags) + "\">\n";
        for (const auto& item : f.items) {
          // The list tag sits one step inside its message and the items one step further, hence
          // two: at depth 0 the list is indented 2 spaces and its items 4.
          int code = item->Write(out, depth + 2);
          if (code != 0) return code;
        }
        *out += pad + "  </list>\n";
        break;
    }
  }
  *out += pad + "</msg>\n";
  return 0;
}

int CNMessageBase::serializeUTF8(std::string& xml) const {
  if (!g_initialized.load()) return kCnNotInitialized;
  if (uint64_t code = FaultCheck("xml.serialize")) return static_cast<int>(code);
  try {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    int code = Write(&out, 0);
    if (code != 0) return code;
    // Built in a local string and swapped in last, so a failure part-way through Write leaves the
    // caller's `xml` alone.
    xml.swap(out);
    return 0;
  } catch (...) {
    return kCnNoMemory;
  }
}
