// The row-class framework: the base of every row class (KZDBRowBase), the
// class-wide lock of the row classes (KZSimpleDBSem), and the two templates
// the generated classes of each database object are made of.
//
// Every table, stored procedure and cursor X is declared once, in a file
// rows/Db/<Tbl|TblCommon|Proc|Cursor>/X.kzdb, and the build generates from it
// (tools/kzdbgen.cc) the header "rows/Db/<dir>/X.h" with
//   X_t   the value structure, one field per column (the row buffer);
//   X_t2  the row class: KZDBRowClass<X_t2>, its column value objects and
//         class-wide statics;
//   X     the accessor: KZDBAccessor<X_t, X_t2, N>, a DBtable owning one X_t.
//
// How to declare an object (one directive a line, '#' starts a comment):
//
//   table APP_Client              # or: procedure NAME / cursor NAME (the class name X)
//   dbname APP_Client             # name given to DBtable when it differs from X
//   arg 0                         # the int DBtable gets besides the name (default 0);
//                                 #   "arg parameter": the accessor takes it, X(int, DBtran*)
//   revision 1.63.2.10            # tables: revision text
//   header 00010001021000030000   # procedures: the 20-digit header code
//   column id i                   # one per column, in order: name and format code
//   column name s511              #   i int, x time (int64), b int64, f float, t timestamp,
//   column clientDescription s    #   s<N>/u<N> char[N], s/u owned char* (new[]/delete[])
//   key id                        # tables: primary-key columns in order
//   identity id                   # tables: the identity column (left out of inserts)
//   order id                      # tables: default order-by text
//   foreign releaseId simAllOstrelRel.id       # local column(s) -> table.column(s);
//   foreign a,b OtherTable.x,y                 #   a later key to the same table replaces
//   input int clientId            # procedures and cursors: setValues(...) inputs in order
//   input text name               #   (int, long (64-bit, written %lld) or text)
//   input where whereText         # cursors: a text the template writes in as SQL code (a
//                                 #   bare %s); setValues refuses it, and the cursor runs
//                                 #   nothing, unless it is a plain filter
//                                 #   (DBtable::acceptWhereText)
//   template-length 458           # cursors: the template length the size check counts:
//                                 #   querySizeCheck((length + 12 per int input, 21 per
//                                 #   long input, + each text's length) * 2); default:
//                                 #   the sql's own length
//   values %d,'%s'                # procedures with inputs: the values clause (old base)
//   copy operator=                # X_t::operator=(X_t const&): bounded copies, deep texts
//   copy constructor              # X_t(X_t const&), the same copy (X_t owning a text
//                                 #   pointer is not copyable without one of these)
//   copy setValues                # X::setValues(X_t*): assigns the row buffer
//   sql                           # cursors: the SQLite batch, up to a line "end"; with
//   ...                           #   inputs it is a printf template (%d, '%s', %% for %)
//   end
//   body                          # procedures: the SQLite body, up to "end"; it is stored
//   ...                           #   in the database's kz_procedure table; inputs are
//   end                           #   :name (the input lines' names) or ?1, ?2, ...
//   body native                   # or: a C++ body registered with
//                                 #   kzdb::RegisterNativeProcedure under the name
//
// A batch's last statement yields the rows; result columns map to the
// declared columns by position. Values formatted into a cursor's template
// become bound parameters where they stand as values (see kzdb::FormatSql in
// platform/db/db_sql.h), so a template puts text values in quotes ('%s' or
// N'%s') and keeps values out of statements that take no parameters (DDL);
// a bare %s inserts SQL text as it stands, for fragments the caller builds. Tables must also be in
// db/schema.sql (the generator does not write DDL); a test checks every declaration against a fresh
// database.
#ifndef KZSIM_ROWS_KZDBROWBASE_H_
#define KZSIM_ROWS_KZDBROWBASE_H_

#include <atomic>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KzSim/KzLocks.h"
#include "platform/db/db_table.h"
#include "rows/Db/KZDBDataTypes.h"

// A counting semaphore owned by the row classes.
class KZSimpleDBSem {
 public:
  // A semaphore holding `count` units. The platform semaphore is made at the
  // first wait() or release(): every row object owns one and almost none is
  // ever used, so an accessor's construction makes no platform lock. When
  // the platform cannot make it, the object works without it from then on:
  // wait() and release() return -1.
  explicit KZSimpleDBSem(int count);
  ~KZSimpleDBSem();
  KZSimpleDBSem(const KZSimpleDBSem&) = delete;
  KZSimpleDBSem& operator=(const KZSimpleDBSem&) = delete;

  // Takes one unit (blocking). 0 on success.
  int wait();
  // Returns one unit, whatever `count` says. 0 on success.
  int release(int count);

 private:
  // The platform semaphore, made on first use; null when it cannot be made.
  KzSemaphore* Get();

  std::atomic<KzSemaphore*> m_sem;
  std::atomic<bool> m_unavailable;
  int m_count;
};

// Foreign key of a declaration: comma-separated column lists.
struct KZDBForeignKeyDesc {
  const char* localColumns;
  const char* table;
  const char* refColumns;
};

// Everything a declaration says, as the generator writes it.
struct KZDBObjectDesc {
  const char* rowName;  // the row class's form of the name (m_name, messages)
  const char* dbName;   // the name the accessor hands to DBtable
  int kind;             // 1 table, 2 stored procedure, 3 cursor
  int dbArg;            // the int the accessor hands to DBtable
  const char* format;   // format string, one code and '|' per column
  const char* const* columnNames;
  const char* const* columnCodes;
  int columnCount;
  const char* const* keys;
  int keyCount;
  const char* identity;  // "" when none
  const KZDBForeignKeyDesc* foreignKeys;
  int foreignKeyCount;
  const char* orderBy;
  const char* revision;    // tables
  const char* headerCode;  // procedures
  const char* description;
  const char* columnList;
  const char* failureFormat;  // "<rowName> Constructor [0x%08x], caught an exception"
  const kzdb::ObjectLayout* layout;
  const char* const* inputNames;
  int inputCount;
  const char* source;      // the declaration file
  const char* sql;         // cursors: the batch as declared (a printf template
                           // when it has inputs); null for tables and procedures
  const char* inputKinds;  // one letter per input in order: 'd' int, 'l' long, 's' text
};

// Every object declared under rows/, ending with a null entry. Written by the
// generator.
const KZDBObjectDesc* const* kzdb_catalog_list();

class KZDBRowBase {
 public:
  KZDBRowBase();
  KZDBRowBase(const KZDBRowBase&) = delete;
  KZDBRowBase& operator=(const KZDBRowBase&) = delete;

  // Waits on / releases the semaphore shared by all row classes (or the
  // mutex standing in for it; unLock gives back what this thread's lock
  // took).
  virtual void lock();
  virtual void unLock();
  // Deletes every column value object and the own lock.
  virtual ~KZDBRowBase();
  virtual std::string getColumnName(int const& i);
  // A copy of the column value objects in column order.
  virtual std::vector<KZDBDataTypeBase*> getData();
  virtual unsigned int getSerialColNum() = 0;
  virtual std::string getTableName() = 0;
  virtual std::string getPrimaryWhere() = 0;
  virtual std::vector<KZDBDataTypeBase*> getPrimaryData() = 0;
  virtual std::string getStructDef();
  virtual void setTableName(std::string name) = 0;
  virtual const char* getColumnName_t2(int const& i) const = 0;
  virtual void pushColumnName(char const* name) = 0;
  virtual int getHeaderType();
  virtual int searchForeignKey(std::string table);
  // Returns the object itself and copies nothing.
  virtual KZDBRowBase& operator=(KZDBRowBase& other);

  // `fmt` with every 'x' replaced by 'b'.
  std::string fillForTime(char const* fmt);

  // The column value object of `name`, or null.
  KZDBDataTypeBase* getColumn(const std::string& name) const;
  bool getFlag() const { return m_flag; }
  const std::string& getSerialColumn() const { return m_serialColumn; }
  const std::vector<std::string>& getPrimaryKeys() const {
    MakeRowData();
    return m_primaryKeys;
  }

  // The semaphore of all row classes' first fill (count 1). Null only when
  // the platform could not make one; lock() then falls back on a mutex.
  static KZSimpleDBSem* s_semColumnVec;

 protected:
  // Where each column name's value object sits in m_columns; built once per
  // row class and shared by its rows.
  using ColumnIndex = std::map<std::string, size_t>;

  // What a row class tells its rows: its declaration, and its shared column
  // index (null while its statics are unfilled).
  void setRowClass(const KZDBObjectDesc* desc, std::shared_ptr<const ColumnIndex> (*index)());
  // Makes the row's value objects, column map and primary keys, once. They
  // are made on first use, not by the constructor: most rows belong to an
  // accessor that only reads into its row buffer, and making them was most
  // of what such a read paid for its row object. Throws nothing; out of
  // memory leaves fewer value objects.
  void MakeRowData() const;
  // Whether `code` (a format code: "i", "s511", ...) makes a value object.
  static bool IsColumnCode(const char* code);

  bool m_flag;
  // Name to value object, for a row whose class has no shared index (its
  // first fill ran out of memory); empty otherwise.
  mutable std::map<std::string, KZDBDataTypeBase*> m_columnMap;
  mutable std::shared_ptr<const ColumnIndex> m_columnIndex;
  mutable std::vector<KZDBDataTypeBase*> m_columns;
  mutable std::unique_ptr<char[]> m_valueBlock;  // holds the objects of m_columns
  std::string m_serialColumn;
  mutable std::vector<std::string> m_primaryKeys;
  KZSimpleDBSem* m_ownLock;
  long long m_word1;
  long long m_word2;
  long long m_word3;

 private:
  // Makes the value objects of every column of `d` whose code is known, in
  // one block the row owns (one allocation per row, not one per column),
  // into m_columns, and the map from names to them.
  void MakeColumnValues(const KZDBObjectDesc& d) const;

  // The own lock lives in the row: no allocation per row object.
  KZSimpleDBSem m_ownLockSpace;
  const KZDBObjectDesc* m_rowDesc = nullptr;
  std::shared_ptr<const ColumnIndex> (*m_classIndex)() = nullptr;
  mutable bool m_rowDataMade = false;
};

// The row class of one database object; `Self` is the generated X_t2, which
// provides `static const KZDBObjectDesc& desc()`. The statics are per class.
template <class Self>
class KZDBRowClass : public KZDBRowBase {
 public:
  using ForeignKeyMap = std::map<std::string, std::map<std::string, std::string>>;

  KZDBRowClass() {
    const KZDBObjectDesc& d = Self::desc();
    m_flag = true;
    setRowClass(&d, &ClassIndex);
    // First construction of this row class in the process: fill the
    // class-wide data once. The flag is tested before taking the semaphore
    // and again inside it.
    if (s_isInitialized.load(std::memory_order_acquire) != 1) {
      lock();
      if (s_isInitialized.load(std::memory_order_relaxed) != 1) FillStatics(d);
      unLock();
    }
    // The value objects, the column map and the primary keys follow on first
    // use (MakeRowData).
    if (d.kind == 1) m_serialColumn = d.identity;
  }
  ~KZDBRowClass() override {}

  unsigned int getSerialColNum() override {
    if (m_serialColumn.empty()) return 0xFFFFFFFFu;
    for (size_t i = 0; i < m_staticColumnVec.size(); ++i) {
      if (m_staticColumnVec[i] == m_serialColumn) return static_cast<unsigned int>(i);
    }
    return 0xFFFFFFFFu;
  }
  std::string getTableName() override { return m_name; }
  std::string getPrimaryWhere() override {
    MakeRowData();
    std::string where;
    for (const std::string& key : m_primaryKeys) {
      if (!where.empty()) where += " AND ";
      where += key + " = ?";
    }
    return where;
  }
  std::vector<KZDBDataTypeBase*> getPrimaryData() override {
    MakeRowData();
    std::vector<KZDBDataTypeBase*> data;
    for (const std::string& key : m_primaryKeys) {
      if (KZDBDataTypeBase* v = getColumn(key)) data.push_back(v);
    }
    return data;
  }
  std::string getStructDef() override { return structSchema; }
  void setTableName(std::string name) override { m_name = name; }
  const char* getColumnName_t2(int const& i) const override {
    return m_staticColumnVec[static_cast<size_t>(i)].c_str();
  }
  void pushColumnName(char const* name) override { m_staticColumnVec.push_back(name); }
  int getHeaderType() override { return m_type; }
  ForeignKeyMap getForeignKeyMap() { return m_foreignKeyMap; }

  // Tests only: forgets the class-wide data, so that the next construction
  // fills it again. No instance of the class may be under construction.
  static void ForgetStaticsForTesting() {
    s_isInitialized.store(0, std::memory_order_release);
    m_name.clear();
    m_type = 0;
    structSchema.clear();
    m_staticColumnVec.clear();
    m_foreignKeyMap.clear();
    s_columnIndex.reset();
  }

  static std::atomic<int> s_isInitialized;
  static std::string m_name;
  static int m_type;
  static std::string structSchema;
  static std::vector<std::string> m_staticColumnVec;
  static ForeignKeyMap m_foreignKeyMap;

 private:
  // The class's shared column index once its statics are filled, else null
  // (a row then builds a map of its own).
  static std::shared_ptr<const ColumnIndex> ClassIndex() {
    if (s_isInitialized.load(std::memory_order_acquire) != 1) return nullptr;
    return s_columnIndex;
  }

  // Builds everything first and publishes it last, so a fill that runs out
  // of memory leaves the statics unfilled rather than half filled.
  void FillStatics(const KZDBObjectDesc& d) {
    try {
      // Positions among the value objects (columns of an unknown code have
      // none); a later column of a name wins.
      auto index = std::make_shared<ColumnIndex>();
      size_t made = 0;
      for (int i = 0; i < d.columnCount; ++i) {
        if (!IsColumnCode(d.columnCodes[i])) continue;
        (*index)[d.columnNames[i]] = made++;
      }
      std::string schema = fillForTime(d.format);
      ForeignKeyMap keys;
      for (int i = 0; i < d.foreignKeyCount; ++i) {
        std::map<std::string, std::string> pairs;
        std::vector<std::string> local = SplitList(d.foreignKeys[i].localColumns);
        std::vector<std::string> ref = SplitList(d.foreignKeys[i].refColumns);
        for (size_t k = 0; k < local.size() && k < ref.size(); ++k) pairs[local[k]] = ref[k];
        keys[d.foreignKeys[i].table] = pairs;  // a later key to the same table replaces
      }
      std::vector<std::string> names(d.columnNames, d.columnNames + d.columnCount);
      setTableName(d.rowName);
      m_type = d.kind;
      structSchema.swap(schema);
      m_foreignKeyMap.swap(keys);
      m_staticColumnVec.clear();
      for (const std::string& n : names) pushColumnName(n.c_str());
      s_columnIndex = std::move(index);
      s_isInitialized.store(1, std::memory_order_release);
    } catch (...) {
      // Left unfilled; the next construction tries again.
    }
  }

  static std::shared_ptr<const ColumnIndex> s_columnIndex;

  static std::vector<std::string> SplitList(const char* list) {
    std::vector<std::string> out;
    std::string item;
    for (const char* p = list; p != nullptr && *p != '\0'; ++p) {
      if (*p == ',') {
        out.push_back(item);
        item.clear();
      } else if (*p != ' ') {
        item.push_back(*p);
      }
    }
    if (!item.empty()) out.push_back(item);
    return out;
  }
};

template <class Self>
std::atomic<int> KZDBRowClass<Self>::s_isInitialized{0};
template <class Self>
std::string KZDBRowClass<Self>::m_name;
template <class Self>
int KZDBRowClass<Self>::m_type = 0;
template <class Self>
std::string KZDBRowClass<Self>::structSchema;
template <class Self>
std::vector<std::string> KZDBRowClass<Self>::m_staticColumnVec;
template <class Self>
typename KZDBRowClass<Self>::ForeignKeyMap KZDBRowClass<Self>::m_foreignKeyMap;
template <class Self>
std::shared_ptr<const KZDBRowBase::ColumnIndex> KZDBRowClass<Self>::s_columnIndex;

// The part of every accessor that does not depend on its types.
class KZDBAccessorBase : public DBtable {
 public:
  // The revision text of a table (null for procedures and cursors).
  const char* getRevision() const { return m_revision; }
  const KZDBObjectDesc& getDescriptor() const { return *m_desc; }

 protected:
  KZDBAccessorBase(const KZDBObjectDesc& d, DBtran* tran);
  // `arg` in place of the declaration's int for DBtable.
  KZDBAccessorBase(const KZDBObjectDesc& d, int arg, DBtran* tran);
  ~KZDBAccessorBase() override;

  // The construction steps after the row buffer exists: the DBtable fields,
  // the order, the column binding, the row object (`makeRow` builds it in
  // `rowSpace`, on the new database base; its first construction fills the
  // row class's statics), the header code, and the registration with the
  // transaction under DBtable::DBCriticalSection. Throws nothing.
  void setUp(void* rowBuffer, long long* indicators, KZDBRowBase* (*makeRow)(void*),
             void* rowSpace);
  // Per-class binding: the library learns the row buffer's layout.
  void dataBindClearFirstTime(void* rowBuffer);
  // Releases what the binding holds (the open rows).
  void dataBindClear();
  // Destruction steps: tables release their binding; the row object ends
  // (it lives in the accessor's own space).
  void tearDown();

  const KZDBObjectDesc* m_desc;
  const char* m_revision = nullptr;
};

// The accessor of one database object: a DBtable owning the row buffer
// `Row` (the generated X_t), an indicator entry per column and, on the new
// database base, a row object `RowClass` (the generated X_t2).
template <class Row, class RowClass, int N>
class KZDBAccessor : public KZDBAccessorBase {
 public:
  // The row buffer every read fills and every insert takes.
  Row* getDataPtr() { return &m_row; }

 protected:
  KZDBAccessor(const KZDBObjectDesc& d, DBtran* tran)
      : KZDBAccessorBase(d, tran), m_row(), m_indicators() {
    setUp(&m_row, m_indicators, &MakeRow, m_rowSpace);
  }
  KZDBAccessor(const KZDBObjectDesc& d, int arg, DBtran* tran)
      : KZDBAccessorBase(d, arg, tran), m_row(), m_indicators() {
    setUp(&m_row, m_indicators, &MakeRow, m_rowSpace);
  }
  ~KZDBAccessor() override { tearDown(); }

 private:
  static KZDBRowBase* MakeRow(void* at) { return new (at) RowClass(); }

  Row m_row;
  long long m_indicators[N > 0 ? N : 1];
  // The row object is built here rather than on the heap: an accessor is
  // usually a local of one read, and the allocation showed in every read.
  alignas(RowClass) unsigned char m_rowSpace[sizeof(RowClass)];
};

#endif  // KZSIM_ROWS_KZDBROWBASE_H_
