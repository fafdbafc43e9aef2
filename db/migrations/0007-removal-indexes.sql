-- Step 7: indexes for the removal of a client. The clean-up of a removed
-- client's replication rows finds them by the client as source of a set and
-- by the set of a pair or recovery point, and a MediaAgent's removal counts
-- the data paths it hosts; without these indexes each removal walked the
-- whole of tables that grow with the number of clients. Indexes only: no
-- row changes.
CREATE INDEX FRRepSet_src ON FRRepSet(srcClientId);
CREATE INDEX FRRepPair_set ON FRRepPair(repSetId);
CREATE INDEX SNRRecoveryPoint_set ON SNRRecoveryPoint(repSetId);
CREATE INDEX MMDataPath_host ON MMDataPath(HostClientId);
