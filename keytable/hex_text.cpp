#include "hex_text.h"

#include <cstdio>
#include <cstring>

#include "key_table.h"

void FormatHexByte(unsigned char value, char out[3])
{
    static const char digits[] = "0123456789ABCDEF";
    out[0] = digits[value >> 4];
    out[1] = digits[value & 0x0F];
    out[2] = '\0';
}

void FormatRowLabel(int row, char out[8])
{
    std::snprintf(out, 8, "%02i:  ", row);
}

void StartHexView(HexViewCursor &cursor)
{
    cursor.column = 0;
    cursor.nextRow = 1;
}

void HexPieceForByte(HexViewCursor &cursor, unsigned char value, char out[HEX_PIECE_SIZE])
{
    out[0] = '\0';
    cursor.column++;
    if (cursor.column == 1) {
        FormatRowLabel(cursor.nextRow, out);
        cursor.nextRow++;
    }
    char digits[3];
    FormatHexByte(value, digits);
    std::strcat(out, digits);
    if (cursor.column == KEY_BYTES) {
        cursor.column = 0;
        std::strcat(out, "\r\n");
    }
}
