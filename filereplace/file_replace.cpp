// A new file in the target's folder (so that putting it in place is a
// rename on one volume, never a copy), written and flushed whole, then
// moved over the target.
#include "file_replace.h"

#include <windows.h>

// Writes every byte and flushes it to disk; false at the first failure.
static bool WriteWhole(HANDLE file, const unsigned char *bytes, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        DWORD written = 0;
        if (!WriteFile(file, bytes + total, (DWORD)(size - total), &written, NULL) || written == 0)
            return false;
        total += written;
    }
    return FlushFileBuffers(file) != 0;
}

// Makes a new, empty file "q52XXXX.tmp" in `folder` (which ends with its
// separator) and returns its handle, its name in `newName` (room:
// REPLACE_PATH_ROOM characters). A name that is taken is passed over; any
// other refusal ends the attempt.
static HANDLE CreateNewFileIn(const wchar_t *folder, wchar_t *newName)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::size_t length = (std::size_t)lstrlenW(folder);
    if (length + 12 > REPLACE_PATH_ROOM)
        return INVALID_HANDLE_VALUE;
    lstrcpyW(newName, folder);
    lstrcpyW(newName + length, L"q52XXXX.tmp");
    DWORD number = GetTickCount() ^ (GetCurrentProcessId() << 4);
    for (int attempt = 0; attempt < 100; attempt++, number += 7919) {
        for (int i = 0; i < 4; i++)
            newName[length + 3 + i] = digits[(number >> (12 - 4 * i)) & 0xF];
        HANDLE file = CreateFileW(newName, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Puts the new file in the target's place. A file that anyone has open cannot
// be replaced, and virus scanners, indexers and backup programs open a file
// for a moment after it changed: such a hold is waited out for about a
// second; a program that keeps the file open still makes the replacement fail.
static bool PutInPlace(const wchar_t *newName, const wchar_t *target)
{
    const int kTries = 20;
    const DWORD kPauseMs = 50;
    for (int attempt = 1;; attempt++) {
        if (MoveFileExW(newName, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!held || attempt == kTries)
            return false;
        Sleep(kPauseMs);
    }
}

bool ReplaceFileWhole(const wchar_t *target, const void *bytes, std::size_t size)
{
    wchar_t folder[REPLACE_PATH_ROOM];
    wchar_t *namePart = NULL;
    DWORD length = GetFullPathNameW(target, REPLACE_PATH_ROOM, folder, &namePart);
    if (length == 0 || length >= REPLACE_PATH_ROOM || namePart == NULL)
        return false;
    *namePart = L'\0';

    wchar_t newName[REPLACE_PATH_ROOM];
    HANDLE file = CreateNewFileIn(folder, newName);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = WriteWhole(file, static_cast<const unsigned char *>(bytes), size);
    if (!CloseHandle(file))
        ok = false;
    if (ok)
        ok = PutInPlace(newName, target);
    if (!ok)
        DeleteFileW(newName);
    return ok;
}
