// The subsystems of the product whose event texts the management database
// keeps (KZSimDb::PopulateOstrelEventMessages).
#ifndef KZSIM_KZSIMEVENTMESSAGES_H_
#define KZSIM_KZSIMEVENTMESSAGES_H_

// One subsystem: its key and its display name (SubsystemName of its rows).
struct SsIdMsgEntry {
  const char* key;
  const char* name;
};

// Indexed by subsystem id: entries 1 to kSsIdMsgListLast name a subsystem;
// entry 0 and the one after the last have a null name, which ends the list.
constexpr int kSsIdMsgListLast = 153;
extern const SsIdMsgEntry SsId_MsgList[kSsIdMsgListLast + 2];

#endif  // KZSIM_KZSIMEVENTMESSAGES_H_
