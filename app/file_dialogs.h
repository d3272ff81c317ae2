// The open and save dialogs for key files (*.dat).
#pragma once

#include <windows.h>

// Each shows its dialog with an empty name; true with the chosen name in
// fileName (MAX_PATH characters), false when the user cancelled or the
// dialog could not be shown.
bool AskFileToOpen(char *fileName);
bool AskFileToSave(char *fileName);
