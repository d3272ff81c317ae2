#include "file_dialogs.h"

#include <commdlg.h>

#include <cstddef>
#include <cstring>

// The file dialog record in its classic form, without the fields that came
// later: 76 bytes in a 32-bit program, the same fields' size in a 64-bit one.
constexpr DWORD OPENFILENAME_SIZE = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
#ifndef _WIN64
static_assert(OPENFILENAME_SIZE == 76, "the 32-bit file dialog record is 76 bytes");
#endif

static const char FILE_FILTER[] = "Pliki binarne (*.dat)\0*.dat\0Wszystkie pliki\0*.*\0";

// The file dialogs live in comdlg32.dll, which brings much of the shell with
// it: linked at start-up it cost more time than the rest of the program's
// start, so it is loaded when a file dialog is first wanted.
typedef BOOL(WINAPI *FileDialogFunction)(LPOPENFILENAMEA);

static bool RunFileDialog(const char *functionName, char *fileName, const char *title, DWORD flags)
{
    OPENFILENAMEA ofn;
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

    static HMODULE commonDialogs;
    if (commonDialogs == NULL)
        commonDialogs = LoadLibraryA("comdlg32.dll");
    FileDialogFunction run = commonDialogs == NULL ? NULL
                             : reinterpret_cast<FileDialogFunction>(reinterpret_cast<void (*)(void)>(
                                   GetProcAddress(commonDialogs, functionName)));
    // Without the dialog the command ends as if it had been cancelled.
    return run != NULL && run(&ofn);
}

bool AskFileToOpen(char *fileName)
{
    return RunFileDialog("GetOpenFileNameA", fileName, "Otwórz plik", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
}

bool AskFileToSave(char *fileName)
{
    return RunFileDialog("GetSaveFileNameA", fileName, "Zapisz plik", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
}
