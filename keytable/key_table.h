// The key table: the in-memory image of the lock's 50 keys of 5 bytes.
#pragma once

// Cells 1..250 are the lock's 50 keys of 5 bytes (key n is cells 5n-4..5n);
// cell 0 comes only from key files.
const int max_liczba_kluczy = 50;
const int KEY_BYTES = 5;
const int LOCK_TABLE_BYTES = max_liczba_kluczy * KEY_BYTES;
const int TABLE_CELLS = LOCK_TABLE_BYTES + 1;
extern unsigned char tablica_z_danymi[TABLE_CELLS];

// 1 while cell 250, the last byte of key 50, did not come with the table:
// a key file of the earlier format (cells 0..249) was loaded, and no lock
// read or whole key file has filled the cell since. A save then writes the
// earlier format again, so that the file still says it lacks that byte.
extern int TablicaBezOstatniegoBajtu;
