/*
 * Reads, updates and creates a client's row in MMHost, which holds its index-cache directory and
 * account. The reader copies into caller-owned character buffers of fixed size, and the writer
 * checks against the same sizes, so what it stores can be read back. The row must have been made
 * by createMediaAgentRecord before the location can be set. The password is enciphered on the way
 * in and handed out as stored.
 */
#include "platform/records/kzmmdb_host.h"

#include <cstring>

#include "platform/db/db_errors.h"

using kzdb::Value;

int KZMMDBHost::getMediaAgentIdxCacheLocationUserNameAndPasswd(unsigned long clientId, char* path,
                                                               char* user, char* password,
                                                               DBtran* tran) {
  try {
    if (path == nullptr || user == nullptr || password == nullptr) {
      return Fail(kzrec::kErrValueTooLong, "no buffer given for the index-cache values");
    }
    std::vector<kzrec::Row> rows;
    int code = Query(tran,
                     "SELECT IndexCachePathName, IndexCacheUser, IndexCachePassword FROM MMHost "
                     "WHERE ClientId = ?",
                     {Value::Int(static_cast<int64_t>(clientId))}, &rows);
    if (code != kzdb::kOk) return code;
    // A query that finds nothing is turned into 100 here. The width check covers the three column
    // reads below.
    if (rows.empty() || rows[0].size() < 3) {
      return Fail(kzdb::kNoRow,
                  "client id [" + std::to_string(clientId) + "] has no media-agent record");
    }
    const struct {
      std::string value;
      char* buffer;
      size_t size;
      const char* what;
    } fields[] = {{kzrec::AsText(rows[0][0]), path, kPathSize, "index-cache directory"},
                  {kzrec::AsText(rows[0][1]), user, kUserSize, "index-cache user name"},
                  {kzrec::AsText(rows[0][2]), password, kPasswordSize, "index-cache password"}};
    for (const auto& f : fields) {
      // The comparison is >= because the terminating NUL needs a byte too: with kUserSize 255, a
      // name of 254 characters fits and one of 255 is refused.
      if (f.value.size() >= f.size) {
        return Fail(kzrec::kErrValueTooLong, std::string("the stored ") + f.what +
                                                 " is longer than " + std::to_string(f.size - 1) +
                                                 " characters");
      }
    }
    // Copying waits until all three values have passed, so a password that is too long does not
    // leave a new path and user in the caller's buffers. The + 1 takes the NUL along.
    for (const auto& f : fields) std::memcpy(f.buffer, f.value.c_str(), f.value.size() + 1);
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZMMDBHost::setMediaAgentIndexCacheLocation(unsigned long clientId,
                                                const std::string& directory,
                                                const std::string& userName,
                                                const std::string& password, DBtran* tran) {
  try {
    std::string enciphered;
    // An empty password is not enciphered. It is stored as empty text, which replaces any password
    // the row held.
    if (!password.empty()) {
      int code = Encipher(password, &enciphered);
      if (code != kzdb::kOk) return code;
    }
    // What the reader's buffers could not hand back is refused here, not
    // stored to fail every read after.
    const struct {
      // These members are references to the arguments and to enciphered, which outlive the array.
      // The enciphered form is measured, not the plain one, since that is what the reader has to
      // fit into its buffer.
      const std::string& value;
      size_t size;
      const char* what;
    } fields[] = {{directory, kPathSize, "index-cache directory"},
                  {userName, kUserSize, "index-cache user name"},
                  {enciphered, kPasswordSize, "enciphered index-cache password"}};
    for (const auto& f : fields) {
      if (f.value.size() >= f.size) {
        return Fail(kzrec::kErrValueTooLong, std::string("the ") + f.what + " is longer than " +
                                                 std::to_string(f.size - 1) + " characters");
      }
    }
    // Only a media agent's record is changed, never made: a row here is
    // what lists the client as a MediaAgent.
    return ChangeOne(tran,
                     "UPDATE MMHost SET IndexCachePathName = ?, IndexCacheUser = ?, "
                     "IndexCachePassword = ? WHERE ClientId = ?",
                     {Value::Text(directory), Value::Text(userName), Value::Text(enciphered),
                      Value::Int(static_cast<int64_t>(clientId))},
                     "client id [" + std::to_string(clientId) + "] has no media-agent record");
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KZMMDBHost::createMediaAgentRecord(unsigned long clientId, DBtran* tran) {
  try {
    int changes = 0;
    // SQLite accepts ON CONFLICT(ClientId) only if that column has a unique or primary key
    // constraint, so the table definition must keep one.
    return Change(tran, "INSERT INTO MMHost (ClientId) VALUES (?) ON CONFLICT(ClientId) DO NOTHING",
                  {Value::Int(static_cast<int64_t>(clientId))}, &changes);
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
