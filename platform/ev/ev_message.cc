/*
 * Parses tab-separated message texts, looks them up by id and fills their argument markers. The
 * compiled-in catalogue is parsed when first needed; extra ones are parsed at installation and
 * published as a whole new set through one atomic pointer, while a mutex orders installs and
 * clears. A request for a finished text goes from the look-up by locale through the renderer into
 * the caller's buffer. Raw texts are handed out as bare pointers, so a published catalogue must
 * never be changed or freed.
 */
#include "platform/ev/ev_message.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

extern const char kz_message_catalog[];
extern const std::size_t kz_message_catalog_size;

namespace {

struct CatalogEntry {
  int level = 0;
  std::string text;
};

// Ordered by id, so a range of ids is one walk.
struct Catalog {
  std::map<uint32_t, CatalogEntry> entries;
  std::vector<std::string> problems;
};

int ParseLevel(const std::string& word) {
  if (word == "info") return kEvInfo;
  if (word == "minor") return kEvMinor;
  if (word == "major") return kEvMajor;
  if (word == "critical") return kEvCritical;
  return 0;
}

// Only the first two tabs split the line, so the text may hold tabs of its own. "1f", "major" and
// "Disk ^1%s" joined by tabs give id 31, level 3. A faulty line adds one problem and is skipped;
// later lines are still read.
void ParseLine(const std::string& line, int number, Catalog* c) {
  if (line.empty() || line[0] == '#') return;
  const std::string where = "line " + std::to_string(number) + ": ";
  size_t tab1 = line.find('\t');
  size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
  if (tab2 == std::string::npos) {
    c->problems.push_back(where + "expected <id> TAB <level> TAB <text>");
    return;
  }
  const std::string id_text = line.substr(0, tab1);
  char* end = nullptr;
  unsigned long long id = std::strtoull(id_text.c_str(), &end, 16);
  // Id 0 is refused because EvGetNextTextId returns 0 for "none". A number too big for strtoull
  // comes back as its maximum, so the range check catches it too.
  if (id_text.empty() || *end != '\0' || id == 0 || id > 0xffffffffULL) {
    c->problems.push_back(where + "bad message id '" + id_text + "'");
    return;
  }
  int level = ParseLevel(line.substr(tab1 + 1, tab2 - tab1 - 1));
  if (level == 0) {
    c->problems.push_back(where + "unknown level");
    return;
  }
  CatalogEntry entry;
  entry.level = level;
  entry.text = line.substr(tab2 + 1);
  // emplace keeps the entry already there, so the first of two lines with one id wins.
  if (!c->entries.emplace(static_cast<uint32_t>(id), std::move(entry)).second) {
    c->problems.push_back(where + "duplicate id " + id_text);
  }
}

// Parses every line of `all` into `c`. Throws std::bad_alloc.
void ParseAll(const std::string& all, Catalog* c) {
  size_t pos = 0;
  int number = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    if (nl == std::string::npos) nl = all.size();
    std::string line = all.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ParseLine(line, ++number, c);
    pos = nl + 1;
  }
}

// Parsed once, on first use; immutable afterwards.
const Catalog& TheCatalog() {
  // Never deleted, so texts can still be read by destructors at process exit. Threads arriving
  // during the first parse wait for it to end.
  static const Catalog* catalog = [] {
    Catalog* c = new Catalog;
    try {
      ParseAll(std::string(kz_message_catalog, kz_message_catalog_size), c);
    } catch (...) {
      // A catalogue that cannot be held leaves the texts that were parsed.
    }
    return c;
  }();
  return *catalog;
}

// The extra catalogues installed beside the compiled-in one, by locale id
// (kEvEveryLocale for those of every locale). A set is never changed once
// published: an install publishes a new one. Neither the sets nor their
// catalogues are ever freed, so every text handed out stays valid for the
// life of the process, as the compiled-in ones do.
using ExtraSet = std::map<int, const Catalog*>;
// Null while no extras are installed. The release store of a set pairs with the readers' acquire
// load, so a reader sees the set and its catalogues fully built.
std::atomic<const ExtraSet*> g_extras{nullptr};

std::mutex& ExtrasMutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}

// Keeps every set and catalogue ever published reachable.
std::vector<const void*>& Retired() {
  static std::vector<const void*>* kept = new std::vector<const void*>;
  return *kept;
}

const CatalogEntry* FindIn(const Catalog* c, uint32_t id) {
  if (c == nullptr) return nullptr;
  auto it = c->entries.find(id);
  return it == c->entries.end() ? nullptr : &it->second;
}

const Catalog* ExtraOf(const ExtraSet* set, int localeId) {
  if (set == nullptr) return nullptr;
  auto it = set->find(localeId);
  return it == set->end() ? nullptr : it->second;
}

const CatalogEntry* Find(uint32_t id) { return FindIn(&TheCatalog(), id); }

// The entry of `id` in the locale: its own extra text, else an extra text
// of every locale, else the compiled-in one.
const CatalogEntry* FindInLocale(uint32_t id, int localeId) {
  // Loaded once for both look-ups, so they use the same set even if an install happens between
  // them.
  const ExtraSet* set = g_extras.load(std::memory_order_acquire);
  if (set != nullptr) {
    if (const CatalogEntry* e = FindIn(ExtraOf(set, localeId), id)) return e;
    if (const CatalogEntry* e = FindIn(ExtraOf(set, kzplatform::kEvEveryLocale), id)) return e;
  }
  return Find(id);
}

// The smallest id of `c` in (after, last], or 0.
uint32_t NextIn(const Catalog* c, uint32_t after, uint32_t last) {
  if (c == nullptr) return 0;
  auto it = c->entries.upper_bound(after);
  return it == c->entries.end() || it->first > last ? 0 : it->first;
}

// 0 stands for "none" and loses to a real id: (0, 7) gives 7, (5, 7) gives 5.
uint32_t Smaller(uint32_t a, uint32_t b) { return a == 0 ? b : b == 0 ? a : (a < b ? a : b); }

std::string Hex(uint64_t v, bool upper) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), upper ? "%llX" : "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// The argument's kind picks the format; the conversion can only switch a number to hexadecimal. A
// negative number then shows its two's complement bits: -1 with "lx" gives sixteen f's.
std::string RenderArgument(const EvArgument& a, const std::string& conversion) {
  bool lower_hex = conversion.find('x') != std::string::npos;
  bool upper_hex = conversion.find('X') != std::string::npos;
  switch (a.kind) {
    case kEvArgInt64:
      if (lower_hex || upper_hex) return Hex(static_cast<uint64_t>(a.i), upper_hex);
      return std::to_string(a.i);
    case kEvArgUInt64:
      if (lower_hex || upper_hex) return Hex(a.u, upper_hex);
      return std::to_string(a.u);
    default:
      return a.s;
  }
}

void CopyOut(const std::string& text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  // One byte is kept for the terminator: 10 characters into a buffer of 8 leave 7.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string Describe(const EvArgument& a) {
  switch (a.kind) {
    case kEvArgInt64:
      return std::to_string(a.i);
    case kEvArgUInt64:
      return std::to_string(a.u);
    default:
      return a.s;
  }
}

}  // namespace

EvArgument EvArgText(const char* text) {
  EvArgument a;
  a.kind = kEvArgText;
  a.s = text == nullptr ? "(null)" : text;
  return a;
}

EvArgument EvArgInt64(int64_t value) {
  EvArgument a;
  a.kind = kEvArgInt64;
  a.i = value;
  return a;
}

EvArgument EvArgUInt64(uint64_t value) {
  EvArgument a;
  a.kind = kEvArgUInt64;
  a.u = value;
  return a;
}

const char* EvLevelName(int level) {
  switch (level) {
    case kEvInfo:
      return "Info";
    case kEvMinor:
      return "Minor";
    case kEvMajor:
      return "Major";
    case kEvCritical:
      return "Critical";
    default:
      return "Unknown";
  }
}

const char* EvGetTextRaw(uint32_t messageId, int localeId) {
  if (localeId < 0) return nullptr;
  const CatalogEntry* e = FindInLocale(messageId, localeId);
  return e == nullptr ? nullptr : e->text.c_str();
}

// Each catalogue offers its smallest id in range, and the smallest offer wins. With 5 and 9
// compiled in and 7 in an extra catalogue of the locale, passing each result back as afterId walks
// 5, 7, 9, then 0.
uint32_t EvGetNextTextId(uint32_t afterId, uint32_t lastId, int localeId) {
  if (localeId < 0 || afterId >= lastId) return 0;
  uint32_t next = NextIn(&TheCatalog(), afterId, lastId);
  const ExtraSet* set = g_extras.load(std::memory_order_acquire);
  if (set != nullptr) {
    next = Smaller(next, NextIn(ExtraOf(set, localeId), afterId, lastId));
    next = Smaller(next, NextIn(ExtraOf(set, kzplatform::kEvEveryLocale), afterId, lastId));
  }
  return next;
}

// Id 0x2a, when unknown, with arguments 7 and "disk" gives "Unknown message 0x2a: 7, disk". If
// memory runs out while rendering a known text, EvRenderText swallows the failure, so the buffer
// is empty but the result is still true.
bool EvGetLocText(uint32_t messageId, const EvArgList& args, char* buffer, size_t size,
                  int localeId) {
  try {
    const char* raw = EvGetTextRaw(messageId, localeId);
    if (raw != nullptr) {
      CopyOut(kzplatform::EvRenderText(raw, args), buffer, size);
      return true;
    }
    std::string text = "Unknown message 0x" + Hex(messageId, false);
    for (size_t i = 0; i < args.size(); ++i) text += (i == 0 ? ": " : ", ") + Describe(args[i]);
    CopyOut(text, buffer, size);
  } catch (...) {
    CopyOut("", buffer, size);
  }
  return false;
}

namespace kzplatform {

namespace {

// Makes one pass and never rescans inserted text, so a caret inside an argument stays as it is.
// "^2%s: ^1%lx" with 255 and "disk" gives "disk: ff".
std::string RenderImpl(const char* text, const EvArgList& args) {
  std::string out;
  if (text == nullptr) return out;
  const size_t len = std::strlen(text);
  size_t i = 0;
  while (i < len) {
    if (text[i] != '^') {
      out += text[i++];
      continue;
    }
    if (i + 1 < len && text[i + 1] == '^') {  // escaped caret
      out += '^';
      i += 2;
      continue;
    }
    // A marker: ^ digits % letters.
    size_t j = i + 1;
    size_t position = 0;
    // The bound keeps position from overflowing on a long run of digits. A digit left over then
    // stands where '%' is required, so the caret is written as plain text.
    while (j < len && std::isdigit(static_cast<unsigned char>(text[j])) && position < 1000000) {
      position = position * 10 + static_cast<size_t>(text[j] - '0');
      ++j;
    }
    bool has_digits = j > i + 1;
    if (!has_digits || j >= len || text[j] != '%' || j + 1 >= len ||
        !std::isalpha(static_cast<unsigned char>(text[j + 1]))) {
      out += text[i++];  // not a marker: the caret stands for itself
      continue;
    }
    // Takes the whole run of letters, so the text after a marker must not begin with a letter:
    // "^1%sdisk" has the conversion "sdisk", and none of it is printed.
    size_t k = j + 1;
    while (k < len && std::isalpha(static_cast<unsigned char>(text[k]))) ++k;
    const std::string conversion(text + j + 1, k - j - 1);
    if (position >= 1 && position <= args.size())
      out += RenderArgument(args[position - 1], conversion);
    i = k;
  }
  return out;
}

}  // namespace

std::string EvRenderText(const char* text, const EvArgList& args) {
  try {
    return RenderImpl(text, args);
  } catch (...) {
    return std::string();
  }
}

// Asks the compiled-in catalogue alone, so a message found only in an extra one has a text but
// level 0.
int EvCatalogLevel(uint32_t messageId) {
  const CatalogEntry* e = Find(messageId);
  return e == nullptr ? 0 : e->level;
}

bool EvCatalogCheck(std::vector<std::string>* problems) {
  const Catalog& c = TheCatalog();
  if (problems != nullptr) *problems = c.problems;
  return c.problems.empty();
}

bool EvInstallExtraCatalog(int localeId, const std::string& lines,
                           std::vector<std::string>* problems) {
  if (problems != nullptr) problems->clear();
  if (localeId < 0 && localeId != kEvEveryLocale) {
    if (problems != nullptr) problems->push_back("bad locale id " + std::to_string(localeId));
    return false;
  }
  try {
    std::unique_ptr<Catalog> parsed(new Catalog);
    ParseAll(lines, parsed.get());
    if (!parsed->problems.empty()) {
      if (problems != nullptr) *problems = parsed->problems;
      return false;
    }
    // Held from reading the old set to storing the new one; otherwise two installs could copy the
    // same set and one would be lost.
    std::lock_guard<std::mutex> held(ExtrasMutex());
    const ExtraSet* old = g_extras.load(std::memory_order_acquire);
    std::unique_ptr<ExtraSet> set(old != nullptr ? new ExtraSet(*old) : new ExtraSet);
    (*set)[localeId] = parsed.get();
    // Room for both pointers is made first, so neither push_back can throw once release() has
    // given up ownership.
    Retired().reserve(Retired().size() + 2);
    Retired().push_back(parsed.release());
    Retired().push_back(set.get());
    g_extras.store(set.release(), std::memory_order_release);
    return true;
  } catch (...) {
    if (problems != nullptr) problems->clear();
    return false;
  }
}

// Only unpublishes the set. Retired() still holds it, so a reader in the middle of a look-up can
// finish.
void EvClearExtraCatalogs() {
  std::lock_guard<std::mutex> held(ExtrasMutex());
  g_extras.store(nullptr, std::memory_order_release);
}

}  // namespace kzplatform
