#include "driver_library.h"

namespace {

// Paths in their wide form: a folder's name may have letters that the
// system's ANSI code page lacks.
const wchar_t kDriverFile[] = L"FTD2XX.dll";

// Loads FTD2XX.dll from the folder `folder` (no trailing '\'), by full path.
HMODULE LoadFrom(wchar_t *folder, DWORD length)
{
    if (length == 0 || length + 1 + sizeof kDriverFile / sizeof kDriverFile[0] > MAX_PATH)
        return NULL;
    folder[length] = L'\\';
    lstrcpyW(folder + length + 1, kDriverFile);
    return LoadLibraryExW(folder, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE FindDriver()
{
    HMODULE module = NULL;
    // Already loaded (by the program): that copy, with a reference of our own.
    if (GetModuleHandleExW(0, kDriverFile, &module))
        return module;
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        while (length > 0 && path[length - 1] != L'\\')
            length--;
        if (length > 0 && (module = LoadFrom(path, length - 1)) != NULL)
            return module;
    }
    length = GetSystemDirectoryW(path, MAX_PATH);
    if (length < MAX_PATH)
        module = LoadFrom(path, length);
    return module;
}

template <typename Pointer>
bool Bind(HMODULE module, const char *name, Pointer *pointer)
{
    // Through void (*)(void), the generic function pointer type, to keep the compiler's cast check quiet.
    *pointer = reinterpret_cast<Pointer>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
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
