// The lock's store time after a whole write: the one moment that every use
// of the interface waits for. The lock stores a new table once its last byte
// has come; until then a command is not heard, and a close, an open, a purge
// or a break of the interface may cost the table (the lock keeps its old one).
#pragma once

#include <windows.h>

// A whole table's last data byte was handed to the driver just now.
void NoteWholeTableHanded();

// Milliseconds (rounded up) until the lock has surely stored the last whole
// table written: 1 s after that table's last byte can have left the
// interface (its hand-over plus the line time of 250 bytes, as the chip may
// still hold all of them). 0 when nothing is pending.
DWORD StoreTimeLeftMs();

// Returns once the lock has stored the last whole table written (at once
// when nothing is pending). Measured from the write, not slept in full:
// whatever happened in between counts. Every exchange, open, close and
// listing of the interfaces calls it first.
void WaitUntilTableStored();
