#include "version_resource.h"

#include <cstdlib>
#include <cstring>

#include "entry_point.h"

namespace {

typedef DWORD(WINAPI *SizeFunction)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI *InfoFunction)(LPCWSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI *QueryFunction)(LPCVOID, LPCWSTR, LPVOID *, PUINT);

struct VersionLibrary {
    HMODULE module;
    SizeFunction size;
    InfoFunction info;
    QueryFunction query;
};

// version.dll from the system folder, never a copy planted beside the program.
bool LoadVersionLibrary(VersionLibrary *library)
{
    wchar_t path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    lstrcpyW(path + length, L"\\version.dll");
    library->module = LoadLibraryW(path);
    if (library->module == NULL)
        return false;
    library->size = EntryPoint<SizeFunction>(library->module, "GetFileVersionInfoSizeW");
    library->info = EntryPoint<InfoFunction>(library->module, "GetFileVersionInfoW");
    library->query = EntryPoint<QueryFunction>(library->module, "VerQueryValueW");
    if (library->size && library->info && library->query)
        return true;
    FreeLibrary(library->module);
    return false;
}

void AppendHex4(wchar_t *to, unsigned value)
{
    const wchar_t digits[] = L"0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4)
        *to++ = digits[(value >> shift) & 0xF];
    *to = L'\0';
}

// The string `name` of the block for language and code page `translation`
// (the language in the low word), copied into `value`; false when absent.
bool QueryString(const VersionLibrary &library, const void *block, DWORD translation, const wchar_t *name,
                 wchar_t *value, size_t room)
{
    wchar_t path[96] = L"\\StringFileInfo\\";
    AppendHex4(path + lstrlenW(path), LOWORD(translation));
    AppendHex4(path + lstrlenW(path), HIWORD(translation));
    lstrcatW(path, L"\\");
    lstrcatW(path, name);
    wchar_t *found = NULL;
    UINT length = 0;
    if (!library.query(block, path, reinterpret_cast<void **>(&found), &length) || found == NULL || length == 0)
        return false;
    lstrcpynW(value, found, (int)room);
    return true;
}

// A string by the file's own translations first, then by the usual ones.
void ReadString(const VersionLibrary &library, const void *block, const wchar_t *name, wchar_t *value, size_t room)
{
    value[0] = L'\0';
    DWORD *translations = NULL;
    UINT size = 0;
    if (library.query(block, L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &size) &&
        translations != NULL) {
        for (UINT i = 0; i < size / sizeof(DWORD); i++)
            if (QueryString(library, block, translations[i], name, value, room))
                return;
    }
    // US English with Unicode or Western text, Polish with Central European text.
    const DWORD usual[] = {MAKELONG(0x0409, 1200), MAKELONG(0x0409, 1252), MAKELONG(0x0415, 1250)};
    for (DWORD translation : usual)
        if (QueryString(library, block, translation, name, value, room))
            return;
}

}  // namespace

void ReadVersionResource(const wchar_t *path, VersionFacts *facts)
{
    std::memset(facts, 0, sizeof(*facts));
    VersionLibrary library;
    if (!LoadVersionLibrary(&library))
        return;
    DWORD ignored = 0;
    DWORD size = library.size(path, &ignored);
    void *block = size ? std::malloc(size) : NULL;
    if (block != NULL && library.info(path, 0, size, block)) {
        VS_FIXEDFILEINFO *fixed = NULL;
        UINT length = 0;
        if (library.query(block, L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed != NULL &&
            length >= sizeof(VS_FIXEDFILEINFO)) {
            facts->found = true;
            facts->fileVersion[0] = HIWORD(fixed->dwFileVersionMS);
            facts->fileVersion[1] = LOWORD(fixed->dwFileVersionMS);
            facts->fileVersion[2] = HIWORD(fixed->dwFileVersionLS);
            facts->fileVersion[3] = LOWORD(fixed->dwFileVersionLS);
        }
        ReadString(library, block, L"FileVersion", facts->versionText, sizeof(facts->versionText) / sizeof(wchar_t));
        ReadString(library, block, L"CompanyName", facts->company, sizeof(facts->company) / sizeof(wchar_t));
    }
    std::free(block);
    FreeLibrary(library.module);
}
