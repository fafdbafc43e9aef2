// KZSIMClusterUtils: the one reader and writer of the virtual-to-physical
// machine map (table APP_VMToPMMap, one row per pair of a virtual client and
// a physical client that serves it). Callers make one on the stack per use;
// it holds nothing. Every operation logs under "KZSIMClusterUtils::<name>"
// and takes the caller's transaction last (null: the thread's open
// transaction, else autocommit). The application type some operations take
// is only written to their log lines: the map does not store it, so it never
// narrows the rows an operation reads, counts or removes.
#ifndef KZSIM_KZSIMCLUSTERUTILS_H_
#define KZSIM_KZSIMCLUSTERUTILS_H_

#include <list>
#include <string>
#include <vector>

#include "platform/db/db_tran.h"
#include "rows/Db/Proc/SimGetAllVMsMappedToAPM.h"

class KZSIMClusterUtils {
 public:
  KZSIMClusterUtils() {}

  // isVirtual = whether the client carries the virtual-client mark. 0, or
  // 0x40001ce (isVirtual false) when the mark cannot be read. `known`: the
  // mark as the caller read it earlier with nothing changed since; it is
  // answered and logged as a read would be, with no read.
  unsigned int IsVirtualClient(unsigned long clientId, bool& isVirtual, DBtran* tran,
                               const bool* known = nullptr);

  // The virtual clients mapped to physical client `physicalClientId`, in
  // map order, into `vmIds` (cleared first). 0 with an empty list for a
  // virtual client; 0x40001cf for a physical client with no map row or when
  // the map cannot be read (the ids read before stay), or
  // IsVirtualClient's code. The second form writes `appType` to its
  // failure line only.
  unsigned int GetListOfVMs(int physicalClientId, std::vector<int>& vmIds, DBtran* tran);
  unsigned int GetListOfVMs(int physicalClientId, int appType, std::vector<int>& vmIds,
                            DBtran* tran);

  // Maps virtual client `vmClientId` to physical client `pmClientId`. 0
  // also when the pair is there already (nothing written); 0x100000a when
  // the pair cannot be read, 0x40001d5 when the insert fails.
  unsigned int AddEntryInVMPMMap(int vmClientId, int pmClientId, int appType, DBtran* tran);

  // Removes the pairs of `vmClientId` and/or `pmClientId` (an id that is not
  // positive matches any): 0 also when there is none; 0x4000006 (nothing
  // removed) when neither id is positive; 0x40001d6 when the delete fails.
  unsigned int RemoveEntryInVMPMMap(int vmClientId, int pmClientId, int appType, DBtran* tran);

  // The number of rows of table `table` (a name of ours, written as a
  // quoted name) that `where` selects (a filter the caller built from
  // column names and numbers, never from a text it was given) into
  // `count`. 0 (count 0 when there are none), or 0x100000a when the count
  // cannot be read (count 0).
  unsigned int GetRowCount(const std::string& table, const std::string& where, unsigned int& count,
                           DBtran* tran);

  // The number of map rows of `vmClientId` and/or `pmClientId` (an id that
  // is not positive matches any; with neither positive every row counts)
  // into `count`. 0, or 0x100000a when a row cannot be read: `count` then
  // holds the rows read before, which is no answer a removal may go on.
  // `known`: the count of the same rows read earlier with nothing changed
  // since; it is answered and logged as a read would be, with no read.
  unsigned int IsAssociationPresent(int vmClientId, int appType, int pmClientId, int& count,
                                    DBtran* tran, const int* known = nullptr);

  // The virtual clients mapped to physical client `pmClientId` with both
  // names (procedure simGetAllVMsMappedToAPM) into `rows` (cleared first).
  // Always 0: a read that fails ends the list where it is.
  unsigned int GetAllVMsMappedToAPM(int pmClientId, int appType,
                                    std::list<SimGetAllVMsMappedToAPM_t>& rows, DBtran* tran);

  // The physical clients of virtual client `vmClientId` that serve no other
  // virtual client (procedure simGetAllPMsMappedToOnlyAVM) into `pmIds`
  // (cleared first). Always 0: a read that fails ends the list where it is.
  unsigned int GetAllPMsMappedToOnlyAVM(int vmClientId, int appType, std::vector<int>& pmIds,
                                        DBtran* tran);
};

#endif  // KZSIM_KZSIMCLUSTERUTILS_H_
