/*
 * Records the call and lets two fault plan keys choose the answer: the first fails the entry
 * outright, the second leaves the return value 0 and reports through errorCode alone.
 */
#include "siblings/SharePointConfigLib/SharePointConfigLib.h"

#include "siblings/sibling_support.h"

int srmSPWebServerConfiguration(const std::string& text1, const std::string& text2,
                                const std::string& text3, const std::string& text4,
                                unsigned int value, int& errorCode, std::string& errorText,
                                DBtran* tran) {
  kzsib::Entry e("srmSPWebServerConfiguration");
  e.Arg("text1", text1.c_str()).Arg("text2", text2.c_str()).Arg("text3", text3.c_str());
  e.Arg("text4", text4.c_str()).Arg("value", static_cast<unsigned long>(value));
  e.Arg("tran", tran);
  // Cleared before either check, so a caller's old value can't pass for a failure; errorText is
  // written only when a code is armed.
  errorCode = 0;
  if (uint64_t code = e.Fault()) {
    errorCode = static_cast<int>(kzplatform::FaultCode32(code));
    errorText = "srmSPWebServerConfiguration failed (fault plan)";
    return errorCode;
  }
  if (uint64_t code = kzplatform::FaultCheck("sib.srmSPWebServerConfiguration.errorCode")) {
    errorCode = static_cast<int>(kzplatform::FaultCode32(code));
    errorText = "srmSPWebServerConfiguration reported an error (fault plan)";
  }
  return 0;
}
