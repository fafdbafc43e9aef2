// KZSimDb: the fixed classes of agent types and operating-system ids that
// install, upgrade and removal decide by, and the map of release texts to
// release ids.
#include <cstdio>
#include <string>

#include "KzSim/KzSimDb.h"
#include "install/KzSimIdRanges.h"
#include "platform/ev/ev.h"
#include "platform/records/kz_client.h"

namespace {

// Stored in m_lastError by GetRelIdFromRelStr beside its return of 0, so a caller that gets 0 can
// read the reason there.
constexpr unsigned long kErrReleaseNotSupported = 0x40001c0;

using kzsim::IdRange;
using kzsim::InRanges;

// Each row is a first and last id, and a single id repeats itself: {1004, 1004} is one type,
// {1006, 1013} is eight. Rows here are kept ascending and without overlap.
const IdRange kDummy[] = {{1004, 1004}, {1006, 1013}, {1016, 1017}, {1029, 1029},
                          {1031, 1031}, {1061, 1061}, {1064, 1066}, {1070, 1070},
                          {1078, 1079}, {1082, 1082}, {1087, 1087}, {1089, 1089},
                          {1091, 1091}, {1096, 1098}, {1107, 1108}, {1110, 1115}};

// Shares no id with kDummy, so a type is in at most one of the two; a new id should be checked
// against both tables.
const IdRange kDirectDummy[] = {{85, 85},     {1001, 1001}, {1014, 1014}, {1018, 1018},
                                {1033, 1033}, {1040, 1040}, {1045, 1051}, {1063, 1063},
                                {1067, 1068}, {1071, 1072}, {1083, 1086}, {1088, 1088},
                                {1102, 1102}, {1104, 1104}, {1106, 1106}};

// Not a subset of kDummy: only 1016, 1089 and 1113 are in both, while 601 or 1020, for example,
// are here alone.
const IdRange kDummyWithoutPackage[] = {{601, 601},   {604, 604},   {1016, 1016}, {1020, 1020},
                                        {1076, 1077}, {1081, 1081}, {1089, 1089}, {1092, 1092},
                                        {1100, 1101}, {1103, 1103}, {1113, 1113}};

// Cuts across the dummy tables: 1007 is also in kDummy, 1047 in kDirectDummy and 601 in
// kDummyWithoutPackage. Being in one table therefore says nothing about being in this one.
const IdRange kIndependent[] = {
    {10, 10},     {45, 45},     {47, 47},     {50, 50},     {56, 58},     {66, 68},
    {71, 72},     {82, 82},     {84, 85},     {89, 90},     {107, 107},   {600, 602},
    {604, 607},   {650, 650},   {652, 652},   {1007, 1008}, {1013, 1013}, {1017, 1017},
    {1029, 1029}, {1031, 1031}, {1047, 1047}, {1061, 1061}, {1066, 1066}, {1071, 1071},
    {1078, 1078}, {1085, 1085}};

const IdRange kNotARealClient[] = {{13, 13}, {80, 80}};

const IdRange kSCAssocCheck[] = {{24, 25}, {40, 40}, {47, 48}, {50, 50}, {76, 76}, {87, 87}};

const IdRange kOSUpgradable[] = {{11, 11}, {14, 14}, {33, 34}, {42, 43}, {45, 45}, {53, 54},
                                 {56, 56}, {59, 60}, {67, 68}, {77, 77}, {81, 81}, {86, 86}};

// Upgrade and downgrade are separate rights: 42 is in both tables, 43 can only be upgraded and 57
// only downgraded.
const IdRange kOSDowngradable[] = {{1, 1},   {4, 4},   {6, 9},   {11, 11}, {14, 16},
                                   {33, 34}, {42, 42}, {45, 45}, {57, 57}, {81, 81}};

// These are operating-system ids, not agent types. None of them is in the three OS classes below,
// so getClientOSType answers 0 for each.
const IdRange kNASOS[] = {{16, 19}, {29, 29}, {45, 45}, {55, 55}};

const IdRange kLotusNotes[] = {{6, 7}, {51, 52}, {59, 60}, {77, 77}, {90, 90}};

// OS classes.
const IdRange kWindowsOS[] = {{2, 3},   {21, 21}, {24, 24}, {27, 27}, {34, 35},   {39, 39},
                              {46, 46}, {48, 48}, {62, 67}, {93, 94}, {200, 200}, {208, 213}};

const IdRange kNetWareOS[] = {{8, 13}, {31, 32}, {37, 37}, {41, 41}, {99, 99}};

// The three OS classes have no id in common, so the order in which getClientOSType tests them does
// not affect its answer. An id added to two of them would take the class tested first.
const IdRange kOtherOS[] = {{6, 7},   {14, 15}, {20, 20}, {22, 23}, {25, 26},   {28, 28},  {30, 30},
                            {33, 33}, {36, 36}, {38, 38}, {40, 40}, {42, 44},   {47, 47},  {49, 54},
                            {57, 61}, {68, 83}, {85, 92}, {95, 98}, {100, 115}, {201, 207}};

struct ReleaseRow {
  const char* text;
  unsigned long id;
};

// The ids rise with the releases, which is what lets isClientAtOrAboveRelease compare releases as
// plain numbers.
const ReleaseRow kReleases[] = {{"5.0", 9},  {"5.9", 10}, {"6.1", 11},
                                {"7.0", 12}, {"8.0", 13}, {"9.0", 14}};

}  // namespace

bool KZSimDb::isDummyAppType(unsigned long appType) { return InRanges(kDummy, appType); }

bool KZSimDb::isDirectDummyAppType(unsigned long appType) {
  return InRanges(kDirectDummy, appType);
}

bool KZSimDb::isDummyAppTypeWithoutPackage(unsigned long appType) {
  return InRanges(kDummyWithoutPackage, appType);
}

bool KZSimDb::isIndependentZYR(unsigned long appType) { return InRanges(kIndependent, appType); }

bool KZSimDb::isNotARealclient(unsigned long appType) { return InRanges(kNotARealClient, appType); }

bool KZSimDb::isSCAssocCheckNeeded(unsigned long appType) {
  return InRanges(kSCAssocCheck, appType);
}

bool KZSimDb::isItOSUpgradableAppType(unsigned long appType) {
  return InRanges(kOSUpgradable, appType);
}

bool KZSimDb::isItOSDownGradableAppType(unsigned long appType) {
  return InRanges(kOSDowngradable, appType);
}

bool KZSimDb::isNASTypeOS(unsigned long osId) { return InRanges(kNASOS, osId); }

bool KZSimDb::isLotusNotesAppType(unsigned long appType) { return InRanges(kLotusNotes, appType); }

// Answers 1 for Windows, 3 for NetWare, 2 for the other listed systems and 0 for an id in no
// class, such as 45. The tables alone decide; the transaction is not used.
int KZSimDb::getClientOSType(unsigned long osId, DBtran* /*tran*/) {
  if (InRanges(kWindowsOS, osId)) return 1;
  if (InRanges(kNetWareOS, osId)) return 3;
  if (InRanges(kOtherOS, osId)) return 2;
  return 0;
}

// Never answers 0: an id without a class counts as 2, so 45 gives 2 here but 0 from
// getClientOSType.
int KZSimDb::getOSType(unsigned long osId) {
  const int type = getClientOSType(osId, nullptr);
  return type == 0 ? 2 : type;
}

// Hands the id back unchanged and reports 1 for any input, without touching the database.
int KZSimDb::getSimOSID(unsigned long osId, unsigned long& out, DBtran* /*tran*/) {
  out = osId;
  return 1;
}

unsigned long KZSimDb::GetRelIdFromRelStr(std::string release) {
  for (const ReleaseRow& row : kReleases) {
    // The whole text must match: "6.1" gives 11, while "6.1.0" or an empty string falls through to
    // the error below. A match leaves m_lastError as it was.
    if (release == row.text) return row.id;
  }
  m_evMgr.Debug("GetRelIdFromRelStr", "Release string passed [%s] is not supported by Tarvexa.",
                release.c_str());
  m_lastError = kErrReleaseNotSupported;
  return 0;
}

bool KZSimDb::isClientAtOrAboveRelease(unsigned long clientId, unsigned long minimumReleaseId,
                                       unsigned long* clientRelease, DBtran* tran) {
  static const char kTag[] = "isClientAtOrAboveRelease";
  // Its own debug writer: this check must leave the object's error state and
  // event manager as they were.
  EvEvent ev;
  char line[256];
  unsigned long release = 0;
  bool atOrAbove = false;
  if (KZClient(clientId).getReleaseId(release, tran) != 0) {
    // Whatever the failed call left in release is discarded, so the caller's output and the debug
    // line below show 0 for an unknown release.
    release = 0;
    std::snprintf(line, sizeof(line), "Unable to determine releaseId of client [%lu]", clientId);
    ev.Error(kTag, line);
  } else {
    // An equal release passes: with a minimum of 11, a client at 11 or 12 gives true and one at 10
    // gives false.
    atOrAbove = release >= minimumReleaseId;
  }
  // Written on failure too, so a false answer with 0 here means the release could not be read, not
  // that the client is old. Callers that don't need it pass null.
  if (clientRelease != nullptr) *clientRelease = release;
  std::snprintf(line, sizeof(line), "clientId [%lu], minRel [%lu], cliRel [%lu]", clientId,
                minimumReleaseId, release);
  ev.DebugLvl(kTag, 7, line);
  return atOrAbove;
}
