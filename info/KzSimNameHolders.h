// Whether a name a client is about to take is already another client's: the
// renames of the library (SetHostNameInfo, a client's re-configuration)
// refuse one, since a lookup by that name would then find the other client.
#ifndef KZSIM_INFO_KZSIMNAMEHOLDERS_H_
#define KZSIM_INFO_KZSIMNAMEHOLDERS_H_

#include <string>

class DBtran;

namespace kzsim_internal {

// Whether a client other than `self`, live or marked deleted, holds `name`
// (its host name when `byHostName`, else its short name), read in `tran`
// (null: a connection of its own, or the thread's open transaction). 0 with
// the answer in *taken, or the lookup's code with its text in *error.
int NameHeldByAnother(const std::string& name, bool byHostName, unsigned long self, bool* taken,
                      std::string* error, DBtran* tran = nullptr);

}  // namespace kzsim_internal

#endif  // KZSIM_INFO_KZSIMNAMEHOLDERS_H_
