// Component platform/records: stands in for the closed management-database record classes.
// The base of the management-database record classes (KZClient,
// ClientProperties, ApplicationId, ...): their shared error convention.
//
// Every operation of a record class that reads or writes the database takes
// the transaction last (null: the thread's open transaction, else autocommit;
// see ConnectionForTran in platform/db/db_tran.h) and returns 0 on success, 100
// when the row it needs does not exist, or an error code of
// platform/db/db_errors.h (or of the record itself), whose text
// getErrorString(code) gives afterwards.
//
// Adding a record class: derive from KZDbRecord in a header of its own under
// platform/records/, run SQL through Query / Change (bound values only), and
// report failures through Fail so getErrorString knows their text; a change
// of several statements runs through Atomically.
#ifndef KZ_PLATFORM_RECORDS_DB_RECORD_H_
#define KZ_PLATFORM_RECORDS_DB_RECORD_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/records/record_sql.h"

namespace kzrec {
// Codes of the record classes themselves (clear of the database library's,
// the platform's and the system's codes).
constexpr int kErrNotLookedUp = 0xB100001;   // a record written back before it was read
constexpr int kErrBadPassword = 0xB100002;   // a password that cannot be enciphered or deciphered
constexpr int kErrBadSelector = 0xB100003;   // a selector the record does not know
constexpr int kErrBadTreePlace = 0xB100004;  // a tree place with an empty name or type 0
constexpr int kErrValueTooLong = 0xB100005;  // a stored value longer than the caller's buffer
constexpr int kErrIdPastInt = 0xB100006;     // a new row's id that an int cannot hold
// The answer of a creation whose row exists already (an application id, an
// agent type): not an error for the callers.
constexpr int kAlreadyExists = 50209;
// Attribute types (attrType) of a text and of a number property.
constexpr int kTextAttribute = 1;
constexpr int kNumberAttribute = 2;
}  // namespace kzrec

class KZDbRecord {
 public:
  KZDbRecord() = default;
  virtual ~KZDbRecord() = default;

  // The text of `code`: the message of the failure that produced it on this
  // record, else a generic text ("no row", ...). Valid until the next call
  // on the record.
  const char* getErrorString(int code);
  const char* getErrorString() { return getErrorString(last_code_); }
  // The code of the last failure (0 before any).
  int getLastError() const { return last_code_; }

 protected:
  // Runs SQL (see platform/records/record_sql.h), keeping the failure's text.
  int Query(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
            std::vector<kzrec::Row>* rows);
  // *rowid (when not null): the row id of the one row an INSERT made.
  int Change(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
             int* changes, int64_t* rowid = nullptr);
  // Runs a read of one value: the first column of its first row into *value
  // (when not null). 0, or 100 with `missing` as the text when there is no
  // row, or an error code.
  int QueryOne(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
               kzdb::Value* value, const std::string& missing);
  // Runs a change that must meet a row: 0, or 100 with `missing` as the
  // text when it changed none, or an error code.
  int ChangeOne(DBtran* tran, const std::string& sql, const std::vector<kzdb::Value>& params,
                const std::string& missing);
  // 0 when client `clientId` has a row (APP_Client), else 100 or an error
  // code.
  int RequireClient(DBtran* tran, unsigned long clientId);
  // Property tables with history rows (APP_ClientProp, APP_InstanceProp,
  // ...: componentNameId = the owner's id, attrName, attrType, attrVal,
  // created, modified): a property's current value is its row with
  // modified = 0; a change keeps the old one as a history row stamped with
  // the time it was replaced. `table` is a constant of the calling record,
  // never a caller's text.
  //
  // The current value of property `name` of `owner` into `value`. 0, 100
  // with `missing` as the text when it has none, or an error code.
  int GetTableProperty(DBtran* tran, const char* table, unsigned long owner,
                       const std::string& name, std::string& value, const std::string& missing);
  // Makes `value` (of attribute type `attrType`) the current value, the old
  // one history, both or neither. 0 or an error code.
  int SetTableProperty(DBtran* tran, const char* table, unsigned long owner,
                       const std::string& name, const std::string& value, int attrType);
  // Leaves the property without a current value, the old one kept as
  // history. 0 (also when it had none) or an error code.
  int ClearTableProperty(DBtran* tran, const char* table, unsigned long owner,
                         const std::string& name);
  // Records a failure and returns `code`.
  int Fail(int code, const std::string& text);
  // Runs `work`, whose statements must land together or not at all, in a
  // transaction of its own: a savepoint when the thread holds an open one
  // (`tran` or another; the caller's transaction is never ended here), else
  // a transaction on its own connection. Released / committed when `work`
  // returns 0, rolled back (to the savepoint) otherwise, so a caller that
  // tolerates the failure and commits commits none of the work. `work` is
  // handed `tran` when given, else ours. Returns the result of `work`, or
  // the code of a failed start or commit.
  int Atomically(DBtran* tran, const std::function<int(DBtran*)>& work);
  // The password cipher (KZPassword) for stored passwords: `plain`
  // enciphered into *enc, or `enc` deciphered into *plain. 0, or
  // kErrBadPassword with the cipher's reason as the failure's text.
  int Encipher(const std::string& plain, std::string* enc);
  int Decipher(const std::string& enc, std::string* plain);
  // Decipher for a stored password that may be absent: an empty `enc` (none
  // stored) is 0 and "".
  int DecipherStored(const std::string& enc, std::string* plain);
  // For a value that may be absent: `code` 100 (no row) becomes 0 with
  // `value` emptied; any other code is returned as it is.
  static int NoRowAsEmpty(int code, std::string& value) {
    if (code != 100) return code;
    value.clear();
    return 0;
  }

 private:
  int last_code_ = 0;
  std::string last_text_;
  std::string text_;  // what getErrorString returned last
};

#endif  // KZ_PLATFORM_RECORDS_DB_RECORD_H_
