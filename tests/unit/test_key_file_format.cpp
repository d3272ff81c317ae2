// The key file's line-end translation, both ways.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encoded_key_file.h"

namespace {

const std::size_t CELLS = 251; // cells 0..250 of the key table
using Bytes = std::vector<unsigned char>;

Bytes Encode(const Bytes &cells)
{
    return EncodeKeyFile(cells.data(), cells.size());
}

// Decodes into a table that starts filled with `fill`, so untouched cells show.
Bytes Decode(const Bytes &file, std::size_t *produced = nullptr, unsigned char fill = 0xEE)
{
    Bytes cells(CELLS, fill);
    std::size_t n = DecodeKeyFile(file.data(), file.size(), cells.data(), CELLS);
    if (produced)
        *produced = n;
    return cells;
}

Bytes Table(unsigned char fill) { return Bytes(CELLS, fill); }

} // namespace

TEST(KeyFileEncode, LineEndsAndSizes)
{
    struct Case {
        const char *name;
        Bytes cells;
        std::size_t fileSize;
    };
    Bytes three = Table(0x11);
    three[0] = 0x0A;
    three[100] = 0x0A;
    three[250] = 0x0A;
    Bytes crBeforeLf = Table(0x22);
    crBeforeLf[5] = 0x0D;
    crBeforeLf[6] = 0x0A;
    Bytes withEof = Table(0x33);
    withEof[7] = 0x1A;
    const Case cases[] = {
        {"three 0x0A", three, 254},
        {"all 0x0A", Table(0x0A), 502},
        {"no 0x0A", Table(0x5A), 251},
        {"0x0D before 0x0A", crBeforeLf, 252},
        {"0x1A is written like any byte", withEof, 251},
    };
    for (const Case &c : cases) {
        Bytes file = Encode(c.cells);
        EXPECT_EQ(c.fileSize, file.size()) << c.name;
        // Every 0x0A is preceded by 0x0D and removing those 0x0D gives the cells back.
        Bytes stripped;
        for (std::size_t i = 0; i < file.size(); i++) {
            if (file[i] == 0x0A) {
                ASSERT_GT(i, 0u) << c.name;
                ASSERT_EQ(0x0D, file[i - 1]) << c.name;
                stripped.pop_back();
            }
            stripped.push_back(file[i]);
        }
        EXPECT_EQ(c.cells, stripped) << c.name;
    }
}

TEST(KeyFileEncode, AllLineFeedsArePairs)
{
    Bytes file = Encode(Table(0x0A));
    for (std::size_t i = 0; i < file.size(); i += 2) {
        EXPECT_EQ(0x0D, file[i]);
        EXPECT_EQ(0x0A, file[i + 1]);
    }
}

TEST(KeyFileDecode, TranslationRules)
{
    struct Case {
        const char *name;
        Bytes file;
        Bytes expectedLeading; // the cells the file sets, from cell 0
    };
    const Case cases[] = {
        {"plain bytes", {0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},
        {"0D 0A gives 0A", {0x0D, 0x0A, 0x07}, {0x0A, 0x07}},
        {"0D 0D 0A gives 0D 0A", {0x0D, 0x0D, 0x0A}, {0x0D, 0x0A}},
        {"0D as the last byte stays", {0x41, 0x0D}, {0x41, 0x0D}},
        {"0D before another byte stays", {0x0D, 0x42}, {0x0D, 0x42}},
        {"lone 0A stays", {0x0A, 0x43}, {0x0A, 0x43}},
        {"1A in the middle is data", {0x01, 0x1A, 0x02, 0x1A}, {0x01, 0x1A, 0x02, 0x1A}},
        {"1A first is data", {0x1A, 0x0D, 0x0A}, {0x1A, 0x0A}},
        {"empty file", {}, {}},
    };
    for (const Case &c : cases) {
        std::size_t produced = 0;
        Bytes cells = Decode(c.file, &produced);
        ASSERT_EQ(c.expectedLeading.size(), produced) << c.name;
        EXPECT_TRUE(std::equal(c.expectedLeading.begin(), c.expectedLeading.end(), cells.begin())) << c.name;
        for (std::size_t i = produced; i < CELLS; i++)
            ASSERT_EQ(0xEE, cells[i]) << c.name << ": cell " << i << " must keep its value";
    }
}

TEST(KeyFileDecode, LengthLimits)
{
    // An earlier 250-byte file fills cells 0..249 and leaves cell 250 alone.
    Bytes legacy(250);
    for (std::size_t i = 0; i < legacy.size(); i++)
        legacy[i] = (unsigned char)(i + 1);
    std::size_t produced = 0;
    Bytes cells = Decode(legacy, &produced);
    EXPECT_EQ(250u, produced);
    EXPECT_TRUE(std::equal(legacy.begin(), legacy.end(), cells.begin()));
    EXPECT_EQ(0xEE, cells[250]);

    // An over-long file: only the first 251 data bytes count.
    Bytes longFile(1000);
    for (std::size_t i = 0; i < longFile.size(); i++)
        longFile[i] = (unsigned char)(i % 200 + 20);
    cells = Decode(longFile, &produced);
    EXPECT_EQ(CELLS, produced);
    EXPECT_TRUE(std::equal(cells.begin(), cells.end(), longFile.begin()));

    // A short file changes only its leading cells.
    cells = Decode(Bytes{0x01, 0x02}, &produced);
    EXPECT_EQ(2u, produced);
    EXPECT_EQ(0xEE, cells[2]);

    // The whole table can need twice its size: all 0x0A needs 502 file bytes,
    // so the loader's read limit must cover that.
    EXPECT_EQ(Encode(Table(0x0A)).size(), KeyFileBytesNeeded(CELLS));
}

TEST(KeyFileRoundTrip, EncodeThenDecodeIsTheIdentity)
{
    std::vector<std::pair<const char *, Bytes>> tables = {
        {"all 0x0A", Table(0x0A)},
        {"all 0x0D", Table(0x0D)},
        {"all 0x1A", Table(0x1A)},
        {"all 0x00", Table(0x00)},
    };
    Bytes crlf(CELLS);
    for (std::size_t i = 0; i < CELLS; i++)
        crlf[i] = i % 2 ? 0x0A : 0x0D;
    tables.push_back({"0x0D before every 0x0A", crlf});
    Bytes mixed(CELLS);
    const unsigned char awkward[] = {0x0D, 0x0D, 0x0A, 0x1A, 0x0A, 0x0A, 0x0D};
    for (std::size_t i = 0; i < CELLS; i++)
        mixed[i] = awkward[i % sizeof(awkward)];
    tables.push_back({"awkward mix ending in 0x0D", mixed});

    std::mt19937 random(52804);
    for (int n = 0; n < 200; n++) {
        Bytes t(CELLS);
        for (auto &b : t)
            b = (unsigned char)random();
        tables.push_back({"random", t});
    }
    for (const auto &[name, table] : tables) {
        std::size_t produced = 0;
        Bytes back = Decode(Encode(table), &produced);
        EXPECT_EQ(CELLS, produced) << name;
        EXPECT_EQ(table, back) << name;
    }
}
