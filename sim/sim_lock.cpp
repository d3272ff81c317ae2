// The lock on the line: 50 keys of 5 bytes kept in a table file. It answers
// "R" with its table and takes a new table after "W".
#include "sim.h"

#include <cstdio>
#include <cstring>

const ULONG LOCK_BAUD = 9600;
const int64_t LOCK_MIN_BREAK_US = 99500;        // 100 ms, measured to the millisecond
const int64_t LOCK_WRITE_GIVE_UP_US = 2000000;  // an unfinished table is dropped after 2 s of quiet

void lock_setup(Lock &lock, const DeviceConf &conf) {
    lock.present = !conf.lock_path.empty();
    lock.path = conf.lock_path;
    lock.answer = conf.answer;
    lock.answer_count = conf.answer == ANSWER_FULL ? LOCK_TABLE_SIZE : conf.answer == ANSWER_SILENT ? 0 : conf.answer_count;
    lock.needs_break = conf.needs_break;
    lock.guard_us = (int64_t)conf.write_guard_ms * 1000;
    memset(lock.table, 0, sizeof lock.table);
    if (!lock.present) return;
    // A missing or short file reads as zeros.
    if (FILE *f = fopen(lock.path.c_str(), "rb")) {
        size_t got = fread(lock.table, 1, sizeof lock.table, f);
        fclose(f);
        if (got < sizeof lock.table) sim_trace("LOCK table file %s has %u bytes, the rest reads as zeros", lock.path.c_str(), (unsigned)got);
    } else {
        sim_trace("LOCK table file %s missing, the table reads as zeros", lock.path.c_str());
    }
}

void lock_reset_session(Lock &lock) {
    lock.armed = !lock.needs_break;
    lock.writing = false;
    lock.incoming_count = 0;
    lock.tx_free = 0;
}

void lock_break(Lock &lock, int64_t duration_us) {
    if (!lock.present) return;
    bool long_enough = duration_us >= LOCK_MIN_BREAK_US;
    sim_trace("LOCK saw a break of %lld ms%s", (long long)((duration_us + 500) / 1000), long_enough ? "" : " (too short)");
    if (long_enough) lock.armed = true;
}

static void save_table(Lock &lock) {
    memcpy(lock.table, lock.incoming, sizeof lock.table);
    FILE *f = fopen(lock.path.c_str(), "wb");
    bool saved = f && fwrite(lock.table, 1, sizeof lock.table, f) == sizeof lock.table;
    if (f && fclose(f) != 0) saved = false;
    sim_trace("LOCK accepted 250 bytes%s", saved ? "" : " (its table file could not be written)");
}

int lock_receive(Lock &lock, unsigned char byte, int64_t t, ULONG baud, bool line_in_break) {
    if (!lock.present) return 0;
    if (line_in_break) {
        sim_trace("LOCK ignored byte 0x%02X (line in break)", byte);
        return 0;
    }
    if (baud != LOCK_BAUD) {
        sim_trace("LOCK ignored byte 0x%02X (garbled at %lu baud)", byte, baud);
        return 0;
    }
    if (lock.writing && t - lock.last_byte > LOCK_WRITE_GIVE_UP_US) {
        sim_trace("LOCK dropped an unfinished table of %d bytes", lock.incoming_count);
        lock.writing = false;
    }
    lock.last_byte = t;
    if (lock.writing) {
        if (t - lock.w_time < lock.guard_us) {
            sim_trace("LOCK ignored byte 0x%02X (busy)", byte);
            return 0;
        }
        lock.incoming[lock.incoming_count++] = byte;
        if (lock.incoming_count == LOCK_TABLE_SIZE) {
            lock.writing = false;
            save_table(lock);
        }
        return 0;
    }
    if (!lock.armed) {
        sim_trace("LOCK ignored byte 0x%02X (no break since open)", byte);
        return 0;
    }
    if (byte == 'R') {
        sim_trace("LOCK answers R with %d bytes", lock.answer_count);
        return lock.answer_count;
    }
    if (byte == 'W') {
        sim_trace("LOCK takes W, waiting for 250 bytes");
        lock.writing = true;
        lock.w_time = t;
        lock.incoming_count = 0;
        return 0;
    }
    sim_trace("LOCK ignored byte 0x%02X (not a command)", byte);
    return 0;
}
