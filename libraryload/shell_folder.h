// A folder of the shell (the user's Documents, the desktop), asked of
// shell32 loaded from the system folder only when needed: linked, it would
// load with every start of the program.
#pragma once

#include <windows.h>

// The shell's folder names, as SHGetFolderPath takes them.
const int SHELL_FOLDER_DOCUMENTS = 0x0005; // CSIDL_PERSONAL: "Moje dokumenty" on XP, "Dokumenty" later
const int SHELL_FOLDER_DESKTOP = 0x0010;   // CSIDL_DESKTOPDIRECTORY

// The folder's path, without a separator at its end, into `path` (room for
// MAX_PATH characters); false when the shell cannot say.
bool ShellFolderPath(int folder, wchar_t *path);
