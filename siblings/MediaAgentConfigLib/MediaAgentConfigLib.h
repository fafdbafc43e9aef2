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

#include <cstdint>
#include <string>
#include <vector>

class DBtran;

extern "C" {

// The storage policies (ArchGroup ids, ascending, each once) with a copy
// whose data path writes through a drive pool of MediaAgent `mediaAgentId`
// or names it as its host. `list` is replaced by the answer.
int simCSGetArchGroupListByMediaAgent(unsigned long mediaAgentId, std::vector<long>& list,
                                      std::string& errorText, DBtran* tran);

// Operation of ConfigureMediaAgent: de-configure every library of the
// MediaAgent, also when jobs still use it.
constexpr int kMAForceDeconfigureLibraries = 4;

// Carries out `operation` (kMAForceDeconfigureLibraries) for the MediaAgent
// whose client has the network host name (or short name) `maHostName`:
// removes its drive pools and the data paths that write through them. It
// takes no transaction: the statements join the calling thread's open
// transaction, else run in one of their own. Non-zero on success; 0 on
// failure, with the code in *errorCode and the reason in `errorText` (at
// most errorTextSize bytes, NUL-terminated) where these are given: 100 for
// an unknown host, kzsib's database codes, or the armed fault code.
int ConfigureMediaAgent(const char* focus, const char* maHostName, int operation, char* errorText,
                        unsigned long* errorCode, int errorTextSize);

// Size of the error buffer ConfigureMountPath is handed, its NUL included.
constexpr int kMountPathErrorSize = 1024;

// Creates a magnetic library of alias `libAlias` on `mountPath` of
// MediaAgent `maName` for the installation `localHostName`; `value1` and
// `value2` are the caller's own (they may be credentials, so the call's
// record shows only whether each is given; it shows *out as handed in).
// Non-zero on success, *out left alone; 0 on failure with the reason in `errorText` (at most
// errorTextSize bytes, NUL-terminated): a missing name, or the armed fault.
int ConfigureMountPath(const char* localHostName, const char* maName, const char* libAlias,
                       const char* mountPath, const char* value1, const char* value2,
                       char* errorText, uint64_t* out, int errorTextSize);

}  // extern "C"

#endif  // KZ_SIBLINGS_MEDIAAGENTCONFIGLIB_H_
