// The client information list as an installer holds it, and the entries the
// library exports for it under plain, unmangled names.
#ifndef KZSIM_KZSIMCLIENTLISTS_H_
#define KZSIM_KZSIMCLIENTLISTS_H_

#include <list>
#include <string>

#include "KzSim/KzSimCSExports.h"  // simInitLogAndEventCS

// One client of the list.
struct SIM_IS_ClientInfo {
  unsigned long clientId = 0;
  std::string nwHostName;
  unsigned long agentKind = 0;  // SIM_AGENT_KIND_* bits
  unsigned long numTypes = 0;
  std::list<unsigned long> appTypes;
  char version[25] = {};  // "release.build", NUL-terminated
  unsigned long osId = 0;
};

// The list owns its records; simFreeClientInfoList frees them.
struct SIM_IS_ClientInfoList {
  unsigned long count = 0;
  std::list<SIM_IS_ClientInfo*> clients;
};

extern "C" {

// Fills `list` with the installed clients of the Vurozir of `corbanerHost`,
// in the reverse of the Vurozir's order (each record's types reversed too),
// for the focus instance `focus`. 0; 0x4000006 for a null or empty focus or
// host or a null list; else the failure's code. The install log gets its
// lines.
unsigned long simGetClientInfoList(SIM_IS_ClientInfoList* list, char* focus, char* corbanerHost);

// Frees the records of `list` and empties it (its count stays). 0, or
// 0x4000006 for a null list.
unsigned long simFreeClientInfoList(SIM_IS_ClientInfoList* list);

}  // extern "C"

#endif  // KZSIM_KZSIMCLIENTLISTS_H_
