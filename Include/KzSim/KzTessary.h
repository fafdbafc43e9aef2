// KZTessaryInfo: the Tessary (managed domain) an installation belongs to, as
// the Vurozir describes it: its id, number, parent, the Vurozir's client and
// their names. Filled at the first getter through the Tessary exchange (in
// process on the Vurozir itself) and kept after a successful lookup; a
// failed lookup leaves it empty, so the next getter asks again.
#ifndef KZSIM_KZTESSARY_H_
#define KZSIM_KZTESSARY_H_

#include "KzSim/KzSimEvMgr.h"
#include "platform/pi/kzpi.h"

class KZTessaryInfo : public KZPI_Focus {
 public:
  // Without a platform record (or with a null one) the object makes and
  // owns a default one; a given record is borrowed.
  KZTessaryInfo();
  explicit KZTessaryInfo(KZPI_PlatformBase* platform);
  KZTessaryInfo(EvEvent* ev, KZPI_PlatformBase* platform);
  virtual ~KZTessaryInfo();
  KZTessaryInfo(const KZTessaryInfo&) = delete;
  KZTessaryInfo& operator=(const KZTessaryInfo&) = delete;

  // Clears the last error, the keys and the cached answer.
  void initialize();
  // Sets the process focus when `name` is not empty. There is one focus for
  // the whole process: every session, event manager and platform record,
  // this object's lookup included, works on that instance from then on.
  void setFocus(const char* name);

  // The cached answer, looked up first when not fetched yet: 0 / null when
  // the lookup fails.
  unsigned long id();
  unsigned long number();
  unsigned long parentId();
  unsigned long clientId();
  const char* clientName();
  const char* hostName();
  const char* aliasName();

  // Asks for the Tessary of the keys (both 0: the Vurozir's own) and caches
  // the answer. False with the session's last error (0x4000092 when no
  // platform record could be made).
  bool performTessaryLookup();

  unsigned long getLastError() const { return m_lastError; }

 private:
  bool ensure();

  KZPI_PlatformBase* m_platform;
  bool m_ownsPlatform;
  unsigned long m_lastError;
  KZSimEvMgr m_evMgr;
  unsigned long m_keyId;
  unsigned long m_keyNumber;
  unsigned long m_id;
  unsigned long m_number;
  unsigned long m_parentId;
  unsigned long m_clientId;
  char m_clientName[257];
  char m_hostName[257];
  char m_aliasName[257];
};

#endif  // KZSIM_KZTESSARY_H_
