// The program's file dialogs: open and save of key files (*.dat), save of
// the diagnostic report (*.txt).
#pragma once

#include <windows.h>

// Each shows its dialog with an empty name; true with the chosen name in
// fileName (MAX_PATH characters, UTF-16: any name the system accepts),
// false when the user cancelled or the dialog could not be shown.
bool AskFileToOpen(wchar_t *fileName);
bool AskFileToSave(wchar_t *fileName);

// The report's save dialog, owned by `owner`, with the name fileName holds
// (room: its size in characters) to begin with.
bool AskReportFileToSave(HWND owner, wchar_t *fileName, DWORD room);
