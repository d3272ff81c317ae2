// The key table and its hexadecimal view in the main window.
#pragma once

#include <windows.h>

// Cells 1..250 are the lock's 50 keys of 5 bytes (key n is cells 5n-4..5n);
// cell 0 comes only from key files.
const int max_liczba_kluczy = 50;
const int KEY_BYTES = 5;
const int TABLE_CELLS = max_liczba_kluczy * KEY_BYTES + 1;
extern unsigned char tablica_z_danymi[TABLE_CELLS];

void AppendWindowText(HWND window, const char *text);
void ClearDataView();
void AppendDataByte(unsigned char value);
void ShowDataTable();

// Every append to the view redraws its scroll bar at once, which costs far
// more than the append itself. While a fill pours bytes in, drawing is held
// back; releasing it shows the view as it stands.
void HoldViewDrawing(bool hold);
