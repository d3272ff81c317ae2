// Text of the hexadecimal view: 50 rows "01:  " .. "50:  ", each with the
// five bytes of one key as two upper-case digits, ending with "\r\n".
#pragma once

// Two upper-case hexadecimal digits and a terminating zero: 0x0A gives "0A".
void FormatHexByte(unsigned char value, char out[3]);

// The label of view row n: "01:  " .. "50:  ".
void FormatRowLabel(int row, char out[8]);

// Where the next byte of a fill goes: `column` bytes are already in the
// current row (0: the next byte starts a row), `nextRow` labels that row.
struct HexViewCursor {
    int column;
    int nextRow;
};

// A fill starts at row 1.
void StartHexView(HexViewCursor &cursor);

// The text one more byte adds to the view (its row's label before the first
// byte of a row, "\r\n" after the fifth) and the cursor moved past it.
const int HEX_PIECE_SIZE = 16;
void HexPieceForByte(HexViewCursor &cursor, unsigned char value, char out[HEX_PIECE_SIZE]);
