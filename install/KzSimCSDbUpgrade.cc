// The steps of the Vurozir database's upgrade and import tools that the
// library exports: the Vurozir's version recorded in the database, the
// adjustment of an imported customer database, the directory groups' mail
// addresses, the CLR functions, the transport mode of virtual-server
// subclients and the conversion of schedules to tasks.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KzSim/KzCslEvMgr.h"
#include "KzSim/KzSim.h"
#include "KzSim/KzSimCSExports.h"
#include "KzSim/KzSimClientLists.h"
#include "frame/InstallLogCommon.h"
#include "platform/db/db_errors.h"
#include "platform/db/db_tran.h"
#include "platform/lib/zh_library.h"
#include "platform/pi/home.h"
#include "platform/pi/kz_password.h"
#include "platform/pi/kzpi.h"
#include "platform/records/kz_client.h"
#include "platform/records/virtual_server_subclient_configuration.h"
#include "rows/Db/Proc/AppCSNameChange.h"
#include "rows/Db/Proc/AppCreateCLRFunctions.h"
#include "rows/Db/Proc/SimFixCSClientInImportedDB.h"
#include "rows/Db/Proc/SimGetVersionOfClient.h"
#include "rows/Db/Tbl/APP_Application.h"
#include "rows/Db/Tbl/APP_Client.h"
#include "rows/Db/Tbl/APP_Tessary.h"
#include "rows/Db/TblCommon/UMDSProviders.h"
#include "rows/Db/TblCommon/UMDSgroups.h"
#include "rows/Db/TblCommon/UMGroups.h"
#include "rows/Db/TblCommon/UMUsers.h"
#include "siblings/DirectoryGroupLib/DirectoryGroupLib.h"
#include "siblings/ScheduleConvertLib/ScheduleConvertLib.h"

using kzsim_internal::FormatLine;

namespace {

constexpr unsigned long kErrMissingArgument = 0x4000006;
// Returned wherever a catch-all handler here reports a code of this family, so it covers any
// exception and not only a failed allocation.
constexpr unsigned long kErrOutOfMemory = 0x4000092;
constexpr unsigned long kErrFailed = 0x40001f9;

// The caller's version buffer holds this many bytes, its NUL included.
constexpr size_t kVersionSize = 65;
// The Vurozir's own client and its domain.
constexpr int kVurozirClientId = 2;
constexpr int kVurozirTessaryId = 2;
// The package whose presence says this Vurozir runs on Windows.
constexpr unsigned long kWindowsPackage = 1;
// Directory providers of this service type hold no groups of their own.
constexpr int kProviderServiceTypeSkipped = 5;
constexpr int kVirtualServerAppType = 106;
// Bit of UMUsers.flags: the owner of converted schedules.
constexpr int kScheduleOwnerFlag = 64;

const char kCrossOSMarker[] = "/tmp/EnableCrossOSCSDump";

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

// A failure must never read as success, even when its source has no code.
unsigned long FailureCode(uint64_t code) {
  // Callers treat 0 as success, so a source that failed without setting a code is turned into
  // kErrFailed.
  return code != 0 ? static_cast<unsigned long>(code) : kErrFailed;
}

// A text column of a row buffer up to its terminator or its end.
template <size_t N>
std::string Column(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// explicit_bzero is used because a plain memset on a string about to die may be dropped by the
// optimiser. The string keeps its length and holds NUL bytes afterwards; the empty case is
// skipped.
void Wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(&text[0], text.size());
}

// One install-log line of an exported step, in the install log every
// exported entry writes.
class StepLog {
 public:
  explicit StepLog(const char* who) : who_(who) { log_.setEventInfo(nullptr, "KzSimInstall.log"); }
  KZCslEvMgr& writer() { return log_; }
  void Info(const std::string& text) { log_.logIt(who_, "Status", "Info", text.c_str(), '\n'); }
  void Critical(const std::string& text) {
    log_.logIt(who_, "Status", "Critical", text.c_str(), '\n');
  }

 private:
  // The pointer is kept, not the text, so it must outlive this object; the exported functions pass
  // string literals.
  const char* who_;
  KZCslEvMgr log_;
};

}  // namespace

// ---- The version recorded in the database

bool KZSim::GetCurrentVersionOfCSDB(const char* name, int& releaseId, std::string& version) {
  // True has two meanings: the version was found and both outputs are set, or the database had no
  // row and both outputs are untouched. Callers must therefore initialise them first. False comes
  // with m_lastError set.
  static const char kTag[] = "GetCurrentVersionOfCSDB";
  if (name == nullptr) {
    m_lastError = kErrMissingArgument;
    return false;
  }
  try {
    KZPI_Vurozirr vurozir;
    if (vurozir.getTessaryId() == 0) {
      m_evMgr.Debug(kTag, "Failed to lookup tessaryid for [%s] in registry.", name);
      m_lastError = FailureCode(vurozir.getLastError());
      return false;
    }
    KZClient client(name, true, 0UL);
    int code = client.lookup(nullptr);
    unsigned long clientId = 0;
    // The id is asked for only after a successful lookup, and a failure of either call ends in the
    // one branch below.
    if (code == kzdb::kOk) code = client.getClientId(clientId, nullptr);
    if (code != kzdb::kOk) {
      m_lastError = static_cast<unsigned int>(code);
      m_evMgr.Debug(kTag, "Failed to lookup client [%s]", name);
      return false;
    }
    std::unique_ptr<SimGetVersionOfClient> proc(new SimGetVersionOfClient(nullptr));
    proc->setValues(static_cast<int>(clientId));
    code = proc->openCursor();
    if (code == kzdb::kOk) code = proc->fetchCursor(true);
    if (code == kzdb::kOk) {
      const SimGetVersionOfClient_t* row = proc->getDataPtr();
      // Release and build are joined with no separator: "9.0" and "B12" give "9.0B12". Both are
      // copied out of the row before the cursor is closed.
      version = Column(row->o_release) + Column(row->o_buildId);
      releaseId = row->o_releaseID;
      proc->closeCursor();
      m_evMgr.Debug(kTag, "client [%s] found in the database with releaseid [%d] and version [%s].",
                    name, releaseId, version.c_str());
      return true;
    }
    proc->closeCursor();
    // A client without a version row is not an error. The exported wrapper starts from 0 and an
    // empty string, so its caller then sees success with release id 0 and an empty version.
    if (code == kzdb::kNoRow) {
      m_evMgr.Debug(kTag, "client [%s] not found in the database.", name);
      return true;
    }
    m_lastError = static_cast<unsigned int>(code);
    m_evMgr.Debug(kTag, "Failed to get the version of client [%s] in the database.", name);
    return false;
  } catch (...) {
    m_lastError = kErrOutOfMemory;
    return false;
  }
}

// Returns 0 or a nonzero error code. The caller's outputs are written only on success, and version
// must have room for kVersionSize bytes because its size is not passed in.
extern "C" int simGetCurrentVersionOfCSDB(const char* csHostName, int* releaseId, char* version) {
  try {
    StepLog log("simGetCurrentVersionOfCSDB");
    KZSim sim;
    sim.setFocus(KZPI_Focus::getFocus().c_str());
    simInitLogAndEventCS(&log.writer(), "", 1);
    if (csHostName == nullptr || releaseId == nullptr || version == nullptr) {
      log.Info("There are/is missing argument(s).");
      return static_cast<int>(kErrMissingArgument);
    }
    log.Info(FormatLine("Parameters passed to the function: csHostName = [%s]", csHostName));
    // Locals take the result so that a failed lookup leaves the caller's variables alone.
    int id = 0;
    std::string text;
    if (!sim.GetCurrentVersionOfCSDB(csHostName, id, text)) {
      log.Critical("GetCurrentVersionOfCSDB() failed.");
      return static_cast<int>(FailureCode(sim.getLastError()));
    }
    *releaseId = id;
    // Leaves room for the terminator: a text of 70 characters is cut to 64 with the NUL at index
    // 64, while one of 10 is copied whole with the NUL at index 10.
    const size_t n = std::min(text.size(), kVersionSize - 1);
    std::memcpy(version, text.data(), n);
    version[n] = '\0';
    log.Info(FormatLine("Successful: Returning release = [%s]", version));
    return 0;
  } catch (...) {
    return static_cast<int>(kErrOutOfMemory);
  }
}

// ---- Adjusting an imported customer database

namespace {

// The steps of simAdjustCustomerDatabase after the Windows flag, each in
// `tran`. 0 with the client's old names, or the failing step's code with its
// line written.
int AdjustSteps(StepLog& log, DBtran& tran, int windowsFlag, const char* newName,
                const char* newHostName, std::string& oldName, std::string& oldHost) {
  {
    std::unique_ptr<SimFixCSClientInImportedDB> fix(new SimFixCSClientInImportedDB(&tran));
    fix->setValues(windowsFlag);
    int code = fix->openCursor();
    if (code == kzdb::kOk) code = fix->fetchCursor(true);
    // The procedure may return no row at all; that counts as done, and the later steps still run.
    if (code == kzdb::kNoRow) {
      log.Info("CS client is fixed with no return data");
    } else if (code != kzdb::kOk) {
      log.Critical(FormatLine("Failed to change CS names: %s", fix->getErrorStr(code)));
      return code;
    } else {
      const SimFixCSClientInImportedDB_t* row = fix->getDataPtr();
      const std::string text = row->o_errorStr != nullptr ? row->o_errorStr : "";
      // The procedure reports its own refusal in the row, apart from the database code. Only a
      // value above 0 stops the import, and it is passed on as the step's code.
      if (row->o_errorCode > 0) {
        log.Critical(FormatLine("Failed to fix CS client: %s", text.c_str()));
        return row->o_errorCode;
      }
      log.Info(FormatLine("Updating CS client completed: %s", text.c_str()));
      // A dump from another operating system is refused unless the marker file exists. The -1
      // makes the caller roll back, which also undoes what the procedure above has just changed.
      if (row->o_bOSChanged > 0 &&
          access(kzplatform::SystemPath(kCrossOSMarker).c_str(), F_OK) != 0) {
        log.Critical("CS dump from different OS is not allowed");
        return -1;
      }
    }
  }
  {
    std::unique_ptr<APP_Client> client(new APP_Client(&tran));
    // The old names are read after the fix and before the rename: AppCSNameChange needs them as
    // input, and once it has run they are gone from the row. The caller also logs them at the end.
    int code = client->setWhere("id = %d", kVurozirClientId);
    if (code == kzdb::kOk) code = client->openCursor();
    if (code == kzdb::kOk) code = client->fetchCursor(true);
    // Here a missing row is a failure, unlike in the steps before and after, because without the
    // client's row there are no old names to rename from.
    if (code != kzdb::kOk) {
      log.Critical(FormatLine("Failed to get CS info: %s", client->getErrorStr(code)));
      return code;
    }
    oldName = Column(client->getDataPtr()->name);
    oldHost = Column(client->getDataPtr()->net_hostname);
  }
  {
    std::unique_ptr<AppCSNameChange> change(new AppCSNameChange(&tran));
    change->setValues(oldName.c_str(), newName, oldHost.c_str(), newHostName, 0, "");
    int code = change->openCursor();
    if (code == kzdb::kOk) code = change->fetchCursor(true);
    // No row is accepted, since the rename is judged by its database code and the row's contents
    // are not used.
    if (code != kzdb::kOk && code != kzdb::kNoRow) {
      log.Critical(FormatLine("Failed to change CS names: %s", change->getErrorStr(code)));
      return code;
    }
  }
  std::unique_ptr<APP_Tessary> tessary(new APP_Tessary(&tran));
  int code = tessary->setWhere("id = %d", kVurozirTessaryId);
  if (code == kzdb::kOk) code = tessary->rowUpdate("aliasName = N'%s'", newName);
  // Anything but kOk fails the step, a kNoRow included, so the whole adjustment is rolled back if
  // the alias could not be stored.
  if (code != kzdb::kOk) {
    log.Critical(FormatLine("Failed to update CS aliasName: %s", tessary->getErrorStr(code)));
    return code;
  }
  return 0;
}

}  // namespace

// The steps run in one transaction of their own: an import refused half way
// (another operating system, a failed rename) leaves the database as it was,
// so the tool can be run again once the cause is mended.
extern "C" int simAdjustCustomerDatabase(const char* /*unused1*/, const char* newName,
                                         const char* newHostName, const char* /*unused2*/,
                                         const char* /*unused3*/) {
  try {
    StepLog log("simAdjustCustomerDatabase");
    log.Info("Starting to adjust Customer Database");
    // Checked before a transaction is started, so a call with a null or empty name changes
    // nothing.
    if (Empty(newName) || Empty(newHostName)) {
      log.Info("There are/is missing argument(s).");
      return static_cast<int>(kErrMissingArgument);
    }
    // The flag drops to 0 only when the package list was read and lacks package 1. If the list
    // cannot be read, the && stops before the search and the flag stays 1.
    int windowsFlag = 1;
    KZPlatformInfo info;
    std::vector<unsigned long> packages;
    if (info.GetListOfInstalledPackages(packages) &&
        std::find(packages.begin(), packages.end(), kWindowsPackage) == packages.end()) {
      log.Info("Unable to find Windows package info so non-windows flag is turned on");
      windowsFlag = 0;
    }
    DBtran tran(false);
    int code = tran.startTran();
    if (code != kzdb::kOk) {
      log.Critical(FormatLine("Failed to start a transaction: %s", tran.getErrorStr()));
      return code;
    }
    std::string oldName, oldHost;
    code = AdjustSteps(log, tran, windowsFlag, newName, newHostName, oldName, oldHost);
    // Every nonzero code from the steps undoes all of them, the -1 for a foreign operating system
    // included. AdjustSteps has already logged the reason.
    if (code != 0) {
      tran.rollbackTran();
      return code;
    }
    code = tran.commitTran(false);
    if (code != kzdb::kOk) {
      log.Critical(FormatLine("Failed to commit the changes: %s", tran.getErrorStr()));
      tran.rollbackTran();
      return code;
    }
    // Logged only after the commit, so the line never reports a rename that was rolled back.
    log.Info(FormatLine("CS name is changed from [%s:%s] to [%s:%s].", oldName.c_str(),
                        oldHost.c_str(), newName, newHostName));
    return 0;
  } catch (...) {
    return static_cast<int>(kErrOutOfMemory);
  }
}

// ---- Mail addresses of directory groups

namespace {

// One directory group's mail address to be stored.
struct ExternalGrpMail {
  // Holds copies of the texts, so an entry stays valid after the cursor it was read from has moved
  // on or closed.
  unsigned int providerId;
  std::string name;
  std::string mail;
};

// Queues a mail for each group of `providerId` that the directory lists
// (the first entry of the exact name). 0, or the read's code.
int QueueGroupMails(unsigned int providerId, const std::vector<std::string>& names,
                    const std::vector<std::string>& mails, DBtran* tran,
                    std::vector<ExternalGrpMail>& queue, std::string& errorText) {
  std::unique_ptr<UMDSgroups> groups(new UMDSgroups(tran));
  int code = groups->setWhere("umdsProviderId = %d", static_cast<int>(providerId));
  if (code == kzdb::kOk) code = groups->openCursor();
  while (code == kzdb::kOk && (code = groups->fetchCursor(true)) == kzdb::kOk) {
    const std::string name = Column(groups->getDataPtr()->name);
    // names and mails are parallel lists, entry i of one belonging to entry i of the other, and
    // the shorter one bounds the search. With names {A, B, B} and mails {m1, m2, m3}, group B gets
    // m2. A group the directory does not list is not queued.
    for (size_t i = 0; i < names.size() && i < mails.size(); ++i) {
      if (names[i] == name) {
        queue.push_back({providerId, name, mails[i]});
        break;
      }
    }
  }
  groups->closeCursor();
  // kNoRow is the normal end of the loop, also for a provider without groups. Any other code
  // reaching this point comes from a failed condition, open or fetch.
  if (code == kzdb::kNoRow) return kzdb::kOk;
  errorText = FormatLine("Error reading table [%s] , Error [%s]", "UMDSgroups",
                         groups->getErrorStr(code));
  return code;
}

// Sets the mail of the queued group in `T` where it is still empty. 0 or
// 100, else the update's code with the error text.
template <typename T>
int UpdateGroupMail(const ExternalGrpMail& group, const char* table, DBtran* tran,
                    std::string& errorText) {
  std::unique_ptr<T> accessor(new T(tran));
  // The test for an empty email keeps an address already stored from being overwritten, and makes
  // a repeated run harmless. A group that already has one simply matches no row, which the caller
  // accepts as kNoRow.
  int code = accessor->setWhere(" umdsProviderId = %d and name = N'%s' and email = ''",
                                static_cast<int>(group.providerId), group.name.c_str());
  if (code == kzdb::kOk) code = accessor->rowUpdate("email = N'%s'", group.mail.c_str());
  if (code != kzdb::kOk && code != kzdb::kNoRow) {
    errorText = FormatLine("Error Updating table [%s] , Error [%s]", table,
                           accessor->getErrorStr(code));
  }
  return code;
}

}  // namespace

// Works in two phases: it reads every provider and queues the mails of its groups, then writes the
// queue to both group tables. Returns 0 when all went well, 1 when a load, read or update failed,
// and 2 when some directory could not be queried. The caller owns the transaction; nothing is
// committed here.
extern "C" int UpgradeFillMailIdsForADGroups(std::string& errorText, DBtran* tran) {
  // A failed read or update ends the step with 1, unless a directory
  // already failed (2).
  int result = 0;
  // Captures result by reference, so it sees a 2 set later in the provider loop. The 2 outranks
  // the 1 when both kinds of failure occur.
  auto failed = [&result] { return result == 2 ? 2 : 1; };
  try {
    CZhLibrary lib(false);
    if (lib.Load(CZhLibrary::GetLibraryNameForName("DirectoryGroupLib"), false).IsError()) {
      errorText = FormatLine("Unable to load DirectoryGroupLib.dll ErrorCode = %d", errno);
      return 1;
    }
    void* address = nullptr;
    if (lib.GetAddress("GetAllADGroupInfo", address).IsError() || address == nullptr) {
      errorText = FormatLine(
          "Unable to load GetAllADGroupInfo() from DirectoryGroupLib.dll ErrorCode = %d", errno);
      return 1;
    }
    // The pointer's type is taken from the function's declaration, so the call below is checked
    // against that prototype; the exported symbol itself carries no type.
    auto getGroups = reinterpret_cast<decltype(&GetAllADGroupInfo)>(address);
    // The updates wait until the provider and group cursors are finished, so UMDSgroups is not
    // changed while it is being read.
    std::vector<ExternalGrpMail> queue;
    {
      std::unique_ptr<UMDSProviders> providers(new UMDSProviders(tran));
      int code = providers->setWhere(" ((id > 0) AND (serviceType <> %d)) ",
                                     kProviderServiceTypeSkipped);
      if (code == kzdb::kOk) code = providers->openCursor();
      while (code == kzdb::kOk && (code = providers->fetchCursor(true)) == kzdb::kOk) {
        const UMDSProviders_t* row = providers->getDataPtr();
        const unsigned int id = static_cast<unsigned int>(row->id);
        const std::string host = Column(row->hostName);
        const std::string domain = Column(row->domainName);
        const std::string login = Column(row->login);
        std::string stored = Column(row->password);
        std::string password;
        kzDecryptADPassword(stored.c_str(), password);
        // The stored form is cleared as soon as it has been decrypted, and the plain password
        // right after the one call that needs it, before the result is tested, so the path that
        // skips a directory clears it too.
        Wipe(stored);
        std::vector<std::string> names, mails;
        const bool unread = getGroups(host.c_str(), domain.c_str(), login.c_str(),
                                      password.c_str(), names, mails, errorText);
        Wipe(password);
        // True from the library means failure. One unreachable directory does not stop the others:
        // code is still kOk from the fetch, so continue goes on to the next provider.
        if (unread) {
          result = 2;
          continue;
        }
        code = QueueGroupMails(id, names, mails, tran, queue, errorText);
        // code also drives the loop condition, so it must be kOk again here for the next provider
        // to be fetched.
        if (code != kzdb::kOk) return failed();
      }
      // Reading all providers ends with kNoRow. A kOk cannot get here, and any other code is a
      // real error, including a failed condition or open.
      if (code != kzdb::kNoRow) {
        errorText = FormatLine("Error reading table [%s] , Error [%s]", "UMDSProviders",
                               providers->getErrorStr(code));
        return failed();
      }
    }
    // UMGroups is tried even when UMDSgroups had no matching empty row, since the two can be
    // filled independently. The first real error stops the rest of the queue, and the updates
    // already made are left to the caller's transaction.
    for (const ExternalGrpMail& group : queue) {
      int code = UpdateGroupMail<UMDSgroups>(group, "UMDSgroups", tran, errorText);
      if (code == kzdb::kOk || code == kzdb::kNoRow) {
        code = UpdateGroupMail<UMGroups>(group, "UMGroups", tran, errorText);
      }
      if (code != kzdb::kOk && code != kzdb::kNoRow) return failed();
    }
    // May still be 2 although every queued update succeeded: the groups of the directories that
    // did answer have been handled.
    return result;
  } catch (...) {
    return failed();
  }
}

// ---- CLR functions

extern "C" int CreateCLRFunctions(std::string& errorText, DBtran* /*unused*/) {
  // Shared by both kinds of failure: a database error shows its code with retVal 0, a refusal by
  // the procedure shows error 0 with its retVal.
  static const char kFailed[] =
      "Failed to run proc to create CLR functions for dllPath [%s] due to DB error [%d], "
      "retVal [%d].";
  try {
    char cwd[1024];
    // getcwd fails rather than truncating when the path and its NUL exceed the 1024 bytes, so a
    // cut path never reaches the procedure.
    if (getcwd(cwd, sizeof(cwd)) == nullptr) {
      errorText = FormatLine("Failed to get the current working directory ErrorCode = %d", errno);
      return static_cast<int>(kErrFailed);
    }
    // The library is looked for in the process's working directory, so the tool has to be started
    // from the folder that holds it.
    const std::string path = std::string(cwd) + "/" + CZhLibrary::GetLibraryNameForName("viRUZ");
    AppCreateCLRFunctions proc(nullptr);
    proc.setValues(path.c_str());
    int code = proc.openCursor();
    if (code == kzdb::kOk) code = proc.fetchCursor(true);
    // The value is read before the cursor closes, and only when a row was fetched. No row at all
    // counts as a database failure below, since code is then not kOk.
    const int retVal = code == kzdb::kOk ? proc.getDataPtr()->o_retVal : 0;
    proc.closeCursor();
    if (code != kzdb::kOk) {
      errorText = FormatLine(kFailed, path.c_str(), code, retVal);
      return code;
    }
    // The procedure's own failure is a failure too, not only the database's.
    if (retVal != 0) {
      errorText = FormatLine(kFailed, path.c_str(), 0, retVal);
      return retVal;
    }
    return 0;
  } catch (...) {
    return static_cast<int>(kErrOutOfMemory);
  }
}

// ---- Transport mode of virtual-server subclients

extern "C" int UpgradeTransportModeForVMWare(std::string& errorText, DBtran* tran) {
  try {
    KZPlatformInfo info;
    long mode = -1;
    // A missing setting and a stored -1 are treated alike: there is no mode to apply, so the step
    // succeeds and changes nothing. errorText is filled even so; callers must judge by the return
    // value, not by the text.
    if (!info.getNumber("VirtualServer", "VWTransportMode", mode) || mode == -1) {
      errorText += "Error Registry VWTransportMode Key not present";
      return 0;
    }
    bool failed = false;
    std::unique_ptr<APP_Application> subclients(new APP_Application(tran));
    int code = subclients->setWhere("apptypeId = %d", kVirtualServerAppType);
    if (code == kzdb::kOk) code = subclients->openCursor();
    while (code == kzdb::kOk && (code = subclients->fetchCursor(true)) == kzdb::kOk) {
      const unsigned long id = static_cast<unsigned long>(subclients->getDataPtr()->id);
      VirtualServerSubclientConfiguration subclient(id);
      // A subclient that refuses the mode is noted and the loop goes on, so each one read is tried
      // and errorText collects a message for each failure.
      if (subclient.setTransportMode(mode, tran) != 0) {
        errorText += FormatLine("Error to Set Transport Mode for subclient [%lu] ", id);
        failed = true;
      }
    }
    subclients->closeCursor();
    // Tested before the read code, so once a subclient has failed, a later read error adds no text
    // of its own. With no such subclients the first fetch gives kNoRow and the result is 0.
    if (failed) return 1;
    if (code != kzdb::kNoRow) {
      errorText += FormatLine("Error fetching subClient list . Error[%s]",
                              subclients->getErrorStr(code));
      return 1;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

// ---- Schedules to tasks

extern "C" int ConvertSchedulesToTask(std::string& errorText, unsigned long* out,
                                      const std::string& text) {
  try {
    const std::string file = CZhLibrary::GetLibraryNameForName("ScheduleConvertLib");
    CZhLibrary lib(true);
    if (lib.Load(file, false).IsError()) {
      errorText = FormatLine("CRITICAL ERROR: LoadLibrary() Failed to load [%s] ErrorCode = %d",
                             file.c_str(), errno);
      return 1;
    }
    void* address = nullptr;
    if (lib.GetAddress("Convert", address).IsError() || address == nullptr) {
      errorText = "ERROR: GetProcAddress() Failed to import Convert()";
      return 1;
    }
    auto convert = reinterpret_cast<decltype(&Convert)>(address);
    // Owner used when no flagged user is found or the lookup fails; neither case is reported as an
    // error.
    int userId = 1;
    {
      std::unique_ptr<UMUsers> users(new UMUsers(nullptr));
      // Selects users whose flags contain the bit whatever else is set: flags 192 match because
      // 192 & 64 is 64, flags 128 do not. The && chain stops at the first failing call, and if
      // several users match, the first row fetched wins.
      if (users->setWhere("flags&%d = %d", kScheduleOwnerFlag, kScheduleOwnerFlag) == kzdb::kOk &&
          users->openCursor() == kzdb::kOk && users->fetchCursor(true) == kzdb::kOk) {
        userId = users->getDataPtr()->id;
      }
      users->closeCursor();
    }
    // Sized as the library writes it; terminated here whatever it wrote.
    char message[kScheduleConvertMessageSize] = {};
    const int code = convert(2, 0, userId, 0, message, 1, out, text);
    message[sizeof(message) - 1] = '\0';
    // The library's own code is passed on unchanged, so a failure can be other than the 1 returned
    // when loading fails or an exception is caught.
    if (code != 0) {
      errorText = FormatLine("Error returned from ConvertToTask [%s]", message);
      return code;
    }
    return 0;
  } catch (...) {
    return 1;
  }
}
