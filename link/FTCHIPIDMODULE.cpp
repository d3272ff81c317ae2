#include "FTCHIPIDMODULE.h"

#include "entry_point.h"
#include "library_search.h"

HMODULE ftidModule;
PtrToFTID_GetDeviceChipID ftid_GetDeviceChipID;

int LoadFTCHIPIDDLL()
{
    ftidModule = LoadLibraryOfProgram(L"FTChipID.dll");
    if (ftidModule == NULL)
        return 0;
    ftid_GetDeviceChipID = EntryPoint<PtrToFTID_GetDeviceChipID>(ftidModule, "FTID_GetDeviceChipID");
    if (ftid_GetDeviceChipID == NULL)
        return 0;
    return 1;
}

// The name LoadFTCHIPIDDLL looks up (a diagnostic report says when a library lacks it).
const char FTCHIPID_ENTRY_POINT[] = "FTID_GetDeviceChipID";
