// A load changes the table only when the whole file was read and fits; a
// save goes to a temporary file beside the target that replaces the target
// only once every byte is on disk, so a failed save never leaves a truncated
// file where a good one stood.
#include "key_file.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "key_file_format.h"

// Reads at most `limit` bytes; false on an I/O error (a short file is no error).
static bool ReadPrefix(HANDLE file, std::vector<unsigned char> &bytes, std::size_t limit)
{
    bytes.resize(limit);
    std::size_t total = 0;
    while (total < limit) {
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + total, (DWORD)(limit - total), &got, NULL))
            return false;
        if (got == 0)
            break;
        total += got;
    }
    bytes.resize(total);
    return true;
}

KeyFileOutcome LoadKeyFile(const char *path, unsigned char *cells, std::size_t maxCells, std::size_t *loaded)
{
    *loaded = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return KEY_FILE_OPEN_FAILED;
    // No key file is longer than this. One byte more is enough to tell a file
    // with more data than the table holds, which is no key file: loading its
    // first bytes would put a stranger's data into the lock.
    std::vector<unsigned char> bytes;
    bool readOk = ReadPrefix(file, bytes, KeyFileBytesNeeded(maxCells) + 1);
    CloseHandle(file);
    if (!readOk)
        return KEY_FILE_READ_FAILED;

    std::vector<unsigned char> decoded(maxCells + 1);
    std::size_t count = DecodeKeyFile(bytes.data(), bytes.size(), decoded.data(), maxCells + 1);
    if (count > maxCells)
        return KEY_FILE_TOO_LONG;
    std::memcpy(cells, decoded.data(), count);
    *loaded = count;
    return KEY_FILE_OK;
}

// Writes every byte and flushes it to disk; false at the first failure.
static bool WriteWhole(HANDLE file, const std::vector<unsigned char> &bytes)
{
    std::size_t total = 0;
    while (total < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + total, (DWORD)(bytes.size() - total), &written, NULL) ||
            written == 0)
            return false;
        total += written;
    }
    return FlushFileBuffers(file) != 0;
}

// Writes the bytes to a new temporary file in the target's folder and puts it
// in place of the target; on failure the temporary file is removed.
static bool ReplaceWithNewFile(const char *target, const std::vector<unsigned char> &bytes)
{
    char folder[MAX_PATH];
    char *namePart = NULL;
    if (!GetFullPathNameA(target, MAX_PATH, folder, &namePart) || namePart == NULL)
        return false;
    *namePart = '\0';

    char tempName[MAX_PATH];
    if (!GetTempFileNameA(folder, "q52", 0, tempName))
        return false;
    HANDLE temp = CreateFileA(tempName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    bool ok = temp != INVALID_HANDLE_VALUE;
    if (ok) {
        ok = WriteWhole(temp, bytes);
        if (!CloseHandle(temp))
            ok = false;
    }
    if (ok)
        ok = MoveFileExA(tempName, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok)
        DeleteFileA(tempName);
    return ok;
}

KeyFileOutcome SaveKeyFile(const char *path, const unsigned char *cells, std::size_t count)
{
    // The target must be writable (or creatable) before anything is written.
    HANDLE probe = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (probe == INVALID_HANDLE_VALUE)
        return KEY_FILE_OPEN_FAILED;
    bool existedBefore = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(probe);

    if (!ReplaceWithNewFile(path, EncodeKeyFile(cells, count))) {
        if (!existedBefore)
            DeleteFileA(path); // the empty file the check above created
        return KEY_FILE_WRITE_FAILED;
    }
    return KEY_FILE_OK;
}
