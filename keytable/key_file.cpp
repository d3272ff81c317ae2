// A load changes the table only when the whole file was read, fits, and
// fills at least the cells of the earlier format; a save goes to a new file
// beside the target that replaces the target only once every byte is on
// disk (filereplace/), so a failed save never leaves a truncated file where
// a good one stood.
#include "key_file.h"

#include <windows.h>

#include <cstring>

#include "file_replace.h"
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

// Saves under `path`, made (or opened) with `disposition` first, so that the
// target is known to be writable before anything is written.
static KeyFileOutcome SaveWith(const wchar_t *path, const unsigned char *cells, std::size_t count, DWORD disposition,
                               bool *nameTaken)
{
    *nameTaken = false;
    // More cells than any key file holds: refused before anything is touched.
    if (count > KEY_FILE_MAX_CELLS)
        return KEY_FILE_WRITE_FAILED;
    HANDLE probe = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (probe == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return KEY_FILE_OPEN_FAILED;
    }
    bool existedBefore = disposition == OPEN_ALWAYS && GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(probe);

    unsigned char bytes[KeyFileBytesNeeded(KEY_FILE_MAX_CELLS)];
    std::size_t size = EncodeKeyFile(cells, count, bytes, sizeof(bytes));
    if (!ReplaceFileWhole(path, bytes, size)) {
        if (!existedBefore)
            DeleteFileW(path); // the empty file the check above created
        return KEY_FILE_WRITE_FAILED;
    }
    return KEY_FILE_OK;
}

KeyFileOutcome SaveKeyFile(const wchar_t *path, const unsigned char *cells, std::size_t count)
{
    bool nameTaken;
    return SaveWith(path, cells, count, OPEN_ALWAYS, &nameTaken);
}

KeyFileOutcome SaveNewKeyFile(const wchar_t *path, const unsigned char *cells, std::size_t count, bool *nameTaken)
{
    return SaveWith(path, cells, count, CREATE_NEW, nameTaken);
}
