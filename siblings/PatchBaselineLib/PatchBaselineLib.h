// PatchBaselineLib: the patch-baseline companion of the install manager: the
// records of clients that serve as software update agents. Loaded at run
// time by LoadDll; each entry is looked up by its name.
//
// Every entry works inside the transaction it is handed (null: the calling
// thread's open transaction, else a transaction of its own) and never ends a
// caller's transaction. 0 on success, else an error code with errorText. The
// fault plan fails an entry under "sib.<entry name>" with the armed code.
#ifndef KZ_SIBLINGS_PATCHBASELINELIB_H_
#define KZ_SIBLINGS_PATCHBASELINELIB_H_

#include <string>

class DBtran;

extern "C" {

// Removes the update-agent rows of client `clientId` (PatchUpdateAgentInfo).
// A client without such rows is a success.
int cleanupUAInfo(unsigned long clientId, DBtran* tran, std::string& errorText);

// Brings the patch-baseline status of agent type `appType` of client
// `clientId` up to date. This library keeps no baseline of its own yet: the
// entry checks that the client is registered and answers. True on success;
// false for a client the database does not hold, a failed read, or a fault
// armed under "sib.UpdateBaselineStatusForAppType".
bool UpdateBaselineStatusForAppType(unsigned long clientId, unsigned long appType, DBtran* tran);

}  // extern "C"

#endif  // KZ_SIBLINGS_PATCHBASELINELIB_H_
