// The hexadecimal view: the main window's read-only edit control showing the
// key table's cells 1..250 as 50 rows of 5 bytes.
#pragma once

#include <windows.h>

void AppendWindowText(HWND window, const char *text);
// Empties the view; the next byte starts row 01.
void ClearDataView();
void AppendDataByte(unsigned char value);
// Draws the whole view afresh from the key table.
void ShowDataTable();

// Every append to the view redraws its scroll bar at once, which costs far
// more than the append itself. While a fill pours bytes in, drawing is held
// back; releasing it shows the view as it stands.
void HoldViewDrawing(bool hold);
