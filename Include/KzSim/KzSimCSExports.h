// Functions the install manager library exports under plain, unmangled names
// for its host, the network session library and other server processes.
#ifndef KZSIM_KZSIMCSEXPORTS_H_
#define KZSIM_KZSIMCSEXPORTS_H_

#include <string>

#include "platform/base/portability.h"

class KZSimEvMgr;

extern "C" {

// The plain catalogue text of `messageId` (with `argument` as its first
// argument when non-zero) into `buffer` of `size` bytes; returns the
// characters written, 0 for a null buffer or an unknown message.
int simGetEventMessage(unsigned long messageId, char* buffer, unsigned long size,
                       unsigned long argument);

// Writes the text of `messageId` with `text1` and `text2` (those given) to the
// debug log under "Tarnwick", then posts it as an event of `severity` (1 info,
// 2 minor, 3 major, 4 critical; any other value posts nothing) for the event
// client type of `platformType`. Does nothing for a message the catalogue
// does not have; posts nothing without a focus.
void simLogEventNumber(unsigned long platformType, int severity, unsigned long messageId,
                       const char* text1, const char* text2);

// Formats `text` as a debug record and prints it on standard output.
void _simDebugCallback(const char* text);

// Does nothing.
void _simProcessMessage(unsigned int, unsigned int, unsigned long, unsigned int);

// Each writes "In" and "Out" to the install log and returns 0; neither fills
// its output.
int sim_mdgethostid(long* id);
int sim_mduname(md_utsname_s* name);

// The installation's OEM name, id and flag in process, as GetOEMInfo
// answers them (KZSim::buildReplyGetOEMInfo): 1 on success, else 0. Exported
// under the entry name KZSim::setLibraryInfoForKZD gives.
int getOEMInfoForKZD(std::string& oemName, std::string& errorText, long& oemId, bool& oemFlag);

}  // extern "C"

// Points `manager` at the install manager's debug log for `focus` (see
// KZSim::simInitLogging).
void simInitLogging(KZSimEvMgr& manager, const std::string& focus);

#endif  // KZSIM_KZSIMCSEXPORTS_H_
