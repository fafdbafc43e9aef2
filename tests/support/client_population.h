// A management database peopled with many clients, fast: one real client is
// installed through the host's install flow, and the rows that install wrote
// are cloned for every other client with new ids, in one transaction of
// bound inserts. A target client is installed through the flow as well, with
// as many agents as asked (agent types the seed lacks are added as plain
// file-system-like types), and patch rows are added to every client; the
// other clients also get job-action rows, and one in ten an update-agent row
// and a replication set.
//
// Shared by the removal benchmark and by the tests that look at what a
// removal costs on a large database; it uses no test framework.
#ifndef KZ_TESTS_SUPPORT_CLIENT_POPULATION_H_
#define KZ_TESTS_SUPPORT_CLIENT_POPULATION_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kztest {

struct PopulationSpec {
  int64_t clients = 1000;  // clients besides the target and the Vurozir's own
  std::vector<unsigned long> filler_agents = {29, 10, 81, 26};  // agents of each such client
  int filler_patch_rows = 8;                                    // patch rows of each such client
  int target_agents = 50;
  int target_patch_rows = 1000;
  bool target_media_agent = false;  // the target is also a MediaAgent
};

struct Population {
  unsigned long target_id = 0;
  std::string target_name;
  std::vector<unsigned long> target_agents;  // agent types of the target
  int64_t clients = 0;                       // rows of APP_Client in the end
};

// Builds the population into the management database of the process
// (kzdb::DatabasePath(); the home and a focus instance whose settings give
// the Tessary id must be set, and the database must hold no client but the
// Vurozir's own). Returns true and *out, or false with *error set.
bool BuildPopulation(const PopulationSpec& spec, Population* out, std::string* error);

// Finds the target of a population built earlier in the database at `path`
// (by its name) so that a cached copy can be used again. Returns true and
// *out, or false with *error set (no such client).
bool FindPopulation(const std::string& path, Population* out, std::string* error);

// The component property tables: a client's, its instances', backup sets'
// and subclients' properties, each keyed by its component's id.
extern const char* const kComponentPropertyTables[4];

// SQL giving `copies` more components the rows that `client`'s components
// hold in `table` (one of kComponentPropertyTables), the n-th copy's
// component ids n * `step` past the original's: the rows that many earlier
// clients like it would have left behind once removed.
std::string CopyComponentPropertiesSql(const std::string& table, const std::string& client,
                                       int64_t copies, int64_t step);

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_CLIENT_POPULATION_H_
