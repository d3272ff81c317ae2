#include "lock_copies.h"

#include <cstring>

#include "copy_names.h"
#include "key_file.h"
#include "key_table.h"
#include "shell_folder.h"

static const wchar_t PROGRAM_FOLDER[] = L"QT52804";
static const wchar_t COPIES_FOLDER[] = L"Kopie zamków";

// The demo is a copy of the program beside the simulated driver, and the
// tables of its simulated lock must never mix with real locks' copies. The
// program knows it runs the demo by the mark that only the demo's folder
// holds (the ZIP's demo folder and the Linux package's demo folder ship
// it): this note beside the program. The demo's copies then go where it
// keeps its own files: the folder QT52804_DEMO_DATA names, where the Linux
// launcher sets it (the program's folder is the package's there, not the
// user's), else the demo's own folder (the ZIP's).
static const wchar_t DEMO_MARK[] = L"wersja-pokazowa.txt";
static const wchar_t DEMO_DATA_VARIABLE[] = L"QT52804_DEMO_DATA";

// a + "\" + b into `out`; false when it does not fit.
static bool JoinPath(const wchar_t *a, const wchar_t *b, wchar_t *out, std::size_t room)
{
    std::size_t aLength = (std::size_t)lstrlenW(a), bLength = (std::size_t)lstrlenW(b);
    if (aLength + 1 + bLength + 1 > room)
        return false;
    std::memmove(out, a, aLength * sizeof(wchar_t));
    out[aLength] = L'\\';
    std::memcpy(out + aLength + 1, b, (bLength + 1) * sizeof(wchar_t));
    return true;
}

// The program's own folder, without a separator at its end.
static bool ProgramFolder(wchar_t *folder, std::size_t room)
{
    DWORD length = GetModuleFileNameW(NULL, folder, (DWORD)room);
    if (length == 0 || length >= room)
        return false;
    while (length > 0 && folder[length - 1] != L'\\' && folder[length - 1] != L'/')
        length--;
    if (length == 0)
        return false;
    folder[length - 1] = L'\0';
    return true;
}

static bool IsFile(const wchar_t *path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the demo keeps its own files; false when this is not the demo.
static bool DemoDataFolder(wchar_t *folder, std::size_t room)
{
    wchar_t programFolder[COPY_PATH_ROOM], mark[COPY_PATH_ROOM];
    if (!ProgramFolder(programFolder, COPY_PATH_ROOM) || !JoinPath(programFolder, DEMO_MARK, mark, COPY_PATH_ROOM) ||
        !IsFile(mark))
        return false;
    DWORD length = GetEnvironmentVariableW(DEMO_DATA_VARIABLE, folder, (DWORD)room);
    if (length > 0 && length < room)
        return true;
    lstrcpynW(folder, programFolder, (int)room);
    return (std::size_t)lstrlenW(programFolder) < room;
}

bool LockCopiesFolder(wchar_t *folder, std::size_t room)
{
    wchar_t base[COPY_PATH_ROOM];
    if (DemoDataFolder(base, COPY_PATH_ROOM))
        return JoinPath(base, COPIES_FOLDER, folder, room);
    wchar_t documents[MAX_PATH], ours[COPY_PATH_ROOM];
    return ShellFolderPath(SHELL_FOLDER_DOCUMENTS, documents) &&
           JoinPath(documents, PROGRAM_FOLDER, ours, COPY_PATH_ROOM) && JoinPath(ours, COPIES_FOLDER, folder, room);
}

// A folder that is there, or made now. A file of its name is no folder.
static bool FolderThere(const wchar_t *folder)
{
    if (CreateDirectoryW(folder, NULL))
        return true;
    DWORD attributes = GetFileAttributesW(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The copies folder and the one it stands in; the shell's own folders
// above them (Documents) are the system's to make.
static bool MakeCopiesFolder(const wchar_t *folder)
{
    wchar_t parent[COPY_PATH_ROOM];
    lstrcpynW(parent, folder, (int)COPY_PATH_ROOM);
    wchar_t *separator = NULL;
    for (wchar_t *c = parent; *c; c++)
        if (*c == L'\\' || *c == L'/')
            separator = c;
    if (separator != NULL) {
        *separator = L'\0';
        if (GetFileAttributesW(parent) == INVALID_FILE_ATTRIBUTES && !FolderThere(parent))
            return false;
    }
    return FolderThere(folder);
}

bool KeepLockCopy(const unsigned char *lockTable, const SYSTEMTIME &readAt, wchar_t *path, std::size_t room)
{
    wchar_t folder[COPY_PATH_ROOM];
    if (!LockCopiesFolder(folder, COPY_PATH_ROOM) || !MakeCopiesFolder(folder))
        return false;
    // A table read from a lock, saved as "Zapisz dane do pliku" saves it:
    // its leading cell (no key's) 0, then the lock's 250 bytes.
    unsigned char cells[TABLE_CELLS] = {};
    std::memcpy(cells + 1, lockTable, LOCK_TABLE_BYTES);
    const int MOST_COPIES_IN_ONE_SECOND = 9999;
    for (int number = 1; number <= MOST_COPIES_IN_ONE_SECOND; number++) {
        wchar_t name[64];
        if (!CopyFileName(readAt, number, name, sizeof(name) / sizeof(name[0])) ||
            !JoinPath(folder, name, path, room))
            return false;
        bool nameTaken = false;
        if (SaveNewKeyFile(path, cells, TABLE_CELLS, &nameTaken) == KEY_FILE_OK)
            return true;
        if (!nameTaken)
            return false;
    }
    return false;
}

int CountFilesIn(const wchar_t *folder)
{
    wchar_t pattern[COPY_PATH_ROOM];
    if (!JoinPath(folder, L"*", pattern, COPY_PATH_ROOM))
        return -1;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : -1;
    int files = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files++;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}
