#include "driver_library.h"

#include "entry_point.h"
#include "library_search.h"

namespace {

// Paths in their wide form: a folder's name may have letters that the
// system's ANSI code page lacks.
const wchar_t kDriverFile[] = L"FTD2XX.dll";

HMODULE FindDriver()
{
    HMODULE module = NULL;
    // Already loaded (by the program): that copy, with a reference of our own.
    if (GetModuleHandleExW(0, kDriverFile, &module))
        return module;
    // Else the program's folder, then the system folder, by full path.
    return LoadLibraryOfProgram(kDriverFile);
}

template <typename Pointer>
bool Bind(HMODULE module, const char *name, Pointer *pointer)
{
    *pointer = EntryPoint<Pointer>(module, name);
    return *pointer != NULL;
}

}  // namespace

bool BindDriverLibrary(DriverLibrary *driver)
{
    driver->module = FindDriver();
    if (driver->module == NULL)
        return false;
    HMODULE m = driver->module;
    if (Bind(m, "FT_CreateDeviceInfoList", &driver->CreateDeviceInfoList) &&
        Bind(m, "FT_GetDeviceInfoDetail", &driver->GetDeviceInfoDetail) &&
        Bind(m, "FT_GetDeviceInfo", &driver->GetDeviceInfo) && Bind(m, "FT_Open", &driver->Open) &&
        Bind(m, "FT_Close", &driver->Close) && Bind(m, "FT_ReadEE", &driver->ReadEE))
        return true;
    ReleaseDriverLibrary(driver);
    return false;
}

void ReleaseDriverLibrary(DriverLibrary *driver)
{
    if (driver->module != NULL)
        FreeLibrary(driver->module);
    driver->module = NULL;
}
