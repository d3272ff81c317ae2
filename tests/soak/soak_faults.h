// The faults a soak run makes happen, and how often each ended as it must.
#pragma once

enum Fault {
    FAULT_UNPLUG_READ,          // the interface is pulled out in the middle of a read
    FAULT_READ_FAILS,           // the driver fails a byte's read; the interface stays
    FAULT_UNPLUG_WRITE,         // the interface fails in the middle of a write
    FAULT_SILENT_LOCK,          // the lock does not answer
    FAULT_SHORT_ANSWER,         // the lock answers only part of its table
    FAULT_COMMAND_BYTE,         // the command byte does not go out
    FAULT_OPEN,                 // the interface cannot be opened
    FAULT_SAVE_READ_ONLY_FOLDER,
    FAULT_SAVE_VANISHED_FOLDER,
    FAULT_SAVE_HELD_FILE,       // another program holds the target open
    FAULT_LOAD_TOO_LONG,
    FAULT_LOAD_UNREADABLE,
    FAULT_SECOND_COPY,          // a second copy of the program wants the interface
    FAULT_WRITE_NOT_STORED,     // the lock takes a written table but keeps its own; the check finds it
    FAULT_COUNT
};

inline const char *FaultName(Fault fault)
{
    static const char *const names[FAULT_COUNT] = {
        "interface unplugged during a read",
        "a byte's read fails",
        "interface unplugged during a write",
        "silent lock",
        "short answer",
        "failing command byte",
        "open failure",
        "save into a read-only folder",
        "save into a vanished folder",
        "save over a file held open",
        "load of a too long file",
        "load of an unreadable file",
        "second copy wants the interface",
        "write the lock does not store",
    };
    return fault < FAULT_COUNT ? names[fault] : "?";
}

struct FaultTally {
    int times[FAULT_COUNT] = {};
    int asExpected[FAULT_COUNT] = {};
    int atWrite[FAULT_COUNT] = {}; // of them, in a write (its read of the lock's table, or the write itself)
};
