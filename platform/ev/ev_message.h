// Component platform/ev: stands in for the event library (events, debug logs, message texts).
// Message texts of the event library: the message catalogue of the project
// (catalog/messages.txt, compiled into libkzplatform.so), event arguments and
// the rendering of a message text with its arguments.
//
// A catalogue text carries positional argument markers: a caret, the
// argument's position from 1, a percent sign and the conversion letters
// (^1%s, ^2%lu, ^3%lx). Rendering replaces each marker with its argument,
// by position only; the text is never handed to printf. A caret written
// twice (^^) is a literal caret. Numbers are written in decimal, or in
// hexadecimal when the conversion holds an x (X: upper case); a marker whose
// argument was not given is dropped. Every other character, '%' included,
// is written as it stands.
#ifndef KZ_PLATFORM_EV_MESSAGE_H_
#define KZ_PLATFORM_EV_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Kinds of event arguments (the data types of the event-message tables).
enum EvArgumentKind : int {
  kEvArgInt64 = 9,    // signed 64-bit
  kEvArgUInt64 = 10,  // unsigned 64-bit
  kEvArgText = 11,    // text
};

// One typed argument of an event or message text.
struct EvArgument {
  int kind = kEvArgText;
  int64_t i = 0;   // kEvArgInt64
  uint64_t u = 0;  // kEvArgUInt64
  std::string s;   // kEvArgText

  bool operator==(const EvArgument& o) const {
    return kind == o.kind && i == o.i && u == o.u && s == o.s;
  }
};
using EvArgList = std::vector<EvArgument>;

// Builders of arguments. A null text becomes "(null)".
EvArgument EvArgText(const char* text);
EvArgument EvArgInt64(int64_t value);
EvArgument EvArgUInt64(uint64_t value);

// Event levels, as posted and as the catalogue names them.
enum EvLevel : int { kEvInfo = 1, kEvMinor = 2, kEvMajor = 3, kEvCritical = 4 };

// "Info", "Minor", "Major", "Critical"; "Unknown" for any other value.
const char* EvLevelName(int level);

// The raw catalogue text of `messageId` in the locale `localeId` (markers
// unrendered), or null when the catalogue has no such message or the locale
// id is negative. The catalogue holds one set of texts, served for every
// locale; an extra catalogue (kzplatform::EvInstallExtraCatalog) comes
// before it. The text stays valid for the life of the process.
const char* EvGetTextRaw(uint32_t messageId, int localeId);

// The smallest message id above `afterId` and at most `lastId` that has a
// text in the locale `localeId` (as EvGetTextRaw answers it), or 0 when
// there is none or the locale id is negative. Lets a reader of a range of
// ids walk the texts without asking for every id the catalogue leaves out.
uint32_t EvGetNextTextId(uint32_t afterId, uint32_t lastId, int localeId);

// Renders the text of `messageId` with `args` into `buffer` of `size` bytes
// (cut to size - 1 characters, always terminated when size > 0). Returns
// true when the catalogue has the message; otherwise the buffer receives
// "Unknown message 0x<id>" followed by the arguments, and false is returned.
bool EvGetLocText(uint32_t messageId, const EvArgList& args, char* buffer, size_t size,
                  int localeId = 0);

namespace kzplatform {

// Renders `text` with `args` as described at the top of this file.
std::string EvRenderText(const char* text, const EvArgList& args);

// The catalogue's level of `messageId` (kEvInfo ... kEvCritical), or 0 when
// the catalogue has no such message.
int EvCatalogLevel(uint32_t messageId);

// Checks the compiled-in catalogue: every non-comment line must read
// "<hex id> TAB <level> TAB <text>" with a known level and an id not seen
// before. Returns true when it is clean; otherwise fills `problems` (when
// given) with one text per faulty line.
bool EvCatalogCheck(std::vector<std::string>* problems);

// The locale id of an extra catalogue served in every locale.
constexpr int kEvEveryLocale = -1;

// Installs `lines` (in the form of catalog/messages.txt) as the extra
// catalogue of the locale `localeId` (0 or more), or of every locale with
// kEvEveryLocale, in place of the one installed before for it. EvGetTextRaw
// then answers a text of the locale's own extra catalogue first, then one
// of every locale's, then the compiled-in one; so does EvGetNextTextId. For
// texts the compiled-in catalogue does not carry (an installation's own,
// or a test's). Returns false, installing nothing, when a line is faulty
// (`problems`, when given, gets one text per faulty line) or memory runs
// out. Texts handed out before stay valid.
bool EvInstallExtraCatalog(int localeId, const std::string& lines,
                           std::vector<std::string>* problems);

// Removes every extra catalogue (texts handed out before stay valid).
void EvClearExtraCatalogs();

}  // namespace kzplatform

#endif  // KZ_PLATFORM_EV_MESSAGE_H_
