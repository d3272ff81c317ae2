#include "key_compare.h"

#include <cstdio>
#include <cstring>

KeyList DifferingKeys(const unsigned char *sent, const unsigned char *received, int compared)
{
    KeyList list = {};
    if (compared > LOCK_TABLE_BYTES)
        compared = LOCK_TABLE_BYTES;
    for (int key = 1; key <= max_liczba_kluczy; key++) {
        const int first = (key - 1) * KEY_BYTES;
        int bytes = compared - first < KEY_BYTES ? compared - first : KEY_BYTES;
        if (bytes > 0 && std::memcmp(sent + first, received + first, (size_t)bytes) != 0)
            list.keys[list.count++] = key;
    }
    return list;
}

void FormatKeyList(const KeyList &list, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < list.count; i++) {
        int written = std::snprintf(out + used, size - used, i == 0 ? "%d" : ", %d", list.keys[i]);
        if (written < 0 || (size_t)written >= size - used) {
            out[used] = '\0';   // no number cut in half
            return;
        }
        used += (size_t)written;
    }
}
