// Every declared stored procedure and cursor against a new management
// database: each cursor's batch, formatted by the library, prepares and runs,
// each procedure runs with plain inputs (0 for numbers, "" for texts), and
// every row they give moves into the row buffer. Tables are checked against the schema by the
// framework's own test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db_errors.h"
#include "platform/db/db_table.h"
#include "rows/Db/Cursor/AppCheckForMKSCAssoc.h"
#include "rows/Db/Cursor/AppGetClientInfo.h"
#include "rows/Db/Cursor/AppGetNumOfInstalledClients.h"
#include "rows/Db/Cursor/AppResetADSCBackupRefTime.h"
#include "rows/Db/Cursor/DistinctAppType.h"
#include "rows/Db/Cursor/EvBuildMsgArgInfo.h"
#include "rows/Db/Cursor/SimCanUninstallNRS.h"
#include "rows/Db/Cursor/SimCheckIFSPAssociatedToNAS.h"
#include "rows/Db/Cursor/SimGetAllClientNames.h"
#include "rows/Db/Cursor/SimGetAllInstalledApps.h"
#include "rows/Db/Cursor/SimGetAppTypeName.h"
#include "rows/Db/Cursor/SimGetInstalledClientsCount.h"
#include "rows/Db/Cursor/SimGetInstalledClientsInfo.h"
#include "rows/Db/Cursor/SimGetLatestRelOfAppTypeOnAClient.h"
#include "rows/Db/Cursor/SimGetPatchInfo.h"
#include "rows/Db/Cursor/SimGetRowCount.h"
#include "rows/Db/Cursor/SimGetWndsDefSC.h"
#include "rows/Db/KZDBDataTypes.h"
#include "rows/KZDBRowBase.h"
#include "support/test_db.h"

namespace {

using kzdb::kNoRow;
using kzdb::kOk;

// The plain value of a text input: "", except for the texts that are SQL the
// caller builds itself.
const char* PlainText(const KZDBObjectDesc& d, int input) {
  static const struct {
    const char* object;
    const char* input;
    const char* value;
  } kSqlTexts[] = {
      {"SimGetRowCount", "tableName", "APP_Client"},
      {"SimGetRowCount", "whereText", "1 = 1"},
  };
  for (const auto& t : kSqlTexts) {
    if (std::strcmp(d.rowName, t.object) == 0 && std::strcmp(d.inputNames[input], t.input) == 0) {
      return t.value;
    }
  }
  return "";
}

// Formats a cursor's batch through the library's formatter with plain
// inputs: the kinds pick, one by one, 0 or a text for each conversion.
template <typename... Args>
int FormatBatch(DBtable* t, const KZDBObjectDesc& d, Args... args) {
  constexpr int n = static_cast<int>(sizeof...(Args));
  if (d.inputKinds[n] == '\0') {
    if constexpr (n == 0) {
      return -1;  // nothing to format: the batch is set as it stands
    } else {
      return t->CallDBsprintfWrapper(d.sql, args...);
    }
  }
  if constexpr (n < 6) {
    if (d.inputKinds[n] == 's') return FormatBatch(t, d, args..., PlainText(d, n));
    if (d.inputKinds[n] == 'l') return FormatBatch(t, d, args..., 0LL);
    return FormatBatch(t, d, args..., 0);
  }
  ADD_FAILURE() << d.source << ": more inputs than this test formats";
  return -1;
}

// An accessor made from a descriptor alone, with a row buffer laid out as
// the descriptor says.
class CatalogObject : public DBtable {
 public:
  CatalogObject(const KZDBObjectDesc& d, DBtran* tran)
      : DBtable(d.dbName, d.dbArg, tran), desc_(d) {
    m_kind = d.kind;
    size_t size = 8;
    for (int i = 0; i < d.layout->column_count; ++i) {
      const kzdb::ColumnLayout& c = d.layout->columns[i];
      size = std::max<size_t>(size, c.offset + c.size);
    }
    buffer_.assign((size + 7) / 8, 0);
    setLayout(d.layout, buffer_.data());
  }
  ~CatalogObject() override {
    // Owned texts of the last row.
    for (int i = 0; i < desc_.layout->column_count; ++i) {
      const kzdb::ColumnLayout& c = desc_.layout->columns[i];
      if (c.type != kzdb::ColType::kTextPtr) continue;
      char** p = reinterpret_cast<char**>(reinterpret_cast<char*>(buffer_.data()) + c.offset);
      delete[] * p;
      *p = nullptr;
    }
  }

  // Sets a cursor's batch: as it stands without inputs, else formatted with
  // plain inputs. Returns 0 or the formatter's error.
  int SetBatch() {
    if (desc_.inputCount == 0) {
      setCursorText(desc_.sql);
      return kOk;
    }
    return FormatBatch(this, desc_);
  }

  // Binds the plain value of each input of a procedure.
  void BindPlainInputs() {
    ClearBoundInputs();
    for (int i = 0; i < desc_.inputCount; ++i) {
      if (desc_.inputKinds[i] == 's') {
        KZDB_string text(PlainText(desc_, i));
        BindInput(&text);
      } else if (desc_.inputKinds[i] == 'l') {
        KZDBPrimitiveType<long long, &KZDB___int64_format, 4> number(0);
        BindInput(&number);
      } else {
        KZDBPrimitiveType<int, &KZDB_int_format, 1> number(0);
        BindInput(&number);
      }
    }
  }

 private:
  const KZDBObjectDesc& desc_;
  std::vector<uint64_t> buffer_;
};

TEST(Catalogue, EveryProcedureAndCursorRunsOnANewDatabase) {
  kztest::TestDb db;
  int procedures = 0, cursors = 0;
  for (const KZDBObjectDesc* const* p = kzdb_catalog_list(); *p != nullptr; ++p) {
    const KZDBObjectDesc& d = **p;
    if (d.kind == 1) continue;
    SCOPED_TRACE(d.source);
    ASSERT_NE(d.layout, nullptr);
    ASSERT_EQ(static_cast<int>(std::strlen(d.inputKinds)), d.inputCount);
    // In a transaction rolled back at the end: some of them write.
    DBtran tran;
    ASSERT_EQ(tran.startTran(), kOk);
    {
      CatalogObject object(d, &tran);
      if (d.kind == 2) {
        object.BindPlainInputs();
        ++procedures;
      } else {
        ASSERT_NE(d.sql, nullptr);
        ASSERT_EQ(object.SetBatch(), kOk);
        ++cursors;
      }
      int code = object.openCursor();
      EXPECT_TRUE(code == kOk || code == kNoRow) << object.getErrorStr(code);
      while (code == kOk) code = object.fetchCursor(true);
      EXPECT_EQ(code, kNoRow) << object.getErrorStr(code);
      object.closeCursor();
    }
    EXPECT_EQ(tran.rollbackTran(), kOk);
  }
  EXPECT_GT(procedures, 0);
  EXPECT_GT(cursors, 0);
}

// What a cursor's setValues asked of querySizeCheck, and how its run went.
struct SizedRun {
  unsigned long size;
  int open;
};

template <class Cursor, typename... Inputs>
SizedRun RunSized(Inputs... inputs) {
  DBtran tran;  // rolled back: some of them write
  EXPECT_EQ(tran.startTran(), kOk);
  SizedRun run{};
  {
    Cursor cursor(&tran);
    cursor.setValues(inputs...);
    run.size = cursor.getLastQuerySizeCheck();
    run.open = cursor.openCursor();
    cursor.closeCursor();
  }
  EXPECT_EQ(tran.rollbackTran(), kOk);
  return run;
}

// The size check counts the declared template length (12 more per number,
// each text's length, all doubled), whatever the length of our own batch;
// a cursor without a declared length counts its batch. The number only asks
// for room: batches longer than it (appResetADSCBackupRefTime,
// simCheckIFSPAssociatedToNAS, simGetPatchInfo) still run.
TEST(Catalogue, CursorSizeChecksAskForTheDeclaredRoom) {
  kztest::TestDb db;
  auto own = [](const KZDBObjectDesc& d, unsigned long extra) {
    return (std::strlen(d.sql) + extra) * 2;
  };
  struct Case {
    const char* cursor;
    SizedRun run;
    unsigned long size;
  };
  const Case cases[] = {
      {"AppCheckForMKSCAssoc", RunSized<AppCheckForMKSCAssoc>(10, 24), 964},
      {"SimCheckIFSPAssociatedToNAS", RunSized<SimCheckIFSPAssociatedToNAS>(10), 2166},
      {"SimCanUninstallNRS", RunSized<SimCanUninstallNRS>(10), 1204},
      {"SimGetWndsDefSC", RunSized<SimGetWndsDefSC>(10), 772},
      {"AppResetADSCBackupRefTime", RunSized<AppResetADSCBackupRefTime>(10, 41, 5), 2626},
      {"SimGetAllInstalledApps", RunSized<SimGetAllInstalledApps>(2), 592},
      {"SimGetAllClientNames", RunSized<SimGetAllClientNames>(1), 596},
      {"AppGetNumOfInstalledClients", RunSized<AppGetNumOfInstalledClients>(0), 3824},
      {"SimGetPatchInfo", RunSized<SimGetPatchInfo>(2, 1000), 1426},
      {"EvBuildMsgArgInfo", RunSized<EvBuildMsgArgInfo>(), 7740},
      {"SimGetInstalledClientsCount", RunSized<SimGetInstalledClientsCount>(0),
       own(SimGetInstalledClientsCount_t2::desc(), 12)},
      {"SimGetInstalledClientsInfo", RunSized<SimGetInstalledClientsInfo>(0),
       own(SimGetInstalledClientsInfo_t2::desc(), 12)},
      {"DistinctAppType", RunSized<DistinctAppType>(1), own(DistinctAppType_t2::desc(), 12)},
      {"SimGetLatestRelOfAppTypeOnAClient", RunSized<SimGetLatestRelOfAppTypeOnAClient>(2, 1000),
       own(SimGetLatestRelOfAppTypeOnAClient_t2::desc(), 24)},
      {"AppGetClientInfo", RunSized<AppGetClientInfo>(2, 2, 1000),
       own(AppGetClientInfo_t2::desc(), 36)},
      {"SimGetAppTypeName", RunSized<SimGetAppTypeName>(1000),
       own(SimGetAppTypeName_t2::desc(), 12)},
      {"SimGetRowCount", RunSized<SimGetRowCount>("APP_Client", "id = 2"), (121 + 10 + 6) * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    EXPECT_EQ(c.run.size, c.size);
    EXPECT_TRUE(c.run.open == kOk || c.run.open == kNoRow) << c.run.open;
  }
}

}  // namespace
