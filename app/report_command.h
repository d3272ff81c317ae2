// The diagnostic report (report/) as the user reaches it: from the main
// window's system menu, and from the command line, qt52804.exe /raport [PLIK].
#pragma once

#include <windows.h>

// Adds "Raport diagnostyczny..." below a separator to the window's system menu.
void AddReportToSystemMenu(HWND mainWindow);

// The menu command: asks where to save the report, writes it and says where
// it went, or reports that it could not be written.
void MakeReportFromMenu(HWND mainWindow);

// When the command line asks for a report: binds both libraries as at
// start, writes the report (a missing library is told in the report) and
// returns the exit code, 0 or 1 when the file could not be written; -1
// when the command line does not ask. With a file named (/raport PLIK) it
// shows nothing; without one the report goes on the desktop and the menu
// command's box says where it went, or that it could not be written.
int MakeReportIfAsked();
