#include "key_table.h"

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
    column++;
    if (column == 1) {
        char label[8];
        FormatRowLabel(nextRow, label);
        AppendWindowText(hText_Info, label);
        nextRow++;
    }
    char digits[3];
    FormatHexByte(value, digits);
    AppendWindowText(hText_Info, digits);
    if (column == KEY_BYTES) {
        column = 0;
        AppendWindowText(hText_Info, "\r\n");
    }
}

void ShowDataTable()
{
    ClearDataView();
    for (int i = 1; i < TABLE_CELLS; i++)
        AppendDataByte(tablica_z_danymi[i]);
}
