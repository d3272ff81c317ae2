#include "store_time.h"

#include "lock_exchange.h"
#include "open_device.h"
#include "stopwatch.h"

// The lock stores a new table 1 s after its last byte has come.
static const LONGLONG STORE_TABLE_US = 1000000;
// The last data byte handed to the driver has not left the interface yet:
// the chip may still hold the whole table, 250 bytes of 10 bits each on a
// line of 9600 baud (about 260 ms).
static const LONGLONG TABLE_LINE_TIME_US = (LONGLONG)LOCK_ANSWER_BYTES * 10 * 1000000 / LOCK_BAUD_RATE;

// When the last data byte of the last whole write went to the driver; zero
// once the lock has surely stored it.
static LARGE_INTEGER wholeTableHanded;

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
