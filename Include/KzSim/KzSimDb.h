// KZSimDb: the database object of the install manager. A request handler, an
// initiator or an exported entry point that works on the management database
// makes one on its stack for one request. It carries the request's error
// state, the event facade, the caller's transaction when there is one, the
// locale for name lookups, and the flags that steer installation, upgrade
// and removal.
//
// Transactions: the level that starts a transaction ends it.
// startTransaction makes and starts a DBtran only when it is handed none;
// completeTransaction commits or rolls back only a transaction that level
// owns. A transaction handed in by a caller is never committed, rolled back
// or deleted here.
#ifndef KZSIM_KZSIMDB_H_
#define KZSIM_KZSIMDB_H_

#include <string>

#include "KzSim/KzSimEvMgr.h"
#include "platform/db_tran.h"
#include "platform/kzpi.h"

class KZSimDb : public KZPI_Focus {
 public:
  KZSimDb();
  // As KZSimDb(), then hands `ev` to the event manager so events are posted.
  explicit KZSimDb(EvEvent* ev);
  virtual ~KZSimDb();
  KZSimDb(const KZSimDb&) = delete;
  KZSimDb& operator=(const KZSimDb&) = delete;

  // ---- Error state

  unsigned long getLastError() const { return m_lastError; }
  // Copies the last error text into `text`; returns the last error code.
  unsigned long getLastError(std::string& text);
  // Last error = msgId; the localised text of msgId (arguments: code, text)
  // goes to the debug log.
  void errorHandlerDb(unsigned long msgId, const char* text, unsigned long code);
  // Last error = msgId; the localised text of msgId (argument: text).
  void errorHandlerPatch(unsigned long msgId, char* text);
  void setWarningsToFail() { m_warningsFail = true; }
  void setWarningsToPass() { m_warningsFail = false; }
  bool getWarningSettings() const { return m_warningsFail; }

  // ---- Settings that steer installation and removal (each one field)

  void setLocaleId(int localeId) { m_localeId = localeId; }
  void setPreConfigAppForCCMigInProgress(bool on) { m_preConfigAppForCCMigInProgress = on; }
  void setForceDeConfig(bool on) { m_forceDeConfig = on; }
  void setIgnoreVMPMAssocs(bool on) { m_ignoreVMPMAssocs = on; }
  void setVirtualNodeUnInstall(bool on) { m_virtualNodeUnInstall = on; }
  void setPhysicalClientShortName(std::string name) { m_physicalClientShortName = name; }
  std::string getPhysicalClientShortName() { return m_physicalClientShortName; }
  // The caller's transaction (not owned); null when none.
  void set_transaction(DBtran* tran) { m_tran = tran; }
  DBtran* get_transaction() { return m_tran; }
  void setReleaseIdBfrUpgrade(unsigned long releaseId) { m_releaseIdBfrUpgrade = releaseId; }
  unsigned long getReleaseIdBfrUpgrade() { return m_releaseIdBfrUpgrade; }

  // The event facade every line and event of the object goes through.
  KZSimEvMgr& getEvMgr() { return m_evMgr; }

  // ---- Transactions

  // own = false. When `tran` is null: makes a DBtran, sets arith-abort, starts
  // it and sets own = true (tran is then the new transaction); a start that
  // fails is logged and becomes the last error, and the transaction refuses
  // work until completeTransaction ends it. A caller's `tran` is used as it is.
  void startTransaction(bool& own, DBtran*& tran);
  // Only when `own` and `tran` is not null: commits when `ok`, else rolls back
  // and writes "Transaction rolledback"; then deletes `tran` (the caller's
  // copy is stale afterwards). Returns 1, or 0 when the commit failed: the
  // failure is logged, becomes the last error and the work is rolled back.
  int completeTransaction(bool ok, bool own, DBtran* tran);

  // ---- String utilities

  // When `from` is not empty: appends it to `to` (after a "\n" when `to` is
  // not empty) and clears it.
  void appendString(std::string& to, std::string& from);
  // Removes trailing blanks (character 32) in place; the first character is
  // never removed. Null and "" are left alone.
  void rmTrailingSpaces(char* s);
  // Splits a "release(build)" text: see the implementation for the cases.
  bool splitRelAndBuild(const std::string& in, std::string& build, std::string& release);

 private:
  bool m_osUpgrade;                       // checkAndDoOSUpgrade -> call59UpgradeFunctions
  unsigned long m_lastError;              // message id or error code of the last failure
  bool m_warningsFail;                    // warnings fail (true) or pass
  KZSimEvMgr m_evMgr;                     // every debug line and event of the object
  bool m_appIdsCreated;                   // createAppIdsIfReqd, preConfigAATForUpgrades
  int m_subclientNumber;                  // configureSubclient, associateInstanceLevelSPs
  bool m_configDeconfigFlag;              // ConfigDeconfigAppType
  int m_newAppIdCount;                    // createAppIdsIfReqd -> createNewAppID
  bool m_configDeconfigFlag2;             // ConfigDeconfigAppType
  unsigned long m_dummyAppTypes;          // preConfigForDummyApptypes50Later
  int m_localeId;                         // setLocaleId
  DBtran* m_tran;                         // the caller's transaction, not owned
  unsigned long m_work13;                 // no user outside the constructors
  unsigned long m_work14;                 // no user outside the constructors
  bool m_migrationRemoval;                // markDeleteClientApplicationForCCMig
  bool m_preConfigAppForCCMigInProgress;  // setPreConfigAppForCCMigInProgress
  unsigned long m_indexingWork;           // createAppIdsIfReqd, createIndexingSC
  bool m_forceDeConfig;                   // setForceDeConfig
  bool m_upgradeWork;                     // call59UpgradeFunctions, checkAndDoOSUpgrade
  bool m_work20;                          // no user in this system
  std::string m_lastErrorText;            // getLastError(std::string&)
  bool m_ignoreVMPMAssocs;                // setIgnoreVMPMAssocs
  bool m_allZYRsMarkedDeleted;            // areAllZYRsMarkedDeleted
  bool m_virtualNodeUnInstall;            // setVirtualNodeUnInstall
  std::string m_physicalClientShortName;  // set/getPhysicalClientShortName
  unsigned long m_releaseIdBfrUpgrade;    // set/getReleaseIdBfrUpgrade
  unsigned long m_markDeleteWork;         // markDeleteClient, CheckForVMPMAssociatons
  bool m_markDeleteFlag;                  // markDeleteClient
  bool m_work29;                          // read by installation and removal; set by none
  bool m_work30;                          // no user outside the constructors
};

#endif  // KZSIM_KZSIMDB_H_
