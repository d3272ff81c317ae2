// Binding of the chip-ID library FTChipID.dll.
#pragma once

#include "d2xx.h"

extern HMODULE ftidModule;
extern PtrToFTID_GetDeviceChipID ftid_GetDeviceChipID;

// Loads FTChipID.dll (from the program's folder, else the system folder) and
// looks up FTID_GetDeviceChipID; 1 when both worked, 0 otherwise.
int LoadFTCHIPIDDLL();

// The export name LoadFTCHIPIDDLL looks up.
extern const char FTCHIPID_ENTRY_POINT[];
