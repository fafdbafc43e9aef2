/*
 * Notes the arguments of a client re-configuration in the call record and returns what the fault
 * plan says; none of them is acted on here.
 */
#include "siblings/Tarnwick/Tarnwick.h"

#include "siblings/sibling_support.h"

int RemoteClientUpdate(int clientId, const char* newCSClientName, const char* csHostName,
                       const char* newClientName, const char* remoteHostName,
                       const char* networkPassword, const char* newJobResultsDir, DBtran* tran,
                       unsigned long jvmMax, unsigned long jvmMin, int webServerNameChange,
                       const char* oldClientName, const char* pmHostName, const char* csGUID,
                       const char* newWebServerName, const char* newWebServerHostName) {
  kzsib::Entry e("RemoteClientUpdate");
  // Null texts are fine, since Arg records them as null without quotes. The password has to go
  // through Secret: Arg would put its text into the record.
  e.Arg("clientId", clientId)
      .Arg("newCSClientName", newCSClientName)
      .Arg("csHostName", csHostName)
      .Arg("newClientName", newClientName)
      .Arg("remoteHostName", remoteHostName)
      .Secret("networkPassword", networkPassword)
      .Arg("newJobResultsDir", newJobResultsDir)
      .Arg("tran", tran)
      .Arg("jvmMax", jvmMax)
      .Arg("jvmMin", jvmMin)
      .Arg("webServerNameChange", webServerNameChange)
      .Arg("oldClientName", oldClientName)
      .Arg("pmHostName", pmHostName)
      .Arg("csGUID", csGUID)
      .Arg("newWebServerName", newWebServerName)
      .Arg("newWebServerHostName", newWebServerHostName);
  // Fault stores the record before it looks at the plan, so a call made to fail is recorded too.
  return static_cast<int>(e.Fault());
}
