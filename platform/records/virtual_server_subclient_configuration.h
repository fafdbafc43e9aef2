// Component platform/records: stands in for the closed management-database record classes.
// VirtualServerSubclientConfiguration: the configuration of a virtual-server
// subclient (an APP_Application row of agent type 106): the proxy client
// that backs it up, kept as the subclient's property "Proxy Client Id"
// (see platform/records/subclient.h), and the transport mode its backups
// read the virtual machines' disks with, kept as the number property
// "Transport Mode".
//
// Operations take the transaction last and follow platform/records/db_record.h.
#ifndef KZ_PLATFORM_RECORDS_VIRTUAL_SERVER_SUBCLIENT_CONFIGURATION_H_
#define KZ_PLATFORM_RECORDS_VIRTUAL_SERVER_SUBCLIENT_CONFIGURATION_H_

#include "platform/records/subclient.h"

class VirtualServerSubclientConfiguration : public Subclient {
 public:
  explicit VirtualServerSubclientConfiguration(unsigned long subclientId)
      : Subclient(subclientId) {}

  // The proxy client's id into `proxyClientId`. 0, 100 when the subclient
  // has no proxy client, or an error code.
  int getPRoxyClient(unsigned long& proxyClientId, DBtran* tran = nullptr);
  // Sets the proxy client; 0 removes it (the property is left with no
  // current value, the old one kept as history). 0 or an error code.
  int setPRoxyClient(unsigned long proxyClientId, DBtran* tran = nullptr);
  // Makes `mode` the subclient's transport mode (the old one kept as
  // history). 0 or an error code.
  int setTransportMode(long mode, DBtran* tran = nullptr);
};

#endif  // KZ_PLATFORM_RECORDS_VIRTUAL_SERVER_SUBCLIENT_CONFIGURATION_H_
