#include "hex_text.h"

#include <cstdio>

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
