#include "file_dialogs.h"

#include <commdlg.h>

#include <cstddef>
#include <cstring>

#include "../libraryload/entry_point.h"
#include "polish_text.h"

// The file dialog record in its classic form, without the fields that came
// later: 76 bytes in a 32-bit program, the same fields' size in a 64-bit one.
constexpr DWORD OPENFILENAME_SIZE = offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(LPCWSTR);
#ifndef _WIN64
static_assert(OPENFILENAME_SIZE == 76, "the 32-bit file dialog record is 76 bytes");
#endif

static const char KEY_FILE_FILTER[] = "Pliki binarne (*.dat)\0*.dat\0Wszystkie pliki\0*.*\0";
static const char REPORT_FILTER[] = "Pliki tekstowe (*.txt)\0*.txt\0";

// What tells one file dialog of the program from another.
struct FileDialog {
    const char *function;           // "GetOpenFileNameW" or "GetSaveFileNameW"
    HWND owner;
    const char *filter;             // texts of the program, each ending with a zero, and one more zero
    std::size_t filterSize;         // with every zero
    DWORD filterIndex;
    const char *title;
    DWORD flags;                    // besides OFN_NOCHANGEDIR, which every dialog has
    const wchar_t *defaultExtension;
};

// The file dialogs live in comdlg32.dll, which brings much of the shell with
// it: linked at start-up it cost more time than the rest of the program's
// start, so it is loaded when a file dialog is first wanted. Their wide forms
// take any name the system accepts, whatever its code page lacks.
typedef BOOL(WINAPI *FileDialogFunction)(LPOPENFILENAMEW);

// Shows the dialog with the name fileName holds (room: its size in
// characters); true with the chosen name there.
static bool RunFileDialog(const FileDialog &dialog, wchar_t *fileName, DWORD room)
{
    // The filter converted whole, every zero included.
    wchar_t filter[128];
    if (dialog.filterSize > sizeof(filter) / sizeof(filter[0]) ||
        MultiByteToWideChar(PROGRAM_CODE_PAGE, 0, dialog.filter, (int)dialog.filterSize, filter,
                            sizeof(filter) / sizeof(filter[0])) == 0)
        return false;
    wchar_t title[64];
    PolishToWide(dialog.title, title, sizeof(title) / sizeof(title[0]));

    OPENFILENAMEW ofn;
    std::memset(&ofn, 0, sizeof(ofn));
    ofn.lStructSize = OPENFILENAME_SIZE;
    ofn.hwndOwner = dialog.owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = dialog.filterIndex;
    ofn.lpstrFile = fileName;
    ofn.nMaxFile = room;
    ofn.lpstrTitle = title;
    // Browsing moves the current folder with the dialog; without this flag
    // it would stay in the chosen file's folder for the rest of the run,
    // and a folder that is a program's current folder cannot be renamed,
    // nor its memory stick ejected.
    ofn.Flags = dialog.flags | OFN_NOCHANGEDIR;
    ofn.lpstrDefExt = dialog.defaultExtension;

    static HMODULE commonDialogs;
    if (commonDialogs == NULL)
        commonDialogs = LoadLibraryA("comdlg32.dll");
    FileDialogFunction run = EntryPoint<FileDialogFunction>(commonDialogs, dialog.function);
    // Without the dialog the command ends as if it had been cancelled.
    return run != NULL && run(&ofn);
}

bool AskFileToOpen(HWND owner, wchar_t *fileName)
{
    const FileDialog dialog = {"GetOpenFileNameW", owner, KEY_FILE_FILTER, sizeof(KEY_FILE_FILTER), 0,
                               "Otwórz plik", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, L"dat"};
    fileName[0] = L'\0';
    return RunFileDialog(dialog, fileName, MAX_PATH);
}

bool AskFileToSave(HWND owner, wchar_t *fileName)
{
    const FileDialog dialog = {"GetSaveFileNameW", owner, KEY_FILE_FILTER, sizeof(KEY_FILE_FILTER), 0,
                               "Zapisz plik", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, L"dat"};
    fileName[0] = L'\0';
    return RunFileDialog(dialog, fileName, MAX_PATH);
}

bool AskReportFileToSave(HWND owner, wchar_t *fileName, DWORD room)
{
    const FileDialog dialog = {"GetSaveFileNameW", owner, REPORT_FILTER, sizeof(REPORT_FILTER), 1,
                               "Zapisz raport diagnostyczny",
                               OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, L"txt"};
    return RunFileDialog(dialog, fileName, room);
}
