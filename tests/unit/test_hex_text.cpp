#include <gtest/gtest.h>

#include <string>

#include "hex_text.h"

TEST(HexText, EveryByteIsTwoUpperCaseDigits)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int value = 0; value < 256; value++) {
        char text[3] = {'x', 'x', 'x'};
        FormatHexByte((unsigned char)value, text);
        std::string expected{digits[value / 16], digits[value % 16]};
        EXPECT_EQ(expected, std::string(text)) << "byte " << value;
    }
}

TEST(HexText, RowLabelsHaveTwoDigitsAColonAndTwoBlanks)
{
    struct Case {
        int row;
        const char *label;
    } cases[] = {{1, "01:  "}, {9, "09:  "}, {10, "10:  "}, {50, "50:  "}};
    for (const Case &c : cases) {
        char label[8];
        FormatRowLabel(c.row, label);
        EXPECT_STREQ(c.label, label);
    }
}
