// KzIP: the IP addresses of a machine, each with a host name. The local
// machine's come from the installation's script "get_iflist" (its output:
// a first word beginning with "OK", then the addresses), or, when it gives
// none, from the resolver; a remote machine's from its install service
// (NetworkInterface), asked only from the Vurozir. The list is walked with a
// cursor. One thread uses an object at a time.
#ifndef KZSIM_KZIP_H_
#define KZSIM_KZIP_H_

#include "platform/pi/kzpi.h"

// One address of the list (276 bytes): both texts terminated.
struct KzIPEntry_t {
  char address[20];    // at most 19 characters
  char hostName[256];  // at most 255 characters
};

class KzIP : public KZPI_Focus {
 public:
  // The local machine (no remote host, platform type 4).
  KzIP();
  // The machine `remoteHost` (null or empty: the local one), whose install
  // service answers for a platform of `platformType` (1, 2 or 4).
  KzIP(const char* remoteHost, unsigned long platformType);
  // Releases the list.
  ~KzIP() override;
  KzIP(const KzIP&) = delete;
  KzIP& operator=(const KzIP&) = delete;

  // Back to no list, errors 0; keeps at most 255 characters of `remoteHost`.
  void initialize(const char* remoteHost, unsigned long platformType);

  // Builds the list afresh (the previous one is released) and returns its
  // first entry, with the number of entries in *count (when given). Null
  // with *count 0 when no address is found (error 0x400008A) or memory is
  // short (0x4000088); for a remote machine also 0x4000123 (this machine is
  // not a Vurozir), 0x4000022 (platform type not 1, 2 or 4) or the code of
  // the failed exchange (0x400000a: the remote service answered a failure).
  // At most 26 entries of a remote answer are taken, whatever count it states.
  KzIPEntry_t* GetIpList(int* count);
  // GetIpList for the remote machine.
  KzIPEntry_t* getRemoteIpList(int* count);

  // The first entry (cursor 0); the next and the previous one. Past either
  // end: null, and the cursor is reset, so the next GetNext starts over at
  // the first entry. Without a list: null with error 0x400008A.
  KzIPEntry_t* GetFirst();
  KzIPEntry_t* GetNext();
  KzIPEntry_t* GetPrev();

  // Releases the list: count 0, no cursor.
  void FreeIpList();

  // The last error code; its catalogue text into `buffer` of `size` bytes
  // when a buffer is given.
  unsigned long GetError(char* buffer, int size);
  // The last system error number; "Failed with system error [<n>]." into
  // `buffer` of `size` bytes (cut to fit) when a buffer is given.
  unsigned long GetSystemError(char* buffer, int size);

 private:
  KzIPEntry_t* localIpList(int* count);
  // Allocates `count` entries (malloc); null with error 0x4000088.
  KzIPEntry_t* allocate(int count);
  // Null with the error of an empty list.
  KzIPEntry_t* emptyList();

  KzIPEntry_t* m_entries;
  int m_count;
  int m_cursor;
  unsigned long m_error;
  unsigned long m_systemError;
  unsigned char m_ready;
  char m_remoteHost[256];
  unsigned long m_platformType;
};

#endif  // KZSIM_KZIP_H_
