// The lock QT52804-WH as it behaves on its line: it answers "R" with its
// table and takes a new table after "W". Plain C++ without system calls, so
// that the simulated interfaces (sim/) and the lock model on a Linux
// pseudo-terminal (tests/pty_lock/) run the same lock.
#pragma once

#include <cstdint>

const int LOCK_TABLE_SIZE = 250;
const unsigned long LOCK_BAUD = 9600;

// What the lock needs from whoever runs it.
class LockHost {
public:
    // One event, e.g. "LOCK answers R with 250 bytes".
    virtual void note(const char *text) = 0;
    // A whole new table was accepted; false when it could not be kept.
    virtual bool keep_table(const unsigned char *table) = 0;

protected:
    ~LockHost() = default;
};

struct LockCore {
    unsigned char table[LOCK_TABLE_SIZE] = {};
    int answer_count = LOCK_TABLE_SIZE;   // bytes of the table it sends for R
    bool needs_break = false;
    int64_t guard_us = 0;                 // after W, data bytes sooner than this are ignored
    bool keeps_own_table = false;         // takes a whole new table but keeps its own (its store failed)
    // Session state, reset whenever the line is opened.
    bool armed = false;
    bool writing = false;
    int64_t w_time = 0, last_byte = 0;
    unsigned char incoming[LOCK_TABLE_SIZE] = {};
    int incoming_count = 0;
};

void lock_core_reset_session(LockCore &lock);
// The line was held in break for this long.
void lock_core_break(LockCore &lock, int64_t duration_us, LockHost &host);
// One byte has fully arrived at the lock at time t (microseconds), sent at
// `baud`. Returns how many bytes of its table the lock starts sending back
// (at t), 0 for none.
int lock_core_receive(LockCore &lock, unsigned char byte, int64_t t, unsigned long baud, bool line_in_break,
                      LockHost &host);
