// Handles of the main window's controls that the commands change.
#pragma once

#include <windows.h>

extern HWND hText_Info;
extern HWND hButtonReadData;
extern HWND hButtonWriteData;
extern HWND hButtonSaveFile;
extern HWND hButtonCompareData;
extern HWND hTableSource; // the line that says where the table came from

void guiInit(HWND hwndDlg);

// The main window: the owner of the commands' reports.
HWND MainWindow();
