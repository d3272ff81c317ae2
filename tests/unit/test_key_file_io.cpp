// Key files on disk, without any window: what a load or a save says, and that
// nothing is lost or half written when it fails.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "key_file.h"
#include "encoded_key_file.h"
#include "qt_ui.h"

namespace {

using Bytes = std::vector<unsigned char>;
const std::size_t CELLS = 251;
const unsigned char UNTOUCHED = 0xEE;

std::string WinePath(const std::string &unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Key-file paths are UTF-16; the test's own texts are code page 1250, as
// the program's.
std::wstring Wide(const std::string &text)
{
    int length = MultiByteToWideChar(1250, 0, text.c_str(), (int)text.size(), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(1250, 0, text.c_str(), (int)text.size(), &wide[0], length);
    return wide;
}

const char *OutcomeName(KeyFileOutcome outcome)
{
    switch (outcome) {
    case KEY_FILE_OK: return "ok";
    case KEY_FILE_OPEN_FAILED: return "open failed";
    case KEY_FILE_READ_FAILED: return "read failed";
    case KEY_FILE_TOO_LONG: return "too long";
    case KEY_FILE_TOO_SHORT: return "too short";
    case KEY_FILE_WRITE_FAILED: return "write failed";
    }
    return "?";
}

Bytes ReadWhole(const std::wstring &path)
{
    Bytes bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    unsigned char buffer[4096];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(f);
    return bytes;
}

// A table with the bytes the format treats specially.
Bytes SpecialTable()
{
    Bytes cells(CELLS);
    for (std::size_t i = 0; i < CELLS; i++)
        cells[i] = (unsigned char)(i * 37 + 3);
    cells[0] = 0x0A;
    cells[10] = 0x1A;
    cells[20] = 0x0D;
    cells[21] = 0x0A;
    cells[250] = 0x0D;
    return cells;
}

class KeyFileIo : public ::testing::Test {
protected:
    std::string dir; // ends with '\'

    void SetUp() override
    {
        static int counter;
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir = std::string(temp) + "qt52804-keyfile-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++counter) + "\\";
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    }

    void TearDown() override
    {
        for (const std::string &name : Files())
            DeleteFileA((dir + name).c_str());
        RemoveDirectoryA(dir.c_str());
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }

    void Write(const std::string &name, const Bytes &bytes) const
    {
        HANDLE f = CreateFileA((dir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        if (!bytes.empty())
            WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
        CloseHandle(f);
        ASSERT_EQ(written, bytes.size());
    }

    Bytes Read(const std::string &name) const { return ReadWhole(Wide(dir + name)); }
};

} // namespace

TEST_F(KeyFileIo, LoadOutcomes)
{
    Write("legacy.dat", Bytes(250, 0x41));
    Write("long.dat", Bytes(600, 0x42));
    // The longest key file: every cell a 0x0A, stored as 0x0D 0x0A.
    Bytes pairs = EncodeKeyFile(Bytes(CELLS, 0x0A).data(), CELLS);
    Write("pairs.dat", pairs);
    pairs.push_back(0x0A);
    Write("pairs-and-one.dat", pairs);
    Write("one-cell-too-many.dat", Bytes(CELLS + 1, 0x43));
    Write("full.dat", Bytes(CELLS, 0x44));
    struct Case {
        const char *name;
        std::string path;
        KeyFileOutcome outcome;
        std::size_t loaded;
        unsigned char value; // of the loaded cells
    };
    const Case cases[] = {
        {"missing file", dir + "missing.dat", KEY_FILE_OPEN_FAILED, 0, 0},
        {"file that opens but cannot be read", WinePath(QT52804_UNREADABLE_FILE), KEY_FILE_READ_FAILED, 0, 0},
        {"250-byte file of the earlier format", dir + "legacy.dat", KEY_FILE_OK, 250, 0x41},
        {"whole table", dir + "full.dat", KEY_FILE_OK, CELLS, 0x44},
        {"whole table of line feeds", dir + "pairs.dat", KEY_FILE_OK, CELLS, 0x0A},
        {"one data byte more than the table holds", dir + "one-cell-too-many.dat", KEY_FILE_TOO_LONG, 0, 0},
        {"the longest key file and one byte more", dir + "pairs-and-one.dat", KEY_FILE_TOO_LONG, 0, 0},
        {"a far longer file", dir + "long.dat", KEY_FILE_TOO_LONG, 0, 0},
    };
    for (const Case &c : cases) {
        Bytes cells(CELLS, UNTOUCHED);
        std::size_t loaded = 99;
        EXPECT_STREQ(OutcomeName(LoadKeyFile(Wide(c.path).c_str(), cells.data(), CELLS, &loaded)),
                     OutcomeName(c.outcome))
            << c.name;
        EXPECT_EQ(loaded, c.loaded) << c.name;
        Bytes expected(CELLS, UNTOUCHED);
        std::fill(expected.begin(), expected.begin() + c.loaded, c.value);
        EXPECT_EQ(cells, expected) << c.name << ": only loaded cells change";
    }
}

// A file that cannot fill the table (empty, cut off) changes no cell: a few
// leading cells over the rest of another table would go into a lock as one.
TEST_F(KeyFileIo, OnlyFilesOfAKeyFilesSizeLoad)
{
    for (const qtui::KeyFileSizeCase &c : qtui::KeyFileSizeCases()) {
        SCOPED_TRACE(c.name);
        Write("size.dat", c.File());
        Bytes cells(CELLS, UNTOUCHED);
        std::size_t loaded = 99;
        KeyFileOutcome outcome = LoadKeyFile(Wide(dir + "size.dat").c_str(), cells.data(), CELLS, &loaded);
        Bytes expected(CELLS, UNTOUCHED);
        switch (c.verdict) {
        case qtui::SizeVerdict::TooShort:
            EXPECT_STREQ(OutcomeName(outcome), "too short");
            EXPECT_EQ(loaded, 0u);
            break;
        case qtui::SizeVerdict::TooLong:
            EXPECT_STREQ(OutcomeName(outcome), "too long");
            EXPECT_EQ(loaded, 0u);
            break;
        case qtui::SizeVerdict::Loads:
            EXPECT_STREQ(OutcomeName(outcome), "ok");
            EXPECT_EQ(loaded, c.cells.size());
            // The program warns of exactly the files of the earlier format.
            EXPECT_EQ(loaded == KEY_FILE_MIN_CELLS, c.oldFormatWarning);
            std::copy(c.cells.begin(), c.cells.end(), expected.begin());
            break;
        }
        EXPECT_EQ(cells, expected);
    }
}

TEST_F(KeyFileIo, SaveThenLoadKeepsEveryCell)
{
    const Bytes table = SpecialTable();
    ASSERT_STREQ(OutcomeName(SaveKeyFile(Wide(dir + "keys.dat").c_str(), table.data(), CELLS)), "ok");
    EXPECT_EQ(Read("keys.dat"), EncodeKeyFile(table.data(), CELLS));
    Bytes cells(CELLS, UNTOUCHED);
    std::size_t loaded = 0;
    ASSERT_STREQ(OutcomeName(LoadKeyFile(Wide(dir + "keys.dat").c_str(), cells.data(), CELLS, &loaded)), "ok");
    EXPECT_EQ(loaded, CELLS);
    EXPECT_EQ(cells, table);
    EXPECT_EQ(Files(), std::vector<std::string>{"keys.dat"}) << "no temporary file left";
}

TEST_F(KeyFileIo, FailedSavesKeepTheEarlierFile)
{
    const Bytes earlier = {'o', 'l', 'd', 0x0D, 0x0A};
    struct Case {
        const char *name;
        DWORD sharing;           // how another program holds the target open
        KeyFileOutcome outcome;
    };
    const Case cases[] = {
        {"target held exclusively", 0, KEY_FILE_OPEN_FAILED},
        {"target held open, cannot be replaced", FILE_SHARE_READ | FILE_SHARE_WRITE, KEY_FILE_WRITE_FAILED},
    };
    const Bytes table = SpecialTable();
    for (const Case &c : cases) {
        Write("keys.dat", earlier);
        HANDLE held = CreateFileA((dir + "keys.dat").c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.name;
        DWORD start = GetTickCount();
        EXPECT_STREQ(OutcomeName(SaveKeyFile(Wide(dir + "keys.dat").c_str(), table.data(), CELLS)),
                     OutcomeName(c.outcome))
            << c.name;
        EXPECT_LT(GetTickCount() - start, 3000u) << c.name << ": a held file is waited for a moment, not for ever";
        CloseHandle(held);
        EXPECT_EQ(Read("keys.dat"), earlier) << c.name;
        EXPECT_EQ(Files(), std::vector<std::string>{"keys.dat"}) << c.name << ": no temporary file left";
    }
}

DWORD WINAPI CloseAfterAPause(LPVOID handle)
{
    Sleep(300);
    CloseHandle((HANDLE)handle);
    return 0;
}

// A virus scanner or an indexer opens a file for a moment after it changed;
// a save that comes just then must not fail because of it.
TEST_F(KeyFileIo, SaveWaitsOutABriefHoldOnTheTarget)
{
    Write("keys.dat", Bytes{'o', 'l', 'd'});
    HANDLE held = CreateFileA((dir + "keys.dat").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HANDLE closer = CreateThread(nullptr, 0, CloseAfterAPause, held, 0, nullptr);
    ASSERT_NE(closer, nullptr);
    const Bytes table = SpecialTable();
    EXPECT_STREQ(OutcomeName(SaveKeyFile(Wide(dir + "keys.dat").c_str(), table.data(), CELLS)), "ok");
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    EXPECT_EQ(Read("keys.dat"), EncodeKeyFile(table.data(), CELLS));
    EXPECT_EQ(Files(), std::vector<std::string>{"keys.dat"}) << "no temporary file left";
}

TEST_F(KeyFileIo, SaveIntoAMissingFolderCreatesNothing)
{
    const Bytes table = SpecialTable();
    std::string target = dir + "gone\\keys.dat";
    EXPECT_STREQ(OutcomeName(SaveKeyFile(Wide(target).c_str(), table.data(), CELLS)), "open failed");
    EXPECT_TRUE(Files().empty());
}

// Any name the system accepts: Polish letters and letters of another
// alphabet in one name, which no single ANSI code page holds.
TEST_F(KeyFileIo, NameBeyondAnyOneCodePageSavesAndLoads)
{
    const std::wstring folder = Wide(dir) + L"Zamki \u0105\u0119 \u0416\\";
    const std::wstring target = folder + L"\u0141\u00f3d\u017a-klatka-\u015b \u0416.dat";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const Bytes table = SpecialTable();
    EXPECT_STREQ(OutcomeName(SaveKeyFile(target.c_str(), table.data(), CELLS)), "ok");
    Bytes cells(CELLS, UNTOUCHED);
    std::size_t loaded = 0;
    EXPECT_STREQ(OutcomeName(LoadKeyFile(target.c_str(), cells.data(), CELLS, &loaded)), "ok");
    EXPECT_EQ(loaded, CELLS);
    EXPECT_EQ(cells, table);

    // The file is there under exactly that name, alone, with the format's bytes.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    EXPECT_EQ(names, std::vector<std::wstring>{target.substr(folder.size())});
    EXPECT_EQ(ReadWhole(target), EncodeKeyFile(table.data(), CELLS));

    DeleteFileW(target.c_str());
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}
