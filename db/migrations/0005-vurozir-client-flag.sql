-- Step 5: the Vurozir's own client (id 2) carries bit 0 of its special
-- flags (APP_Client.specialClientFlags), which is how the requests that
-- rename clients recognise it and refuse to rename it. New databases get
-- the bit from the seed; this gives it to the client of existing ones,
-- keeping the bits it already has.
UPDATE APP_Client SET specialClientFlags = specialClientFlags | 1 WHERE id = 2;
