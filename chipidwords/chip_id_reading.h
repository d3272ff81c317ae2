// How our chip-ID library reads an interface's two chip-ID words from its
// EEPROM (FT_ReadEE), kept apart so that the program's diagnostic report
// reads them by the very same rules: an interface this process has open is
// read through the list's handle for it (never opened twice, its line
// settings untouched); one open in another process is left alone; any other
// is opened, read and closed before the call returns. Only the R chips keep
// a chip ID.
#pragma once

#include "d2xx.h"

// The driver's calls the reading makes, bound by whoever holds the driver
// library: our chip-ID library (chipid/driver_library) or the program's
// binding (link/interface_details).
struct DriverLibrary {
    HMODULE module;
    PtrToCreateDeviceInfoList CreateDeviceInfoList;
    PtrToGetDeviceInfoDetail GetDeviceInfoDetail;
    PtrToGetDeviceInfo GetDeviceInfo;
    PtrToOpen Open;
    PtrToClose Close;
    PtrToReadEE ReadEE;
};

// One interface as the driver's list gives it (FT_GetDeviceInfoDetail): what
// the chip-ID reading needs to know of it.
struct DriverListEntry {
    DWORD flags;
    DWORD type;
    FT_HANDLE handle; // the list's handle of an interface open in this process
};

// The two words through a handle the caller holds open. FTID_SUCCESS, or
// FTID_IO_ERROR when a read failed; the words are then not to be used.
FTID_STATUS ReadChipIdWords(const DriverLibrary &driver, FT_HANDLE handle, WORD *high, WORD *low);

// The two words of interface `index`, listed as `listed`:
// FTID_SUCCESS; FTID_DEVICE_NOT_FOUND for a chip type without a chip ID;
// FTID_DEVICE_NOT_OPENED when it is open elsewhere or cannot be opened;
// FTID_IO_ERROR when a read failed.
FTID_STATUS ReadChipIdWordsOfListed(const DriverLibrary &driver, unsigned long index, const DriverListEntry &listed,
                                    WORD *high, WORD *low);
