// The interfaces of the last listing, as the rows the user chooses from
// name them, and the way the chosen row's interface is opened: by what the
// row shows, never by its place alone, since a cable pulled between the
// listing and the choice moves the ones after it up one place.
#pragma once

#include <windows.h>

// What a row names: the serial number it shows (up to 16 characters) and
// where the interface sits on the bus (0: the driver gave none).
struct RowIdentity {
    char serial[16 + 1];
    DWORD location;
};

enum OpenWay {
    OPEN_BY_SERIAL,   // the row's serial number, shown by no other row
    OPEN_BY_LOCATION, // no serial number, or one that another row shows too (copied cables)
    OPEN_BY_POSITION, // the driver gave neither
};

// The rule, for `count` rows: row `row` is opened by its serial number
// where that names it alone, else by its location, else by its position.
OpenWay OpenWayOf(const RowIdentity *rows, DWORD count, DWORD row);

// The rows of the last listing, kept until the next one.
void ForgetListedInterfaces();
bool KeepListedInterfaces(DWORD count); // room for `count` rows, all empty; false without memory
void SetListedInterface(DWORD row, const char *serialField, DWORD location);
// The row's interface and the way to open it; false when the last listing
// had no such row (nothing was listed: the position is all there is).
bool ListedInterfaceAt(DWORD row, RowIdentity *listed, OpenWay *way);
