// What the main window's commands share: the application icon, the
// availability flags, the enabling rule and the error report.
#pragma once

#include <windows.h>

extern HICON hIcon; // small icon of the main window and the device dialog

extern int UrzadzenieOtwarte; // a device has been opened in this run
extern int DaneWTablicy;      // the key table holds data from the lock or a file

// Enables the buttons whose flags are set; never disables anything.
void AktualizujKontrolki();

// The error report: caption "Błąd", error icon, one OK button.
void ShowError(HWND owner, const char *text);
