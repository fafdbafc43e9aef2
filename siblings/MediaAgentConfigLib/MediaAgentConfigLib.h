// MediaAgentConfigLib: the media-agent companion of the install manager: the
// storage policies and libraries a MediaAgent serves. Opened by its platform
// file name around a single call. Each entry is looked up by its name.
//
// Every entry that is handed a transaction works inside it (null: the
// calling thread's open transaction, else autocommit) and never ends it.
// 0 on success, else an error code with errorText. The fault plan fails an
// entry under "sib.<entry name>" with the armed code.
#ifndef KZ_SIBLINGS_MEDIAAGENTCONFIGLIB_H_
#define KZ_SIBLINGS_MEDIAAGENTCONFIGLIB_H_

#include <string>
#include <vector>

class DBtran;

extern "C" {

// The storage policies (ArchGroup ids, ascending, each once) with a copy
// whose data path writes through a drive pool of MediaAgent `mediaAgentId`
// or names it as its host. `list` is replaced by the answer.
int simCSGetArchGroupListByMediaAgent(unsigned long mediaAgentId, std::vector<long>& list,
                                      std::string& errorText, DBtran* tran);

}  // extern "C"

#endif  // KZ_SIBLINGS_MEDIAAGENTCONFIGLIB_H_
