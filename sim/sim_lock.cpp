// The lock on a simulated interface's line: the lock of lock_core.cpp with
// its table kept in a file and its events in the trace.
#include "sim.h"

#include <cstdio>
#include <cstring>

namespace {

class SimLockHost : public LockHost {
public:
    explicit SimLockHost(const Lock &lock) : lock_(lock) {}
    void note(const char *text) override { sim_trace("%s", text); }
    bool keep_table(const unsigned char *table) override {
        FILE *f = stand_in_open(lock_.path, L"wb");
        bool saved = f && fwrite(table, 1, LOCK_TABLE_SIZE, f) == (size_t)LOCK_TABLE_SIZE;
        if (f && fclose(f) != 0) saved = false;
        return saved;
    }

private:
    const Lock &lock_;
};

// A missing or short file reads as zeros.
void read_table(Lock &lock) {
    memset(lock.table, 0, sizeof lock.table);
    if (FILE *f = stand_in_open(lock.path, L"rb")) {
        size_t got = fread(lock.table, 1, sizeof lock.table, f);
        fclose(f);
        if (got < sizeof lock.table) sim_trace("LOCK table file %s has %u bytes, the rest reads as zeros", lock.path, (unsigned)got);
    } else {
        sim_trace("LOCK table file %s missing, the table reads as zeros", lock.path);
    }
}

}  // namespace

void lock_configure(Lock &lock, const DeviceConf &conf) {
    lock.answer = conf.answer;
    lock.answer_count = conf.answer == ANSWER_FULL ? LOCK_TABLE_SIZE : conf.answer == ANSWER_SILENT ? 0 : conf.answer_count;
    lock.needs_break = conf.needs_break;
    lock.guard_us = (int64_t)conf.write_guard_ms * 1000;
    lock.reread_file = conf.reread_lock_file;
    lock.keeps_own_table = conf.keeps_own_table;
    lock.trickle_us = (int64_t)conf.trickle_ms * 1000;
    lock.store_us = (int64_t)conf.store_ms * 1000;
    // Both or neither: the scenario reports one without the other.
    bool pauses = conf.pause_after > 0 && conf.pause_ms > 0;
    lock.pause_after = pauses ? conf.pause_after : 0;
    lock.pause_us = pauses ? (int64_t)conf.pause_ms * 1000 : 0;
    lock.pause_answers = conf.pause_answers;
}

void lock_setup(Lock &lock, const DeviceConf &conf) {
    lock.present = conf.lock_path[0] != '\0';
    memcpy(lock.path, conf.lock_path, sizeof lock.path);
    lock_configure(lock, conf);
    memset(lock.table, 0, sizeof lock.table);
    if (lock.present) read_table(lock);
}

// The lock's own sending (tx_free) goes on over a new open.
void lock_reset_session(Lock &lock) { lock_core_reset_session(lock); }

void lock_break_begins(Lock &lock, int answer_dropped) {
    if (lock.present) lock_core_break_begins(lock, answer_dropped);
}

void lock_break(Lock &lock, int64_t duration_us) {
    if (!lock.present) return;
    SimLockHost host(lock);
    lock_core_break(lock, duration_us, host);
}

void lock_settle(Lock &lock, int64_t now) {
    if (!lock.present || !lock.storing) return;
    SimLockHost host(lock);
    lock_core_settle(lock, now, host);
}

void lock_disturb(Lock &lock, int64_t now, const char *cause) {
    if (!lock.present || !lock.storing) return;
    SimLockHost host(lock);
    lock_core_disturb(lock, now, cause, host);
}

int lock_receive(Lock &lock, unsigned char byte, int64_t t, ULONG baud, bool line_in_break, const LockStoring &storing) {
    if (!lock.present) return 0;
    SimLockHost host(lock);
    lock_core_settle(lock, t, host);
    // A test changes the lock's keys behind the program's back through its file.
    if (lock.reread_file && byte == 'R' && !lock.writing && !lock.storing) read_table(lock);
    return lock_core_receive(lock, byte, t, baud, line_in_break, host, storing);
}
