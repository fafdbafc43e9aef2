/*
 * Gives the names declared in the header their storage and decides, by a fixed list of agent type
 * ids, which agents get an index of their own.
 */
#include "platform/records/app_manager_names.h"

// These constants are visible to other files only because the header declares them extern first; a
// const at namespace scope is otherwise local to its file.
const char DefaultInstanceName[] = "Instance001";
const char DefaultOracleInstanceName[] = "defaultOracleInstance";
const char DefaultSAPInstanceName[] = "defaultSAPInstance";
const char DefaultBackupSetName[] = "defaultBackupSet";
const char DefaultDummyBackupSetName[] = "defaultDummyBackupSet";
const char DefaultContentBackupSetName[] = "defaultContentBackupSet";
const char ClassicMigrationBackupSetName[] = "classicMigrationBackupSet";
const char DefaultSubclientName[] = "default";
const char LNDBTransactionLogsSubclient[] = "Transaction Logs";
const char KZ_ON_DEMAND_BST[] = "defaultOnDemandBackupSet";
const char IndexingInstanceName[] = "Instance001";
const char IndexingBackupSetName[] = "indexingBackupSet";
const char IndexingSubclientName[] = "indexingSubclient";
const char ERBackupSetName[] = "erBackupSet";
const char ERSubclientName[] = "erSubclient";

bool isIndexingSupported(unsigned long appType) {
  // Gaps between the ids matter: 14 and 17 are listed, 15 and 16 fall to the default and answer
  // false.
  switch (appType) {
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 24:
    case 25:
    case 28:
    case 29:
    case 33:
    case 34:
    case 36:
    case 40:
    case 42:
    case 43:
    case 47:
    case 48:
    case 50:
    case 54:
      return true;
    default:
      return false;
  }
}
