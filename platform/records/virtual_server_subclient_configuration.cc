/*
 * Keeps a virtual-server subclient's proxy client and transport mode as number properties, through
 * calls inherited from Subclient and its base. For the proxy, 0 means none in both directions: the
 * setter clears the property and the getter answers kNoRow.
 */
#include "platform/records/virtual_server_subclient_configuration.h"

#include "platform/db/db_errors.h"

namespace {
const char kProxyProperty[] = "Proxy Client Id";
const char kTransportModeProperty[] = "Transport Mode";
}  // namespace

int VirtualServerSubclientConfiguration::getPRoxyClient(unsigned long& proxyClientId,
                                                        DBtran* tran) {
  unsigned long id = 0;
  const int code = GetUnsigned(kProxyProperty, id, tran);
  // kNoRow passes on with `id` still 0, so a missing property and a stored 0 or negative number
  // end in the same failure below.
  if (code != kzdb::kOk && code != kzdb::kNoRow) return code;
  if (id == 0) {
    return Fail(kzdb::kNoRow, "subclient [" + std::to_string(id_) + "] has no proxy client");
  }
  proxyClientId = id;
  return kzdb::kOk;
}

int VirtualServerSubclientConfiguration::setPRoxyClient(unsigned long proxyClientId, DBtran* tran) {
  if (proxyClientId == 0) return ClearProperty(kProxyProperty, tran);
  return SetNumber(kProxyProperty, static_cast<int64_t>(proxyClientId), tran);
}

int VirtualServerSubclientConfiguration::setTransportMode(long mode, DBtran* tran) {
  return SetNumber(kTransportModeProperty, static_cast<int64_t>(mode), tran);
}
