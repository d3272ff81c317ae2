// Window tests of the key file: loading through the open dialog into the
// table and the hex view, saving through the save dialog, and every way
// either can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gui_test.h"

namespace {

using namespace qtui;

// A table with the bytes that the file format treats specially, in awkward
// places: a 0x0D before a 0x0A, 0x1A early, 0x0A in cell 0 and in cell 250.
Bytes AwkwardTable()
{
    Bytes cells(kCells);
    for (size_t i = 0; i < kCells; i++)
        cells[i] = (unsigned char)(i * 37 + 11);
    cells[0] = 0x0A;
    cells[3] = 0x1A;
    cells[7] = 0x0D;
    cells[8] = 0x0A;
    cells[100] = 0x0D;
    cells[249] = 0x0D;
    cells[250] = 0x0A;
    return cells;
}

Bytes ReadBytes(const std::string &path)
{
    std::string s = qtd::ReadFileBytes(path);
    return Bytes(s.begin(), s.end());
}

class KeyFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.Start(qtd::DefaultLaunch(CurrentTestName()))) << program.Error();
        main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr);
        dataDir = program.WorkPath("keys");
        ASSERT_TRUE(CreateDirectoryA(dataDir.c_str(), nullptr));
    }
    void TearDown() override
    {
        if (program.IsRunning() && main) {
            qtd::Click(main, IDCANCEL);
            DWORD code = 99;
            EXPECT_TRUE(program.WaitForExit(&code));
            EXPECT_EQ(code, 0u);
        }
    }

    std::string DataPath(const std::string &name) const { return qtd::JoinPath(dataDir, name); }
    std::string View() const { return qtd::ControlText(main, kHexView); }

    // Presses a file button and answers its dialog with this path.
    void ChooseFile(int button, const std::string &path)
    {
        ASSERT_TRUE(qtd::Click(main, button));
        HWND dialog = program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no file dialog";
        ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
    }

    // Writes the table's key file under this name and loads it; returns its path.
    std::string LoadTable(const Bytes &cells, const std::string &name)
    {
        std::string path = DataPath(name);
        EXPECT_TRUE(WriteBytes(path, KeyFileOf(cells)));
        Load(path, ExpectedViewOfTable(cells));
        return path;
    }

    // Loads the file and waits until the view shows the expected table.
    void Load(const std::string &path, const std::string &expectedView)
    {
        ChooseFile(kLoadFile, path);
        EXPECT_TRUE(qtd::WaitUntil([&] { return View() == expectedView; })) << "view:\n" << View();
    }

    // Saves to the path; answers the overwrite question with yes when asked.
    void Save(const std::string &path)
    {
        ChooseFile(kSaveFile, path);
    }

    // Waits for an error report with this text, checks it and answers it.
    void ExpectReport(const char *text)
    {
        HWND box = program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "no report \"" << text << "\"";
        ExpectErrorReport(box, text, main);
        DismissReport(box);
    }

    // Waits for the warning that the file loaded lacks key 50's last byte,
    // checks it and answers it.
    void ExpectOldFormatWarning()
    {
        HWND box = program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "no word that the file lacks the last byte of key 50";
        qtui::ExpectOldFormatWarning(box, main);
        DismissReport(box);
    }

    // Answers the save dialog's overwrite question.
    void ConfirmOverwrite()
    {
        HWND question = program.WaitForMessageBox();
        ASSERT_NE(question, nullptr) << "no overwrite question";
        ASSERT_TRUE(qtd::AnswerMessageBox(question, IDYES));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(question); }));
    }

    // Nothing pops up for a while, and the program still answers.
    void ExpectNoReport()
    {
        qtd::Pause(500);
        EXPECT_EQ(BoxTexts(), "");
        EXPECT_EQ(program.FileDialog(), nullptr);
    }

    // The texts of the message boxes that are up, "" when none is.
    std::string BoxTexts() const
    {
        std::string texts;
        for (HWND box : program.MessageBoxes())
            texts += "[" + qtd::ReadMessageBox(box).text + "]";
        return texts;
    }

    qtd::Program program;
    HWND main = nullptr;
    std::string dataDir;
};

TEST_F(KeyFile, LoadShowsTheTableAndEnablesSavingOnly)
{
    Bytes cells = AwkwardTable();
    std::string path = DataPath("klucze.dat");
    ASSERT_TRUE(WriteBytes(path, KeyFileOf(cells)));

    Load(path, ExpectedViewOfTable(cells));
    EXPECT_EQ(View().size(), 850u);
    EXPECT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kSaveFile)); }));
    // Loading needs no device: the lock buttons stay as they were.
    EXPECT_FALSE(qtd::IsEnabled(qtd::Control(main, kReadLock)));
    EXPECT_FALSE(qtd::IsEnabled(qtd::Control(main, kWriteLock)));
    EXPECT_TRUE(qtd::IsEnabled(qtd::Control(main, kLoadFile)));
    EXPECT_TRUE(qtd::IsEnabled(qtd::Control(main, kChooseDevice)));
    ExpectNoReport();
}

TEST_F(KeyFile, SaveWritesTheTableByteForByte)
{
    // Cells 0..250 go to the file, cell 250 included, each 0x0A as 0x0D 0x0A.
    Bytes cells = AwkwardTable();
    LoadTable(cells, "zrodlo.dat");

    std::string target = DataPath("kopia.dat");
    Save(target);
    ASSERT_TRUE(qtd::WaitUntil([&] { return ReadBytes(target) == KeyFileOf(cells); }))
        << "saved " << ReadBytes(target).size() << " bytes, expected " << KeyFileOf(cells).size();
    ExpectNoReport();
    // Nothing else changed: same view, no file left over beside the two.
    EXPECT_EQ(View(), ExpectedViewOfTable(cells));
    EXPECT_EQ(qtd::FilesIn(dataDir).size(), 2u);

    // Saving over an existing file replaces it whole after the question.
    std::string longer = DataPath("stary.dat");
    ASSERT_TRUE(WriteBytes(longer, Bytes(600, 0x77)));
    Save(longer);
    ConfirmOverwrite();
    ASSERT_TRUE(qtd::WaitUntil([&] { return ReadBytes(longer) == KeyFileOf(cells); }));
    ExpectNoReport();
}

// A file of the earlier format lacks key 50's last byte, and the table
// remembers it: saved, it is a file of the earlier format again, byte for
// byte the same, and loads with the same warning. A whole file ends that.
TEST_F(KeyFile, AnOldFileStaysOldUntilItsGapIsFilled)
{
    Bytes whole = AwkwardTable();            // cell 250 is 0x0A
    Bytes old(whole.rbegin(), whole.rend());  // other bytes, a 0x0A and a 0x0D among them
    old.resize(kLockBytes);
    const Bytes oldFile = KeyFileOf(old);
    LoadTable(whole, "caly.dat");
    ExpectNoReport();

    std::string oldPath = DataPath("dawny.dat");
    ASSERT_TRUE(WriteBytes(oldPath, oldFile));
    Bytes table = old;
    table.push_back(whole[250]);  // the gap keeps the byte the table held
    ChooseFile(kLoadFile, oldPath);
    ASSERT_NO_FATAL_FAILURE(ExpectOldFormatWarning());
    ASSERT_EQ(View(), ExpectedViewOfTable(table));

    // The save makes the target empty before it puts the new file in its
    // place: the whole file is waited for, not the name.
    std::string saved = DataPath("zapisany.dat");
    Save(saved);
    EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(saved) == oldFile; }))
        << "not saved as a file of the earlier format: " << ReadBytes(saved).size() << " bytes";
    ExpectNoReport();
    ChooseFile(kLoadFile, saved);
    ASSERT_NO_FATAL_FAILURE(ExpectOldFormatWarning());
    EXPECT_EQ(View(), ExpectedViewOfTable(table));

    // A whole file fills the gap: saved, it is whole again.
    LoadTable(whole, "caly.dat");
    std::string again = DataPath("znowu-caly.dat");
    Save(again);
    ASSERT_TRUE(qtd::WaitUntil([&] { return ReadBytes(again) == KeyFileOf(whole); }));
    ExpectNoReport();
}

TEST_F(KeyFile, SaveAddsTheDefaultExtensionOnlyToANameWithoutOne)
{
    // A name with a dot in its last part has an extension of its own (the
    // guide warns of dates such as 10.05.2024): it is saved as typed.
    struct Case {
        const char *typed;
        const char *saved;
    };
    const Case cases[] = {
        {"bez_rozszerzenia", "bez_rozszerzenia.dat"},
        {"klatka-B-10.05.2024", "klatka-B-10.05.2024"},
    };
    Bytes cells(kCells, 0x42);
    LoadTable(cells, "a.dat");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Save(DataPath(c.typed));
        EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(DataPath(c.saved)) == KeyFileOf(cells); }));
    }
    std::vector<std::string> files = qtd::FilesIn(dataDir);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.dat", "bez_rozszerzenia.dat", "klatka-B-10.05.2024"}));
}

TEST(KeyFileFormat, LoadingKeepsEveryByteOfTheFormat)
{
    // Each file, loaded into a fresh table (all zero), gives these cells.
    struct Case {
        const char *name;
        Bytes file;
        Bytes cells; // the whole table after the load
        bool oldFormatWarning = false;
    };
    std::vector<Case> cases;
    {
        // An earlier 250-byte file: cells 0..249; cell 250 (row 50, byte 5) stays 00.
        Bytes file(250);
        for (size_t i = 0; i < file.size(); i++)
            file[i] = (unsigned char)(0xF0 - i % 0xE0);
        Bytes cells(file);
        cells.push_back(0x00);
        cases.push_back({"earlier 250-byte file", file, cells, true});
    }
    {
        // 0x1A is data, not the end of the file.
        Bytes cells(kCells);
        for (size_t i = 0; i < kCells; i++)
            cells[i] = i % 5 == 2 ? 0x1A : (unsigned char)(i + 0x20);
        cases.push_back({"0x1A bytes", KeyFileOf(cells), cells});
    }
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run each time, so the table starts all zero.
        qtd::Program run;
        ASSERT_TRUE(run.Start(qtd::DefaultLaunch(CurrentTestName() + "." + std::to_string(++n)))) << run.Error();
        HWND window = run.WaitForMainWindow();
        ASSERT_NE(window, nullptr);
        std::string path = qtd::JoinPath(run.WorkDir(), "klucze.dat");
        ASSERT_TRUE(WriteBytes(path, c.file));
        ASSERT_TRUE(qtd::Click(window, kLoadFile));
        HWND dialog = run.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
        std::string expected = ExpectedViewOfTable(c.cells);
        EXPECT_TRUE(qtd::WaitUntil([&] { return qtd::ControlText(window, kHexView) == expected; }))
            << "view:\n" << qtd::ControlText(window, kHexView) << "\nexpected:\n" << expected;
        if (c.oldFormatWarning) {
            HWND box = run.WaitForMessageBox();
            ASSERT_NE(box, nullptr) << "no word that the file lacks the last byte of key 50";
            ExpectOldFormatWarning(box, window);
            DismissReport(box);
        }
        qtd::Pause(300);
        EXPECT_TRUE(run.MessageBoxes().empty());

        // Saving gives the whole table back, cell 0 and cell 250 included;
        // a file of the earlier format comes back as it was, without cell 250,
        // which it never gave.
        std::string saved = qtd::JoinPath(run.WorkDir(), "zapis.dat");
        ASSERT_TRUE(qtd::Click(window, kSaveFile));
        dialog = run.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(qtd::FillFileDialog(dialog, saved));
        const Bytes expectedFile = c.oldFormatWarning ? c.file : KeyFileOf(c.cells);
        EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(saved) == expectedFile; }))
            << "saved " << ReadBytes(saved).size() << " bytes, expected " << expectedFile.size();
        ASSERT_TRUE(qtd::Click(window, IDCANCEL));
        DWORD code = 99;
        EXPECT_TRUE(run.WaitForExit(&code));
    }
}

TEST_F(KeyFile, CancellingEitherDialogChangesNothing)
{
    Bytes cells(kCells, 0x5A);
    std::string path = DataPath("a.dat");
    ASSERT_TRUE(WriteBytes(path, KeyFileOf(cells)));

    // Before any data: cancelling the open dialog leaves the view empty and saving disabled.
    ASSERT_TRUE(qtd::Click(main, kLoadFile));
    HWND dialog = program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::CancelFileDialog(dialog));
    ASSERT_TRUE(qtd::WaitUntil([&] { return program.FileDialog() == nullptr; }));
    ExpectNoReport();
    EXPECT_EQ(View(), "");
    EXPECT_FALSE(qtd::IsEnabled(qtd::Control(main, kSaveFile)));

    // With data: cancelling the save dialog writes nothing.
    Load(path, ExpectedViewOfTable(cells));
    ASSERT_TRUE(qtd::Click(main, kSaveFile));
    dialog = program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::CancelFileDialog(dialog));
    ASSERT_TRUE(qtd::WaitUntil([&] { return program.FileDialog() == nullptr; }));
    ExpectNoReport();
    EXPECT_EQ(qtd::FilesIn(dataDir), std::vector<std::string>{"a.dat"});
    EXPECT_EQ(View(), ExpectedViewOfTable(cells));
}

TEST_F(KeyFile, FileThatCannotBeOpenedIsReported)
{
    // The open dialog itself refuses a name that does not exist; a file that
    // exists but is held exclusively by another program gets past it and
    // cannot be opened.
    Bytes before(kCells, 0x31);
    LoadTable(before, "dobry.dat");

    std::string held = DataPath("zajety.dat");
    ASSERT_TRUE(WriteBytes(held, KeyFileOf(Bytes(kCells, 0x99))));
    HANDLE exclusive = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    ChooseFile(kLoadFile, held);
    ExpectReport(kCannotOpen);
    CloseHandle(exclusive);
    EXPECT_EQ(View(), ExpectedViewOfTable(before));
    ExpectNoReport();
}

TEST_F(KeyFile, ReadErrorIsReportedAndChangesNothing)
{
    Bytes before(kCells, 0x31);
    LoadTable(before, "dobry.dat");

    // A file that opens but whose first read fails (a link to a Linux file
    // that refuses every read, made by the build).
    ChooseFile(kLoadFile, qtd::ToWinePath(QT52804_UNREADABLE_FILE));
    ExpectReport(kCannotRead);
    EXPECT_EQ(View(), ExpectedViewOfTable(before));
    ExpectNoReport();
}

TEST_F(KeyFile, TooLongFileIsReportedAndChangesNothing)
{
    Bytes before(kCells, 0x31);
    LoadTable(before, "dobry.dat");

    // More data than the table has cells: no key file, and none of it loaded.
    std::string longer = DataPath("dlugi.dat");
    Bytes file(kCells + 1, 0x77);
    ASSERT_TRUE(WriteBytes(longer, file));
    ChooseFile(kLoadFile, longer);
    ExpectReport(kFileTooLong);
    EXPECT_EQ(View(), ExpectedViewOfTable(before));
    ExpectNoReport();

    // The table is the earlier one: saving gives its file back.
    std::string saved = DataPath("zapis.dat");
    Save(saved);
    EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(saved) == KeyFileOf(before); }));
    EXPECT_EQ(ReadBytes(longer), file);
}

// Which buttons are enabled, in the main window's order of ids.
std::string EnabledButtons(HWND main)
{
    std::string states;
    for (int id : {kChooseDevice, kReadLock, kSaveFile, kLoadFile, kWriteLock, kExit})
        states += qtd::IsEnabled(qtd::Control(main, id)) ? '1' : '0';
    return states;
}

TEST_F(KeyFile, OnlyFilesOfAKeyFilesSizeLoad)
{
    // After a whole table, each file of the size table in turn: one that
    // cannot fill the table (empty, cut off) or holds too much is refused
    // and leaves the view and the buttons as they were; the others load,
    // those of the earlier format with a warning, the rest without a word.
    Bytes shown(kCells, 0x31);
    LoadTable(shown, "dobry.dat");
    int n = 0;
    for (const KeyFileSizeCase &c : KeyFileSizeCases()) {
        SCOPED_TRACE(c.name);
        std::string path = DataPath("rozmiar-" + std::to_string(++n) + ".dat");
        ASSERT_TRUE(WriteBytes(path, c.File()));
        const std::string buttons = EnabledButtons(main);
        switch (c.verdict) {
        case SizeVerdict::TooShort:
        case SizeVerdict::TooLong:
            ChooseFile(kLoadFile, path);
            ExpectReport(c.verdict == SizeVerdict::TooShort ? kFileTooShort : kFileTooLong);
            break;
        case SizeVerdict::Loads:
            // A file of the earlier format leaves cell 250 as it was, and says so.
            std::copy(c.cells.begin(), c.cells.end(), shown.begin());
            Load(path, ExpectedViewOfTable(shown));
            if (c.oldFormatWarning) {
                ASSERT_NO_FATAL_FAILURE(ExpectOldFormatWarning());
            }
            break;
        }
        ExpectNoReport();
        EXPECT_EQ(View(), ExpectedViewOfTable(shown));
        EXPECT_EQ(EnabledButtons(main), buttons);
    }
    // The table is the last one taken: saving gives exactly its file.
    std::string saved = DataPath("zapis.dat");
    Save(saved);
    EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(saved) == KeyFileOf(shown); }));
}

TEST_F(KeyFile, TargetThatCannotBeWrittenIsReportedAndKept)
{
    Bytes cells(kCells, 0x64);
    LoadTable(cells, "a.dat");

    // A file that another program holds exclusively cannot be opened for
    // writing: reported, and left as it was. (A read-only file would do on
    // Windows, but the tests may run as root, for whom nothing is read-only.)
    std::string held = DataPath("zajety.dat");
    Bytes old(300, 0x21);
    ASSERT_TRUE(WriteBytes(held, old));
    HANDLE exclusive = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    Save(held);
    ConfirmOverwrite();
    ExpectReport(kCannotOpen);
    CloseHandle(exclusive);
    EXPECT_EQ(ReadBytes(held), old);
    EXPECT_EQ(qtd::FilesIn(dataDir).size(), 2u) << "a temporary file was left behind";
}

TEST_F(KeyFile, FailedSaveKeepsTheEarlierFile)
{
    Bytes cells(kCells, 0x64);
    LoadTable(cells, "a.dat");

    // The target can be opened for writing, but another program holds it
    // open so that it cannot be replaced: the write fails after the check.
    std::string target = DataPath("klucze.dat");
    Bytes old(300, 0x21);
    ASSERT_TRUE(WriteBytes(target, old));
    HANDLE holder = CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    Save(target);
    ConfirmOverwrite();
    ExpectReport(kCannotWrite);
    CloseHandle(holder);
    EXPECT_EQ(ReadBytes(target), old) << "the earlier file must survive a failed save";
    EXPECT_EQ(qtd::FilesIn(dataDir).size(), 2u) << "a temporary file was left behind";

    // Once the file is free, the same save works.
    Save(target);
    ConfirmOverwrite();
    EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(target) == KeyFileOf(cells); })) << "boxes: " << BoxTexts();
    ExpectNoReport();
}

// The file's identity on its volume (Wine gives the Linux inode).
ULONGLONG FileId(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    bool ok = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return ok ? (ULONGLONG)info.nFileIndexHigh << 32 | info.nFileIndexLow : 0;
}

TEST_F(KeyFile, SaveWritesANewFileAndSwapsItIn)
{
    // A save never rewrites the earlier file in place, where a failure half
    // way would leave it truncated: it writes a new file and puts it in the
    // earlier one's place, so the name ends up on another file.
    Bytes cells(kCells, 0x64);
    LoadTable(cells, "a.dat");
    std::string target = DataPath("klucze.dat");
    ASSERT_TRUE(WriteBytes(target, Bytes(300, 0x21)));
    ULONGLONG before = FileId(target);
    ASSERT_NE(before, 0u);
    Save(target);
    ConfirmOverwrite();
    EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(target) == KeyFileOf(cells); }));
    ExpectNoReport();
    EXPECT_NE(FileId(target), before) << "the earlier file was rewritten in place";
    EXPECT_EQ(qtd::FilesIn(dataDir).size(), 2u) << "a temporary file was left behind";
}

// Polish letters in the names of a key file and of its folder, which the
// ANSI code pages of other Windows (1252, 1251: ctest's gui_key_file_cp1252
// and _cp1251 runs) lack: the file loads and saves byte for byte as on a
// Polish one, under exactly that name. The dialogs' own texts read as there.
TEST_F(KeyFile, PolishNamesLoadAndSaveByteForByte)
{
    const Bytes cells = AwkwardTable();
    const std::string folder = DataPath("Zamki ąę");
    const std::string name = "Łódź-klatka-ś.dat";
    const std::string path = qtd::JoinPath(folder, name);
    ASSERT_TRUE(qtd::MakeFolders(folder));
    ASSERT_TRUE(WriteBytes(path, KeyFileOf(cells)));
    const std::vector<std::string> types(std::begin(kFileTypes), std::end(kFileTypes));

    ASSERT_TRUE(qtd::Click(main, kLoadFile));
    HWND dialog = program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no open dialog; windows:" << program.DescribeWindows();
    EXPECT_EQ(qtd::Text(dialog), kOpenTitle);
    EXPECT_EQ(qtd::FileDialogTypes(dialog), types);
    ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
    EXPECT_TRUE(qtd::WaitUntil([&] { return View() == ExpectedViewOfTable(cells); }))
        << "view:\n" << View() << "\nboxes: " << BoxTexts();
    ExpectNoReport();

    // Other bytes in the file, so that only a save puts the table's back.
    ASSERT_TRUE(WriteBytes(path, Bytes(300, 0x21)));
    ASSERT_TRUE(qtd::Click(main, kSaveFile));
    dialog = program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog; windows:" << program.DescribeWindows();
    EXPECT_EQ(qtd::Text(dialog), kSaveTitle);
    EXPECT_EQ(qtd::FileDialogTypes(dialog), types);
    ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
    ConfirmOverwrite();
    EXPECT_TRUE(qtd::WaitUntil([&] { return ReadBytes(path) == KeyFileOf(cells); }))
        << "saved " << ReadBytes(path).size() << " bytes; boxes: " << BoxTexts();
    ExpectNoReport();
    EXPECT_EQ(qtd::FilesIn(folder), std::vector<std::string>{name}) << "a file of another name, or one left over";
}

} // namespace
