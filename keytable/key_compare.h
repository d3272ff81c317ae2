// The check of a write: which of the lock's keys differ between the table
// sent and the table the lock gave back.
#pragma once

#include <cstddef>

#include "key_table.h"

// Numbers of keys (1..50), ascending.
struct KeyList {
    int count;
    int keys[max_liczba_kluczy];
};

// The keys whose five bytes differ in any byte: key n is bytes 5n-5..5n-1
// of both 250-byte tables (cells 5n-4..5n of the key table).
KeyList DifferingKeys(const unsigned char *sent, const unsigned char *received);

// "3, 17": the numbers separated by a comma and a blank, cut to fit `size`
// (KEY_LIST_TEXT_SIZE holds all 50); "" for none.
const size_t KEY_LIST_TEXT_SIZE = 200;
void FormatKeyList(const KeyList &list, char *out, size_t size);
