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

// How long the lock takes to store a whole table whose last byte arrives:
// from the hand-over of that byte to the interface (its start on the line)
// until `end`. Meanwhile it hears nothing, and a close, open, purge or break
// loses the table. `end` 0: the lock keeps a whole table at once.
struct LockStoring {
    int64_t handed_over;
    int64_t end;
};

struct LockCore {
    unsigned char table[LOCK_TABLE_SIZE] = {};
    int answer_count = LOCK_TABLE_SIZE;   // bytes of the table it sends for R
    bool needs_break = false;
    int64_t guard_us = 0;                 // after W, data bytes sooner than this are ignored
    bool keeps_own_table = false;         // takes a whole new table but keeps its own (its store failed)
    // An answer may stop after its pause_after-th byte for pause_us, in the
    // first pause_answers answers (0: in every one).
    int pause_after = 0;                  // 0: answers never pause
    int64_t pause_us = 0;
    int pause_answers = 1;
    int answers_paused = 0;               // over the lock's life
    int answer_pauses_after = 0;          // the answer begun last pauses after this byte; 0: it does not
    // Storing a whole table (see LockStoring); kept over a new open.
    bool storing = false;
    LockStoring store = {0, 0};
    // What the break now on made it drop, told when the break ends.
    int break_dropped_answer = 0, break_dropped_table = 0;
    // Session state, reset whenever the line is opened.
    bool armed = false;
    bool writing = false;
    int64_t w_time = 0, last_byte = 0;
    unsigned char incoming[LOCK_TABLE_SIZE] = {};
    int incoming_count = 0;
};

void lock_core_reset_session(LockCore &lock);
// The line went into break: the lock stops what it was doing. An
// unfinished incoming table is dropped; `answer_dropped`: bytes of its answer
// that had not started on its line (the caller stops sending them). Both are
// told with the break. (A table being stored is the caller's to disturb.)
void lock_core_break_begins(LockCore &lock, int answer_dropped);
// The line was held in break for this long.
void lock_core_break(LockCore &lock, int64_t duration_us, LockHost &host);
// The table being stored is kept if storing has ended by `now`.
void lock_core_settle(LockCore &lock, int64_t now, LockHost &host);
// Something touches the line at `now` (`cause` names it, e.g. "FT_Close"):
// a table still being stored is lost, the lock keeping its old one.
void lock_core_disturb(LockCore &lock, int64_t now, const char *cause, LockHost &host);
// One byte has fully arrived at the lock at time t (microseconds), sent at
// `baud`. Returns how many bytes of its table the lock starts sending back
// (at t), 0 for none; answer_pauses_after then tells where that answer pauses.
// `storing`: how long a whole table that this byte completes takes to store.
int lock_core_receive(LockCore &lock, unsigned char byte, int64_t t, unsigned long baud, bool line_in_break,
                      LockHost &host, const LockStoring &storing = LockStoring{0, 0});
