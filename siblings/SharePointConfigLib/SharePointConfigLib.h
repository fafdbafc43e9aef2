// SharePointConfigLib: the SharePoint side of the storage-resource records:
// the web-server configuration of a SharePoint server. Opened by the file
// name "SharePointConfigLib.dll" (the build names this library so); each
// entry is looked up by its name.
//
// The entry works inside the transaction it is handed and never ends it.
// What the four texts and the number mean belongs to this library; this one
// records nothing in the database yet and answers success. The fault plan
// sets its answers: "sib.srmSPWebServerConfiguration" makes the entry return
// the armed code (also its error code), and
// "sib.srmSPWebServerConfiguration.errorCode" makes it return 0 with the
// armed code as its error code.
#ifndef KZ_SIBLINGS_SHAREPOINTCONFIGLIB_H_
#define KZ_SIBLINGS_SHAREPOINTCONFIGLIB_H_

#include <string>

class DBtran;

extern "C" {

// Configures the SharePoint web server the four texts and `value` describe.
// Returns its result, 0 on success; `errorCode` (0 when none) and
// `errorText` tell why it failed.
int srmSPWebServerConfiguration(const std::string& text1, const std::string& text2,
                                const std::string& text3, const std::string& text4,
                                unsigned int value, int& errorCode, std::string& errorText,
                                DBtran* tran);

}  // extern "C"

#endif  // KZ_SIBLINGS_SHAREPOINTCONFIGLIB_H_
