// Whole files put in place of their target in one step (filereplace/),
// without any window: the target ends up holding exactly the new bytes, or,
// when any step fails, exactly what it held before, with nothing left over.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "file_replace.h"
#include "wide_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

class FileReplace : public ::testing::Test {
protected:
    std::wstring dir; // ends with '\'

    void SetUp() override
    {
        static int counter;
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        dir = std::wstring(temp) + L"qt52804-replace-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++counter) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    }

    void TearDown() override { RemoveTree(dir); }

    static void RemoveTree(const std::wstring &folder) { wide_files::RemoveTree(folder); }
    std::vector<std::wstring> Names(const std::wstring &folder) const { return wide_files::FileNames(folder); }
    static Bytes Read(const std::wstring &path) { return wide_files::FileBytes(path); }

    static void Write(const std::wstring &path, const Bytes &bytes)
    {
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
        CloseHandle(f);
        ASSERT_EQ(written, bytes.size());
    }
};

Bytes Pattern(size_t size, unsigned char seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (unsigned char)(seed + i * 31);
    return bytes;
}

TEST_F(FileReplace, NewAndExistingTargetsHoldExactlyTheNewBytes)
{
    const std::wstring target = dir + L"raport.txt";
    const Bytes first = Pattern(5000, 1), second = Pattern(17, 2);
    EXPECT_TRUE(ReplaceFileWhole(target.c_str(), first.data(), first.size()));
    EXPECT_EQ(Read(target), first);
    // A longer file replaced by a shorter one: nothing of it is left at the end.
    EXPECT_TRUE(ReplaceFileWhole(target.c_str(), second.data(), second.size()));
    EXPECT_EQ(Read(target), second);
    EXPECT_TRUE(ReplaceFileWhole(target.c_str(), "", 0));
    EXPECT_EQ(Read(target), Bytes());
    EXPECT_EQ(Names(dir), std::vector<std::wstring>{L"raport.txt"}) << "a new file left behind";
}

// A target another program holds open so that it cannot be replaced, with
// or without letting others write to it: the old bytes stay, byte for byte.
TEST_F(FileReplace, AHeldTargetKeepsItsBytesAndNothingIsLeftOver)
{
    const std::wstring target = dir + L"raport.txt";
    const Bytes old = Pattern(300, 7), replacement = Pattern(4000, 9);
    for (DWORD sharing : {DWORD(0), DWORD(FILE_SHARE_READ), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE)}) {
        SCOPED_TRACE("sharing " + std::to_string(sharing));
        ASSERT_NO_FATAL_FAILURE(Write(target, old));
        HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(ReplaceFileWhole(target.c_str(), replacement.data(), replacement.size()));
        CloseHandle(held);
        EXPECT_EQ(Read(target), old);
        EXPECT_EQ(Names(dir), std::vector<std::wstring>{L"raport.txt"}) << "a new file left behind";
    }
}

TEST_F(FileReplace, AMissingFolderGetsNothing)
{
    const Bytes bytes = Pattern(10, 3);
    EXPECT_FALSE(ReplaceFileWhole((dir + L"nie-ma\\raport.txt").c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(GetFileAttributesW((dir + L"nie-ma").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Names(dir).empty());
}

// The report may go to a path longer than the classic MAX_PATH where the
// system allows one (its command line takes up to 1023 characters).
TEST_F(FileReplace, APathLongerThanMaxPath)
{
    std::wstring folder = dir;
    while (folder.size() < MAX_PATH + 20) {
        folder += std::wstring(40, L'k') + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    }
    const std::wstring target = folder + L"raport.txt";
    const Bytes bytes = Pattern(1000, 5);
    EXPECT_TRUE(ReplaceFileWhole(target.c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(Read(target), bytes);
    EXPECT_EQ(Names(folder), std::vector<std::wstring>{L"raport.txt"});
}

} // namespace
