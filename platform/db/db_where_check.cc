#include "platform/db/db_where_check.h"

#include <cctype>
#include <cstring>

namespace kzdb {

namespace {

// Words that start another query, clause or statement. A filter needs none
// of them; each would let the text read other tables or reshape the count.
const char* const kRefusedWords[] = {
    "ALTER",  "ANALYZE", "ATTACH", "CREATE",  "DELETE",    "DETACH",    "DROP",   "EXCEPT",
    "FROM",   "GROUP",   "HAVING", "INSERT",  "INTERSECT", "JOIN",      "LIMIT",  "LOAD_EXTENSION",
    "OFFSET", "ORDER",   "PRAGMA", "REINDEX", "REPLACE",   "RETURNING", "SELECT", "UNION",
    "UPDATE", "VACUUM",  "VALUES", "WINDOW",  "WITH"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c) || c == '$'; }

bool Refuse(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return false;
}

// The index of the quote that closes the literal or name opened at s[i], or
// npos. A doubled quote stands for itself, except in [...] names.
size_t QuotedEnd(const std::string& s, size_t i) {
  const char close = s[i] == '[' ? ']' : s[i];
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] != close) continue;
    if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
      ++j;
      continue;
    }
    return j;
  }
  return std::string::npos;
}

// The end of the number that starts at s[i]: 0x hex digits, or digits with
// an optional fraction and exponent. What follows it is a token of its own
// (so "1union" is read as 1 and UNION, as refusing asks).
size_t NumberEnd(const std::string& s, size_t i) {
  size_t j = i;
  if (s[j] == '0' && j + 2 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(s[j + 2]))) {
    j += 2;
    while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
    return j;
  }
  while (j < s.size() && IsDigit(s[j])) ++j;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && IsDigit(s[j])) ++j;
  }
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && IsDigit(s[k])) {
      j = k;
      while (j < s.size() && IsDigit(s[j])) ++j;
    }
  }
  return j;
}

}  // namespace

bool CheckWhereText(const char* text, std::string* why) {
  if (text == nullptr) return Refuse(why, "it is missing");
  const std::string s(text);
  int depth = 0;
  bool after_in = false;  // the previous token was IN
  bool any = false;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // "x IN t" and "x IN f(...)" read a table or a table function.
    if (after_in && c != '(') return Refuse(why, "IN must open a parenthesised list");
    after_in = false;
    any = true;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      size_t end = QuotedEnd(s, i);
      if (end == std::string::npos) {
        return Refuse(why, "it holds a literal or quoted name that is not closed");
      }
      i = end + 1;
    } else if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
      return Refuse(why, "it holds a comment marker");
    } else if (c == ';') {
      return Refuse(why, "it holds a semicolon");
    } else if (std::strchr("?:@$#", c) != nullptr) {
      return Refuse(why, "it holds a parameter marker");
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      if (--depth < 0) return Refuse(why, "its parentheses do not balance");
      ++i;
    } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
      i = NumberEnd(s, i);
    } else if (IsWordStart(c)) {
      size_t j = i;
      std::string word;
      while (j < s.size() && IsWordChar(s[j])) {
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(s[j]))));
        ++j;
      }
      for (const char* refused : kRefusedWords) {
        if (word == refused) return Refuse(why, "it holds " + word);
      }
      after_in = word == "IN";
      i = j;
    } else {
      ++i;  // an operator or a comma
    }
  }
  if (!any) return Refuse(why, "it is empty");
  if (after_in) return Refuse(why, "IN must open a parenthesised list");
  if (depth != 0) return Refuse(why, "its parentheses do not balance");
  return true;
}

}  // namespace kzdb
