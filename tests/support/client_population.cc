/*
 * Fills the host's database with many clients without installing each one. BuildPopulation
 * installs one template client through the real install flow, finds the rows this wrote by
 * comparing row ids from before and after, and inserts copies of them with new ids, names and
 * GUIDs. It then adds patch and side rows in the same transaction, and last installs the target
 * client through the real flow, so the target itself is never a copy. FindPopulation reads the
 * target back from a database built earlier, and CopyComponentPropertiesSql makes SQL text that
 * multiplies a client's property rows.
 */
#include "support/client_population.h"

#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "KzSim/KzSimTypeDefs.h"
#include "host/install_flow.h"
#include "host/install_request.h"
#include "platform/db/db_conn.h"

namespace kztest {

namespace {

constexpr char kTemplateName[] = "pop0000000";  // same length as every clone's name
constexpr char kTargetName[] = "poptarget";

// Agent types whose application ids need no instance or backup-set name from
// the installer, in the order the target gets them: plain types first, then
// types with a default named instance. 65 and 75 are left out: their
// removal is refused while their partners 76 and 87 are installed, and a
// client's agents are removed in the order they were registered.
const unsigned long kTargetAgentTypes[] = {1,  10, 11, 12, 17, 18, 19,  20,  21,  24, 25, 28, 29,
                                           33, 34, 36, 40, 41, 42, 43,  47,  48,  50, 63, 64, 71,
                                           72, 74, 76, 86, 87, 91, 107, 124, 131, 8,  9,  14, 15,
                                           26, 27, 30, 31, 32, 35, 44,  46,  53,  54, 69};

// Owns a connection. Statements on it must be finalized first, because sqlite3_close refuses to
// close while one is open; the functions here declare each Stmt after its Db or in an inner scope,
// so destruction runs in that order.
struct Db {
  sqlite3* handle = nullptr;
  ~Db() { sqlite3_close(handle); }
};

// Owns a prepared statement. Finalizing null does nothing, so one whose prepare failed needs no
// special case.
struct Stmt {
  sqlite3_stmt* st = nullptr;
  ~Stmt() { sqlite3_finalize(st); }
};

// Returns false so that a caller can report and leave in one statement. The message belongs to the
// latest call on the connection, so this must run before any other call, such as a ROLLBACK,
// replaces it.
bool Fail(sqlite3* db, const std::string& what, std::string* error) {
  *error = what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no database");
  return false;
}

// A column's value as SQLite holds it, kept past its statement.
using Value = std::shared_ptr<sqlite3_value>;

// The value of a column is valid only until the statement steps again, so a copy is made and freed
// with its last owner.
Value Keep(sqlite3_value* v) { return Value(sqlite3_value_dup(v), sqlite3_value_free); }

std::string Text(const Value& v) {
  // The text is asked for before its size, since this call may convert the value and the size must
  // be that of the UTF-8 form. A NULL value gives an empty string.
  const unsigned char* text = sqlite3_value_text(v.get());
  return text == nullptr ? std::string()
                         : std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_value_bytes(v.get())));
}

// A row the template's install wrote, and how each column follows a clone.
struct TemplateRow {
  std::string table;
  int64_t rowid = 0;
  int alias = -1;  // position of the row-id alias column, -1 when none
  // `columns`, `values` and `refers_to` run in parallel: entry c belongs to parameter c + 1 of
  // `insert_sql`.
  std::vector<std::string> columns;
  std::vector<Value> values;
  std::vector<std::string> refers_to;  // table whose new id replaces the value ("" none)
  std::string insert_sql;
};

// Which table an id column of `table` names. Only ids of rows the template
// install made are replaced; shared ids (the default instance) stay.
std::string ReferredTable(const std::string& table, const std::string& column) {
  // The match goes by column name alone and ignores case, so a new id column under another name
  // must be added here or its clones will keep pointing at the template's row.
  auto is = [&](const char* name) { return strcasecmp(column.c_str(), name) == 0; };
  if (is("clientId") || is("CId") || is("srcClientId") || is("destClientId") || is("PMClientId") ||
      is("VMClientId")) {
    return "APP_Client";
  }
  if (is("instance") || is("instanceID")) return "APP_InstanceName";
  if (is("backupSet") || is("backupSetId")) return "APP_BackupSetName";
  if (is("appId") || is("subClientId")) return "APP_Application";
  // The property tables share this column name for their owner's id, so the table decides which
  // kind of owner it is.
  if (is("componentNameId")) {
    if (table == "APP_ClientProp") return "APP_Client";
    if (table == "APP_InstanceProp") return "APP_InstanceName";
    if (table == "APP_BackupSetProp") return "APP_BackupSetName";
    if (table == "APP_SubClientProp") return "APP_Application";
  }
  return "";
}

// Tables whose ids others refer to come first.
int TableRank(const std::string& table) {
  // CloneTemplate can translate a reference only after the row it names has received its new id.
  // Clients therefore rank 0, instances 1, backup sets 2 and applications 3, and the remaining
  // tables share rank 4.
  static const char* const kOrder[] = {"APP_Client", "APP_InstanceName", "APP_BackupSetName",
                                       "APP_Application"};
  for (int i = 0; i < 4; ++i) {
    if (table == kOrder[i]) return i;
  }
  return 4;
}

std::vector<std::string> UserTables(sqlite3* db) {
  std::vector<std::string> tables;
  Stmt s;
  sqlite3_prepare_v2(db,
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                     "'sqlite_%' ORDER BY rowid",
                     -1, &s.st, nullptr);
  while (s.st != nullptr && sqlite3_step(s.st) == SQLITE_ROW) {
    tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0)));
  }
  return tables;
}

// Gives the first column of the first row, or -1 when the SQL does not prepare or yields no row.
// Callers that want 0 for an empty table use COALESCE, as MAX over no rows is NULL.
int64_t QueryInt(sqlite3* db, const std::string& sql) {
  Stmt s;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) return -1;
  return sqlite3_step(s.st) == SQLITE_ROW ? sqlite3_column_int64(s.st, 0) : -1;
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// The row-id alias of `table` (a lone INTEGER primary key), "" when none.
std::string AliasOf(sqlite3* db, const std::string& table) {
  Stmt s;
  const std::string sql = "SELECT name, type, pk FROM pragma_table_info(?)";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr);
  sqlite3_bind_text(s.st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::string alias;
  int keys = 0;
  while (sqlite3_step(s.st) == SQLITE_ROW) {
    // `pk` is 0 outside the primary key and otherwise the column's position in it. A key of two
    // columns thus counts 2 and gives no alias, even if one of them is an INTEGER.
    if (sqlite3_column_int(s.st, 2) > 0) {
      ++keys;
      if (strcasecmp(reinterpret_cast<const char*>(sqlite3_column_text(s.st, 1)), "INTEGER") == 0) {
        alias = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0));
      }
    }
  }
  return keys == 1 ? alias : "";
}

// Installs `name` with `agents` through the host's install flow, at most
// KZH_MAX_INSTALL_AGENTS at a time (later installs add to the client).
bool Install(const std::string& name, const std::vector<unsigned long>& agents,
             unsigned long* clientId, std::string* error) {
  // An empty agent list runs no install at all: the result is true and *clientId keeps its old
  // value. Otherwise each part uses the same client name, and the id from the last reply is the
  // one returned.
  for (size_t at = 0; at < agents.size(); at += KZH_MAX_INSTALL_AGENTS) {
    const size_t end = std::min(agents.size(), at + KZH_MAX_INSTALL_AGENTS);
    const std::vector<unsigned long> part(agents.begin() + static_cast<std::ptrdiff_t>(at),
                                          agents.begin() + static_cast<std::ptrdiff_t>(end));
    KZH_InstallClientRsp_t reply;
    kzhost::RunInstallClient(kzhost::InstallRequest(name, name + ".example.net", 6, 14, part),
                             &reply, nullptr);
    // The outcome is saved before the reply is freed, so that both success and failure release it
    // exactly once.
    const bool ok = reply.Status == 0;
    if (!ok) {
      char code[32];
      std::snprintf(code, sizeof(code), "0x%lx", static_cast<unsigned long>(reply.ErrorCode));
      *error = "install of " + name + " failed with " + code;
    }
    *clientId = reply.ClientId;
    kzhost::FreeInstallClientRsp(&reply);
    if (!ok) return false;
  }
  return true;
}

// The rows that installing the template wrote (rowid above `before`).
bool CaptureTemplate(sqlite3* db, const std::vector<std::string>& tables,
                     const std::map<std::string, int64_t>& before, std::vector<TemplateRow>* out,
                     std::string* error) {
  for (const std::string& table : tables) {
    const std::string alias = AliasOf(db, table);
    Stmt s;
    // Only rows added since `before` was taken are read; a change the install made to an older row
    // is not seen. The explicit rowid comes first, which moves the table's own columns to
    // positions from 1, hence the c - 1 for `alias`.
    const std::string sql = "SELECT rowid, * FROM " + Quoted(table) + " WHERE rowid > ?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) {
      return Fail(db, "read of " + table, error);
    }
    sqlite3_bind_int64(s.st, 1, before.at(table));
    while (sqlite3_step(s.st) == SQLITE_ROW) {
      TemplateRow row;
      row.table = table;
      row.rowid = sqlite3_column_int64(s.st, 0);
      std::string names, marks;
      for (int c = 1; c < sqlite3_column_count(s.st); ++c) {
        const std::string column = sqlite3_column_name(s.st, c);
        if (column == alias) row.alias = c - 1;
        row.columns.push_back(column);
        row.values.push_back(Keep(sqlite3_column_value(s.st, c)));
        // The alias column refers to nothing, because it is the row's own id and CloneTemplate
        // gives it a fresh one.
        row.refers_to.push_back(column == alias ? "" : ReferredTable(table, column));
        names += (names.empty() ? "" : ", ") + Quoted(column);
        marks += marks.empty() ? "?" : ", ?";
      }
      row.insert_sql = "INSERT INTO " + Quoted(table) + " (" + names + ") VALUES (" + marks + ")";
      out->push_back(row);
    }
  }
  // A stable sort keeps the order of capture among rows of equal rank.
  std::stable_sort(out->begin(), out->end(), [](const TemplateRow& a, const TemplateRow& b) {
    return TableRank(a.table) < TableRank(b.table);
  });
  return true;
}

// Number 42 gives "pop0000042". Number 0 would be the template's own name, so clones count from 1;
// up to 9999999 the length stays the same.
std::string CloneName(int64_t n) {
  char name[32];
  std::snprintf(name, sizeof(name), "pop%07lld", static_cast<long long>(n));
  return name;
}

// The number fills the last twelve digits in hexadecimal, so clone 26 ends in 00000000001a and no
// two clones share a GUID.
std::string CloneGuid(int64_t n) {
  char guid[48];
  std::snprintf(guid, sizeof(guid), "00000000-0000-4000-8000-%012llx",
                static_cast<unsigned long long>(n));
  return guid;
}

// Replaces every occurrence of `from` in `text` with `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, since an empty string matches everywhere.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Inserts clones 1..count of the template rows, each with new ids, its own
// name and GUID.
bool CloneTemplate(sqlite3* db, const std::vector<TemplateRow>& rows, int64_t count,
                   std::string* error) {
  // The template's GUID is looked up first, because other captured rows may repeat it and must
  // receive the clone's GUID as well.
  std::string guid;
  for (const TemplateRow& r : rows) {
    if (r.table != "APP_Client") continue;
    for (size_t c = 0; c < r.columns.size(); ++c) {
      if (strcasecmp(r.columns[c].c_str(), "GUID") == 0) guid = Text(r.values[c]);
    }
  }
  std::map<std::string, int64_t> next;  // next id of each table with an alias
  std::vector<std::unique_ptr<Stmt>> inserts;
  for (const TemplateRow& r : rows) {
    if (r.alias >= 0 && next.count(r.table) == 0) {
      // The highest id is read once, after the template's rows are in, and counted up in memory
      // from there. This holds only while no one else inserts, which the caller's BEGIN IMMEDIATE
      // ensures.
      next[r.table] = QueryInt(db, "SELECT COALESCE(MAX(rowid), 0) + 1 FROM " + Quoted(r.table));
    }
    // Each template row keeps its own prepared insert for all clones. The pointer matters: a Stmt
    // copied when the vector grows would finalize the same statement twice.
    inserts.push_back(std::make_unique<Stmt>());
    if (sqlite3_prepare_v2(db, r.insert_sql.c_str(), -1, &inserts.back()->st, nullptr) !=
        SQLITE_OK) {
      return Fail(db, r.insert_sql, error);
    }
  }
  std::map<std::string, std::map<int64_t, int64_t>> ids;  // table -> template id -> clone id
  for (int64_t n = 1; n <= count; ++n) {
    const std::string name = CloneName(n);
    const std::string cloneGuid = CloneGuid(n);
    // Each clone starts with an empty map, so its references can't reach a row of the clone before
    // it.
    ids.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
      const TemplateRow& r = rows[i];
      sqlite3_stmt* st = inserts[i]->st;
      for (size_t c = 0; c < r.values.size(); ++c) {
        const int at = static_cast<int>(c) + 1;
        sqlite3_value* v = r.values[c].get();
        const int type = sqlite3_value_type(v);
        if (static_cast<int>(c) == r.alias) {
          // Records the new id under the template's id. If the template's client is 3 and the next
          // free id is 4, clone 1 becomes client 4, and later rows of this clone holding clientId
          // 3 are written with 4.
          const int64_t id = next[r.table]++;
          ids[r.table][sqlite3_value_int64(v)] = id;
          sqlite3_bind_int64(st, at, id);
        } else if (type == SQLITE_INTEGER && !r.refers_to[c].empty()) {
          int64_t number = sqlite3_value_int64(v);
          const auto& map = ids[r.refers_to[c]];
          auto found = map.find(number);
          // An id that is not in the map belongs to a row the template did not create, such as a
          // shared default, and is kept.
          if (found != map.end()) number = found->second;
          sqlite3_bind_int64(st, at, number);
        } else if (type == SQLITE_TEXT) {
          const std::string before = Text(r.values[c]);
          // A GUID is exchanged only when it is the whole text, while the template's name is
          // replaced wherever it occurs, so host names and paths built from it follow the clone.
          const std::string text =
              !guid.empty() && before == guid ? cloneGuid : Replaced(before, kTemplateName, name);
          sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
          // NULLs, reals, blobs and integers that refer to nothing are copied with their type
          // unchanged.
          sqlite3_bind_value(st, at, v);
        }
      }
      if (sqlite3_step(st) != SQLITE_DONE) return Fail(db, "clone of " + r.table, error);
      // A statement must be reset before it can be bound and stepped for the next clone; the
      // bindings left over are all overwritten then.
      sqlite3_reset(st);
    }
  }
  return true;
}

// Adds `perClient` patch rows to every client of `clients`, spread over the
// agents each has registered.
bool AddPatchRows(sqlite3* db, const std::string& clients, int perClient, std::string* error) {
  // `clients` is an SQL condition on APP_Client under the alias c, such as "c.id > 2". It is put
  // in parentheses so that an OR inside it can't bypass the limit on agent types, which leaves out
  // package numbers from 1000 up, such as 1002.
  if (perClient <= 0) return true;
  Stmt agents, insert;
  const std::string list =
      "SELECT z.clientId, z.appTypeId FROM APP_ZYRName z JOIN APP_Client c ON c.id = z.clientId "
      "WHERE z.appTypeId < 1000 AND (" +
      clients + ") ORDER BY z.clientId, z.appTypeId";
  if (sqlite3_prepare_v2(db, list.c_str(), -1, &agents.st, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "INSERT INTO PatchInfo(clientId, ReleaseId, AppTypeId, BuildIdString, "
                         "HighestSP, IsActive, AdditionalPatches) VALUES (?, 14, ?, '0(BUILD84)', "
                         "?, ?, ?)",
                         -1, &insert.st, nullptr) != SQLITE_OK) {
    return Fail(db, "patch rows", error);
  }
  // A client gets an entry only together with its first agent, so `types` is never empty in the
  // divisions below; clients without a matching agent get no patch rows.
  std::map<int64_t, std::vector<int64_t>> byClient;
  while (sqlite3_step(agents.st) == SQLITE_ROW) {
    byClient[sqlite3_column_int64(agents.st, 0)].push_back(sqlite3_column_int64(agents.st, 1));
  }
  for (const auto& [client, types] : byClient) {
    for (int i = 0; i < perClient; ++i) {
      // Rows go round the agents, and `sp` rises by one with each full round. With 3 agents and 7
      // rows, row 3 returns to the first agent as inactive "SP1_U3" and row 6 as "SP2_U6"; only
      // rows 0 to 2 are active, one for each agent.
      const int64_t type = types[static_cast<size_t>(i) % types.size()];
      const int sp = i / static_cast<int>(types.size());
      const std::string patches = "SP" + std::to_string(sp) + "_U" + std::to_string(i);
      sqlite3_bind_int64(insert.st, 1, client);
      sqlite3_bind_int64(insert.st, 2, type);
      sqlite3_bind_int(insert.st, 3, sp);
      sqlite3_bind_int(insert.st, 4, i < static_cast<int>(types.size()) ? 1 : 0);
      sqlite3_bind_text(insert.st, 5, patches.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert.st) != SQLITE_DONE) return Fail(db, "patch row", error);
      sqlite3_reset(insert.st);
    }
  }
  return true;
}

// sqlite3_exec runs several statements in turn and stops at the first that fails, leaving earlier
// ones in effect unless the caller rolls back.
bool Run(sqlite3* db, const char* sql, std::string* error) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail(db, sql, error);
}

// The rows real clients gather besides their agents: default job actions
// for every client; an update-agent row and a replication set (with a pair
// and a recovery point on its destination) for one client in ten.
constexpr char kSideRows[] = R"sql(
INSERT INTO JMJobAction(clientId, mediaAgentID, appType, opType, action)
  SELECT c.id, 0, 29, op.v, 1 FROM APP_Client c, (SELECT 1 AS v UNION ALL SELECT 4) op
   WHERE c.id > 2;
INSERT INTO PatchUpdateAgentInfo(clientId, cachePath, isEnabled)
  SELECT id, '/var/cache/updates', 1 FROM APP_Client WHERE id > 2 AND id % 10 = 0;
INSERT INTO FRRepSet(name, srcClientId, destClientId, created)
  SELECT 'set' || id, id, id - 1, refTime FROM APP_Client WHERE id > 2 AND id % 10 = 0;
INSERT INTO FRRepPair(repSetId, srcClientId, destClientId, srcPath, destPath, currentState)
  SELECT id, srcClientId, destClientId, '/data', '/copy', 1 FROM FRRepSet;
INSERT INTO SNRRecoveryPoint(clientId, appType, repSetId, created)
  SELECT destClientId, 84, id, created FROM FRRepSet;
)sql";

}  // namespace

const char* const kComponentPropertyTables[4] = {"APP_ClientProp", "APP_InstanceProp",
                                                 "APP_BackupSetProp", "APP_SubClientProp"};

// Copy i of a property row gets its owner's id plus `step` times i: with a step of 1000 and 2
// copies, rows of owner 7 appear again under 1007 and 2007. A step smaller than the spread of ids
// can land on other owners. Counting starts at 1, so at least one copy is made. The names go into
// the text as given.
std::string CopyComponentPropertiesSql(const std::string& table, const std::string& client,
                                       int64_t copies, int64_t step) {
  // Client properties name the client directly; the other kinds name an instance, backup set or
  // application, which leads to the client through its clientId.
  const std::string owners =
      table == "APP_ClientProp"
          ? "SELECT c.id FROM APP_Client c WHERE c.name = '" + client + "'"
          : "SELECT x.id FROM " + ReferredTable(table, "componentNameId") +
                " x JOIN APP_Client c ON c.id = x.clientId WHERE c.name = '" + client + "'";
  const std::string columns = "attrName, attrType, attrVal, created, modified";
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(copies) + ") INSERT INTO " + table + "(componentNameId, " + columns +
         ") SELECT p.componentNameId + " + std::to_string(step) + " * n.i, " + columns +
         " FROM n, " + table + " p WHERE p.componentNameId IN (" + owners + ");";
}

bool BuildPopulation(const PopulationSpec& spec, Population* out, std::string* error) {
  // A negative count turns into a huge size_t here and is refused by the check below. At least one
  // client is needed because the template counts as the first.
  const size_t want = static_cast<size_t>(spec.target_agents);
  if (want > sizeof(kTargetAgentTypes) / sizeof(kTargetAgentTypes[0]) || spec.clients < 1) {
    *error = "the population asks for more than it can build";
    return false;
  }
  const std::string path = kzdb::DatabasePath();
  std::string ignored;
  kzdb::ExecSql("SELECT 1", &ignored);  // makes the file and its schema
  Db db;
  // Opened without SQLITE_OPEN_CREATE, so this relies on the ExecSql call above having made the
  // file.
  if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    return Fail(db.handle, "open of " + path, error);
  }
  sqlite3_busy_timeout(db.handle, 30000);
  // The agent types the seed lacks, as the catalogue of agent types of a
  // later release would add them.
  {
    Stmt add;
    // Types already present are left as they are. ?1 uses the first parameter again, so a single
    // bind supplies both the number and the name.
    sqlite3_prepare_v2(db.handle,
                       "INSERT OR IGNORE INTO APP_ZYRType(type, name, AppGroup1, platformType) "
                       "VALUES (?, 'Agent type ' || ?1, 1, 4)",
                       -1, &add.st, nullptr);
    for (size_t i = 0; i < want; ++i) {
      sqlite3_bind_int64(add.st, 1, static_cast<int64_t>(kTargetAgentTypes[i]));
      if (sqlite3_step(add.st) != SQLITE_DONE) return Fail(db.handle, "agent types", error);
      sqlite3_reset(add.st);
    }
  }
  const std::vector<std::string> tables = UserTables(db.handle);
  std::map<std::string, int64_t> before;
  for (const std::string& t : tables) {
    // The marks are taken after the agent types were added and before the template is installed;
    // otherwise those types would be captured as template rows and cloned.
    before[t] = QueryInt(db.handle, "SELECT COALESCE(MAX(rowid), 0) FROM " + Quoted(t));
  }
  unsigned long templateId = 0;
  // The install is not given this connection, so it runs before BEGIN IMMEDIATE; a write lock held
  // here would keep out writes from any other connection.
  if (!Install(kTemplateName, spec.filler_agents, &templateId, error)) return false;
  std::vector<TemplateRow> rows;
  if (!CaptureTemplate(db.handle, tables, before, &rows, error)) return false;
  // One transaction spares a disk sync for every insert and makes the clones and their extra rows
  // appear together or not at all. The template is already one of the clients, so one clone fewer
  // is made. The side rows come last because they select from the finished client list, and their
  // replication pairs and recovery points read the sets inserted just before them.
  if (!Run(db.handle, "BEGIN IMMEDIATE", error) ||
      !CloneTemplate(db.handle, rows, spec.clients - 1, error) ||
      !AddPatchRows(db.handle, "c.id > 2", spec.filler_patch_rows, error) ||
      !Run(db.handle, kSideRows, error) || !Run(db.handle, "COMMIT", error)) {
    // *error already holds the first failure. The result of the rollback is ignored, as there may
    // be no open transaction when BEGIN itself failed.
    sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  out->target_name = kTargetName;
  out->target_agents.assign(kTargetAgentTypes, kTargetAgentTypes + want);
  // The package list is a copy, so the media agent package 1002 is installed but does not show up
  // among `target_agents`.
  std::vector<unsigned long> packages = out->target_agents;
  if (spec.target_media_agent) packages.push_back(1002);
  if (!Install(kTargetName, packages, &out->target_id, error)) return false;
  const std::string target = "c.id = " + std::to_string(out->target_id);
  // The target's patch rows need its id and registered agents, so they are added in a second
  // transaction after its install.
  if (!Run(db.handle, "BEGIN IMMEDIATE", error) ||
      !AddPatchRows(db.handle, target, spec.target_patch_rows, error) ||
      !Run(db.handle, "COMMIT", error)) {
    sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  // Counts every client row in the database, including the template, the target and those that
  // were there before.
  out->clients = QueryInt(db.handle, "SELECT COUNT(*) FROM APP_Client");
  return true;
}

bool FindPopulation(const std::string& path, Population* out, std::string* error) {
  Db db;
  if (sqlite3_open_v2(path.c_str(), &db.handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    return Fail(db.handle, "open of " + path, error);
  }
  const int64_t id = QueryInt(
      db.handle, std::string("SELECT id FROM APP_Client WHERE name = '") + kTargetName + "'");
  // QueryInt gives -1 both for a missing client and for a database without this table, so either
  // one is reported as no target.
  if (id <= 0) {
    *error = "no target client in " + path;
    return false;
  }
  out->target_id = static_cast<unsigned long>(id);
  out->target_name = kTargetName;
  Stmt s;
  sqlite3_prepare_v2(db.handle,
                     "SELECT appTypeId FROM APP_ZYRName WHERE clientId = ? AND appTypeId < 1000 "
                     "ORDER BY id",
                     -1, &s.st, nullptr);
  sqlite3_bind_int64(s.st, 1, id);
  while (sqlite3_step(s.st) == SQLITE_ROW) {
    // Agents are appended in the order of their row ids, so `out` should come in with an empty
    // list.
    out->target_agents.push_back(static_cast<unsigned long>(sqlite3_column_int64(s.st, 0)));
  }
  out->clients = QueryInt(db.handle, "SELECT COUNT(*) FROM APP_Client");
  return true;
}

}  // namespace kztest
