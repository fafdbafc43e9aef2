/*
 * Builds SQL text from printf-style formats, moving values into bound parameters where their place
 * allows it, and also normalises, counts and renders SQL. The common piece is a small lexer fed
 * with the text one character at a time, so that at each point the code knows whether it stands in
 * SQL code, a literal, a quoted name or a comment. FormatSqlV walks the format, copies plain
 * characters through Put, and at each conversion uses the lexer's state to choose between a "?"
 * with an entry in params and text written in place. The other functions run the same lexer over
 * finished SQL.
 */
#include "platform/db/db_sql.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kzdb {

namespace {

// Bytes from 0x80 up count as name characters because SQLite accepts them in unquoted names, so a
// UTF-8 name is never split in the middle.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Where the SQL written so far stands lexically. Fed one output character at
// a time, so the formatter knows whether a conversion lands in SQL code, in a
// string literal, in a quoted name or in a comment.
class Lexer {
 public:
  // Only kCode is SQL proper; the other states last until their own closing character arrives,
  // whatever else comes between.
  enum State { kCode, kSingle, kDouble, kBracket, kBacktick, kLineComment, kBlockComment };

  State state() const { return state_; }
  // Output index of the quote that opened the current literal.
  size_t open_pos() const { return open_pos_; }
  // The current literal continues an earlier one ('a''b'): not a whole literal.
  bool continued() const { return continued_; }

  // `out` already holds the character at index `at`.
  void Feed(const std::string& out, size_t at) {
    char c = out[at];
    char prev = at > 0 ? out[at - 1] : '\0';
    switch (state_) {
      case kCode:
        if (c == '\'' || c == '"' || c == '[' || c == '`') {
          state_ = c == '\'' ? kSingle : c == '"' ? kDouble : c == '[' ? kBracket : kBacktick;
          // A doubled quote is read as a close followed at once by a new opening. In 'a''b' the
          // literal closes at index 2 and the quote at index 3 reopens it, so last_close_ equals
          // at - 1 and the literal counts as continued.
          continued_ = (at > 0 && last_close_ == at - 1);
          open_pos_ = at;
        } else if (c == '-' && prev == '-') {
          state_ = kLineComment;
        } else if (c == '*' && prev == '/') {
          state_ = kBlockComment;
          // For a block comment this is the index of the '*', not of a quote; the closing test
          // needs it.
          open_pos_ = at;
        }
        break;
      case kSingle:
        if (c == '\'') Close(at);
        break;
      case kDouble:
        if (c == '"') Close(at);
        break;
      case kBracket:
        if (c == ']') Close(at);
        break;
      case kBacktick:
        if (c == '`') Close(at);
        break;
      case kLineComment:
        if (c == '\n') state_ = kCode;
        break;
      case kBlockComment:
        if (c == '/' && prev == '*' && at - 1 > open_pos_) state_ = kCode;
        break;
    }
  }

  // The formatter replaced the literal opened at open_pos() by a parameter.
  void LiteralReplaced() {
    state_ = kCode;
    // The closing quote is no longer in the output, so no position may remain that a later quote
    // could seem to continue.
    last_close_ = static_cast<size_t>(-2);
  }

 private:
  void Close(size_t at) {
    state_ = kCode;
    last_close_ = at;
  }

  State state_ = kCode;
  size_t open_pos_ = 0;
  // Minus two stands for "no literal closed yet": no real index at - 1 reaches it, so the first
  // quote is never taken for a continuation.
  size_t last_close_ = static_cast<size_t>(-2);
  bool continued_ = false;
};

// Text that can change the lexical state has to be appended through here, since the lexer reads
// both the new character and the one before it from the output.
void Put(std::string* out, Lexer* lex, char c) {
  out->push_back(c);
  lex->Feed(*out, out->size() - 1);
}

void PutText(std::string* out, Lexer* lex, const std::string& text) {
  for (char c : text) Put(out, lex, c);
}

// Writes a formatted value where the lexer stands: doubled quotes inside a
// literal or quoted name, line breaks and comment ends defused inside a
// comment, the text as it is in SQL code.
void PutValueText(std::string* out, Lexer* lex, const std::string& text) {
  switch (lex->state()) {
    case Lexer::kSingle:
      // The lexer is not fed in the quoted states. Each closing character in the value is doubled,
      // so the state after the value is the same as before it, and the format's own quote still
      // ends the literal.
      AppendEscaped(out, text.c_str(), '\'');
      return;
    case Lexer::kDouble:
      AppendEscaped(out, text.c_str(), '"');
      return;
    case Lexer::kBracket:
      AppendEscaped(out, text.c_str(), ']');
      return;
    case Lexer::kBacktick:
      AppendEscaped(out, text.c_str(), '`');
      return;
    case Lexer::kLineComment:
    case Lexer::kBlockComment:
      for (char c : text) {
        if (c == '\n' || c == '\r' || c == '/') c = ' ';
        Put(out, lex, c);
      }
      return;
    case Lexer::kCode:
      // "x = -%d" with -5 must not become the comment "--5".
      if (!text.empty() && text[0] == '-' && !out->empty() && out->back() == '-') {
        Put(out, lex, ' ');
      }
      // Here the lexer is fed, because a fragment may itself open or close quotes and the
      // conversions after it must see that state.
      PutText(out, lex, text);
      return;
  }
}

// Gives an empty string when the last character that is not a space is no name character. With "a
// = 1 limit " it returns "LIMIT".
std::string UpperWordBefore(const std::string& out, size_t end) {
  size_t e = end;
  while (e > 0 && std::isspace(static_cast<unsigned char>(out[e - 1]))) --e;
  size_t b = e;
  while (b > 0 && IsNameChar(out[b - 1])) --b;
  std::string w = out.substr(b, e - b);
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return w;
}

// True when a number written at the end of `out` stands as a value of an
// expression, so that a parameter can take its place without changing what
// the SQL means (not a part of a name, not a column position after BY).
bool ValuePositionForNumber(const std::string& out, char next_fmt) {
  // The number would run on into what follows it in the format, as in "%d_old" or "%d.5", so it
  // has to be text.
  if (IsNameChar(next_fmt) || next_fmt == '.') return false;
  size_t e = out.size();
  while (e > 0 && std::isspace(static_cast<unsigned char>(out[e - 1]))) --e;
  if (e == 0) return false;
  char p = out[e - 1];
  if (e == out.size() && (IsNameChar(p) || p == '.')) return false;  // "col%d"
  switch (p) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '(':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '&':
    case '|':
      return true;
    default:
      break;
  }
  if (p == ',') return true;
  // After a word, only these keywords make the number a value: "LIMIT %d" gets a parameter, while
  // "ORDER BY %d" keeps its digits, since a bound value there would be a constant and not a column
  // position.
  std::string w = UpperWordBefore(out, e);
  static const char* const kWords[] = {"LIMIT",  "OFFSET",  "AND",  "OR",   "NOT",
                                       "IS",     "BETWEEN", "THEN", "ELSE", "WHEN",
                                       "SELECT", "IN",      "LIKE", "WHERE"};
  for (const char* k : kWords) {
    if (w == k) return true;
  }
  return false;
}

struct Spec {
  std::string flags;
  int width = -1;  // -1: none
  int precision = -1;
  std::string length;
  char conv = 0;

  // A conversion with flags, width or precision asks for a particular look, which a bound value
  // would lose, so only plain ones may become parameters.
  bool plain() const { return flags.empty() && width < 0 && precision < 0; }
  // The conversion as a printf format with width and precision filled in.
  std::string Format(const char* length_override = nullptr) const {
    std::string f = "%" + flags;
    if (width >= 0) f += std::to_string(width);
    if (precision >= 0) f += "." + std::to_string(precision);
    f += length_override != nullptr ? length_override : length.c_str();
    f.push_back(conv);
    return f;
  }
};

template <typename T>
std::string FormatOne(const std::string& f, T value) {
  char small[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::snprintf(small, sizeof(small), f.c_str(), value);
  if (n < 0) return "";
  // snprintf returns the full length without the terminator, so 127 characters still fit in the
  // buffer while 128 need the second pass with 129 bytes.
  if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), f.c_str(), value);
#pragma GCC diagnostic pop
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

std::string QuoteSqlText(const char* text) {
  if (text == nullptr) return "NULL";
  std::string out = "'";
  AppendEscaped(&out, text, '\'');
  out.push_back('\'');
  return out;
}

void AppendEscaped(std::string* out, const char* text, char quote) {
  if (text == nullptr) return;
  // Only the one given character is doubled: "a]b" with ']' becomes "a]]b", and a single quote in
  // it would stay as it is.
  for (const char* p = text; *p != '\0'; ++p) {
    out->push_back(*p);
    if (*p == quote) out->push_back(quote);
  }
}

bool FormatSql(SqlText* out, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool ok = FormatSqlV(out, fmt, ap);
  va_end(ap);
  return ok;
}

bool FormatSqlV(SqlText* out, const char* fmt, va_list ap) {
  out->clear();
  if (fmt == nullptr) return true;
  std::string& sql = out->sql;
  Lexer lex;
  va_list args;
  // Arguments are taken from a copy, so the caller's va_list is not advanced here.
  va_copy(args, ap);
  bool ok = true;
  for (const char* p = fmt; *p != '\0' && ok; ++p) {
    if (*p != '%') {
      Put(&sql, &lex, *p);
      continue;
    }
    ++p;
    if (*p == '%') {
      Put(&sql, &lex, '%');
      continue;
    }
    // Parsed in printf's order: flags, width, precision, length, conversion. The loops over strchr
    // test for the end of the format first, because strchr also finds the terminating NUL.
    Spec s;
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) s.flags.push_back(*p++);
    if (*p == '*') {
      s.width = va_arg(args, int);
      if (s.width < 0) {
        // As in printf, a negative width from '*' means left alignment: -8 becomes the flag '-'
        // with width 8.
        s.flags.push_back('-');
        s.width = -s.width;
      }
      ++p;
    } else if (std::isdigit(static_cast<unsigned char>(*p))) {
      s.width = 0;
      while (std::isdigit(static_cast<unsigned char>(*p))) s.width = s.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      s.precision = 0;
      if (*p == '*') {
        s.precision = va_arg(args, int);
        // A negative precision from '*' counts as none given, whereas a '.' without digits means
        // precision 0.
        if (s.precision < 0) s.precision = -1;
        ++p;
      } else {
        while (std::isdigit(static_cast<unsigned char>(*p))) {
          s.precision = s.precision * 10 + (*p++ - '0');
        }
      }
    }
    while (*p != '\0' && std::strchr("hlLqjzt", *p) != nullptr) s.length.push_back(*p++);
    s.conv = *p;
    const char next = s.conv != '\0' ? p[1] : '\0';
    switch (s.conv) {
      case 'd':
      case 'i': {
        long long v;
        if (s.length == "l") {
          v = va_arg(args, long);
        } else if (s.length == "ll" || s.length == "q" || s.length == "j") {
          v = va_arg(args, long long);
        } else if (s.length == "z" || s.length == "t") {
          v = static_cast<long long>(va_arg(args, ptrdiff_t));
        } else {
          // Shorter types arrive promoted to int, so the casts below cut them back: "%hhd" with
          // 300 gives 44.
          v = va_arg(args, int);
          if (s.length == "h") v = static_cast<short>(v);
          if (s.length == "hh") v = static_cast<signed char>(v);
        }
        // "id = %d" with 7 gives "id = ?" and the parameter 7, while "t%d" gives "t7". Text and
        // params grow together, which keeps the n-th "?" matched to the n-th value.
        if (lex.state() == Lexer::kCode && s.plain() && ValuePositionForNumber(sql, next)) {
          Put(&sql, &lex, '?');
          out->params.push_back(Value::Int(v));
        } else {
          PutValueText(&sql, &lex, FormatOne(s.Format("ll"), v));
        }
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        if (s.length == "l") {
          v = va_arg(args, unsigned long);
        } else if (s.length == "ll" || s.length == "q" || s.length == "j") {
          v = va_arg(args, unsigned long long);
        } else if (s.length == "z" || s.length == "t") {
          v = va_arg(args, size_t);
        } else {
          v = va_arg(args, unsigned int);
          if (s.length == "h") v = static_cast<unsigned short>(v);
          if (s.length == "hh") v = static_cast<unsigned char>(v);
        }
        // A parameter holds a signed 64-bit integer, so a larger value is written as digits. Octal
        // and hexadecimal are always written as text, because their digits are what the format
        // asks for.
        if (s.conv == 'u' && lex.state() == Lexer::kCode && s.plain() &&
            ValuePositionForNumber(sql, next) && v <= 0x7FFFFFFFFFFFFFFFull) {
          Put(&sql, &lex, '?');
          out->params.push_back(Value::Int(static_cast<int64_t>(v)));
        } else {
          PutValueText(&sql, &lex, FormatOne(s.Format("ll"), v));
        }
        break;
      }
      case 'c': {
        int v = va_arg(args, int);
        PutValueText(&sql, &lex, std::string(1, static_cast<char>(v)));
        break;
      }
      case 's': {
        if (!s.length.empty()) {  // wide texts have no place in SQL here
          ok = false;
          break;
        }
        const char* v = va_arg(args, const char*);
        // True only when the conversion is the entire literal: nothing written since the opening
        // quote, no formatting, and a closing quote that is not the first half of a doubled one.
        // '%s' qualifies; 'a%s', '%s%%' and '%s''x' do not.
        bool whole = lex.state() == Lexer::kSingle && !lex.continued() &&
                     sql.size() == lex.open_pos() + 1 && s.plain() && next == '\'' && p[2] != '\'';
        if (whole) {
          size_t from = lex.open_pos();
          // The N of N'%s' goes with the literal, unless it is the end of a longer name.
          if (from > 0 && (sql[from - 1] == 'N' || sql[from - 1] == 'n') &&
              (from == 1 || !IsNameChar(sql[from - 2]))) {
            --from;
          }
          sql.erase(from);
          lex.LiteralReplaced();
          Put(&sql, &lex, '?');
          // A null pointer becomes a NULL parameter here, not an empty text.
          out->params.push_back(Value::Text(v));
          ++p;  // the closing quote
          break;
        }
        std::string text;
        if (v == nullptr) {
          // Outside a whole literal a null text is the word NULL in code, but adds nothing inside
          // quotes or comments.
          text = lex.state() == Lexer::kCode ? "NULL" : "";
        } else if (s.plain()) {
          text = v;
        } else {
          text = FormatOne(s.Format(), v);
        }
        PutValueText(&sql, &lex, text);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        // Floating-point values are written as text even where an integer would be bound, so the
        // digits are those the format produced.
        if (s.length == "L") {
          long double v = va_arg(args, long double);
          PutValueText(&sql, &lex, FormatOne(s.Format("L"), v));
        } else {
          double v = va_arg(args, double);
          PutValueText(&sql, &lex, FormatOne(s.Format(""), v));
        }
        break;
      }
      case 'p': {
        void* v = va_arg(args, void*);
        PutValueText(&sql, &lex, FormatOne(s.Format(""), v));
        break;
      }
      default:  // %n, a lone '%' at the end, or an unknown conversion
        ok = false;
        break;
    }
  }
  va_end(args);
  // A failed format leaves neither partial SQL nor parameters behind.
  if (!ok) out->clear();
  return ok;
}

std::string NormalizeSql(const std::string& sql) {
  // Fast path: nothing that could be a national literal.
  bool maybe = false;
  for (size_t i = 1; i < sql.size() && !maybe; ++i) {
    maybe = sql[i] == '\'' && (sql[i - 1] == 'N' || sql[i - 1] == 'n');
  }
  if (!maybe) return sql;
  std::string out;
  out.reserve(sql.size());
  Lexer lex;
  for (size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    // The N is dropped only in code and only when it starts a word: N'a' becomes 'a', but in xN'a'
    // and inside a literal it stays.
    if (lex.state() == Lexer::kCode && (c == 'N' || c == 'n') && i + 1 < sql.size() &&
        sql[i + 1] == '\'' && (out.empty() || !IsNameChar(out.back()))) {
      continue;  // drop the N of N'...'
    }
    Put(&out, &lex, c);
  }
  return out;
}

int CountSqlStatements(const std::string& sql) {
  int count = 0;
  bool content = false;  // code since the last ';'
  std::string seen;
  seen.reserve(sql.size());
  Lexer lex;
  for (char c : sql) {
    // The state is taken before the character is fed, so a ';' inside a literal or comment
    // separates nothing.
    const bool was_code = lex.state() == Lexer::kCode;
    Put(&seen, &lex, c);
    if (!was_code) continue;
    if (c == ';') {
      // Empty pieces do not count, so ";;" gives 0.
      if (content) ++count;
      content = false;
    } else if (lex.state() == Lexer::kCode && !std::isspace(static_cast<unsigned char>(c)) &&
               c != '-' && c != '/') {
      // '-' and '/' are left out because they may be the first character of a comment. "SELECT 1;
      // -- end" gives 1: the ';' counts the statement, and nothing after it sets content.
      content = true;
    } else if (lex.state() != Lexer::kCode && lex.state() != Lexer::kLineComment &&
               lex.state() != Lexer::kBlockComment) {
      content = true;  // a quote opens a literal or a quoted name
    }
  }
  return count + (content ? 1 : 0);
}

std::string RenderSql(const SqlText& text) {
  std::string out;
  std::string shadow;  // the original text, for the lexer
  size_t next = 0;
  Lexer lex;
  for (char c : text.sql) {
    // Decided before feeding the lexer; a "?" inside a literal is plain text, and one beyond the
    // last parameter stays a "?".
    bool param = c == '?' && lex.state() == Lexer::kCode && next < text.params.size();
    // The lexer has to follow the original text, because its positions would no longer match once
    // values of other lengths stand in the output.
    shadow.push_back(c);
    lex.Feed(shadow, shadow.size() - 1);
    if (!param) {
      out.push_back(c);
      continue;
    }
    const Value& v = text.params[next++];
    switch (v.kind) {
      case Value::kNull:
        out += "NULL";
        break;
      case Value::kInt:
        out += std::to_string(v.i);
        break;
      case Value::kReal:
        // Seventeen significant digits are enough to read the same double back; 0.1 shows as
        // 0.10000000000000001.
        out += FormatOne(std::string("%.17g"), v.d);
        break;
      case Value::kText:
        out += QuoteSqlText(v.s.c_str());
        break;
    }
  }
  return out;
}

}  // namespace kzdb
