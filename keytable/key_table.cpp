#include "key_table.h"

#include <cstring>

#include "hex_text.h"
#include "../app/gui.h"

unsigned char tablica_z_danymi[TABLE_CELLS];

// Writing state of the view within one fill.
static int column;  // bytes already in the current row; 0: the next byte starts a row
static int nextRow; // label of the next row

void AppendWindowText(HWND window, const char *text)
{
    int length = GetWindowTextLengthA(window);
    SendMessageA(window, EM_SETSEL, (WPARAM)length, (LPARAM)length);
    SendMessageA(window, EM_REPLACESEL, FALSE, (LPARAM)text);
}

void ClearDataView()
{
    SetWindowTextA(hText_Info, "");
    column = 0;
    nextRow = 1;
}

void AppendDataByte(unsigned char value)
{
    // The row label, the two digits and the line end go in with one append.
    char piece[16] = "";
    column++;
    if (column == 1) {
        FormatRowLabel(nextRow, piece);
        nextRow++;
    }
    char digits[3];
    FormatHexByte(value, digits);
    std::strcat(piece, digits);
    if (column == KEY_BYTES) {
        column = 0;
        std::strcat(piece, "\r\n");
    }
    AppendWindowText(hText_Info, piece);
}

void HoldViewDrawing(bool hold)
{
    // Held back on the main window: the view's own flag does not stop its
    // scroll bar from being drawn at every append.
    SendMessageA(MainWindow(), WM_SETREDRAW, hold ? FALSE : TRUE, 0);
    if (!hold)
        RedrawWindow(hText_Info, NULL, NULL, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_UPDATENOW);
}

void ShowDataTable()
{
    ClearDataView();
    HoldViewDrawing(true);
    for (int i = 1; i < TABLE_CELLS; i++)
        AppendDataByte(tablica_z_danymi[i]);
    HoldViewDrawing(false);
}
