#include "port_text.h"

#include <cstring>

void bridge_fit_device_path(const char *path, size_t room, char *shown) {
    static const char shortened[] = "...";
    const size_t mark = sizeof shortened - 1;
    size_t length = strlen(path);
    if (length <= room) {
        memcpy(shown, path, length + 1);
        return;
    }
    if (room <= mark) {
        memcpy(shown, path + length - room, room);
        shown[room] = '\0';
        return;
    }
    const char *tail = path + length - (room - mark);
    const char *slash = strchr(tail, '/');
    if (slash) tail = slash;
    memcpy(shown, shortened, mark);
    memcpy(shown + mark, tail, strlen(tail) + 1);
}

void bridge_mark_named_ports(const char *list, bool *named, unsigned highest) {
    const char *at = list;
    while (*at) {
        size_t length = strcspn(at, ",; \t");
        const char *item = at;
        at += length;
        if (*at) ++at;
        if (length < 4 || length > 6) continue;   // COM1 to COM999
        if ((item[0] | 0x20) != 'c' || (item[1] | 0x20) != 'o' || (item[2] | 0x20) != 'm') continue;
        unsigned n = 0;
        bool digits = true;
        for (size_t i = 3; i < length; ++i) {
            if (item[i] < '0' || item[i] > '9') digits = false;
            n = n * 10 + (unsigned)(item[i] - '0');
        }
        if (digits && n > 0 && n <= highest) named[n] = true;
    }
}
