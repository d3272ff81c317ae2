// The device choice dialog (dialog 103): lists the interfaces, opens the chosen one.
#pragma once

#include <windows.h>

extern int ret; // result of the dialog's latest OpenDevice

INT_PTR CALLBACK DlgProc_OpenFtdiDevice(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The main window's "Wybierz interfejs USB": runs the dialog, then the enabling rule.
void ChooseDevice(HWND mainWindow);
