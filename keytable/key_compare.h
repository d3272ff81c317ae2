// The check of a write and the comparison of a lock with the table: which
// of the lock's keys differ between the table the program holds (or sent)
// and the one the lock gave back.
#pragma once

#include <cstddef>

#include "key_table.h"

// Numbers of keys (1..50), ascending.
struct KeyList {
    int count;
    int keys[max_liczba_kluczy];
};

// The keys that differ in any of their compared bytes: key n is bytes
// 5n-5..5n-1 of both 250-byte tables (cells 5n-4..5n of the key table).
// Only the first `compared` bytes count (LOCK_TABLE_BYTES: all of them; one
// less for a table that never had key 50's last byte).
KeyList DifferingKeys(const unsigned char *sent, const unsigned char *received, int compared = LOCK_TABLE_BYTES);

// "3, 17": the numbers separated by a comma and a blank, cut to fit `size`
// (KEY_LIST_TEXT_SIZE holds all 50); "" for none.
const size_t KEY_LIST_TEXT_SIZE = 200;
void FormatKeyList(const KeyList &list, char *out, size_t size);
