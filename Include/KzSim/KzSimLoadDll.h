// Run-time loading of the install manager's sibling libraries through the
// process-wide loader: LoadDll loads each of its two libraries,
// InstallPolicyLib and PatchBaselineLib, at most once per process under one
// lock and never unloads them; a failed load is tried again at the next call.
// The forwarders look their entry up on every call and call it with their
// own arguments in the same order.
//
// The library file is the platform file name of the base name in the
// installation's base home directory, else along the library search path
// (platform/lib/zh_library.h).
#ifndef KZSIM_KZSIMLOADDLL_H_
#define KZSIM_KZSIMLOADDLL_H_

#include <string>

#include "platform/lib/zh_library.h"

class DBtran;

// Sets `lib` to the process-wide handle of `name` ("InstallPolicyLib" or
// "PatchBaselineLib") and loads the library unless it already is. False for
// any other name ("Invalid library name %s") or when the load fails
// ("LoadLibrary() Failed to load %s Error [%s]").
bool LoadDll(std::string name, CZhLibrary*& lib);

// The address of `entry` of library `libName` (loaded through LoadDll) into
// `fn`. False when the library cannot be loaded ("%s is not loaded") or has
// no such entry ("ERROR: GetProcAddress() Failed to import [%s]. Error %s").
bool GetAPIEntryPoint(const char* libName, const char* entry, void*& fn);
// GetAPIEntryPoint for PatchBaselineLib and for InstallPolicyLib.
bool GetPushServerAPIEntryPoint(const char* entry, void*& fn);
bool GetPolicyAPIEntryPoint(const char* entry, void*& fn);

// ---- Forwarders. Each returns its entry's own result; when the entry
// cannot be resolved it writes "Failed to get entry point for [%s]" under its
// own name and returns -1 (false for simUpdateSimClientApplication).

// InstallPolicyLib "GetOEMInfo".
int simGetOEMInfo(std::string& oemName, long& oemId, bool& oemFlag);
// InstallPolicyLib "GetOEMId".
int simGetOEMId(int& oemId, std::string& errorText, DBtran* tran);
// InstallPolicyLib "UpdateSimClientApplication".
bool simUpdateSimClientApplication(unsigned long clientId, unsigned long osId,
                                   const char* releaseText, unsigned long value4,
                                   unsigned long appType, unsigned long value6,
                                   unsigned long number, DBtran* tran);
// InstallPolicyLib "PreConfigForDummyApptypes50Later".
int simPreConfigForDummyApptypes50Later(unsigned long clientId, unsigned long appType,
                                        unsigned long passThrough, bool configure, DBtran* tran);
// InstallPolicyLib "IsInstalled".
int simIsInstalled(bool& installed, unsigned long clientId, unsigned long appType,
                   unsigned long licType, std::string& errorText, DBtran* tran);
// PatchBaselineLib "cleanupUAInfo".
int simCleanupUAInfo(unsigned long clientId, DBtran* tran, std::string& errorText);

#endif  // KZSIM_KZSIMLOADDLL_H_
