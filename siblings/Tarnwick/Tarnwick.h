// Tarnwick: the install-manager library that re-configures a client of
// release 15 or later from the Vurozir, reached through the configuration key
// "sLNKZINSTALLMGR" (KZPI_Library). Its entry is looked up by its name and
// called through a pointer of its type (decltype of the declaration below).
//
// Reaching the client machine itself is the work of the client's own
// services, which are not part of this project: the entry records what it
// was asked (platform/lib/sibling_calls.h) and answers 0, or the code the
// fault plan arms under "sib.RemoteClientUpdate". The network password is
// recorded only as present or absent.
#ifndef KZ_SIBLINGS_TARNWICK_H_
#define KZ_SIBLINGS_TARNWICK_H_

class DBtran;

extern "C" {

// Re-configures client `clientId`. Each text is null or empty when that
// value is left as it is: the client's new name on the Vurozir
// (`newCSClientName`), the Vurozir's host name, the new client name, the
// client's host name, the new network password (plain), the new job-results
// directory, the new JVM maximum and minimum (0: unchanged), whether the
// web-server name changes, the client's current name, the host name of the
// physical machine, the Vurozir's GUID, and the new web-server name and host
// name. `tran` is the caller's transaction (may be null). 0 on success,
// else an error code.
int RemoteClientUpdate(int clientId, const char* newCSClientName, const char* csHostName,
                       const char* newClientName, const char* remoteHostName,
                       const char* networkPassword, const char* newJobResultsDir, DBtran* tran,
                       unsigned long jvmMax, unsigned long jvmMin, int webServerNameChange,
                       const char* oldClientName, const char* pmHostName, const char* csGUID,
                       const char* newWebServerName, const char* newWebServerHostName);

}  // extern "C"

#endif  // KZ_SIBLINGS_TARNWICK_H_
