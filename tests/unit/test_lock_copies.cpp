// The copies of locks' tables that a write keeps first (lockcopies/),
// without any window: their names, their folder (the user's Documents, or
// the demo's own), their bytes (a key file as a lock's read saves it), and
// a copy that cannot be kept leaving nothing behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "copy_names.h"
#include "key_file.h"
#include "lock_copies.h"
#include "qt_ui.h"
#include "wide_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME t = {};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

std::wstring Name(const SYSTEMTIME &t, int number, size_t room = 64)
{
    wchar_t name[64];
    return CopyFileName(t, number, name, room) ? std::wstring(name) : L"<does not fit>";
}

}  // namespace

TEST(CopyNames, AreTheLocalTimeOfTheReadThenANumber)
{
    struct Case {
        const char *name;
        SYSTEMTIME at;
        int number;
        const wchar_t *expected;
    };
    const Case cases[] = {
        {"the first copy of a second", At(2026, 12, 15, 14, 3, 27), 1, L"2026-12-15 14-03-27.dat"},
        {"the second", At(2026, 12, 15, 14, 3, 27), 2, L"2026-12-15 14-03-27 (2).dat"},
        {"the tenth", At(2026, 12, 15, 14, 3, 27), 10, L"2026-12-15 14-03-27 (10).dat"},
        {"leading zeros everywhere", At(2027, 1, 5, 4, 5, 6), 1, L"2027-01-05 04-05-06.dat"},
        {"midnight", At(2027, 1, 1, 0, 0, 0), 1, L"2027-01-01 00-00-00.dat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Name(c.at, c.number), c.expected);
    }
    // 23 characters and the zero: one less does not fit.
    EXPECT_EQ(Name(At(2026, 12, 15, 14, 3, 27), 1, 24), L"2026-12-15 14-03-27.dat");
    EXPECT_EQ(Name(At(2026, 12, 15, 14, 3, 27), 1, 23), L"<does not fit>");
}

// Runs as the demo: the mark beside this test program, and the demo's own
// folder of files in a temporary folder of its own.
class DemoCopies : public ::testing::Test {
protected:
    std::wstring data;   // the demo's own folder of files
    std::wstring copies; // its copies folder
    std::wstring mark;

    void SetUp() override
    {
        static int counter;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        data = std::wstring(temp) + L"qt52804-copies-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(++counter);
        ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
        copies = data + L"\\Kopie zamków";
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring folder(program);
        folder.resize(folder.find_last_of(L"\\/"));
        mark = folder + L"\\wersja-pokazowa.txt";
        HANDLE file = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        ASSERT_TRUE(SetEnvironmentVariableW(L"QT52804_DEMO_DATA", data.c_str()));
    }

    void TearDown() override
    {
        SetEnvironmentVariableW(L"QT52804_DEMO_DATA", nullptr);
        DeleteFileW(mark.c_str());
        RemoveTree(data);
    }

    static void RemoveTree(const std::wstring &folder) { wide_files::RemoveTree(folder); }
    static Bytes FileBytes(const std::wstring &path) { return wide_files::FileBytes(path); }
    static std::vector<std::wstring> FilesOf(const std::wstring &folder) { return wide_files::FileNames(folder); }

    // A lock's table with the bytes the key file treats specially.
    static Bytes LockTable(unsigned char seed)
    {
        Bytes table(250);
        for (int i = 0; i < 250; i++)
            table[i] = (unsigned char)(i * 29 + seed);
        table[0] = 0x0A;
        table[100] = 0x1A;
        table[249] = 0x0D;
        return table;
    }

    static Bytes KeyFileOfLockRead(const Bytes &table)
    {
        qtui::Bytes cells(1, 0x00);
        cells.insert(cells.end(), table.begin(), table.end());
        return qtui::KeyFileOf(cells);
    }
};

TEST_F(DemoCopies, GoIntoTheDemosOwnFolderNamedByTheReadOneFileEach)
{
    wchar_t folder[COPY_PATH_ROOM];
    ASSERT_TRUE(LockCopiesFolder(folder, COPY_PATH_ROOM));
    EXPECT_EQ(std::wstring(folder), copies);
    EXPECT_EQ(CountFilesIn(copies.c_str()), -1) << "no folder before the first copy";

    const SYSTEMTIME readAt = At(2026, 12, 15, 14, 3, 27);
    const Bytes tables[] = {LockTable(3), LockTable(77), LockTable(200)};
    const wchar_t *names[] = {L"2026-12-15 14-03-27.dat", L"2026-12-15 14-03-27 (2).dat",
                              L"2026-12-15 14-03-27 (3).dat"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        wchar_t path[COPY_PATH_ROOM];
        ASSERT_TRUE(KeepLockCopy(tables[i].data(), readAt, path, COPY_PATH_ROOM));
        EXPECT_EQ(std::wstring(path), copies + L"\\" + names[i]) << "a copy never takes an earlier one's place";
        EXPECT_EQ(FileBytes(path), KeyFileOfLockRead(tables[i]));
        // It loads as a whole key file: all 251 cells, no earlier format.
        unsigned char cells[TABLE_CELLS];
        std::size_t loaded = 0;
        ASSERT_EQ(LoadKeyFile(path, cells, TABLE_CELLS, &loaded), KEY_FILE_OK);
        EXPECT_EQ(loaded, (std::size_t)TABLE_CELLS);
        EXPECT_EQ(Bytes(cells + 1, cells + TABLE_CELLS), tables[i]);
    }
    // The earlier copies are as they were written, and nothing else is there.
    EXPECT_EQ(FileBytes(copies + L"\\" + names[0]), KeyFileOfLockRead(tables[0]));
    EXPECT_EQ(FilesOf(copies).size(), 3u);
    EXPECT_EQ(CountFilesIn(copies.c_str()), 3);
}

// A file where a folder must be, or a folder that cannot be made: no copy,
// and nothing left behind.
TEST_F(DemoCopies, ACopyThatCannotBeKeptLeavesNothing)
{
    struct Case {
        const char *name;
        std::wstring blocker; // a file made in the way
    };
    const Case cases[] = {
        {"a file named as the copies folder", copies},
        {"a file named as the demo's folder", data},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(data);
        if (c.blocker == data) {
            SetEnvironmentVariableW(L"QT52804_DEMO_DATA", (data + L"\\brak\\glebiej").c_str());
        } else {
            ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
        }
        HANDLE file = CreateFileW(c.blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        wchar_t path[COPY_PATH_ROOM];
        EXPECT_FALSE(KeepLockCopy(LockTable(1).data(), At(2026, 1, 2, 3, 4, 5), path, COPY_PATH_ROOM));
        DWORD attributes = GetFileAttributesW(c.blocker.c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY) << "the file in the way was replaced";
        EXPECT_EQ(FileBytes(c.blocker), Bytes()) << "the file in the way was written to";
        DeleteFileW(c.blocker.c_str());
        SetEnvironmentVariableW(L"QT52804_DEMO_DATA", data.c_str());
    }
}

// The ZIP's demo names no folder of its own: its copies go beside it.
TEST_F(DemoCopies, WithoutItsFolderNamedTheDemoKeepsThemBesideItself)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"QT52804_DEMO_DATA", nullptr));
    wchar_t folder[COPY_PATH_ROOM];
    ASSERT_TRUE(LockCopiesFolder(folder, COPY_PATH_ROOM));
    EXPECT_EQ(std::wstring(folder), mark.substr(0, mark.find_last_of(L'\\')) + L"\\Kopie zamków");
}

// Without the demo's mark the copies go into the user's Documents, whatever
// the environment says: a real lock's copies never go where the demo's do.
TEST_F(DemoCopies, WithoutTheMarkTheyGoIntoTheUsersDocuments)
{
    ASSERT_TRUE(DeleteFileW(mark.c_str()));
    wchar_t documents[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);
    wchar_t folder[COPY_PATH_ROOM];
    ASSERT_TRUE(LockCopiesFolder(folder, COPY_PATH_ROOM));
    EXPECT_EQ(std::wstring(folder), std::wstring(documents) + L"\\QT52804\\Kopie zamków");
}
