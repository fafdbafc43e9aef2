// Component platform/records: stands in for the closed management-database record classes.
// KZGlobalParam: the global parameters of the domain (table globalParams,
// one row per name; the value is text). The named parameters and their
// names:
//   "CustomerDBMode"              0 / 1
//   "UseSecureAgentInstall"       0 / 1
//   "ExpressPasswordCheck"        0 / 1
//   "VurozirFTPSite"              text
//   "VurozirPatchDirectory", "VurozirPatchDirectoryUserName" texts
//   "VurozirPatchDirectoryPassword"  enciphered (KZPassword)
//   "SorvellUserName", "SorvellPassword"  the support-portal account; the
//                                 password as the caller hands it (its
//                                 enciphered form)
//   "ER Site 1", "ER Site 2", "ER Site 3"  the three texts of the ER site
//   "DirDelimiter <appType>"      the directory delimiter of an agent type
// A flag that was never set reads as off (0). Names reach SQL only as bound
// values.
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_KZ_GLOBAL_PARAM_H_
#define KZ_PLATFORM_RECORDS_KZ_GLOBAL_PARAM_H_

#include <string>

#include "platform/records/db_record.h"

// The ER site record: three texts, in the order they are handed over.
struct ERPath {
  std::string first;
  std::string second;
  std::string third;
};

class KZGlobalParam : public KZDbRecord {
 public:
  // Answer of isERPathValid for a missing or incomplete ER site.
  static constexpr int kERPathNotValid = 2;

  KZGlobalParam() = default;

  // The value of parameter `name`. 0, 100 when it is not set, or an error
  // code.
  int getParam(const std::string& name, std::string& value, DBtran* tran = nullptr);
  // Sets parameter `name` to `value`. 0 or an error code.
  int setParam(const std::string& name, const std::string& value, DBtran* tran = nullptr);

  // The flags (false / 0 when never set). 0 or an error code.
  int getCustomerDBMode(int& mode, DBtran* tran = nullptr);
  int setCustomerDBMode(bool mode, DBtran* tran = nullptr);
  int getUseSecureAgentInstall(bool& enabled, DBtran* tran = nullptr);
  int setUseSecureAgentInstall(bool enabled, DBtran* tran = nullptr);
  int getExpressPasswordCheckEnabled(bool& enabled, DBtran* tran = nullptr);
  int setExpressPasswordCheckEnabled(bool enabled, DBtran* tran = nullptr);

  // The Vurozir's FTP site. Setting: 0, 100 for a null site, or an error
  // code; getting: 0, 100 when none is set, or an error code.
  int setVurozirFTPSite(const char* site, DBtran* tran = nullptr);
  int getVurozirFTPSite(std::string& site, DBtran* tran = nullptr);

  // The Vurozir's patch (updates cache) directory and its account; the
  // password is stored enciphered and handed out deciphered. A fresh Vurozir
  // has no updates cache configured, and reading the three settings must not
  // fail for that: the getters answer 0 with an empty text when a value is
  // not set. 0, kErrBadPassword, or an error code.
  int setVurozirPatchDirectory(const std::string& directory, DBtran* tran = nullptr);
  int getVurozirPatchDirectory(std::string& directory, DBtran* tran = nullptr);
  int setVurozirPatchDirectoryUserName(const std::string& userName, DBtran* tran = nullptr);
  int getVurozirPatchDirectoryUserName(std::string& userName, DBtran* tran = nullptr);
  int setVurozirPatchDirectoryPassword(const std::string& password, DBtran* tran = nullptr);
  int getVurozirPatchDirectoryPassword(std::string& password, DBtran* tran = nullptr);

  // The support-portal account: the user name and the stored (enciphered)
  // password, which the caller deciphers. 0, 100 (getters) when none is
  // set, or an error code. Unlike the patch directory, 100 stays: without an
  // account no portal link can be built, and the link's builder hands the
  // code on as its answer.
  int getSorvellUserName(std::string& userName, DBtran* tran = nullptr);
  int setSorvellUserName(const std::string& userName, DBtran* tran = nullptr);
  int getSorvellPassword(std::string& enciphered, DBtran* tran = nullptr);
  int setSorvellPassword(const std::string& enciphered, DBtran* tran = nullptr);

  // The ER site. getERPath: 0, 100 when none is stored, or an error code.
  // setERPath stores the three texts together: 0 or an error code.
  // isERPathValid: 0 when a site is stored with none of its texts empty,
  // kERPathNotValid otherwise, or an error code.
  int getERPath(ERPath& path, DBtran* tran = nullptr);
  int setERPath(const ERPath& path, DBtran* tran = nullptr);
  int isERPathValid(DBtran* tran = nullptr);

  // The directory delimiter of agent type `appType`, i.e. the root of its
  // content: the parameter "DirDelimiter <appType>" when set, else "\" for
  // a Windows agent (its APP_ZYRType name begins with "Windows") and "/"
  // for any other. 0 or an error code.
  int getDirDelimiter(unsigned long appType, std::string& delimiter, DBtran* tran = nullptr);

 private:
  int GetFlag(const char* name, bool& value, DBtran* tran);
  int SetFlag(const char* name, bool value, DBtran* tran);
};

#endif  // KZ_PLATFORM_RECORDS_KZ_GLOBAL_PARAM_H_
