#include "shell_folder.h"

#include "entry_point.h"

bool ShellFolderPath(int folder, wchar_t *path)
{
    typedef HRESULT(WINAPI * FolderPathFunction)(HWND, int, HANDLE, DWORD, LPWSTR);
    wchar_t library[MAX_PATH + 16];
    UINT length = GetSystemDirectoryW(library, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    lstrcpyW(library + length, L"\\shell32.dll");
    HMODULE shell = LoadLibraryW(library);
    if (shell == NULL)
        return false;
    FolderPathFunction folderPath = EntryPoint<FolderPathFunction>(shell, "SHGetFolderPathW");
    bool found = folderPath != NULL && folderPath(NULL, folder, NULL, 0, path) == S_OK;
    FreeLibrary(shell);
    if (!found)
        return false;
    int end = lstrlenW(path);
    while (end > 3 && (path[end - 1] == L'\\' || path[end - 1] == L'/'))
        path[--end] = L'\0';
    return path[0] != L'\0';
}
