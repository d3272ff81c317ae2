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

static long long rounded_ms(int64_t us) { return (long long)((us + 500) / 1000); }

void lock_core_reset_session(LockCore &lock) {
    lock.armed = !lock.needs_break;
    lock.writing = false;
    lock.incoming_count = 0;
}

void lock_core_break_begins(LockCore &lock, int answer_dropped) {
    lock.break_dropped_answer += answer_dropped;
    if (lock.writing) lock.break_dropped_table = lock.incoming_count;
    lock.writing = false;
    lock.incoming_count = 0;
}

void lock_core_break(LockCore &lock, int64_t duration_us, LockHost &host) {
    bool long_enough = duration_us >= LOCK_MIN_BREAK_US;
    // What it dropped when the break began, if anything.
    char dropped[96] = "";
    int answer = lock.break_dropped_answer, table = lock.break_dropped_table;
    if (answer && table)
        snprintf(dropped, sizeof dropped, ": dropped %d bytes of its answer and an unfinished table of %d bytes", answer, table);
    else if (answer) snprintf(dropped, sizeof dropped, ": dropped %d bytes of its answer", answer);
    else if (table) snprintf(dropped, sizeof dropped, ": dropped an unfinished table of %d bytes", table);
    lock.break_dropped_answer = lock.break_dropped_table = 0;
    note(host, "LOCK saw a break of %lld ms%s%s", rounded_ms(duration_us), long_enough ? "" : " (too short)", dropped);
    if (long_enough) lock.armed = true;
}

void lock_core_settle(LockCore &lock, int64_t now, LockHost &host) {
    if (!lock.storing || now < lock.store.end) return;
    lock.storing = false;
    memcpy(lock.table, lock.incoming, sizeof lock.table);
    bool kept = host.keep_table(lock.table);
    note(host, "LOCK accepted 250 bytes (stored in %lld ms%s)", rounded_ms(lock.store.end - lock.store.handed_over),
         kept ? "" : "; its table file could not be written");
}

void lock_core_disturb(LockCore &lock, int64_t now, const char *cause, LockHost &host) {
    lock_core_settle(lock, now, host);
    if (!lock.storing) return;
    lock.storing = false;
    note(host, "LOCK lost the table it was storing (%s)", cause);
}

int lock_core_receive(LockCore &lock, unsigned char byte, int64_t t, unsigned long baud, bool line_in_break,
                      LockHost &host, const LockStoring &storing) {
    lock_core_settle(lock, t, host);
    if (lock.storing) {
        note(host, "LOCK ignored byte 0x%02X (storing)", byte);
        return 0;
    }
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
            if (storing.end > t) {
                // The table is the lock's only once it has stored it.
                lock.storing = true;
                lock.store = storing;
                note(host, "LOCK storing 250 bytes for %lld ms", rounded_ms(storing.end - storing.handed_over));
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
        bool pauses = lock.pause_after > 0 && lock.answer_count > lock.pause_after &&
                      (lock.pause_answers == 0 || lock.answers_paused < lock.pause_answers);
        lock.answer_pauses_after = pauses ? lock.pause_after : 0;
        if (pauses) {
            if (lock.pause_answers) ++lock.answers_paused;
            note(host, "LOCK answers R with %d bytes, pausing %lld ms after byte %d", lock.answer_count,
                 rounded_ms(lock.pause_us), lock.pause_after);
        } else {
            note(host, "LOCK answers R with %d bytes", lock.answer_count);
        }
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
