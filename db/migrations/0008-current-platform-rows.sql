-- Step 8: a client's platform row is current with refTime 0, as the
-- checks that look for a live MediaAgent platform read it. Earlier builds
-- wrote the install time there, so those checks never found a MediaAgent
-- installed by them; the table keeps no retired rows, so every row is
-- current.
UPDATE APP_Platform SET refTime = 0;
