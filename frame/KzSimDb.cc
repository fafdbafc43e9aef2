#include "KzSim/KzSimDb.h"

KZSimDb::KZSimDb()
    : reInstallNotDeleted(false),
      appIdCreateMode(0),
      spAssociationMode(0),
      newInstanceId(0),
      lotusNotesInstanceId(0),
      skipSubclientConfig(false),
      m_osUpgrade(false),
      m_lastError(0),
      m_warningsFail(true),
      m_evMgr(),
      m_alreadyInstalled(false),
      m_alreadyUninstalled(false),
      m_dummyAppTypes(0),
      m_localeId(0),
      m_tran(nullptr),
      m_work13(0),
      m_work14(0),
      m_migrationRemoval(false),
      m_preConfigAppForCCMigInProgress(false),
      m_forceDeConfig(false),
      m_upgradeSteps(false),
      m_work20(true),
      m_lastErrorText(),
      m_ignoreVMPMAssocs(false),
      m_allZYRsMarkedDeleted(false),
      m_virtualNodeUnInstall(false),
      m_physicalClientShortName(),
      m_releaseIdBfrUpgrade(0),
      m_first_clientid_uninstall_cluster(0),
      m_insideClientRemoval(false),
      m_basePatchRowsStay(false),
      m_work30(false) {}

KZSimDb::KZSimDb(EvEvent* ev) : KZSimDb() { m_evMgr.setEventHandle(ev); }

KZSimDb::~KZSimDb() {}

unsigned long KZSimDb::getLastError(std::string& text) {
  text = m_lastErrorText;
  return m_lastError;
}

void KZSimDb::errorHandlerDb(unsigned long msgId, const char* text, unsigned long code) {
  m_lastError = msgId;
  m_evMgr.eventHandlerDb(msgId, text, code);
}

void KZSimDb::errorHandlerPatch(unsigned long msgId, char* text) {
  m_lastError = msgId;
  m_evMgr.eventHandlerDb(msgId, text);
}

void KZSimDb::startTransaction(bool& own, DBtran*& tran) { beginTransaction(own, tran, true); }

void KZSimDb::startReadTransaction(bool& own, DBtran*& tran) { beginTransaction(own, tran, false); }

bool KZSimDb::startTransactionOrGiveUp(bool& own, DBtran*& tran) {
  startTransaction(own, tran);
  if (!own || tran->isOpen()) return true;
  const unsigned long code = m_lastError;
  completeTransaction(false, own, tran);
  m_lastError = code;
  return false;
}

void KZSimDb::beginTransaction(bool& own, DBtran*& tran, bool write) {
  own = false;
  if (tran != nullptr) return;  // the caller's transaction, used as it is
  tran = new DBtran(false);
  tran->setArithAbort(true);
  int code = write ? tran->startTran() : tran->startReadTran();
  if (code != 0) {
    // Not silently ignored: the transaction now refuses work rather than let
    // it run outside any transaction, and completeTransaction reports it.
    m_evMgr.Error("KZSimDb::startTransaction", "Failed to start a transaction. Error [%d] [%s]",
                  code, tran->getErrorStr());
    m_lastError = static_cast<unsigned long>(code);
  }
  own = true;
}

int KZSimDb::completeTransaction(bool ok, bool own, DBtran* tran) {
  if (!own || tran == nullptr) return 1;
  int result = 1;
  if (ok) {
    int code = tran->commitTran(false);
    if (code != 0) {
      // A failed commit must not pass for a success: the work is rolled
      // back, the caller sees 0 and the code becomes the last error.
      m_evMgr.Error("KZSimDb::completeTransaction", "Transaction commit failed. Error [%d] [%s]",
                    code, tran->getErrorStr());
      m_lastError = static_cast<unsigned long>(code);
      if (tran->isOpen()) tran->rollbackTran();
      m_evMgr.Debug("KZSimDb::completeTransaction", "Transaction rolledback");
      result = 0;
    }
  } else {
    tran->rollbackTran();
    m_evMgr.Debug("KZSimDb::completeTransaction", "Transaction rolledback");
  }
  delete tran;
  return result;
}

void KZSimDb::appendString(std::string& to, std::string& from) {
  if (from.empty()) return;
  if (!to.empty()) to += "\n";
  to += from;
  from.clear();
}

void KZSimDb::rmTrailingSpaces(char* s) {
  if (s == nullptr || *s == '\0') return;
  char* p = s;
  while (p[1] != '\0') ++p;  // the last character
  while (p != s && *p == ' ') --p;
  p[1] = '\0';
}

// Texts shaped like release(build):
//   ""                  -> false, outputs untouched
//   no '('              -> build "", release = the text less its last character, true
//   '(' last            -> false, outputs untouched
//   '(' first           -> false, outputs untouched (there is no character before it)
//   otherwise, p = the first '(': build = the text from p - 1 (the character
//   before '(' included), release = the text before p, cut before its last
//   '.' when it holds one (true), else whole (false).
bool KZSimDb::splitRelAndBuild(const std::string& in, std::string& build, std::string& release) {
  if (in.empty()) return false;
  size_t p = in.find('(');
  if (p == std::string::npos) {
    build = "";
    release = in.substr(0, in.size() - 1);
    return true;
  }
  if (p == in.size() - 1 || p == 0) return false;
  build = in.substr(p - 1);
  release = in.substr(0, p);
  size_t dot = release.rfind('.');
  if (dot == std::string::npos) return false;
  release = release.substr(0, dot);
  return true;
}
