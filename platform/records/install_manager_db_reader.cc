/*
 * Calls two stored procedures of the management database and turns the result row into plain
 * outputs. A column layout maps the result columns by name onto a local row struct,
 * kzrec::ProcedureRow fills the struct, and the method then copies out the fields it needs.
 * Failures go through Fail before an output is touched.
 */
#include "platform/records/install_manager_db_reader.h"

#include <cstddef>

#include "platform/db/db_errors.h"

using kzdb::ColType;
using kzdb::ColumnLayout;
using kzdb::ObjectLayout;
using kzdb::Value;

namespace {

// The result rows of the two procedures, laid out for the database library.
struct FreshRow {
  int flag = 0;
  int timeOfUpgrade = 0;
  int errorCode = 0;
  char infoString[511] = {0};
};
// Names, offsets and sizes must follow FreshRow, since the row is filled through them and the
// compiler does not compare the two. The 511 is the whole length of infoString.
const ColumnLayout kFreshColumns[] = {
    {"o_Flag", ColType::kInt32, offsetof(FreshRow, flag), sizeof(int)},
    {"o_TimeOfUpgrade", ColType::kInt32, offsetof(FreshRow, timeOfUpgrade), sizeof(int)},
    {"o_errorCode", ColType::kInt32, offsetof(FreshRow, errorCode), sizeof(int)},
    {"o_infoString", ColType::kText, offsetof(FreshRow, infoString), 511},
};
// The 4 is the number of entries in kFreshColumns and has to change with them, as the 5 in
// kVersionLayout does with kVersionColumns.
const ObjectLayout kFreshLayout = {"simIsClientFreshlyInstalledOnOrBeforeRelease",
                                   2,
                                   kFreshColumns,
                                   4,
                                   -1,
                                   nullptr,
                                   nullptr,
                                   nullptr};

// GetCSReleaseVersion reads relBuild alone; the other fields receive the remaining columns of the
// layout.
struct VersionRow {
  char release[33] = {0};
  char build[33] = {0};
  char relBuild[33] = {0};
  int releaseId = 0;
  int installTime = 0;
};
const ColumnLayout kVersionColumns[] = {
    {"Release", ColType::kText, offsetof(VersionRow, release), 33},
    {"Build", ColType::kText, offsetof(VersionRow, build), 33},
    {"RelBuild", ColType::kText, offsetof(VersionRow, relBuild), 33},
    {"ReleaseID", ColType::kInt32, offsetof(VersionRow, releaseId), sizeof(int)},
    {"InstallTime", ColType::kInt32, offsetof(VersionRow, installTime), sizeof(int)},
};
const ObjectLayout kVersionLayout = {
    "simGetVersionInfo", 2, kVersionColumns, 5, -1, nullptr, nullptr, nullptr};

}  // namespace

int KzInstallManagerDBReader::IsClientFreshlyInstalledOnOrBeforeRelease(unsigned long clientId,
                                                                        unsigned long releaseId,
                                                                        int* flag, int* value,
                                                                        DBtran* tran) {
  try {
    FreshRow row;
    std::string error;
    int code = kzrec::ProcedureRow(
        tran, kFreshLayout.name,
        {Value::Int(static_cast<int64_t>(clientId)), Value::Int(static_cast<int64_t>(releaseId))},
        &kFreshLayout, &row, &error);
    if (code == kzdb::kNoRow) return Fail(code, "the fresh-install check returned no row");
    if (code != kzdb::kOk) return Fail(code, error);
    // The procedure can fail and still return a row, so its own code is checked after the
    // database's. For example, an o_errorCode of 5 makes the method return 5 with o_infoString as
    // the text, and both outputs stay unwritten.
    if (row.errorCode != 0) return Fail(row.errorCode, row.infoString);
    // Either output may be null when the caller does not want it.
    if (flag != nullptr) *flag = row.flag;
    if (value != nullptr) *value = row.timeOfUpgrade;
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}

int KzInstallManagerDBReader::GetCSReleaseVersion(unsigned long clientId, unsigned long appType,
                                                  unsigned long selector, std::string& version,
                                                  DBtran* tran) {
  try {
    VersionRow row;
    std::string error;
    int code = kzrec::ProcedureRow(
        tran, kVersionLayout.name,
        {Value::Int(static_cast<int64_t>(clientId)), Value::Int(static_cast<int64_t>(appType)),
         Value::Int(static_cast<int64_t>(selector))},
        &kVersionLayout, &row, &error);
    // A missing row is taken ahead of the general failure branch so that its text can name the
    // type and client asked for.
    if (code == kzdb::kNoRow) {
      return Fail(code, "no installation of type [" + std::to_string(appType) +
                            "] is recorded for client [" + std::to_string(clientId) + "]");
    }
    if (code != kzdb::kOk) return Fail(code, error);
    version = row.relBuild;  // "release.build", as clients report their own version
    return kzdb::kOk;
  } catch (...) {
    return Fail(kzdb::FromSqlite(7), "out of memory");
  }
}
