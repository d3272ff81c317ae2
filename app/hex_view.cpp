#include "hex_view.h"

#include "gui.h"
#include "../keytable/hex_text.h"
#include "../keytable/key_table.h"

// Where the next byte of the current fill goes.
static HexViewCursor cursor;

void AppendWindowText(HWND window, const char *text)
{
    int length = GetWindowTextLengthA(window);
    SendMessageA(window, EM_SETSEL, (WPARAM)length, (LPARAM)length);
    SendMessageA(window, EM_REPLACESEL, FALSE, (LPARAM)text);
}

void ClearDataView()
{
    SetWindowTextA(hText_Info, "");
    StartHexView(cursor);
}

void AppendDataByte(unsigned char value)
{
    // The row label, the two digits and the line end go in with one append.
    char piece[HEX_PIECE_SIZE];
    HexPieceForByte(cursor, value, piece);
    AppendWindowText(hText_Info, piece);
}

void HoldViewDrawing(bool hold)
{
    SendMessageA(hText_Info, WM_SETREDRAW, hold ? FALSE : TRUE, 0);
    // Wine's edit control does nothing with the message, so its scroll bar
    // would still be drawn at every append. The default handling marks the
    // view itself as not to be drawn until it is released.
    DefWindowProcA(hText_Info, WM_SETREDRAW, hold ? FALSE : TRUE, 0);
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
