// Component platform/records: stands in for the closed management-database record classes.
// KZTessary: one managed domain (table APP_Tessary; the Vurozir's own is id
// 2). Its name is the row's aliasName. The sender address of its alerts is
// the global parameter "Alert Senders Address <id>" (table globalParams).
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_KZ_TESSARY_H_
#define KZ_PLATFORM_RECORDS_KZ_TESSARY_H_

#include <string>

#include "platform/records/db_record.h"

class KZTessary : public KZDbRecord {
 public:
  explicit KZTessary(unsigned long tessaryId) : id_(tessaryId) {}

  // The domain's name into `name`. 0, 100 for an unknown domain, or an
  // error code.
  int getTessaryName(std::string& name, DBtran* tran = nullptr);

  // The sender address of the domain's alerts ("" when none is set). 0, 100
  // for an unknown domain, or an error code.
  int getAlertSendersAddress(std::string& address, DBtran* tran = nullptr);
  // Sets it. 0, 100 for an unknown domain, or an error code.
  int setAlertSendersAddress(const std::string& address, DBtran* tran = nullptr);

  unsigned long getTessaryId() const { return id_; }

 private:
  // 0 when the domain has a row, else 100 or an error code.
  int Exists(DBtran* tran);
  std::string AlertParam() const;

  unsigned long id_;
};

#endif  // KZ_PLATFORM_RECORDS_KZ_TESSARY_H_
