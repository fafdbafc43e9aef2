// InstallPolicyLib: the install-policy companion of the install manager (OEM
// information, the version record of an upgraded agent, dummy agent types,
// whether an agent type is installed). Loaded at run time by LoadDll; each
// entry is looked up by its name and called through a pointer of the type
// below (decltype of the declaration).
//
// Every entry works inside the transaction it is handed (null: the calling
// thread's open transaction, else autocommit) and never ends it. Results:
// 0 (true for UpdateSimClientApplication) on success, else an error code.
// The fault plan fails an entry under "sib.<entry name>" with the armed code.
//
// Adding an entry: declare it here, define it in InstallPolicyLib.cc
// beginning with a kzsib::Entry, and give it a forwarder beside the others
// (Include/KzSim/KzSimLoadDll.h).
#ifndef KZ_SIBLINGS_INSTALLPOLICYLIB_H_
#define KZ_SIBLINGS_INSTALLPOLICYLIB_H_

#include <string>

class DBtran;

extern "C" {

// The installation's OEM: its name, id and flag (bit 1 of the brand's
// flags). The OEM is the brand named by the global parameter "OEM Id", else
// the brand with the lowest id. 100 when no brand is recorded.
int GetOEMInfo(std::string& oemName, long& oemId, bool& oemFlag);

// The installation's OEM id (as GetOEMInfo); errorText gets the reason of a
// failure.
int GetOEMId(int& oemId, std::string& errorText, DBtran* tran);

// Records that agent type `appType` on client `clientId` now runs release
// `releaseText` on operating system `osId` (0: unchanged): the client's
// newest install record of the type and the client row take the release and
// operating system, and an 'Upgrade' record notes the change. `releaseText`
// is a release ("9.0"), a release and build ("9.0(84)") or a longer version
// ("9.0.0"); a release the database does not know fails. `number` is the
// type code of the upgrade record (0: that of the install record); the two
// other values are not used. True on success.
bool UpdateSimClientApplication(unsigned long clientId, unsigned long osId, const char* releaseText,
                                unsigned long unused1, unsigned long appType, unsigned long unused2,
                                unsigned long number, DBtran* tran);

// Configures (configure true) or de-configures a dummy agent type on a
// client. Configure: the client gets the agent-type row (APP_ZYRName) and an
// 'Install' record of type code `passThrough` unless it has them. De-configure:
// the 'Install' records of the type become one 'Uninstall' record and the
// agent-type row goes. 0x4000091 for an unknown client.
int PreConfigForDummyApptypes50Later(unsigned long clientId, unsigned long appType,
                                     unsigned long passThrough, bool configure, DBtran* tran);

// Whether agent type `appType` is installed on client `clientId` (it has an
// 'Install' record; `licType` non-zero narrows to that type code).
int IsInstalled(bool& installed, unsigned long clientId, unsigned long appType,
                unsigned long licType, std::string& errorText, DBtran* tran);

}  // extern "C"

#endif  // KZ_SIBLINGS_INSTALLPOLICYLIB_H_
