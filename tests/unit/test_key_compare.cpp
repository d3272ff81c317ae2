// The check of a write: the keys that differ between the table sent and the
// one read back, and their list as the report shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "key_compare.h"

namespace {

std::vector<unsigned char> Table()
{
    std::vector<unsigned char> table(LOCK_TABLE_BYTES);
    for (int i = 0; i < LOCK_TABLE_BYTES; i++)
        table[i] = (unsigned char)(i * 37 + 11);
    return table;
}

std::vector<int> Keys(const KeyList &list)
{
    return std::vector<int>(list.keys, list.keys + list.count);
}

std::string Text(const KeyList &list, size_t size = KEY_LIST_TEXT_SIZE)
{
    std::vector<char> out(size + 1, 'x');
    FormatKeyList(list, out.data(), size);
    return out.data();
}

} // namespace

TEST(KeyCompare, NamesEveryKeyWithAByteThatDiffers)
{
    struct Case {
        const char *name;
        std::vector<int> changedBytes; // 0-based bytes of the 250 that differ
        std::vector<int> keys;
        const char *text;
    };
    const Case cases[] = {
        {"the same table", {}, {}, ""},
        // Key n is bytes 5n-5..5n-1: the edges of keys 1, 2, 49, 50.
        {"the first byte", {0}, {1}, "1"},
        {"the last byte of key 1", {4}, {1}, "1"},
        {"the first byte of key 2", {5}, {2}, "2"},
        {"the last byte", {249}, {50}, "50"},
        {"the first byte of key 50", {245}, {50}, "50"},
        {"two bytes of one key", {10, 14}, {3}, "3"},
        {"keys 3 and 17, given out of order", {82, 11}, {3, 17}, "3, 17"},
        {"the edges of keys 9 and 10", {44, 45}, {9, 10}, "9, 10"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> sent = Table(), received = Table();
        for (int b : c.changedBytes)
            received[b] ^= 0x01;
        KeyList list = DifferingKeys(sent.data(), received.data());
        EXPECT_EQ(Keys(list), c.keys);
        EXPECT_EQ(Text(list), c.text);
        // The comparison reads both tables only.
        EXPECT_EQ(sent, Table());
    }
}

TEST(KeyCompare, AWholeOtherTableNamesAllFiftyKeysInOrder)
{
    std::vector<unsigned char> sent = Table(), received(LOCK_TABLE_BYTES);
    for (int i = 0; i < LOCK_TABLE_BYTES; i++)
        received[i] = (unsigned char)~sent[i];
    KeyList list = DifferingKeys(sent.data(), received.data());
    ASSERT_EQ(list.count, 50);
    std::string expected;
    for (int key = 1; key <= 50; key++) {
        EXPECT_EQ(list.keys[key - 1], key);
        expected += (key > 1 ? ", " : "") + std::to_string(key);
    }
    EXPECT_EQ(Text(list), expected);
    EXPECT_LT(expected.size(), KEY_LIST_TEXT_SIZE) << "the text of all 50 fits";
}

// A buffer too small for the list ends after the last whole number.
TEST(KeyCompare, ATextThatDoesNotFitIsCutBetweenNumbers)
{
    KeyList list = {};
    for (int key : {3, 17, 42})
        list.keys[list.count++] = key;
    EXPECT_EQ(Text(list, 12), "3, 17, 42");
    EXPECT_EQ(Text(list, 9), "3, 17");
    EXPECT_EQ(Text(list, 6), "3, 17");
    EXPECT_EQ(Text(list, 5), "3");
    EXPECT_EQ(Text(list, 1), "");
}

// A table from a file of the earlier format never had key 50's last byte
// (cell 250): compared without it, a difference there alone is none, and
// key 50 is named only for one of its first four bytes.
TEST(KeyCompare, ATableWithoutItsLastByteIsComparedWithoutIt)
{
    struct Case {
        const char *name;
        std::vector<int> changedBytes;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"only the last byte differs", {249}, {}},
        {"key 50's fourth byte", {248}, {50}},
        {"key 50's first byte and the last byte", {245, 249}, {50}},
        {"key 3 and the last byte", {12, 249}, {3}},
        {"key 49's last byte", {244}, {49}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> held = Table(), received = Table();
        for (int b : c.changedBytes)
            received[b] ^= 0x40;
        EXPECT_EQ(Keys(DifferingKeys(held.data(), received.data(), LOCK_TABLE_BYTES - 1)), c.keys);
        // Compared whole (the check of a write), the last byte counts.
        std::vector<int> whole = c.keys;
        if (std::find(c.changedBytes.begin(), c.changedBytes.end(), 249) != c.changedBytes.end() &&
            (whole.empty() || whole.back() != 50))
            whole.push_back(50);
        EXPECT_EQ(Keys(DifferingKeys(held.data(), received.data())), whole);
    }
}
