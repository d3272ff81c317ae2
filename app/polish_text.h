// The program's own texts are kept in code page 1250, as a Polish Windows
// reads them. A Windows of another language reads ANSI text in its own code
// page ("Nie mo¿na za³adowaæ" under 1252), so every text the program shows
// goes to the system in UTF-16, converted from 1250.
#pragma once

#include <windows.h>

const UINT PROGRAM_CODE_PAGE = 1250;

// Converts a zero-terminated text of the program into `wide`, which has room
// for `room` characters; the result always ends with a zero (cut if it does
// not fit). Returns the characters written, without the zero.
int PolishToWide(const char *text, wchar_t *wide, int room);

// MessageBox with the program's texts.
int PolishMessageBox(HWND owner, const char *text, const char *caption, UINT type);

// SetWindowText with a text of the program.
void SetPolishWindowText(HWND window, const char *text);

// The two kinds together: a text of the program, a UTF-16 text (a path,
// whose letters need not be in any code page) and a text of the program
// again. Each returns what its single-kind form returns.
int PolishMessageBoxWith(HWND owner, const char *before, const wchar_t *middle, const char *after,
                         const char *caption, UINT type);
void SetPolishWindowTextWith(HWND window, const char *before, const wchar_t *middle, const char *after);
