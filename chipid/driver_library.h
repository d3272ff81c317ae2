// The driver library FTD2XX.dll as our chip-ID library uses it: bound for the
// length of one call and released after it, so that the program's own
// FreeLibrary of the driver really unloads it.
#pragma once

#include "d2xx.h"

struct DriverLibrary {
    HMODULE module;
    PtrToCreateDeviceInfoList CreateDeviceInfoList;
    PtrToGetDeviceInfoDetail GetDeviceInfoDetail;
    PtrToGetDeviceInfo GetDeviceInfo;
    PtrToOpen Open;
    PtrToClose Close;
    PtrToReadEE ReadEE;
};

// True when the library was found with every entry point above. It is the
// copy the process has loaded already (the one that holds the program's open
// device), or else the one in the program's folder or in the system folder;
// never one from the current folder.
bool BindDriverLibrary(DriverLibrary *driver);
void ReleaseDriverLibrary(DriverLibrary *driver);
