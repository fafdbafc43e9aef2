// The receive loop of the install manager: the entry the host hands a whole
// connection to, and the three requests it answers itself on the raw
// network session (no KZSim is built for them).
#ifndef KZSIM_KZSIMMESSAGEHANDLER_H_
#define KZSIM_KZSIMMESSAGEHANDLER_H_

#include "KzSim/KzSimTypeDefs.h"

class CKzNetwork;

extern "C" {
// Serves `session` until the peer goes away or sends a request the loop
// does not answer (see MySimMessageHandler). The second argument is not read.
void simMessageHandler(CKzNetwork* session, unsigned long long);
}

// Receives request after request on `session` and answers the OS lookup
// (0x4000009), the Vurozir release version (0x4000029) and the
// freshly-installed check (0x4000101). A receive error ends the loop without
// an abort; a handler whose reply did not go out does not end it (the
// request is freed and the next one awaited) unless the free fails, which
// aborts the connection with the free's code; any other request type is
// freed and the connection aborted with {2, 0x900001d, 2}. A null session
// returns at once. The second argument is not read.
void MySimMessageHandler(CKzNetwork* session, unsigned long long);

// The loop's answers, each on `session` with the received request. Each
// returns true when its reply went out (and, for the freshly-installed
// check, nothing failed).
bool replyOSLookupNew(CKzNetwork* session, SIM_OSLookupReq_t* request,
                      unsigned long requesterVersion);
bool ReplyGetCSReleaseVersion(CKzNetwork* session, SIM_GetCSReleaseVersionReq_t* request);
bool ReplyIsClientFreshlyInstalledOnOrBeforeRelease(
    CKzNetwork* session, SIM_IsClientFreshlyInstalledOnOrBeforeReleaseReq_t* request);

#endif  // KZSIM_KZSIMMESSAGEHANDLER_H_
