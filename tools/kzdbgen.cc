// kzdbgen: turns the declarations of database objects (*.kzdb, the format is
// described at the top of rows/KZDBRowBase.h) into the C++ of their value
// structures, row classes and accessors, the SQL that stores the bodies of
// the stored procedures in a new database, and a catalogue of all objects.
//
//   kzdbgen --root SRC --out DIR --procedures FILE.sql
//           --catalog FILE.cc --catalog-function NAME  decl.kzdb...
//
// Each SRC/path/X.kzdb becomes DIR/path/X.h and DIR/path/X.cc. Every mistake a
// declaration can hold that the generator can see (an unknown format code, a
// key or identity naming no column, inputs that do not match the values
// clause or the cursor's template, a missing body) stops the build with the
// file and line.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A result column. Its code, checked by ValidCode, decides the C++ type of the field, its ColType
// and how a copy treats it.
struct Column {
  std::string name;
  std::string code;
};

// Parse fills this by position, so the order of the members matters. A where input sets text as
// well, so every test of text covers both.
struct Input {
  bool text = false;
  std::string name;
  bool where = false;  // SQL code of the caller: checked before formatting
  bool wide = false;   // a 64-bit number (an id the records carry as u64)
};

// local[i] refers to ref[i] of the table; Parse refuses lists of different lengths.
struct Foreign {
  std::vector<std::string> local;
  std::string table;
  std::vector<std::string> ref;
};

// One parsed declaration. Parse returns it only after the checks for its kind have passed, and
// Header and Source rely on that: they do not test again that inputs match conversions or that the
// identity names a column.
struct Decl {
  std::string path;  // relative to the root, without ".kzdb"
  std::string file;  // as given
  std::string kind;  // table, procedure, cursor
  std::string name;
  std::string dbname;
  // Stays 0 when arg_param is set, since the arg directive may be given once and takes one of the
  // two forms.
  int arg = 0;
  bool arg_param = false;  // the accessor's constructor takes the int
  std::string revision;
  std::string header;
  std::string order;
  std::string identity;
  std::string values;
  bool has_values = false;
  std::vector<Column> columns;
  std::vector<std::string> keys;
  std::vector<Foreign> foreign;
  std::vector<Input> inputs;
  bool copy_assign = false;
  bool copy_ctor = false;
  bool copy_set_values = false;
  bool has_sql = false;
  std::string sql;
  long template_length = -1;  // the size check's template length; -1: the sql's
  bool has_body = false;
  // Set by "body native": has_body is set too, body stays empty, and main writes no kz_procedure
  // row.
  bool native = false;
  std::string body;
};

// Ends the program at the first mistake with status 1, so a run reports one error. Being noreturn,
// it lets the code after a check use the checked value without an else branch.
[[noreturn]] void Die(const std::string& where, const std::string& what) {
  std::cerr << where << ": error: " << what << "\n";
  std::exit(1);
}

// Carriage returns count as blanks, so directives in a file with CRLF line ends read the same as
// others. Text of blanks alone becomes empty.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts letters, digits and underscores with no leading digit, because these names are written
// into the generated C++ as types, fields and parameters.
bool IsIdent(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// An empty item between two commas is kept, but none is added after a trailing comma: "a,,b" gives
// three items and "a," gives one.
std::vector<std::string> SplitComma(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(Trim(item));
  return out;
}

// The width of a fixed text code ("s511" -> 511), 0 for others.
int TextWidth(const std::string& code) {
  // The bare codes s and u give 0 too, which is how the output functions tell a char* field from a
  // char array.
  if (code.size() < 2 || (code[0] != 's' && code[0] != 'u')) return 0;
  return std::atoi(code.c_str() + 1);
}

// The digit loop is needed because atoi in TextWidth would read "s12x" as 12. "s0" passes the loop
// and is refused by the last test, as an array needs at least one element.
bool ValidCode(const std::string& code) {
  if (code == "i" || code == "x" || code == "b" || code == "f" || code == "t" || code == "s" ||
      code == "u") {
    return true;
  }
  if (code.size() < 2 || (code[0] != 's' && code[0] != 'u')) return false;
  for (size_t i = 1; i < code.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(code[i]))) return false;
  }
  return TextWidth(code) >= 1;
}

// The conversions of a printf format: 'd', 'l' (%lld) or 's' each, in
// order, with whether a text conversion is written N'%s'. False for
// anything else.
struct Conversion {
  char type;
  // True only for a text conversion; it adds one character to the length Source counts for that
  // input.
  bool national;
};
// Scans from left to right and stops at the first conversion it does not know, leaving up to four
// characters of it in bad and the earlier ones in out. Widths and flags are refused this way. For
// example, "%d, N'%s', %lld" gives d, a national s, and l.
bool Conversions(const std::string& fmt, std::vector<Conversion>* out, std::string* bad) {
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    // "%%" is a literal percent sign and takes no input; both characters are skipped so that the
    // second is not read as the start of a conversion.
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      ++i;
      continue;
    }
    // The 3 added here and the loop's own increment step over the four characters of "%lld".
    if (fmt.compare(i + 1, 3, "lld") == 0) {
      out->push_back({'l', false});
      i += 3;
      continue;
    }
    if (i + 1 >= fmt.size() || (fmt[i + 1] != 'd' && fmt[i + 1] != 's')) {
      *bad = fmt.substr(i, 4);
      return false;
    }
    // Looks back two characters, so i must be at least 2: in "N'%s'" the percent sign is at index
    // 2, the quote at 1 and the N at 0.
    bool national = fmt[i + 1] == 's' && i >= 2 && fmt[i - 1] == '\'' &&
                    (fmt[i - 2] == 'N' || fmt[i - 2] == 'n');
    out->push_back({fmt[i + 1], national});
    ++i;
  }
  return true;
}

// The conversion an input is written with, and its letter in the
// descriptor's input kinds: 's' text, 'l' 64-bit number, 'd' int.
char InputKind(const Input& in) { return in.text ? 's' : in.wide ? 'l' : 'd'; }

// Compares conversions and inputs by position, because the generated call passes the inputs in
// declared order to a printf-like wrapper, where a wrong kind would misread the arguments. With
// inputs int a and text b, "%d, '%s'" passes, while "'%s', %d" stops at conversion 1.
void CheckConversions(const Decl& d, const std::string& fmt, const std::string& what) {
  std::vector<Conversion> conv;
  std::string bad;
  if (!Conversions(fmt, &conv, &bad)) {
    Die(d.file,
        what + " has the conversion \"" + bad + "\": only %d, %lld, %s and %% are allowed");
  }
  if (conv.size() != d.inputs.size()) {
    Die(d.file, what + " has " + std::to_string(conv.size()) + " conversions for " +
                    std::to_string(d.inputs.size()) + " inputs");
  }
  for (size_t i = 0; i < conv.size(); ++i) {
    if (conv[i].type != InputKind(d.inputs[i])) {
      Die(d.file, what + ": conversion " + std::to_string(i + 1) + " does not match input " +
                      d.inputs[i].name);
    }
  }
}

// ---- Parsing

Decl Parse(const std::string& file, const std::string& rel) {
  // Works in two stages. The loop takes the directives in any order after the first one and checks
  // what a single line can show. Checks that need the whole declaration, such as a key naming a
  // column that may come later, wait until the loop is done.
  std::ifstream in(file);
  if (!in) Die(file, "cannot read");
  Decl d;
  d.file = file;
  d.path = rel;
  std::string line;
  int n = 0;
  // Where lines go while a sql or body block is open, null outside one. It points into d, so the
  // text lands in the declaration directly.
  std::string* block = nullptr;
  // Holds the directives that may come once. column, foreign, input and copy are not entered here
  // and may repeat.
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    ++n;
    std::string where = file + ":" + std::to_string(n);
    // Inside a block nothing is a directive or a comment: blank lines, indentation and lines
    // starting with # are kept as SQL. Only a line that is exactly "end" after trimming closes it;
    // "END" or "end;" stays part of the text.
    if (block != nullptr) {
      if (Trim(line) == "end") {
        block = nullptr;
      } else {
        *block += line + "\n";
      }
      continue;
    }
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t sp = t.find_first_of(" \t");
    std::string word = t.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : Trim(t.substr(sp));
    auto once = [&](const std::string& w) {
      if (!seen.insert(w).second) Die(where, "\"" + w + "\" given twice");
    };
    // A second object line is caught by kind being set already, even when it uses another of the
    // three words.
    if (word == "table" || word == "procedure" || word == "cursor") {
      if (!d.kind.empty()) Die(where, "a declaration holds one object");
      if (!IsIdent(rest)) Die(where, "bad name \"" + rest + "\"");
      d.kind = word;
      d.name = rest;
    } else if (d.kind.empty()) {
      Die(where, "the first directive must be table, procedure or cursor");
    } else if (word == "dbname") {
      once(word);
      // The name goes into quoted SQL identifiers, so quotes, backslashes and spaces are refused.
      // Unlike the object's own name it need not be a C++ identifier.
      if (rest.empty() || rest.find_first_of("\"'\\ ") != std::string::npos) {
        Die(where, "bad dbname");
      }
      d.dbname = rest;
    } else if (word == "arg") {
      once(word);
      if (rest == "parameter") {
        d.arg_param = true;
      } else {
        d.arg = std::atoi(rest.c_str());
      }
    } else if (word == "revision") {
      once(word);
      d.revision = rest;
    } else if (word == "header") {
      once(word);
      // Kept as text, since a number of 20 digits can exceed what a 64-bit integer holds.
      if (rest.size() != 20 || rest.find_first_not_of("0123456789") != std::string::npos) {
        Die(where, "a header code has 20 digits");
      }
      d.header = rest;
    } else if (word == "order") {
      once(word);
      d.order = rest;
    } else if (word == "identity") {
      once(word);
      d.identity = rest;
    } else if (word == "column") {
      std::stringstream parts(rest);
      Column c;
      std::string extra;
      // extra stays empty unless the line holds a third word, which is then refused.
      parts >> c.name >> c.code >> extra;
      if (!IsIdent(c.name) || c.code.empty() || !extra.empty()) {
        Die(where, "column needs a name and a format code");
      }
      if (!ValidCode(c.code)) Die(where, "unknown format code \"" + c.code + "\"");
      // Compared without case because SQLite treats column names that way: "id" and "ID" cannot
      // stand in one table.
      for (const Column& o : d.columns) {
        if (Lower(o.name) == Lower(c.name)) Die(where, "column " + c.name + " given twice");
      }
      d.columns.push_back(c);
    } else if (word == "key") {
      once(word);
      std::stringstream parts(rest);
      std::string k;
      while (parts >> k) d.keys.push_back(k);
    } else if (word == "foreign") {
      std::stringstream parts(rest);
      std::string local, target, extra;
      parts >> local >> target >> extra;
      // The first dot separates table and columns: "a,b T.x,y" gives local a and b, table T, ref x
      // and y. The lists may hold no blanks, as the stream splits words there.
      size_t dot = target.find('.');
      if (local.empty() || dot == std::string::npos || !extra.empty()) {
        Die(where, "foreign needs: local-columns table.columns");
      }
      Foreign f;
      f.local = SplitComma(local);
      f.table = target.substr(0, dot);
      f.ref = SplitComma(target.substr(dot + 1));
      if (f.local.size() != f.ref.size()) Die(where, "foreign key column counts differ");
      d.foreign.push_back(f);
    } else if (word == "input") {
      std::stringstream parts(rest);
      std::string type, name, extra;
      parts >> type >> name >> extra;
      if ((type != "int" && type != "long" && type != "text" && type != "where") ||
          !IsIdent(name) || !extra.empty()) {
        Die(where, "input needs a type (int, long, text or where) and a name");
      }
      // int leaves all three flags false, long sets wide, text sets text, and where sets both text
      // and where.
      d.inputs.push_back(
          {type != "int" && type != "long", name, type == "where", type == "long"});
    } else if (word == "values") {
      once(word);
      d.values = rest;
      d.has_values = true;
    } else if (word == "copy") {
      // Each line names one kind of copy, so the directive repeats to ask for several.
      if (rest == "operator=") {
        d.copy_assign = true;
      } else if (rest == "constructor") {
        d.copy_ctor = true;
      } else if (rest == "setValues") {
        d.copy_set_values = true;
      } else {
        Die(where, "copy takes operator=, constructor or setValues");
      }
    } else if (word == "template-length") {
      once(word);
      char* end = nullptr;
      d.template_length = std::strtol(rest.c_str(), &end, 10);
      // strtol leaves end at the first character it cannot use, so "12x" is caught by *end. Empty
      // text needs its own test, because end then points at the terminating zero.
      if (rest.empty() || *end != '\0' || d.template_length <= 0) {
        Die(where, "template-length takes a positive number");
      }
    } else if (word == "sql") {
      once(word);
      d.has_sql = true;
      block = &d.sql;
    } else if (word == "body") {
      once(word);
      d.has_body = true;
      if (rest == "native") {
        d.native = true;
      } else if (!rest.empty()) {
        Die(where, "body takes nothing or native");
      } else {
        block = &d.body;
      }
    } else {
      Die(where, "unknown directive \"" + word + "\"");
    }
  }
  if (block != nullptr) Die(file, "a block is not closed with \"end\"");
  if (d.kind.empty()) Die(file, "no table, procedure or cursor declared");
  // Decided after the loop, as a dbname line may come anywhere below the first directive.
  if (d.dbname.empty()) d.dbname = d.name;

  // Without a slash in rel, find_last_of gives npos and npos + 1 wraps to 0, so the stem is all of
  // rel.
  std::string stem = rel.substr(rel.find_last_of('/') + 1);
  if (stem != d.name) Die(file, "the file must be named after the object: " + d.name + ".kzdb");

  // Keys and the identity are looked up exactly, as Source later finds the identity by comparing
  // exact names. Local foreign key columns are looked up without case.
  auto column_named = [&](const std::string& name, bool exact) -> const Column* {
    for (const Column& c : d.columns) {
      if (exact ? c.name == name : Lower(c.name) == Lower(name)) return &c;
    }
    return nullptr;
  };
  for (const std::string& k : d.keys) {
    if (column_named(k, true) == nullptr) Die(file, "key " + k + " names no column");
  }
  if (!d.identity.empty()) {
    const Column* c = column_named(d.identity, true);
    if (c == nullptr) Die(file, "identity " + d.identity + " names no column");
    // These are the codes that ColType turns into integer types.
    if (c->code != "i" && c->code != "x" && c->code != "b") {
      Die(file, "the identity column must be an integer");
    }
  }
  for (const Foreign& f : d.foreign) {
    for (const std::string& l : f.local) {
      if (column_named(l, false) == nullptr)
        Die(file, "foreign key column " + l + " names no column");
    }
  }
  bool table = d.kind == "table";
  if (table) {
    if (d.revision.empty()) Die(file, "a table needs its revision");
    if (!d.inputs.empty() || d.has_values || d.has_sql || d.has_body || !d.header.empty()) {
      Die(file, "a table has no inputs, values, sql, body or header");
    }
  } else {
    if (!d.keys.empty() || !d.identity.empty() || !d.order.empty() || !d.foreign.empty() ||
        !d.revision.empty()) {
      Die(file, "only tables have keys, identity, order, foreign keys and a revision");
    }
  }
  if (d.kind == "procedure") {
    if (d.header.empty()) Die(file, "a procedure needs its header code");
    if (!d.has_body) Die(file, "a procedure needs a body (or \"body native\")");
    if (d.has_sql) Die(file, "a procedure has a body, not sql");
    if (!d.native && Trim(d.body).empty()) Die(file, "the procedure's body is empty");
    if (!d.inputs.empty() && !d.has_values) Die(file, "a procedure with inputs needs values");
    // Also run when there are no inputs: a values clause holding any conversion is then refused,
    // because the counts differ.
    if (d.has_values) CheckConversions(d, d.values, "values");
  }
  if (d.kind == "cursor") {
    if (!d.has_sql || Trim(d.sql).empty()) Die(file, "a cursor needs its sql");
    if (d.has_body || d.has_values || !d.header.empty()) {
      Die(file, "a cursor has sql, not a body, values or header");
    }
    // Skipped without inputs, since such a template is never formatted and LIKE 'a%' may stand in
    // it as it is. With inputs, a literal percent sign has to be written "%%".
    if (!d.inputs.empty()) CheckConversions(d, d.sql, "the cursor's sql");
  } else {
    if (d.template_length > 0) Die(file, "only cursors have a template-length");
    for (const Input& in : d.inputs) {
      if (in.where) Die(file, "only a cursor's template takes a where input");
    }
  }
  // The generated setValues assigns the whole structure, which needs the declared operator=.
  if (d.copy_set_values && !d.copy_assign) Die(file, "copy setValues needs copy operator=");
  return d;
}

// ---- Output helpers

std::string CString(const std::string& s) {
  // Writes s as a C++ string literal. A line break also closes the literal and opens another on
  // the next line, and the compiler joins the pieces, so SQL of several lines stays readable in
  // the output.
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n\"\n    \"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '?':
        out += "\\?";  // no trigraphs
        break;
      default:
        out.push_back(c);
    }
  }
  out += "\"";
  return out;
}

// Doubles each single quote, as SQL string literals require: it's becomes 'it''s'. Line breaks and
// backslashes need no change.
std::string SqlString(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out + "'";
}

// The first letter is enough because ValidCode has accepted the code. s and u reach the default
// case, where a width means an array of char and no width means a char* the structure owns.
std::string FieldType(const Column& c) {
  switch (c.code[0]) {
    case 'i':
      return "int";
    case 'x':
    case 'b':
      return "long long";
    case 'f':
      return "float";
    case 't':
      return "KZTIMESTAMP_STRUCT";
    default:
      return TextWidth(c.code) > 0 ? "char" : "char*";
  }
}

// The array bound has to follow the name, so a text is built here rather than in FieldType: name
// with code s511 becomes "char name[511]", which is 510 characters and the terminating zero.
std::string FieldDecl(const Column& c) {
  int w = TextWidth(c.code);
  if (w > 0) return "char " + c.name + "[" + std::to_string(w) + "]";
  return FieldType(c) + " " + c.name;
}

// Has to agree with FieldType, because Source stores this type beside the offset and size of the
// same field: code b, for one, is long long there and kInt64 here.
std::string ColType(const Column& c) {
  switch (c.code[0]) {
    case 'i':
      return "kzdb::ColType::kInt32";
    case 'x':
    case 'b':
      return "kzdb::ColType::kInt64";
    case 'f':
      return "kzdb::ColType::kFloat";
    case 't':
      return "kzdb::ColType::kTimestamp";
    default:
      return TextWidth(c.code) > 0 ? "kzdb::ColType::kText" : "kzdb::ColType::kTextPtr";
  }
}

// True for the bare codes only. It decides the null initialiser, the destructor, the deep copy and
// whether undeclared copies are deleted.
bool Owned(const Column& c) { return (c.code == "s" || c.code == "u"); }

// Characters other than letters and digits become underscores: rows/KzItem gives
// KZDBGEN_ROWS_KZITEM_H_.
std::string Guard(const std::string& path) {
  std::string g = "KZDBGEN_";
  for (char c : path) {
    g.push_back(std::isalnum(static_cast<unsigned char>(c))
                    ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                    : '_');
  }
  return g + "_H_";
}

// Lets a column carry the name of an SQL keyword, such as left. Nothing is escaped here, because
// IsIdent and the dbname check have already refused names with quotes.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string InputParamType(const Input& in) {
  return in.text ? "const char*" : in.wide ? "long long" : "int";
}
// Goes with InputParamType: the generated setValues builds one of these objects from each plain
// parameter, so a change to one function needs the same change in the other.
std::string InputValueType(const Input& in) {
  return in.text   ? "KZDB_string"
         : in.wide ? "KZDBPrimitiveType<long long, &KZDB___int64_format, 4>"
                   : "KZDBPrimitiveType<int, &KZDB_int_format, 1>";
}

// mkdir -p makes missing parents and succeeds when the directory is there already. An existing
// file is replaced whole.
void WriteFile(const std::string& path, const std::string& text) {
  std::string dir = path.substr(0, path.find_last_of('/'));
  std::string cmd = "mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) Die(path, "cannot create " + dir);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) Die(path, "cannot write");
}

// ---- Header

std::string Header(const Decl& d) {
  // Declares three types for an object X: X_t, the row buffer; X_t2, whose desc() returns the
  // descriptor; and X, the accessor built on both. Source defines what is declared here, so the
  // conditions that decide whether a member is written must stay the same in both functions.
  const std::string& X = d.name;
  bool owns = false;
  // One owned text is enough to need a destructor and to rule out plain memberwise copies, after
  // which two structures would delete the same memory.
  for (const Column& c : d.columns) owns = owns || Owned(c);
  std::ostringstream h;
  h << "// Generated by kzdbgen from " << d.path << ".kzdb: edit the declaration, not this file.\n";
  h << "#ifndef " << Guard(d.path) << "\n#define " << Guard(d.path) << "\n\n";
  h << "#include \"rows/KZDBRowBase.h\"\n\n";

  h << "// The value structure of " << d.kind << " " << d.dbname << ": the row buffer.\n";
  h << "struct " << X << "_t {\n";
  for (const Column& c : d.columns) h << "  " << FieldDecl(c) << ";\n";
  h << "\n  " << X << "_t();\n";
  if (owns) h << "  ~" << X << "_t();\n";
  if (d.copy_ctor || d.copy_assign) {
    h << "  // Copies are field by field: texts bounded by their width and always\n"
         "  // terminated, owned texts copied deeply.\n";
  }
  if (d.copy_ctor) {
    h << "  " << X << "_t(const " << X << "_t& other);\n";
  } else if (owns) {
    h << "  // It owns texts: copied only where the declaration says so.\n";
    h << "  " << X << "_t(const " << X << "_t&) = delete;\n";
  }
  if (d.copy_assign) {
    h << "  " << X << "_t& operator=(const " << X << "_t& other);\n";
  } else if (owns) {
    h << "  " << X << "_t& operator=(const " << X << "_t&) = delete;\n";
  } else if (d.copy_ctor) {
    // Reached when no text is owned and only the constructor is declared. Spelled out because C++
    // deprecates the implicit assignment beside a user-declared copy constructor.
    h << "  " << X << "_t& operator=(const " << X << "_t&) = default;\n";
  }
  h << "};\n\n";

  h << "// The row class of " << d.dbname << ".\n";
  h << "class " << X << "_t2 : public KZDBRowClass<" << X << "_t2> {\n public:\n";
  h << "  " << X << "_t2() = default;\n";
  h << "  ~" << X << "_t2() override = default;\n";
  h << "  // What the declaration says.\n";
  h << "  static const KZDBObjectDesc& desc();\n";
  h << "};\n\n";

  h << "// The accessor of " << d.dbname << ".\n";
  h << "class " << X << " : public KZDBAccessor<" << X << "_t, " << X << "_t2, " << d.columns.size()
    << "> {\n public:\n";
  if (d.arg_param) {
    h << "  // `arg` is the int DBtable gets besides the name.\n";
    h << "  " << X << "(int arg, DBtran* tran);\n";
  } else {
    h << "  explicit " << X << "(DBtran* tran);\n";
  }
  h << "  ~" << X << "() override = default;\n";
  if (!d.inputs.empty()) {
    h << "\n  // Sets the inputs of the next run.\n  void setValues(";
    for (size_t i = 0; i < d.inputs.size(); ++i) {
      h << (i ? ", " : "") << InputParamType(d.inputs[i]) << " " << d.inputs[i].name;
    }
    h << ");\n";
    // Binding exists for procedures alone; a cursor's inputs are formatted into its template.
    if (d.kind == "procedure") {
      h << "  // Binds the given values (read at once; the objects stay the caller's).\n";
      h << "  void setKZDBValues(";
      for (size_t i = 0; i < d.inputs.size(); ++i) {
        h << (i ? ", " : "") << InputValueType(d.inputs[i]) << "* " << d.inputs[i].name;
      }
      h << ");\n";
    }
  }
  if (d.inputs.empty() && d.kind == "procedure") {
    h << "\n  // No inputs: on the new database base, clears the bound inputs and sets\n"
         "  // the bound flag; on the old base there is no values clause to make.\n";
    h << "  void setValues();\n";
    h << "  // Clears the bound inputs; there is nothing to bind.\n";
    h << "  void setKZDBValues();\n";
  }
  if (d.inputs.empty() && d.kind == "cursor") {
    h << "\n  // No inputs: records the room of the batch and sets it as it stands (never\n"
         "  // formatted, so every '%' of it survives). The constructor set it already.\n";
    h << "  void setValues();\n";
  }
  if (d.copy_set_values) {
    h << "\n  // Copies `value` into the row buffer (operator=); binds and formats nothing.\n";
    h << "  void setValues(" << X << "_t* value);\n";
  }
  h << "};\n\n#endif  // " << Guard(d.path) << "\n";
  return h.str();
}

// ---- Source

std::string Source(const Decl& d) {
  // Writes the definitions in the order C++ needs them: the value structure, the constants that
  // end in kDesc, then the accessor, whose constructor uses kDesc and, for a cursor, kSql.
  const std::string& X = d.name;
  bool table = d.kind == "table";
  // The number goes into both kLayout and kDesc, so the two agree on what the object is.
  int kind = table ? 1 : d.kind == "procedure" ? 2 : 3;
  bool owns = false;
  for (const Column& c : d.columns) owns = owns || Owned(c);
  std::ostringstream s;
  s << "// Generated by kzdbgen from " << d.path << ".kzdb: edit the declaration, not this file.\n";
  s << "#include \"" << d.path << ".h\"\n\n";
  s << "#include <cstddef>\n#include <cstring>\n\n#include \"platform/base/portability.h\"\n\n";

  // Value structure.
  s << X << "_t::" << X << "_t()";
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const Column& c = d.columns[i];
    // The empty parentheses value-initialise: numbers start at 0 and char arrays are filled with
    // zeros, so texts start empty.
    s << (i ? ", " : " : ") << c.name << (Owned(c) ? "(nullptr)" : "()");
  }
  s << " {}\n\n";
  if (owns) {
    s << X << "_t::~" << X << "_t() {\n";
    for (const Column& c : d.columns) {
      // Matches the new char[] in CopyFields. Other code that fills an owned field must allocate
      // it the same way.
      if (Owned(c)) s << "  delete[] " << c.name << ";\n  " << c.name << " = nullptr;\n";
    }
    s << "}\n\n";
  }
  if (d.copy_assign || d.copy_ctor) {
    s << "namespace {\n\nvoid CopyFields(" << X << "_t* to, const " << X << "_t& from) {\n";
    for (const Column& c : d.columns) {
      int w = TextWidth(c.code);
      // kzstrcpy gets the size of the target array as its bound, so the generated copy follows the
      // declared width.
      if (w > 0) {
        s << "  kzstrcpy(to->" << c.name << ", from." << c.name << ", sizeof(to->" << c.name
          << "));\n";
      } else if (Owned(c)) {
        // The old text is freed before the new one is read, so CopyFields must not be given one
        // object as both sides; operator= tests for that first.
        s << "  delete[] to->" << c.name << ";\n  to->" << c.name << " = nullptr;\n";
        s << "  if (from." << c.name << " != nullptr) {\n";
        s << "    size_t n = std::strlen(from." << c.name << ");\n";
        s << "    to->" << c.name << " = new char[n + 1];\n";
        s << "    std::memcpy(to->" << c.name << ", from." << c.name << ", n + 1);\n  }\n";
      } else {
        s << "  to->" << c.name << " = from." << c.name << ";\n";
      }
    }
    s << "}\n\n}  // namespace\n\n";
  }
  if (d.copy_ctor) {
    // Delegates to the default constructor so that owned pointers are null before CopyFields
    // deletes them.
    s << X << "_t::" << X << "_t(const " << X << "_t& other) : " << X << "_t() {\n";
    s << "  CopyFields(this, other);\n}\n\n";
  }
  if (d.copy_assign) {
    s << X << "_t& " << X << "_t::operator=(const " << X << "_t& other) {\n";
    s << "  if (this != &other) CopyFields(this, other);\n  return *this;\n}\n\n";
  }

  // Descriptor.
  s << "namespace {\n\n";
  // All column texts are gathered in one pass. For columns id (i) and name (s64) with identity id,
  // format is "i|s64|", list is "id, name", insert_cols is "name" in quotes, insert_vals is "?"
  // and update_set is "name" = ?.
  std::string format, list, select, insert_cols, insert_vals, update_set;
  for (size_t i = 0; i < d.columns.size(); ++i) {
    const Column& c = d.columns[i];
    format += c.code + "|";
    list += (i ? ", " : "") + c.name;
    select += (i ? ", " : "") + Quoted(c.name);
    // The identity column is left out, so neither the INSERT nor the UPDATE text sets it. Columns
    // and question marks are added together to keep their counts equal. With no identity declared,
    // no name matches and every column is included.
    if (c.name != d.identity) {
      insert_cols += (insert_cols.empty() ? "" : ", ") + Quoted(c.name);
      insert_vals += insert_vals.empty() ? "?" : ", ?";
      update_set += (update_set.empty() ? "" : ", ") + Quoted(c.name) + " = ?";
    }
  }
  // C++ has no empty arrays, so this and the lists below are written only when they have entries;
  // nullptr and a count of 0 stand in for them in the descriptor.
  if (!d.columns.empty()) {
    s << "const char* const kColumnNames[] = {";
    for (size_t i = 0; i < d.columns.size(); ++i)
      s << (i ? ", " : "") << CString(d.columns[i].name);
    s << "};\n";
    s << "const char* const kColumnCodes[] = {";
    for (size_t i = 0; i < d.columns.size(); ++i)
      s << (i ? ", " : "") << CString(d.columns[i].code);
    s << "};\n";
    s << "const kzdb::ColumnLayout kColumns[] = {\n";
    for (const Column& c : d.columns) {
      // offsetof and sizeof are left to the C++ compiler, so the layout follows the real padding
      // of the structure. For a fixed text the size is its width, for an owned text that of a
      // pointer.
      s << "    {" << CString(c.name) << ", " << ColType(c) << ", offsetof(" << X << "_t, "
        << c.name << "), sizeof(" << X << "_t::" << c.name << ")},\n";
    }
    s << "};\n";
  }
  if (!d.keys.empty()) {
    s << "const char* const kKeys[] = {";
    for (size_t i = 0; i < d.keys.size(); ++i) s << (i ? ", " : "") << CString(d.keys[i]);
    s << "};\n";
  }
  if (!d.foreign.empty()) {
    s << "const KZDBForeignKeyDesc kForeignKeys[] = {\n";
    for (const Foreign& f : d.foreign) {
      std::string local, ref;
      // The columns are joined again with bare commas, in declared order, so the positions in
      // local and ref still correspond.
      for (size_t i = 0; i < f.local.size(); ++i) local += (i ? "," : "") + f.local[i];
      for (size_t i = 0; i < f.ref.size(); ++i) ref += (i ? "," : "") + f.ref[i];
      s << "    {" << CString(local) << ", " << CString(f.table) << ", " << CString(ref) << "},\n";
    }
    s << "};\n";
  }
  if (!d.inputs.empty()) {
    s << "const char* const kInputs[] = {";
    for (size_t i = 0; i < d.inputs.size(); ++i) s << (i ? ", " : "") << CString(d.inputs[i].name);
    s << "};\n";
  }
  // Index of the identity column counted from 0, or -1 when the object has none.
  int identity = -1;
  for (size_t i = 0; i < d.columns.size(); ++i) {
    if (d.columns[i].name == d.identity) identity = static_cast<int>(i);
  }
  std::string cols = d.columns.empty() ? "nullptr" : "kColumns";
  // Filled by position: the entries have to follow the member order of kzdb::ObjectLayout, as
  // those of kDesc below follow KZDBObjectDesc.
  s << "const kzdb::ObjectLayout kLayout = {" << CString(d.dbname) << ", " << kind << ", " << cols
    << ", " << d.columns.size() << ", " << identity << ",\n";
  if (table) {
    // Has no WHERE or ORDER BY; the declared order goes into kDesc as a text of its own.
    s << "    " << CString("SELECT " + select + " FROM " + Quoted(d.dbname)) << ",\n";
    s << "    "
      << CString("INSERT INTO " + Quoted(d.dbname) + "(" + insert_cols + ") VALUES(" + insert_vals +
                 ")")
      << ",\n";
    // Only the assignments of an UPDATE, without the table name or a condition.
    s << "    " << CString(update_set) << "};\n";
  } else {
    // Procedures and cursors have no such statements; three nulls keep the entries in place.
    s << "    nullptr, nullptr, nullptr};\n";
  }
  std::string description = std::string(table       ? "Table "
                                        : kind == 2 ? "Procedure "
                                                    : "Cursor ") +
                            X;
  // An array rather than a pointer, so that sizeof(kSql) - 1 in the generated code is the
  // template's length without the terminating zero.
  if (d.kind == "cursor") s << "const char kSql[] =\n    " << CString(d.sql) << ";\n";
  s << "const KZDBObjectDesc kDesc = {\n";
  s << "    " << CString(X) << ", " << CString(d.dbname) << ", " << kind << ", " << d.arg << ",\n";
  s << "    " << CString(format) << ",\n";
  s << "    " << (d.columns.empty() ? "nullptr, nullptr" : "kColumnNames, kColumnCodes") << ", "
    << d.columns.size() << ",\n";
  s << "    " << (d.keys.empty() ? "nullptr" : "kKeys") << ", " << d.keys.size() << ", "
    << CString(d.identity) << ",\n";
  s << "    " << (d.foreign.empty() ? "nullptr" : "kForeignKeys") << ", " << d.foreign.size()
    << ",\n";
  s << "    " << CString(d.order) << ", " << CString(d.revision) << ", " << CString(d.header)
    << ",\n";
  s << "    " << CString(description) << ",\n";
  s << "    " << CString(list) << ",\n";
  s << "    " << CString(X + " Constructor [0x%08x], caught an exception") << ",\n";
  s << "    &kLayout,\n";
  s << "    " << (d.inputs.empty() ? "nullptr" : "kInputs") << ", " << d.inputs.size() << ",\n";
  std::string kinds;
  // One letter for each input in declared order: int, long, where gives "dls".
  for (const Input& in : d.inputs) kinds += InputKind(in);
  s << "    " << CString(d.path + ".kzdb") << ",\n";
  s << "    " << (d.kind == "cursor" ? "kSql" : "nullptr") << ", " << CString(kinds) << "};\n";
  s << "\n}  // namespace\n\n";

  // kDesc sits in an unnamed namespace; this function lets other files, such as the catalogue main
  // writes, reach it.
  s << "const KZDBObjectDesc& " << X << "_t2::desc() { return kDesc; }\n\n";

  // Accessor.
  if (d.arg_param) {
    s << X << "::" << X << "(int arg, DBtran* tran) : KZDBAccessor(kDesc, arg, tran) {";
  } else {
    s << X << "::" << X << "(DBtran* tran) : KZDBAccessor(kDesc, tran) {";
  }
  // Without inputs the text is already final, so the constructor can set it.
  if (d.kind == "cursor" && d.inputs.empty()) {
    s << "\n  setCursorText(kSql);\n";
  }
  s << "}\n";

  if (!d.inputs.empty()) {
    s << "\nvoid " << X << "::setValues(";
    for (size_t i = 0; i < d.inputs.size(); ++i) {
      s << (i ? ", " : "") << InputParamType(d.inputs[i]) << " " << d.inputs[i].name;
    }
    s << ") {\n";
    if (d.kind == "procedure") {
      std::vector<Conversion> conv;
      std::string bad;
      // The result needs no test: Parse has checked the same text, so conv[i] belongs to
      // inputs[i].
      Conversions(d.values, &conv, &bad);
      // The generated function picks its road at run time: with b_newDBBase at 1 it binds the
      // inputs and returns, otherwise it formats the values clause below.
      s << "  if (DBtable::b_newDBBase == 1) {\n";
      for (const Input& in : d.inputs) {
        // The v_ prefix keeps the object apart from the parameter; with the same name it would be
        // initialised from itself.
        s << "    " << InputValueType(in) << " v_" << in.name << "(" << in.name << ");\n";
      }
      s << "    setKZDBValues(";
      for (size_t i = 0; i < d.inputs.size(); ++i)
        s << (i ? ", " : "") << "&v_" << d.inputs[i].name;
      s << ");\n    m_bound = 1;\n    return;\n  }\n";
      // The values clause: 14 for an int, 21 for a long, the text's length plus 4 (5 for
      // N'...') for a text, 1 for each comma between inputs.
      int fixed = static_cast<int>(d.inputs.size()) - 1;
      // For an int and a text written N'%s', fixed is 1 for the comma, plus 14, plus 5, so 20; the
      // text's length is added when the generated code runs. A null text counts as 0 there, so
      // strlen is not called on it.
      std::string lengths;
      bool any_text = false;
      for (size_t i = 0; i < d.inputs.size(); ++i) {
        if (d.inputs[i].text) {
          any_text = true;
          fixed += conv[i].national ? 5 : 4;
          lengths += " + (" + d.inputs[i].name + " != nullptr ? std::strlen(" + d.inputs[i].name +
                     ") : 0)";
        } else {
          fixed += d.inputs[i].wide ? 21 : 14;
        }
      }
      s << "  unsigned long length = " << fixed << "ul" << lengths << ";\n";
      if (any_text) s << "  if (length == 0) return;\n";
      s << "  valuesClauseCheck(length);\n";
      s << "  CallDBsprintfWrapper(" << CString(d.values);
      for (const Input& in : d.inputs) s << ", " << in.name;
      s << ");\n}\n";
      s << "\nvoid " << X << "::setKZDBValues(";
      for (size_t i = 0; i < d.inputs.size(); ++i) {
        s << (i ? ", " : "") << InputValueType(d.inputs[i]) << "* " << d.inputs[i].name;
      }
      // Inputs of an earlier run are cleared first; without that they would stand before the new
      // ones. Binding follows declared order, the same order as the params list main stores with
      // the body.
      s << ") {\n  ClearBoundInputs();\n";
      for (const Input& in : d.inputs) s << "  BindInput(" << in.name << ");\n";
      s << "}\n";
    } else {
      // The room asked for is the template, 12 for each int, 21 for each long and the length of
      // each text, all doubled. A template of 100 characters with one int and a text of 10 asks
      // for (100 + 12 + 10) * 2 = 244.
      int numbers = 0;  // the room of the numbers' texts
      std::string lengths;
      for (const Input& in : d.inputs) {
        if (in.text) {
          lengths += " + (" + in.name + " != nullptr ? std::strlen(" + in.name + ") : 0)";
        } else {
          numbers += in.wide ? 21 : 12;
        }
      }
      // A declared template-length takes the place of the real one in this sum only; the text that
      // is formatted is still kSql.
      std::string length =
          d.template_length > 0 ? std::to_string(d.template_length) : "sizeof(kSql) - 1";
      s << "  querySizeCheck((" << length << " + " << numbers << "ul" << lengths
        << ") * 2, false);\n";
      // Where texts are SQL rather than data, so each has to pass acceptWhereText first; a refusal
      // returns before anything is formatted.
      for (const Input& in : d.inputs) {
        if (in.where) {
          s << "  if (!acceptWhereText(" << CString(in.name) << ", " << in.name << ")) return;\n";
        }
      }
      // kSql is itself the format string here, which is why Parse checks its conversions against
      // the inputs.
      s << "  CallDBsprintfWrapper(kSql";
      for (const Input& in : d.inputs) s << ", " << in.name;
      s << ");\n}\n";
    }
  }
  if (d.inputs.empty() && d.kind == "procedure") {
    s << "\nvoid " << X << "::setValues() {\n";
    s << "  if (DBtable::b_newDBBase == 1) {\n    setKZDBValues();\n    m_bound = 1;\n  }\n}\n";
    s << "\nvoid " << X << "::setKZDBValues() { ClearBoundInputs(); }\n";
  }
  if (d.inputs.empty() && d.kind == "cursor") {
    s << "\nvoid " << X << "::setValues() {\n";
    if (d.template_length > 0) {
      // Doubled as in the version with inputs: a template-length of 300 asks for 600.
      s << "  querySizeCheck(" << d.template_length * 2 << "ul, false);\n";
    } else {
      s << "  querySizeCheck((sizeof(kSql) - 1) * 2, false);\n";
    }
    s << "  setCursorText(kSql);\n}\n";
  }
  if (d.copy_set_values) {
    s << "\nvoid " << X << "::setValues(" << X << "_t* value) {\n";
    // Goes through the declared operator=, so owned texts are copied deeply. A null value leaves
    // the row buffer as it was.
    s << "  if (value != nullptr) *getDataPtr() = *value;\n}\n";
  }
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, out, procedures, catalog, catalog_function = "kzdb_catalog_list";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i past the value it returns, so the loop does not take that value for a declaration.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Die("kzdbgen", a + " needs a value");
      return argv[++i];
    };
    if (a == "--root") {
      root = next();
    } else if (a == "--out") {
      out = next();
    } else if (a == "--procedures") {
      procedures = next();
    } else if (a == "--catalog") {
      catalog = next();
    } else if (a == "--catalog-function") {
      catalog_function = next();
    } else {
      // Whatever is not a known option counts as a declaration, so a misspelt option stops at the
      // suffix check below.
      files.push_back(a);
    }
  }
  if (root.empty() || out.empty() || procedures.empty() || catalog.empty()) {
    Die("kzdbgen",
        "usage: kzdbgen --root SRC --out DIR --procedures FILE --catalog FILE "
        "[--catalog-function NAME] decl.kzdb...");
  }
  // The slash makes the prefix test end at a directory border: with root src, the file src2/A.kzdb
  // is not under it.
  if (root.back() != '/') root += "/";
  std::vector<Decl> decls;
  std::map<std::string, std::string> names;
  for (const std::string& f : files) {
    // The comparison is on text alone, so files must be given with the same spelling of the root.
    // The length is tested before the suffix, because size() - 5 would wrap around for a shorter
    // name.
    if (f.compare(0, root.size(), root) != 0 || f.size() < 6 ||
        f.compare(f.size() - 5, 5, ".kzdb") != 0) {
      Die(f, "a declaration must be a .kzdb file under " + root);
    }
    // Cuts off the root and the 5 characters of ".kzdb": with root src/, src/rows/A.kzdb becomes
    // rows/A.
    Decl d = Parse(f, f.substr(root.size(), f.size() - root.size() - 5));
    // Names must differ across all directories, because the catalogue includes every generated
    // header and their classes share the global namespace.
    auto seen = names.emplace(d.name, f);
    if (!seen.second) Die(f, d.name + " is declared in " + seen.first->second + " too");
    // All declarations are parsed before the first file is written, so a mistake in any of them
    // leaves the earlier output as it was.
    decls.push_back(d);
  }
  std::ostringstream sql;
  sql << "-- Generated by kzdbgen: the bodies of the declared stored procedures.\n";
  std::ostringstream cat;
  cat << "// Generated by kzdbgen: every declared database object.\n";
  cat << "#include \"rows/KZDBRowBase.h\"\n";
  for (const Decl& d : decls) {
    WriteFile(out + "/" + d.path + ".h", Header(d));
    WriteFile(out + "/" + d.path + ".cc", Source(d));
    cat << "#include \"" << d.path << ".h\"\n";
    if (d.kind == "procedure" && !d.native) {
      std::string params;
      for (size_t i = 0; i < d.inputs.size(); ++i) params += (i ? "," : "") + d.inputs[i].name;
      // Stored under the dbname, not the class name. SqlString doubles the quotes of the body, so
      // SQL with its own string literals survives.
      sql << "INSERT INTO kz_procedure(name, params, body) VALUES(" << SqlString(d.dbname) << ", "
          << SqlString(params) << ", " << SqlString(d.body) << ");\n";
    }
  }
  cat << "\nconst KZDBObjectDesc* const* " << catalog_function << "() {\n";
  // Static inside the function, so the list is filled on the first call and does not depend on the
  // order in which files initialise their globals. The closing nullptr marks the end, as no count
  // is given.
  cat << "  static const KZDBObjectDesc* const list[] = {\n";
  for (const Decl& d : decls) cat << "      &" << d.name << "_t2::desc(),\n";
  cat << "      nullptr};\n  return list;\n}\n";
  // Written even when no procedure has a body; the file then holds just its heading comment.
  WriteFile(procedures, sql.str());
  WriteFile(catalog, cat.str());
  return 0;
}
