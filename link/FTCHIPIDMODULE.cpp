#include "FTCHIPIDMODULE.h"

#include "library_search.h"

HMODULE ftidModule;
PtrToFTID_GetDeviceChipID ftid_GetDeviceChipID;

int LoadFTCHIPIDDLL()
{
    ftidModule = LoadLibraryOfProgram(L"FTChipID.dll");
    if (ftidModule == NULL)
        return 0;
    // Through void (*)(void), the generic function pointer type, to keep the compiler's cast check quiet.
    ftid_GetDeviceChipID = reinterpret_cast<PtrToFTID_GetDeviceChipID>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(ftidModule, "FTID_GetDeviceChipID")));
    if (ftid_GetDeviceChipID == NULL)
        return 0;
    return 1;
}

// The name LoadFTCHIPIDDLL looks up (a diagnostic report says when a library lacks it).
const char FTCHIPID_ENTRY_POINT[] = "FTID_GetDeviceChipID";
