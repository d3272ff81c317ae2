// A load changes the table only when the whole file was read, fits, and
// fills at least the cells of the earlier format; a save goes to a temporary
// file beside the target that replaces the target only once every byte is on
// disk, so a failed save never leaves a truncated file where a good one stood.
#include "key_file.h"

#include <windows.h>

#include <cstring>

#include "key_file_format.h"

// Reads at most `limit` bytes into `bytes`; false on an I/O error (a short
// file is no error). *total says how many came.
static bool ReadPrefix(HANDLE file, unsigned char *bytes, std::size_t limit, std::size_t *total)
{
    *total = 0;
    while (*total < limit) {
        DWORD got = 0;
        if (!ReadFile(file, bytes + *total, (DWORD)(limit - *total), &got, NULL))
            return false;
        if (got == 0)
            break;
        *total += got;
    }
    return true;
}

KeyFileOutcome LoadKeyFile(const wchar_t *path, unsigned char *cells, std::size_t maxCells, std::size_t *loaded)
{
    *loaded = 0;
    // No key file holds more cells than the key table: room for more changes nothing.
    if (maxCells > KEY_FILE_MAX_CELLS)
        maxCells = KEY_FILE_MAX_CELLS;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return KEY_FILE_OPEN_FAILED;
    // No key file is longer than this. One byte more is enough to tell a file
    // with more data than the table holds, which is no key file: loading its
    // first bytes would put a stranger's data into the lock.
    unsigned char bytes[KeyFileBytesNeeded(KEY_FILE_MAX_CELLS) + 1];
    std::size_t size = 0;
    bool readOk = ReadPrefix(file, bytes, KeyFileBytesNeeded(maxCells) + 1, &size);
    CloseHandle(file);
    if (!readOk)
        return KEY_FILE_READ_FAILED;

    unsigned char decoded[KEY_FILE_MAX_CELLS + 1];
    std::size_t count = DecodeKeyFile(bytes, size, decoded, maxCells + 1);
    if (count > maxCells)
        return KEY_FILE_TOO_LONG;
    // An empty or cut-off file (a failed copy, a full stick) would change only
    // the leading cells and leave the rest of another table behind it, ready
    // to be written into a lock: no cell is taken from it.
    if (count < KEY_FILE_MIN_CELLS)
        return KEY_FILE_TOO_SHORT;
    std::memcpy(cells, decoded, count);
    *loaded = count;
    return KEY_FILE_OK;
}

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

// Puts the new file in the target's place. A file that anyone has open cannot
// be replaced, and virus scanners, indexers and backup programs open a file
// for a moment after it changed: such a hold is waited out for about a
// second; a program that keeps the file open still makes the save fail.
static bool PutInPlace(const wchar_t *tempName, const wchar_t *target)
{
    const int kTries = 20;
    const DWORD kPauseMs = 50;
    for (int attempt = 1;; attempt++) {
        if (MoveFileExW(tempName, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        DWORD error = GetLastError();
        bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!held || attempt == kTries)
            return false;
        Sleep(kPauseMs);
    }
}

// Writes the bytes to a new temporary file in the target's folder and puts it
// in place of the target; on failure the temporary file is removed.
static bool ReplaceWithNewFile(const wchar_t *target, const unsigned char *bytes, std::size_t size)
{
    wchar_t folder[MAX_PATH];
    wchar_t *namePart = NULL;
    if (!GetFullPathNameW(target, MAX_PATH, folder, &namePart) || namePart == NULL)
        return false;
    *namePart = L'\0';

    wchar_t tempName[MAX_PATH];
    if (!GetTempFileNameW(folder, L"q52", 0, tempName))
        return false;
    HANDLE temp = CreateFileW(tempName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    bool ok = temp != INVALID_HANDLE_VALUE;
    if (ok) {
        ok = WriteWhole(temp, bytes, size);
        if (!CloseHandle(temp))
            ok = false;
    }
    if (ok)
        ok = PutInPlace(tempName, target);
    if (!ok)
        DeleteFileW(tempName);
    return ok;
}

KeyFileOutcome SaveKeyFile(const wchar_t *path, const unsigned char *cells, std::size_t count)
{
    // More cells than any key file holds: refused before anything is touched.
    if (count > KEY_FILE_MAX_CELLS)
        return KEY_FILE_WRITE_FAILED;
    // The target must be writable (or creatable) before anything is written.
    HANDLE probe = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (probe == INVALID_HANDLE_VALUE)
        return KEY_FILE_OPEN_FAILED;
    bool existedBefore = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(probe);

    unsigned char bytes[KeyFileBytesNeeded(KEY_FILE_MAX_CELLS)];
    std::size_t size = EncodeKeyFile(cells, count, bytes, sizeof(bytes));
    if (!ReplaceWithNewFile(path, bytes, size)) {
        if (!existedBefore)
            DeleteFileW(path); // the empty file the check above created
        return KEY_FILE_WRITE_FAILED;
    }
    return KEY_FILE_OK;
}
