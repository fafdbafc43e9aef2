// Component platform/records: stands in for the closed management-database record classes.
// The names and ids the application-manager layer gives the parts of the
// application tree it makes itself (default instances, backup sets and
// subclients), and which agent types keep an index of their own.
#ifndef KZ_PLATFORM_RECORDS_APP_MANAGER_NAMES_H_
#define KZ_PLATFORM_RECORDS_APP_MANAGER_NAMES_H_

// The shared default instance (APP_InstanceName row 1 of the seed): the
// instance of every agent that has no instances of its own.
constexpr unsigned long KZ_DEFAULT_INSTANCE_ID = 1;
// The new-index cycle (number of backups between new indexes) of an
// on-demand backup set's subclient.
constexpr unsigned long KZ_DEF_NEW_IDX_CYCLE = 15;

extern const char DefaultInstanceName[];
extern const char DefaultOracleInstanceName[];
extern const char DefaultSAPInstanceName[];
extern const char DefaultBackupSetName[];
extern const char DefaultDummyBackupSetName[];
extern const char DefaultContentBackupSetName[];
extern const char ClassicMigrationBackupSetName[];
extern const char DefaultSubclientName[];
extern const char LNDBTransactionLogsSubclient[];
extern const char KZ_ON_DEMAND_BST[];
// The indexing backup set and subclient of an agent, and the name of the
// instance they sit in when the agent has no instance of its own: the
// shared default instance (KZ_DEFAULT_INSTANCE_ID, seeded as "Instance001"),
// so a walk of an agent's instances can tell that one from its own.
extern const char IndexingInstanceName[];
extern const char IndexingBackupSetName[];
extern const char IndexingSubclientName[];
extern const char ERBackupSetName[];
extern const char ERSubclientName[];

// Whether agents of type `appType` keep a content index of their own and so
// get an indexing backup set and subclient: the file-system agents (Windows
// 11, 33, 34, 42, 43; other systems 12, 13, 17-21, 24, 25, 28, 29, 36, 40,
// 47, 48, 50) and the mailbox agents (8, 14, 54).
bool isIndexingSupported(unsigned long appType);

#endif  // KZ_PLATFORM_RECORDS_APP_MANAGER_NAMES_H_
