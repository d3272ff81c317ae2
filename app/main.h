// Shared state of the main window: the icon, the availability flags,
// the open-device flag and the enabling rule.
#pragma once

#include <windows.h>

extern HICON hIcon;

extern int UrzadzenieOtwarte; // a device has been opened in this run
extern int DaneWTablicy;      // the key table holds data from the lock or a file
extern int DeviceIsOpen;      // ftHandle is an open device

// Enables the buttons whose flags are set; never disables anything.
void AktualizujKontrolki();

// The error report: caption "Błąd", error icon, one OK button.
void ShowError(HWND owner, const char *text);
