// The program's file dialogs: open and save of key files (*.dat), save of
// the diagnostic report (*.txt).
#pragma once

#include <windows.h>

// Every dialog is owned by `owner` (the main window), which takes no input
// while it is open, and leaves the program's current folder where it was:
// a folder the user browsed to (a key file's on a memory stick) is never
// held by the program afterwards.

// Each shows its dialog with an empty name; true with the chosen name in
// fileName (MAX_PATH characters, UTF-16: any name the system accepts),
// false when the user cancelled or the dialog could not be shown.
bool AskFileToOpen(HWND owner, wchar_t *fileName);
bool AskFileToSave(HWND owner, wchar_t *fileName);

// The report's save dialog, with the name fileName holds (room: its size in
// characters) to begin with.
bool AskReportFileToSave(HWND owner, wchar_t *fileName, DWORD room);
