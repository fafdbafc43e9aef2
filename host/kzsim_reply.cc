#include "kzsim_reply.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KzSim/KzSimMsgDesc.h"
#include "KzSim/KzSimTypeDefs.h"

namespace kzhost {

namespace {

bool IsNumber(const SimField& f) {
  return f.kind == SimFieldKind::kInt || f.kind == SimFieldKind::kUnsigned;
}

template <typename T>
T Load(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// A number field's value (a signed one sign-extended).
uint64_t NumberValue(const SimField& f, const char* m) {
  const char* at = m + f.offset;
  if (f.kind == SimFieldKind::kInt) {
    return static_cast<uint64_t>(f.size == 4 ? Load<int32_t>(at) : Load<int64_t>(at));
  }
  return f.size == 4 ? Load<uint32_t>(at) : Load<uint64_t>(at);
}

// A number field in decimal.
std::string NumberText(const SimField& f, const char* m) {
  const uint64_t value = NumberValue(f, m);
  return f.kind == SimFieldKind::kInt ? std::to_string(static_cast<int64_t>(value))
                                      : std::to_string(value);
}

// A text field: an inline array read no further than its size, an owned
// text no further than its length; "" for a null pointer.
std::string TextValue(const SimField& f, const char* m) {
  const char* at = m + f.offset;
  if (f.kind == SimFieldKind::kChars) return std::string(at, strnlen(at, f.size));
  const char* text = Load<const char*>(at);
  if (text == nullptr) return "";
  if (f.kind == SimFieldKind::kCString || f.kind == SimFieldKind::kName) return text;
  return std::string(text, strnlen(text, Load<uint32_t>(m + f.len_offset)));
}

// The name a field is printed under: its member's, first letter lowered.
std::string PrintedName(const SimField& f) {
  std::string name = f.name;
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

std::string Print(const SimMsgDesc& desc, const char* m, bool json);

// A value printed in a list or alone: a number, or a quoted text.
std::string QuotedValue(const SimField& f, const char* m, bool json) {
  if (IsNumber(f)) return NumberText(f, m);
  return json ? JsonString(TextValue(f, m)) : "\"" + TextValue(f, m) + "\"";
}

// The fields of a description that are printed in the chosen form.
std::vector<const SimField*> Printed(const SimMsgDesc& desc, bool json) {
  std::vector<const SimField*> fields;
  for (const SimField& f : desc.fields) {
    if ((f.flags & kSimNotPrinted) != 0) continue;
    if (!json && (f.flags & kSimJsonOnly) != 0) continue;
    fields.push_back(&f);
  }
  return fields;
}

// A list in brackets: each element's value alone when its structure prints
// one field (["a", "b"]), else each element printed whole. Never more
// elements than the count says, and none without its array; an inline array
// never past its extent, whatever count the peer stated.
std::string ListText(const SimField& f, const char* m, bool json) {
  const SimMsgDesc& element = *f.element;
  uint64_t count =
      f.count_width == 4 ? Load<uint32_t>(m + f.len_offset) : Load<uint64_t>(m + f.len_offset);
  const char* items = Load<const char*>(m + f.offset);
  if (f.kind == SimFieldKind::kArray) {
    items = m + f.offset;
    if (count > f.max_count) count = f.max_count;
  }
  const std::vector<const SimField*> fields = Printed(element, json);
  std::string out = "[";
  for (uint64_t i = 0; items != nullptr && i < count; ++i) {
    const char* item = items + i * element.size;
    if (i > 0) out += ", ";
    if (fields.size() == 1) {
      out += QuotedValue(*fields[0], item, json);
    } else {
      out += json ? Print(element, item, json) : "{" + Print(element, item, json) + "}";
    }
  }
  return out + "]";
}

std::string Print(const SimMsgDesc& desc, const char* m, bool json) {
  std::string out;
  for (const SimField* field : Printed(desc, json)) {
    const SimField& f = *field;
    if (!out.empty()) out += ", ";
    if (f.kind == SimFieldKind::kList || f.kind == SimFieldKind::kArray) {
      out += (json ? JsonString(PrintedName(f)) + ": " : PrintedName(f) + " ") +
             (f.element != nullptr ? ListText(f, m, json) : "[]");
    } else if (json) {
      out += JsonString(PrintedName(f)) + ": " +
             (IsNumber(f) ? NumberText(f, m) : JsonString(TextValue(f, m)));
    } else if ((f.flags & kSimBare) != 0) {
      out += IsNumber(f) ? NumberText(f, m) : TextValue(f, m);
    } else {
      out +=
          PrintedName(f) + " " + (IsNumber(f) ? NumberText(f, m) : "\"" + TextValue(f, m) + "\"");
    }
  }
  return json ? "{" + out + "}" : out;
}

const char kNoDescription[] = "the reply's message type has no description";

}  // namespace

CommandResult ReadReply(const ReplyReading& reading, const char* reply, bool json) {
  const SimMsgDesc* desc = simFindMessageDesc(reading.type);
  if (desc == nullptr) return Failure(SIM_ERR_NETWORK, kNoDescription);
  bool failed = false;
  unsigned long code = 0;
  std::string text;
  for (const SimField& f : desc->fields) {
    if ((f.flags & kSimStatus) != 0 && IsNumber(f) && NumberValue(f, reply) != 0) failed = true;
    if ((f.flags & (kSimErrorCode | kSimResult)) != 0 && IsNumber(f)) {
      code = NumberValue(f, reply);
    }
    if ((f.flags & kSimErrorText) != 0) text = TextValue(f, reply);
  }
  if (!failed) return PrintReply(reading.type, reply, json);
  if (code == 0) code = reading.failCode;
  if (text.empty() && code == reading.explainedCode && reading.explanation != nullptr) {
    text = reading.explanation;
  }
  return Failure(code, text);
}

CommandResult PrintReply(unsigned long type, const void* reply, bool json) {
  const SimMsgDesc* desc = simFindMessageDesc(type);
  if (desc == nullptr) return Failure(SIM_ERR_NETWORK, kNoDescription);
  CommandResult result;
  result.output = Print(*desc, static_cast<const char*>(reply), json);
  return result;
}

}  // namespace kzhost
