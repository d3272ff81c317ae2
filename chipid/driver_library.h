// The driver library FTD2XX.dll as our chip-ID library uses it: bound for the
// length of one call and released after it, so that the program's own
// FreeLibrary of the driver really unloads it.
#pragma once

#include "chip_id_reading.h"

// True when the library was found with every entry point of DriverLibrary
// (chip_id_reading.h). It is the copy the process has loaded already (the
// one that holds the program's open device), or else the one in the
// program's folder or in the system folder; never one from the current folder.
bool BindDriverLibrary(DriverLibrary *driver);
void ReleaseDriverLibrary(DriverLibrary *driver);
