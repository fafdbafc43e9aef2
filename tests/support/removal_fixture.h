// The database every removal test through kzsimd starts from: a target
// client with base and MediaAgent platforms and agents 1, 11, 24, 47 and
// 106, with rows of every kind a removal touches; a twin of the same shape
// that no removal of the target may touch; the Vurozir's own client (id 2);
// and a virtual client mapped to the target and the twin.
#ifndef KZ_TESTS_SUPPORT_REMOVAL_FIXTURE_H_
#define KZ_TESTS_SUPPORT_REMOVAL_FIXTURE_H_

#include <string>
#include <vector>

namespace kztest {

struct FixtureClient {
  unsigned long id = 0;
  std::string name;  // short name
  std::string host;  // network host name
};

struct RemovalFixtureClients {
  FixtureClient target;
  FixtureClient twin;
  FixtureClient vurozir;  // id 2, from the seed (only its id is set)
  FixtureClient virtualClient;
};

// The instance whose home the fixture's database belongs to.
constexpr char kRemovalInstance[] = "inst";

// The operating system of the target and twin (Windows Server 2008 x64, of
// class 1: its base client is type 1001) and their release (9.0).
constexpr unsigned long kFixtureOsId = 65;
constexpr unsigned long kFixtureRelease = 14;

// The agents of the target and of the twin.
const std::vector<unsigned long>& FixtureAgents();
// The types of their patch rows: each agent and the platform packages
// (1001 base client, 1002 MediaAgent, 1004 its NRS agent).
const std::vector<unsigned long>& FixturePatchTypes();

// Puts the fixture's database at `home`/db/kzsim.db, where a kzsimd of
// instance kRemovalInstance started afterwards finds it. The database is
// built once per process (in a home of its own: a kzsimd installs the
// clients with `kzsim install`, bound inserts add the rest) and copied
// for each call, over what an earlier call left (no kzsimd may run on
// `home` then). False with *error when it cannot be built or copied.
bool InstallRemovalFixture(const std::string& home, std::string* error);

// The clients of the fixture (valid after a successful
// InstallRemovalFixture).
const RemovalFixtureClients& FixtureClients();

}  // namespace kztest

#endif  // KZ_TESTS_SUPPORT_REMOVAL_FIXTURE_H_
