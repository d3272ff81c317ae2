// Text pieces of the hexadecimal view.
#pragma once

// Two upper-case hexadecimal digits and a terminating zero: 0x0A gives "0A".
void FormatHexByte(unsigned char value, char out[3]);

// The label of view row n: "01:  " .. "50:  ".
void FormatRowLabel(int row, char out[8]);
