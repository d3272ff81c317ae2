// The device choice dialog (dialog 103) and the opening of the chosen device.
#pragma once

#include <windows.h>

extern DWORD iDevice; // index of the device to open: the selected row
extern int ret;       // result of the dialog's latest OpenDevice

// Opens device iDevice at the given baud rate and sends a 100 ms break.
// 0: open; -1: FT_Open failed, nothing open; -3: open, but the baud rate failed.
int OpenDevice(unsigned long baud);

INT_PTR CALLBACK DlgProc_OpenFtdiDevice(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
