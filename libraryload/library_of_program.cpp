// Apart from library_search.cpp, so that a library that only loads (our
// chip-ID library) links nothing else of it.
#include "library_search.h"

// Loads `fileName` from the folder whose path is the first `length`
// characters of `folder` (which has room for MAX_PATH); NULL when the full
// path does not fit.
static HMODULE LoadFromFolder(wchar_t *folder, DWORD length, const wchar_t *fileName)
{
    DWORD nameLength = lstrlenW(fileName);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH)
        return NULL;
    folder[length] = L'\\';
    lstrcpyW(folder + length + 1, fileName);
    // The library's own dependencies are looked for in its folder first.
    return LoadLibraryExW(folder, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadLibraryOfProgram(const wchar_t *fileName)
{
    // Wide names, so that a folder named in any language is found.
    wchar_t folder[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        while (length > 0 && folder[length - 1] != L'\\')
            length--;
        HMODULE module = length > 1 ? LoadFromFolder(folder, length - 1, fileName) : NULL;
        if (module != NULL)
            return module;
    }
    // On 64-bit Windows a 32-bit program is shown SysWOW64 under this name.
    length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return NULL;
    return LoadFromFolder(folder, length, fileName);
}
