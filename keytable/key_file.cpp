// Loading and saving key files. The file is read and written in binary mode
// around the key-file format functions, so the bytes on disk are the same on
// every system. A load changes the table only when the whole read worked; a
// save goes to a temporary file beside the target that replaces the target
// only once every byte is on disk, so a failed save never leaves a
// truncated file where a good one stood.
#include "key_file.h"

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "key_file_format.h"
#include "key_table.h"
#include "../app/gui.h"
#include "../app/main.h"

// The file dialog record in its classic form, without the fields that came
// later: 76 bytes in a 32-bit program, the same fields' size in a 64-bit one.
constexpr DWORD OPENFILENAME_SIZE = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
#ifndef _WIN64
static_assert(OPENFILENAME_SIZE == 76, "the 32-bit file dialog record is 76 bytes");
#endif

static const char FILE_FILTER[] = "Pliki binarne (*.dat)\0*.dat\0Wszystkie pliki\0*.*\0";

static void PrepareFileDialog(OPENFILENAMEA &ofn, char *fileName, const char *title, DWORD flags)
{
    std::memset(&ofn, 0, sizeof(ofn));
    fileName[0] = '\0';
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.hwndOwner = NULL;
    ofn.lpstrFilter = FILE_FILTER;
    ofn.nFilterIndex = 0;
    ofn.lpstrFile = fileName;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = title;
    ofn.Flags = flags;
    ofn.lpstrDefExt = "dat";
}

// The file dialogs live in comdlg32.dll, which brings much of the shell with
// it: linked at start-up it cost more time than the rest of the program's
// start, so it is loaded when a file dialog is first wanted.
typedef BOOL(WINAPI *FileDialogFunction)(LPOPENFILENAMEA);

static BOOL RunFileDialog(const char *functionName, OPENFILENAMEA &ofn)
{
    static HMODULE commonDialogs;
    if (commonDialogs == NULL)
        commonDialogs = LoadLibraryA("comdlg32.dll");
    FileDialogFunction run = commonDialogs == NULL ? NULL
                             : reinterpret_cast<FileDialogFunction>(reinterpret_cast<void (*)(void)>(
                                   GetProcAddress(commonDialogs, functionName)));
    // Without the dialog the command ends as if it had been cancelled.
    return run != NULL && run(&ofn);
}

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

void OpenDataFile()
{
    char fileName[MAX_PATH];
    OPENFILENAMEA ofn;
    PrepareFileDialog(ofn, fileName, "Otwórz plik", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
    if (!RunFileDialog("GetOpenFileNameA", ofn))
        return;

    HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        ShowError(MainWindow(), "Błąd otwarcia pliku");
        return;
    }
    // No key file is longer than this; a larger file is not read whole.
    std::vector<unsigned char> bytes;
    bool readOk = ReadPrefix(file, bytes, KeyFileBytesNeeded(TABLE_CELLS));
    CloseHandle(file);
    if (!readOk) {
        ShowError(MainWindow(), "Błąd odczytu pliku");
        return;
    }

    unsigned char cells[TABLE_CELLS];
    std::size_t count = DecodeKeyFile(bytes.data(), bytes.size(), cells, TABLE_CELLS);
    std::memcpy(tablica_z_danymi, cells, count);

    ShowDataTable();
    DaneWTablicy = 1;
    AktualizujKontrolki();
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

void SaveDataFile()
{
    char fileName[MAX_PATH];
    OPENFILENAMEA ofn;
    PrepareFileDialog(ofn, fileName, "Zapisz plik", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
    if (!RunFileDialog("GetSaveFileNameA", ofn))
        return;

    // The target must be writable (or creatable) before anything is written.
    HANDLE probe = CreateFileA(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (probe == INVALID_HANDLE_VALUE) {
        ShowError(MainWindow(), "Błąd otwarcia pliku");
        return;
    }
    bool existedBefore = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(probe);

    if (!ReplaceWithNewFile(fileName, EncodeKeyFile(tablica_z_danymi, TABLE_CELLS))) {
        if (!existedBefore)
            DeleteFileA(fileName); // the empty file the check above created
        ShowError(MainWindow(), "Błąd zapisu pliku");
    }
}
