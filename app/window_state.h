// What the main window's commands share: the application icon, the
// availability flags, the enabling rule and the error report.
#pragma once

#include <windows.h>

extern HICON hIcon; // small icon of the main window and the device dialog

extern int UrzadzenieOtwarte; // an interface is open: chosen, and not closed by a new choice since
extern int DaneWTablicy;      // the key table holds data from the lock or a file

// Enables each button whose flags are set and disables the others, so that
// no button offers a command that can only fail: "Odczytaj dane z zamka"
// with an interface open, "Zapisz dane do zamka" with an interface open and
// data in the table, as "Porównaj dane z zamkiem", "Zapisz dane do pliku"
// with data in the table.
void AktualizujKontrolki();

// The error report: caption "Błąd", error icon, one OK button.
void ShowError(HWND owner, const char *text);
