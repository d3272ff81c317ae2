#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The text a fill of the view puts in, byte by byte, from the start of a fill.
static std::string ViewTextOf(const std::vector<unsigned char> &bytes)
{
    HexViewCursor cursor;
    StartHexView(cursor);
    std::string text;
    for (unsigned char b : bytes) {
        char piece[HEX_PIECE_SIZE];
        HexPieceForByte(cursor, b, piece);
        text += piece;
    }
    return text;
}

TEST(HexText, FillsGiveNumberedRowsOfFiveBytes)
{
    struct Case {
        const char *name;
        std::vector<unsigned char> bytes;
        std::string text;
    } cases[] = {
        {"nothing", {}, ""},
        {"one key", {0x0A, 0x1B, 0xC2, 0x00, 0xFF}, "01:  0A1BC200FF\r\n"},
        {"a read that ended after 7 bytes", {1, 2, 3, 4, 5, 0xAB, 0x05}, "01:  0102030405\r\n02:  AB05"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.text, ViewTextOf(c.bytes)) << c.name;
}

TEST(HexText, WholeTableIsFiftyRowsOf17Characters)
{
    std::vector<unsigned char> table(250);
    for (int i = 0; i < 250; i++)
        table[i] = (unsigned char)(i * 7);
    std::string text = ViewTextOf(table);
    ASSERT_EQ(850u, text.size());
    for (int row = 1; row <= 50; row++) {
        std::string line = text.substr((row - 1) * 17, 17);
        char label[8];
        FormatRowLabel(row, label);
        std::string expected = label;
        for (int i = 0; i < 5; i++) {
            char digits[3];
            FormatHexByte(table[(row - 1) * 5 + i], digits);
            expected += digits;
        }
        EXPECT_EQ(expected + "\r\n", line) << "row " << row;
    }
}
