// The release packages as a user gets them, run under Wine through the test
// driver: the program of an unpacked zip and its demo, started where they
// lie (tests/release/run_zip_test.sh unpacks), and the program the installer
// put into Program Files (tests/release/installer_test.sh installs). The
// demo writes its simulated lock, and keeps the copies of that lock's tables
// in its own folder.
// Paths come from the environment (Unix paths):
//   QT52804_PACKAGE_DIR    the unpacked zip
//   QT52804_INSTALLED_EXE  the installed program (a Windows path)
//   QT52804_KEY_FILE       where the installed program saves its key file
//   QT52804_LOCK_FILE      the simulated lock's table the installed program reads
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "gui_test.h"
#include "lock_session.h"

namespace {

using namespace qtui;

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Chooses the first interface, reads the lock and checks the view against
// the lock's table file. The first row shows the interface's chip ID, which
// our chip-ID library read through the simulated driver.
void ChooseAndRead(qtd::Program &program, HWND main, const std::string &lockFile)
{
    std::string table = qtd::ReadFileBytes(lockFile);
    ASSERT_EQ(table.size(), size_t(kLockBytes)) << lockFile;
    ASSERT_TRUE(qtd::Click(main, kChooseDevice));
    HWND dialog = program.WaitForDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::ListCount(qtd::Control(dialog, kDeviceList)) > 0; }));
    EXPECT_EQ(qtd::ListRow(qtd::Control(dialog, kDeviceList), 0), "SN: FT4Q1A2B: QT52804-WH USB, ID: 00AB12CD");
    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !program.DeviceDialog() && qtd::IsEnabled(qtd::Control(main, kReadLock)); }))
        << "the interface was not opened";
    ASSERT_TRUE(qtd::Click(main, kReadLock));
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kSaveFile)); }, 20000))
        << "the table was not read; messages: " << program.MessageBoxes().size();
    EXPECT_EQ(qtd::ControlText(main, kHexView), ExpectedView(Bytes(table.begin(), table.end()), kLockBytes));
}

void Exit(qtd::Program &program, HWND main)
{
    ASSERT_TRUE(qtd::Click(main, kExit));
    DWORD code = 99;
    ASSERT_TRUE(program.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
}

// The demo of the unpacked zip reads its simulated lock, compares it with
// the table and writes the table back: its own copy of the program finds
// the stand-ins and the default scenario beside it. By the mark beside it
// (wersja-pokazowa.txt) it knows it is the demo: the write's copy of the
// simulated lock's table goes into the demo's own folder "Kopie zamków",
// never among real locks' copies in the user's Documents (here a folder of
// the test's own, which stays as it was: empty).
TEST(ZipPackage, DemoReadsComparesAndWritesItsSimulatedLock)
{
    std::string demo = qtd::JoinPath(qtd::ToWinePath(Env("QT52804_PACKAGE_DIR")), "demo");
    ASSERT_TRUE(qtd::FileExists(qtd::JoinPath(demo, "wersja-pokazowa.txt"))) << "the demo's mark is missing in " << demo;
    const std::string documentsDir = qtd::WorkDirFor("zip-demo-dokumenty");
    qtd::Documents documents;
    ASSERT_TRUE(qtd::RemoveFolder(documentsDir) && qtd::MakeFolders(documentsDir)) << documentsDir;
    ASSERT_TRUE(documents.To(documentsDir));
    ASSERT_EQ(qtd::ShellFolder(CSIDL_PERSONAL), documentsDir) << "Documents was not redirected";
    const std::string lockFile = qtd::JoinPath(demo, "default-lock.bin");
    const Bytes lockTable = AsBytes(qtd::ReadFileBytes(lockFile));
    const std::string copies = qtd::JoinPath(demo, "Kopie zamków");
    ASSERT_TRUE(qtd::FilesIn(copies).empty()) << "copies in the unpacked zip";

    qtd::LaunchOptions options;
    options.exe = qtd::JoinPath(demo, "qt52804.exe");
    options.inPlace = true;
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();
    HWND main = program.WaitForMainWindow();
    ASSERT_NE(main, nullptr) << "no main window; message boxes: " << program.MessageBoxes().size();
    ChooseAndRead(program, main, lockFile);
    // The lock just read holds the table: "Porównaj dane z zamkiem" says so.
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kCompareLock)); }));
    ASSERT_TRUE(qtd::Click(main, kCompareLock));
    HWND box = program.WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr) << "no box after the comparison";
    EXPECT_EQ(qtd::ReadMessageBox(box).text, kLockSame);
    ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(box); }));

    // The write keeps the lock's table first, in the demo's folder, and the
    // question after it names that copy.
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kWriteLock)); }));
    ASSERT_TRUE(qtd::Click(main, kWriteLock));
    HWND question = program.WaitForMessageBox(20000);
    ASSERT_NE(question, nullptr) << "no question after the write";
    const std::vector<std::string> kept = qtd::FilesIn(copies);
    ASSERT_EQ(kept.size(), 1u) << "one copy of the lock's table in the demo's folder " << copies;
    const std::string copy = qtd::JoinPath(copies, kept[0]);
    EXPECT_EQ(AsBytes(qtd::ReadFileBytes(copy)), KeyFileOfLockRead(lockTable)) << "the copy is not the lock's table";
    EXPECT_EQ(qtd::ReadMessageBox(question).text, CheckQuestionNaming(copy));
    ASSERT_TRUE(qtd::AnswerMessageBox(question, IDNO));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(question); }));
    EXPECT_EQ(AsBytes(qtd::ReadFileBytes(lockFile)), lockTable) << "the demo's lock does not hold the table written";
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kWriteLock)); }));
    Exit(program, main);
    EXPECT_EQ(GetFileAttributesA(qtd::JoinPath(documentsDir, "QT52804").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the demo wrote into the user's Documents";
}

// The program at the top of the zip has its chip-ID library beside it but no
// driver library: with none installed it reports the driver missing, and
// only that, and ends, never taking the demo's.
TEST(ZipPackage, ProgramAtTheTopFindsNoDriverBesideIt)
{
    qtd::LaunchOptions options;
    options.exe = qtd::JoinPath(qtd::ToWinePath(Env("QT52804_PACKAGE_DIR")), "qt52804.exe");
    options.inPlace = true;
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();
    for (const char *expected : {kNoDriverLibrary}) {
        HWND box = program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "no report of " << expected;
        EXPECT_EQ(qtd::ReadMessageBox(box).text, expected);
        ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(box); }));
    }
    DWORD code = 99;
    ASSERT_TRUE(program.WaitForExit(&code)) << "a further report, or no end";
    EXPECT_EQ(code, 0u);
}

// The installed program finds the driver in the system folder (where the
// maker's driver installer puts it; here the stand-ins), reads the lock and
// saves a key file, which its uninstaller must leave.
TEST(InstalledProgram, ReadsTheLockAndSavesAKeyFile)
{
    qtd::LaunchOptions options;
    options.exe = Env("QT52804_INSTALLED_EXE");
    options.inPlace = true;
    options.env = {{"QT52804_SIM", Env("QT52804_SIM")}};
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();
    HWND main = program.WaitForMainWindow();
    ASSERT_NE(main, nullptr) << "no main window; message boxes: " << program.MessageBoxes().size();
    ChooseAndRead(program, main, qtd::ToWinePath(Env("QT52804_LOCK_FILE")));

    std::string keyFile = qtd::ToWinePath(Env("QT52804_KEY_FILE"));
    ASSERT_TRUE(qtd::Click(main, kSaveFile));
    HWND save = program.WaitForFileDialog(20000);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(qtd::FillFileDialog(save, keyFile));
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::FileExists(keyFile) && !program.FileDialog(); }, 20000));
    Exit(program, main);
}

// The Start-menu entry "Raport diagnostyczny" (the installed program with
// /raport alone) writes the report on the desktop and says where it went in
// a box of its own; its exit code follows the OK. The report itself is read
// by tests/release/installer_test.sh.
TEST(InstalledProgram, StartMenuReportSaysWhereItWent)
{
    wchar_t desktop[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop), S_OK);
    qtd::LaunchOptions options;
    options.exe = Env("QT52804_INSTALLED_EXE");
    options.inPlace = true;
    options.arguments = "/raport";
    options.env = {{"QT52804_SIM", Env("QT52804_SIM")}};
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();
    HWND box = program.WaitForMessageBox(60000);
    ASSERT_NE(box, nullptr) << "no box; windows:" << program.DescribeWindows();
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    EXPECT_EQ(info.caption, "QT52804-WH");
    EXPECT_EQ(info.text, "Raport diagnostyczny zapisano w pliku:\n" + qtd::JoinPath(qtd::Narrow(desktop), "qt52804-raport.txt"));
    EXPECT_EQ(info.icon, qtd::BoxIcon::Information) << qtd::BoxIconName(info.icon);
    ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
    DWORD code = 99;
    ASSERT_TRUE(program.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
