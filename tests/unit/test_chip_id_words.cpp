// The chip ID from its two EEPROM words. Each expected ID below was worked
// out by hand from the rule, not by the code under test: swap the bytes of
// each word, put word 0x43 above word 0x44, move the bits of every byte
// (0->1, 1->6, 2->0, 3->7, 4->3, 5->4, 6->2, 7->5), then XOR 0xA5F0F7D1.
#include <gtest/gtest.h>

#include "chip_id_words.h"

namespace {

struct WordsCase {
    const char *name;
    uint16_t word43, word44;
    uint32_t chipId;
};

const WordsCase kCases[] = {
    {"all zeros: the mask alone", 0x0000, 0x0000, 0xA5F0F7D1},
    {"all ones: the mask inverted", 0xFFFF, 0xFFFF, 0x5A0F082E},
    // One bit of the lowest byte: word 0x44's second byte, after the swap.
    {"bit 0 goes to bit 1", 0x0000, 0x0100, 0xA5F0F7D3},
    {"bit 1 goes to bit 6", 0x0000, 0x0200, 0xA5F0F791},
    {"bit 2 goes to bit 0", 0x0000, 0x0400, 0xA5F0F7D0},
    {"bit 3 goes to bit 7", 0x0000, 0x0800, 0xA5F0F751},
    {"bit 4 goes to bit 3", 0x0000, 0x1000, 0xA5F0F7D9},
    {"bit 5 goes to bit 4", 0x0000, 0x2000, 0xA5F0F7C1},
    {"bit 6 goes to bit 2", 0x0000, 0x4000, 0xA5F0F7D5},
    {"bit 7 goes to bit 5", 0x0000, 0x8000, 0xA5F0F7F1},
    // Where each byte of the words ends up.
    {"first byte of word 0x44: second byte of the ID", 0x0000, 0x0001, 0xA5F0F5D1},
    {"second byte of word 0x43: third byte of the ID", 0x0100, 0x0000, 0xA5F2F7D1},
    {"first byte of word 0x43: top byte of the ID", 0x0001, 0x0000, 0xA7F0F7D1},
    {"top bit of the ID's source", 0x0080, 0x0000, 0x85F0F7D1},
    // 0x3412CDAB, bytes 34 12 CD AB -> 19 48 A7 F2 -> XOR -> BC B8 50 23.
    {"a mixed pair", 0x1234, 0xABCD, 0xBCB85023},
};

TEST(ChipIdWords, IdFromTheTwoWords)
{
    for (const WordsCase &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChipIdFromEepromWords(c.word43, c.word44), c.chipId);
    }
}

// The simulated interfaces make their words with the inverse: it must give
// the same words back for the table above and for IDs all over the range.
TEST(ChipIdWords, WordsForAnIdGiveThatIdBack)
{
    for (const WordsCase &c : kCases) {
        SCOPED_TRACE(c.name);
        uint16_t word43 = 0, word44 = 0;
        EepromWordsForChipId(c.chipId, &word43, &word44);
        EXPECT_EQ(word43, c.word43);
        EXPECT_EQ(word44, c.word44);
    }
    uint32_t id = 1;
    for (int i = 0; i < 1000; i++, id = id * 1664525u + 1013904223u) {
        uint16_t word43 = 0, word44 = 0;
        EepromWordsForChipId(id, &word43, &word44);
        ASSERT_EQ(ChipIdFromEepromWords(word43, word44), id) << std::hex << id;
    }
}

}  // namespace
