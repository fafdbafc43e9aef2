// Which rows of a management database still name a client or one of its
// agents: the scan a removal test runs after the removal, and what a
// removal keeps on purpose.
#ifndef KZ_TESTS_SUPPORT_REMOVAL_SCAN_H_
#define KZ_TESTS_SUPPORT_REMOVAL_SCAN_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kztest {

// Every row of the SQLite file at `path`, as a line of DumpDatabase, that
// names client `clientId`: a client-id column holding it (the client's own
// row, its properties, platforms, agents, patch, update-agent, host, map,
// job and replication rows), and the client's scheduled tasks with their
// parameters. With `appType` non-zero, only the rows of tables that have an
// application-type column, where that column holds `appType` too: the rows
// of one agent. On failure as DumpDatabase.
std::vector<std::string> RowsNaming(const std::string& path, unsigned long clientId,
                                    unsigned long appType = 0);

// The rows naming any of `clientIds` (see RowsNaming), for comparing the
// clients a removal must not touch before and after it.
std::vector<std::string> RowsNamingAny(const std::string& path,
                                       const std::vector<unsigned long>& clientIds);

// What a removal took away, for the rows it keeps on purpose.
enum class Removal {
  // One agent type: its agent, instance, backup-set and subclient rows stay
  // (flagged deleted), with its licence history, job activity and recovery
  // points; its patch and snapshot-engine rows go.
  kAgent,
  // A platform while another stays: the client and everything of the
  // remaining platform stay; the scheduled tasks and the removed platform's
  // patch rows go (test those with RowsNaming and the platform's type).
  kPlatform,
  // The client's last platform without a hard delete: the client row stays
  // marked deleted, with its platforms, properties, agents' history, job
  // activity, update-agent row (marked uninstalled) and replication rows
  // (those go only with the MediaAgent); patch, host, snapshot-engine, map
  // and scheduled rows go.
  kClient,
  // The MediaAgent as the last platform on a hard delete: the client row,
  // its platforms, properties, group memberships, job activity and
  // update-agent row go as well; only the agents' history stays.
  kClientHardDelete,
};

// The tables whose rows naming the removed client (or agent) `removal`
// keeps on purpose.
const std::vector<std::string>& KeptTables(Removal removal);

// The lines of `rows` (from RowsNaming) that are in no table `removal`
// keeps: after a removal, the rows that should not be there.
std::vector<std::string> NotKept(const std::vector<std::string>& rows, Removal removal);

// Succeeds when `before` and `after` (from RowsNaming or RowsNamingAny) hold
// the same lines; otherwise fails with the lines that differ.
::testing::AssertionResult SameRows(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_REMOVAL_SCAN_H_
