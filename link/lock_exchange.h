// The exchanges with the lock over the open interface: "R" and its 250-byte
// answer, "W" and the 250 bytes of a new table, and "R" again to read a
// written table back. Every byte is one driver call, in both directions. An
// exchange says what happened; showing it is the caller's business.
#pragma once

#include <windows.h>

extern unsigned char RxBuffer[1024];
extern DWORD BytesReceived;
extern DWORD BytesWritten;

// The lock's table: 50 keys of 5 bytes.
const int LOCK_ANSWER_BYTES = 250;

enum ExchangeOutcome {
    EXCHANGE_DONE,            // all 250 bytes moved
    EXCHANGE_NO_DEVICE,       // no device open: no driver call was made
    EXCHANGE_COMMAND_FAILED,  // the command byte did not go out; nothing moved
    EXCHANGE_READ_FAILED,     // the driver failed a read (the interface is gone or broken)
    EXCHANGE_LOCK_SILENT,     // the lock stopped answering before its 250th byte
    EXCHANGE_WRITE_FAILED,    // the driver failed to take a data byte; the interface is closed
    EXCHANGE_ANSWER_TOO_SLOW, // the answer had not all come 5 s after "R"
};

struct ExchangeResult {
    ExchangeOutcome outcome;
    int bytes; // data bytes that arrived (read) or were handed to the driver (write)
    // The exchange's end closed the interface (DeviceIsOpen is 0 now): a
    // write cut short, a pulled cable, or a lock that could not be woken
    // afresh after an answer given up on. Only a new choice reaches the lock.
    bool interfaceClosed;
};

// Told about a read as it goes, so that each byte can be shown before the
// next one is asked for.
struct ReadObserver {
    void (*answerBegins)(void *context);                      // "R" went out
    void (*byteArrived)(unsigned char value, void *context);  // the next byte is in its cell
    void *context;
};

// Sends "R" and reads the answer, byte i into cells[i - 1] as it arrives;
// cells past the last byte that arrived keep what they held. Each byte is
// waited for 1.5 s at most, and no byte later than 5 s after "R".
ExchangeResult ReadLockTable(unsigned char *cells, const ReadObserver &observer);

// Sends "W", gives the lock its time to get ready, then the 250 cells.
// A "W" or a data byte the driver does not take may leave the lock waiting
// for the rest of a table (the driver may have sent it all the same): the
// interface is then closed (EXCHANGE_WRITE_FAILED, `bytes` handed over
// before it, 0 for the "W"), so that only a new open, which wakes the lock
// afresh, can reach the lock again.
ExchangeResult WriteLockTable(const unsigned char *cells);

enum ExchangeKind {
    EXCHANGE_READ,      // "Odczytaj dane z zamka": "R"
    EXCHANGE_WRITE,     // "Zapisz dane do zamka": "W"
    EXCHANGE_READ_BACK, // the check of a write: "R"
    EXCHANGE_COMPARE,   // "Porównaj dane z zamkiem": "R"
    EXCHANGE_COPY,      // the copy of the lock's table before a write: "R"
};

// Reads what the lock holds into cells of the caller's own, never the key
// table, as ReadLockTable reads: the check of a write (EXCHANGE_READ_BACK),
// the comparison of a lock with the table (EXCHANGE_COMPARE) and the copy
// of the lock's table that a write keeps first (EXCHANGE_COPY).
ExchangeResult ReadLockTableAside(ExchangeKind kind, unsigned char *cells);

// Every exchange sends its command only once the lock has stored the last
// table written (store_time.h). How an exchange that failed ends:
// - an answer given up on (the lock stopped, was too slow, or the driver
//   failed a byte's read): the lock may still be sending it, and would
//   send its tail before the next answer; the lock is woken afresh (the
//   100 ms break, the only reset its protocol has, then both queues
//   purged), so that nothing of it is taken as the next answer;
// - an interface that no longer answers the driver (a pulled cable), or a
//   break that cannot be sent, is closed;
// - a command byte that did not go out: the interface is closed only
//   where it no longer answers.

// What the diagnostic report tells of the last exchange of this run: its
// kind, time, outcome and byte count, and the longest driver call for one
// byte. Never a byte of the table, nor anything computed from one.
struct ExchangeRecord {
    bool made;               // an exchange was asked for in this run
    ExchangeKind kind;
    SYSTEMTIME startedAt;    // local time the exchange was asked for
    ExchangeOutcome outcome; // as returned to the caller
    int bytes;               // as returned to the caller
    DWORD longestByteWaitUs; // the longest FT_Read (read, read back) or data FT_Write (write), in microseconds
};

const ExchangeRecord &LastLockExchange();
