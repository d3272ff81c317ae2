// Where the program takes its two driver libraries from (and our chip-ID
// library the driver library, when the program has not loaded it): the
// program's folder, else the system folder, each named by its full path. A
// bare name would leave the choice to the system's search order, which on
// older Windows (XP, Vista, 7 without its loader update) still includes
// every folder on PATH, where anyone may have put a library of the same name.
#pragma once

#include <windows.h>

// Takes the current folder out of the search for the libraries' own
// dependencies (and, where the system has it, PATH too). Called once at start.
void KeepCurrentFolderOutOfLibrarySearch();

// Loads `fileName` from the program's folder, or, when it cannot be loaded
// from there, from the system folder; NULL when neither works.
HMODULE LoadLibraryOfProgram(const wchar_t *fileName);
