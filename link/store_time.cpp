#include "store_time.h"

#include "lock_exchange.h"
#include "open_device.h"

// The lock stores a new table 1 s after its last byte has come.
static const LONGLONG STORE_TABLE_US = 1000000;
// The last data byte handed to the driver has not left the interface yet:
// the chip may still hold the whole table, 250 bytes of 10 bits each on a
// line of 9600 baud (about 260 ms).
static const LONGLONG TABLE_LINE_TIME_US = (LONGLONG)LOCK_ANSWER_BYTES * 10 * 1000000 / LOCK_BAUD_RATE;

// When the last data byte of the last whole write went to the driver; zero
// once the lock has surely stored it.
static LARGE_INTEGER wholeTableHanded;

static LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Microseconds since `start`. Whole seconds apart: with a counter of some
// GHz, ticks times a million would overflow within an hour (the question
// after a write may stay open that long).
static LONGLONG MicrosecondsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG ticks = Now().QuadPart - start.QuadPart;
    return ticks / frequency.QuadPart * 1000000 + ticks % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

void NoteWholeTableHanded()
{
    wholeTableHanded = Now();
}

static LONGLONG StoreTimeLeftUs()
{
    if (wholeTableHanded.QuadPart == 0)
        return 0;
    const LONGLONG left = TABLE_LINE_TIME_US + STORE_TABLE_US - MicrosecondsSince(wholeTableHanded);
    if (left <= 0) {
        wholeTableHanded.QuadPart = 0;
        return 0;
    }
    return left;
}

DWORD StoreTimeLeftMs()
{
    return (DWORD)((StoreTimeLeftUs() + 999) / 1000);
}

void WaitUntilTableStored()
{
    LONGLONG leftUs;
    while ((leftUs = StoreTimeLeftUs()) > 0)
        Sleep((DWORD)((leftUs + 999) / 1000));
}
