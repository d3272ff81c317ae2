// The lock's side of the line; see lock_core.h.
#include "lock_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

const int64_t LOCK_MIN_BREAK_US = 99500;        // 100 ms, measured to the millisecond
const int64_t LOCK_WRITE_GIVE_UP_US = 2000000;  // an unfinished table is dropped after 2 s of quiet

static void note(LockHost &host, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void note(LockHost &host, const char *fmt, ...) {
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    host.note(text);
}

void lock_core_reset_session(LockCore &lock) {
    lock.armed = !lock.needs_break;
    lock.writing = false;
    lock.incoming_count = 0;
}

void lock_core_break(LockCore &lock, int64_t duration_us, LockHost &host) {
    bool long_enough = duration_us >= LOCK_MIN_BREAK_US;
    note(host, "LOCK saw a break of %lld ms%s", (long long)((duration_us + 500) / 1000), long_enough ? "" : " (too short)");
    if (long_enough) lock.armed = true;
}

int lock_core_receive(LockCore &lock, unsigned char byte, int64_t t, unsigned long baud, bool line_in_break,
                      LockHost &host) {
    if (line_in_break) {
        note(host, "LOCK ignored byte 0x%02X (line in break)", byte);
        return 0;
    }
    if (baud != LOCK_BAUD) {
        note(host, "LOCK ignored byte 0x%02X (garbled at %lu baud)", byte, baud);
        return 0;
    }
    if (lock.writing && t - lock.last_byte > LOCK_WRITE_GIVE_UP_US) {
        note(host, "LOCK dropped an unfinished table of %d bytes", lock.incoming_count);
        lock.writing = false;
    }
    lock.last_byte = t;
    if (lock.writing) {
        if (t - lock.w_time < lock.guard_us) {
            note(host, "LOCK ignored byte 0x%02X (busy)", byte);
            return 0;
        }
        lock.incoming[lock.incoming_count++] = byte;
        if (lock.incoming_count == LOCK_TABLE_SIZE) {
            lock.writing = false;
            if (lock.keeps_own_table) {
                note(host, "LOCK took 250 bytes but kept its own table");
                return 0;
            }
            memcpy(lock.table, lock.incoming, sizeof lock.table);
            bool kept = host.keep_table(lock.table);
            note(host, "LOCK accepted 250 bytes%s", kept ? "" : " (its table file could not be written)");
        }
        return 0;
    }
    if (!lock.armed) {
        note(host, "LOCK ignored byte 0x%02X (no break since open)", byte);
        return 0;
    }
    if (byte == 'R') {
        note(host, "LOCK answers R with %d bytes", lock.answer_count);
        return lock.answer_count;
    }
    if (byte == 'W') {
        note(host, "LOCK takes W, waiting for 250 bytes");
        lock.writing = true;
        lock.w_time = t;
        lock.incoming_count = 0;
        return 0;
    }
    note(host, "LOCK ignored byte 0x%02X (not a command)", byte);
    return 0;
}
