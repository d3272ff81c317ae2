// The Linux launcher's program as a user meets it. tests/linux/launcher_test.sh
// starts the launcher (qt52804 of the unpacked package) and then this
// program in the launcher's own Wine prefix, one case per start:
//   FirstStart   (--port LINK, the link not there yet) the usual cable
//                names and LINK mapped; the window looks as on Windows;
//                no interface until the cable is plugged in while the
//                program runs, then it is listed at the next choice, read
//                and written back; pulled out, it leaves the list;
//   SecondStart  the same port listed again, from the same prefix;
//   Demo         (qt52804 --demo) the simulated interfaces with their chip
//                IDs, the demo lock read whole;
//   EveryTextWhole (qt52804 --demo at a screen's dpi) every text of the
//                main window, the device dialog and an error report whole,
//                every Polish letter drawn, at that dpi; the main window's
//                width noted;
//   NoRights     (run as a user who may not open the device) the launcher's
//                message says what to do, then the program starts without
//                that port;
//   Shown        a failure of the launcher in its message window;
//   EveryCopyAnswersAndQuits (several copies open, the demo's too: a
//                second start while the first runs) each one answers and
//                ends at "Wyjście";
//   PortsWaitForTheOpenProgram (a start with another --port while the
//                program is open) the launcher's message, then as above.
// The Demo case also saves the table into a key file named with Polish
// letters in QT52804_LAUNCHER_KEY_FOLDER and loads one from there.
// Environment (Unix paths): QT52804_LAUNCHER_LINK, the link the launcher was
// given; QT52804_LAUNCHER_LOCK_DIR, the lock model's lock.bin and lock.log,
// and where this program asks the script to plug the cable in ("plug-in")
// or pull it out ("pull-out"); QT52804_LAUNCHER_DEVICE, the device the user
// may not open; QT52804_LAUNCHER_DEMO_LOCK, the demo lock's table in the
// user's data; QT52804_TEXT_FIT_PROBE, the probe that measures the texts in
// the program's process; QT52804_LAUNCHER_DPI, the dpi the launcher was to
// give the prefix; QT52804_LAUNCHER_WIDTHS, the file the main window's
// width at that dpi is added to; QT52804_LAUNCHER_MESSAGE, the launcher's
// message; QT52804_LAUNCHER_PROGRAMS, how many copies are open.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge_target.h"
#include "shell_folders.h"
#include "gui_test.h"
#include "text_fit.h"

namespace {

using namespace qtui;

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string LockFile(const char *name)
{
    return qtd::JoinPath(qtd::ToWinePath(Env("QT52804_LAUNCHER_LOCK_DIR")), name);
}

Bytes LockMemory()
{
    std::string bytes = qtd::ReadFileBytes(LockFile("lock.bin"));
    return Bytes(bytes.begin(), bytes.end());
}

bool Responsive(HWND window)
{
    return qtd::WaitUntil([&] {
        DWORD_PTR ignored;
        return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &ignored) != 0;
    });
}

// The prefix's port map, HKLM\Software\Wine\Ports: COM name -> Linux device.
std::vector<std::pair<std::string, std::string>> PortMap()
{
    std::vector<std::pair<std::string, std::string>> map;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return map;
    for (DWORD i = 0;; ++i) {
        char name[64], data[1024];
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, (BYTE *)data, &dataSize) != ERROR_SUCCESS)
            break;
        data[dataSize] = '\0';
        if (type == REG_SZ)
            map.emplace_back(name, data);
    }
    RegCloseKey(key);
    return map;
}

std::string PortOf(const std::string &device)
{
    for (const auto &entry : PortMap())
        if (entry.second == device)
            return entry.first;
    return "";
}

// ---------------------------------------------------------------- how it looks

// The face a font name comes out as, in the prefix's font settings.
std::string FaceOf(const char *name, BYTE charset)
{
    HDC dc = GetDC(nullptr);
    LOGFONTA font = {};
    font.lfHeight = -11;
    font.lfCharSet = charset;
    lstrcpyA(font.lfFaceName, name);
    HFONT handle = CreateFontIndirectA(&font);
    HGDIOBJ old = SelectObject(dc, handle);
    char face[LF_FACESIZE] = "";
    GetTextFaceA(dc, sizeof face, face);
    SelectObject(dc, old);
    DeleteObject(handle);
    ReleaseDC(nullptr, dc);
    return face;
}

// Every text of the program's visible windows, measured in its own process
// with the fonts it really got: whole where it is drawn, every letter of it
// and every Polish letter with a glyph, at the dpi the launcher gave.
// `windows`: how many top-level windows must have been measured.
void ExpectEveryTextWhole(const qtd::Program &program, int dpi, size_t windows)
{
    std::string error;
    std::vector<textfit::TextFit> fits = textfit::MeasureInProcess(program.Pid(), Env("QT52804_TEXT_FIT_PROBE"), error);
    ASSERT_FALSE(fits.empty()) << error;
    std::set<std::string> measured;
    for (const textfit::TextFit &fit : fits) {
        std::printf("  %s\n", fit.Describe().c_str());
        measured.insert(fit.window);
        EXPECT_TRUE(fit.Fits()) << fit.Describe();
        EXPECT_EQ(fit.missing, 0) << fit.Describe();
        EXPECT_EQ(fit.dpi, dpi) << fit.Describe();
        EXPECT_EQ(fit.charset, EASTEUROPE_CHARSET) << fit.Describe();
        // The dialogs' face: the bitmap MS Sans Serif up to 120 dpi, as on
        // Windows; a scalable face above, where the bitmap one would stop
        // growing. (A message box has the system's message face, which
        // Wine 10 takes from Tahoma at every dpi.)
        if (lstrcmpiA(fit.face.c_str(), "Ms Shell Dlg") == 0 || fit.outline == 0) {
            EXPECT_EQ(fit.outline == 0, dpi <= 120) << fit.Describe();
        }
    }
    EXPECT_EQ(measured.size(), windows);
}

// Marlett draws the caption buttons (the close box's cross is its "r").
void ExpectCaptionButtonsFont()
{
    EXPECT_EQ(FaceOf("Marlett", SYMBOL_CHARSET), "Marlett");
}

// The main window's size at this dpi: printed, and added as "DPI WIDTH"
// to QT52804_LAUNCHER_WIDTHS (when set), where launcher_test.sh compares
// the widths at the dpis it tried.
void RecordMainWindowWidth(HWND main, int dpi)
{
    RECT r = {};
    ASSERT_TRUE(GetWindowRect(main, &r));
    std::printf("  main window: %ld x %ld px at %d dpi\n", r.right - r.left, r.bottom - r.top, dpi);
    const std::string widths = Env("QT52804_LAUNCHER_WIDTHS");
    if (widths.empty())
        return;
    FILE *file = std::fopen(qtd::ToWinePath(widths).c_str(), "a");
    ASSERT_NE(file, nullptr) << widths;
    std::fprintf(file, "%d %ld\n", dpi, r.right - r.left);
    std::fclose(file);
}

// ---------------------------------------------------------------- the road

class LauncherStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.Attach("qt52804.exe", qtd::Stretched(60000))) << program.Error();
        main = program.WaitForMainWindow(qtd::Stretched(60000));
        ASSERT_NE(main, nullptr) << "no main window";
    }

    // "Wybierz interfejs USB": the dialog with its rows.
    HWND OpenDeviceDialog()
    {
        if (!qtd::Click(main, kChooseDevice))
            return nullptr;
        return program.WaitForDeviceDialog(qtd::Stretched(20000));
    }

    // "Wybierz interfejs USB" with no interface there: the program's report.
    void ExpectNoInterface()
    {
        ASSERT_TRUE(qtd::Click(main, kChooseDevice));
        HWND report = program.WaitForMessageBox(qtd::Stretched(20000));
        ASSERT_NE(report, nullptr) << "no report: an interface was listed";
        // The device dialog reports it, before it shows.
        HWND dialog = program.DeviceDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(qtd::ListCount(qtd::Control(dialog, kDeviceList)), 0);
        ExpectErrorReport(report, kNoInterface, dialog);
        ASSERT_NO_FATAL_FAILURE(DismissReport(report));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !program.DeviceDialog(); }));
        ASSERT_TRUE(Responsive(main));
    }

    // The one row is the lock's port, described by the link it was given.
    void ExpectOnlyTheLocksPort(HWND dialog)
    {
        const std::string link = Env("QT52804_LAUNCHER_LINK");
        const std::string port = PortOf(link);
        ASSERT_FALSE(port.empty()) << link << " is not mapped";
        std::vector<std::string> rows = qtd::ListRows(qtd::Control(dialog, kDeviceList));
        ASSERT_EQ(rows.size(), 1u) << "only a port whose device is there is listed";
        const std::string head = "SN: " + port + ": ", tail = ", ID: 00000000";
        const std::string &row = rows[0];
        ASSERT_GT(row.size(), head.size() + tail.size()) << row;
        EXPECT_EQ(row.substr(0, head.size()), head) << row;
        EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << row;
        EXPECT_TRUE(bridgetest::DescribesTestPort(row.substr(head.size(), row.size() - head.size() - tail.size()), link))
            << row;
    }

    // "Wybierz" on the selected row, then "Odczytaj dane z zamka": the
    // view shows the whole table.
    void ChooseAndRead(HWND dialog, const Bytes &table)
    {
        ASSERT_TRUE(qtd::Click(dialog, kChoose));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }, qtd::Stretched(20000))) << "it did not open";
        ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kReadLock)); }));
        ASSERT_EQ(table.size(), size_t(kLockBytes));
        ASSERT_TRUE(qtd::Click(main, kReadLock));
        const std::string view = ExpectedView(table, kLockBytes);
        ASSERT_TRUE(qtd::WaitUntil(
            [&] { return qtd::ControlText(main, kHexView) == view || !program.MessageBoxes().empty(); },
            qtd::Stretched(20000)))
            << qtd::ControlText(main, kHexView);
        ASSERT_TRUE(Responsive(main));
        ASSERT_TRUE(program.MessageBoxes().empty());
    }

    void Quit()
    {
        ASSERT_TRUE(program.MessageBoxes().empty());
        ASSERT_TRUE(qtd::Click(main, kExit));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(program.WaitForExit(&code, qtd::Stretched(20000))) << "the program did not end";
        EXPECT_EQ(code, 0u);
    }

    qtd::Program program;
    HWND main = nullptr;
};

// Asks launcher_test.sh to plug the cable in (start the lock model on its
// terminal) or pull it out (end it), and waits until it is done.
void PlugIn()
{
    const std::string log = LockFile("lock.log");
    std::string before = qtd::ReadFileBytes(log);
    FILE *request = std::fopen(LockFile("plug-in").c_str(), "w");
    ASSERT_NE(request, nullptr);
    std::fclose(request);
    ASSERT_TRUE(qtd::WaitUntil(
        [&] {
            std::string now = qtd::ReadFileBytes(log);
            return now.size() > before.size() && now.find(" READY ", before.size()) != std::string::npos;
        },
        qtd::Stretched(20000)))
        << "the lock model did not start: " << qtd::ReadFileBytes(log);
}

void PullOut()
{
    FILE *request = std::fopen(LockFile("pull-out").c_str(), "w");
    ASSERT_NE(request, nullptr);
    std::fclose(request);
    const std::string link = qtd::ToWinePath(Env("QT52804_LAUNCHER_LINK"));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !qtd::FileExists(link) && !qtd::FileExists(LockFile("pull-out")); },
                               qtd::Stretched(20000)))
        << "the lock model's terminal is still there";
}

TEST_F(LauncherStart, FirstStart)
{
    // The usual names of USB-serial cables are mapped ahead of time, and the
    // device given with --port is added to them.
    const auto map = PortMap();
    std::set<std::string> devices;
    for (const auto &entry : map)
        devices.insert(entry.second);
    for (const char *kind : {"/dev/ttyUSB", "/dev/ttyACM"})
        for (int n = 0; n < 16; n++)
            EXPECT_EQ(devices.count(kind + std::to_string(n)), 1u) << kind << n << " is not mapped";
    EXPECT_EQ(PortOf("/dev/ttyUSB0"), "COM1");
    EXPECT_FALSE(PortOf(Env("QT52804_LAUNCHER_LINK")).empty()) << "the --port device is not mapped";
    EXPECT_EQ(map.size(), 33u);

    ExpectCaptionButtonsFont();
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, 96, 1));

    // The cable is not there yet.
    ASSERT_NO_FATAL_FAILURE(ExpectNoInterface());

    // Plugged in while the program runs: on the next list, read and written back.
    ASSERT_NO_FATAL_FAILURE(PlugIn());
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog after the cable was plugged in";
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, 96, 2));
    EXPECT_EQ(qtd::ControlText(dialog, 0), kPrompt);
    ExpectOnlyTheLocksPort(dialog);
    const Bytes table = LockMemory();
    ASSERT_NO_FATAL_FAILURE(ChooseAndRead(dialog, table));

    // Back into the lock, every byte through the mapped port.
    std::string log = LockFile("lock.log");
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kWriteLock)); }));
    ASSERT_TRUE(qtd::Click(main, kWriteLock));
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::ReadFileBytes(log).find("LOCK accepted 250 bytes") != std::string::npos; },
                               qtd::Stretched(20000)))
        << qtd::ReadFileBytes(log);
    // The write is checked: the question and the result, every text whole.
    HWND question = program.WaitForMessageBox(qtd::Stretched(20000));
    ASSERT_NE(question, nullptr) << "no question after the write";
    // The lock's table was kept first, in the user's own Documents (the
    // desktop's documents folder: launcher_test.sh checks where it is).
    const std::string copies =
        CopiesFolderIn(qtd::ShellFolder(CSIDL_PERSONAL));
    const std::vector<std::string> kept = qtd::FilesIn(copies);
    ASSERT_EQ(kept.size(), 1u) << "one copy in " << copies;
    EXPECT_EQ(qtd::ReadMessageBox(question).text, CheckQuestionNaming(qtd::JoinPath(copies, kept[0])));
    Bytes cells(1, 0x00);
    cells.insert(cells.end(), table.begin(), table.end());
    const std::string copyBytes = qtd::ReadFileBytes(qtd::JoinPath(copies, kept[0]));
    EXPECT_EQ(Bytes(copyBytes.begin(), copyBytes.end()), KeyFileOf(cells))
        << "the copy is not the lock's table";
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, 96, 2));
    ASSERT_TRUE(qtd::AnswerMessageBox(question, IDYES));
    HWND passed = program.WaitForMessageBox(qtd::Stretched(20000), question);
    ASSERT_NE(passed, nullptr) << "no result of the check\n" << qtd::ReadFileBytes(log);
    EXPECT_EQ(qtd::ReadMessageBox(passed).text, kCheckPassed);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, 96, 2));
    ASSERT_TRUE(qtd::AnswerMessageBox(passed, IDOK));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(passed); }));
    ASSERT_TRUE(Responsive(main));
    EXPECT_EQ(LockMemory(), table);

    // Pulled out: off the next list.
    ASSERT_NO_FATAL_FAILURE(PullOut());
    ASSERT_NO_FATAL_FAILURE(ExpectNoInterface());
    Quit();
}

// A key file named with Polish letters in QT52804_LAUNCHER_KEY_FOLDER: the
// table saved into it byte for byte, then another table written there
// loaded into the view. Wine names such a file through the Linux locale,
// which the launcher provides where the system has no Polish one.
void SaveAndLoadPolishKeyFile(qtd::Program &program, HWND main, const Bytes &cells)
{
    ASSERT_FALSE(Env("QT52804_LAUNCHER_KEY_FOLDER").empty()) << "QT52804_LAUNCHER_KEY_FOLDER";
    const std::string folder = qtd::ToWinePath(Env("QT52804_LAUNCHER_KEY_FOLDER"));
    ASSERT_TRUE(qtd::MakeFolders(folder)) << folder;
    const std::string path = qtd::JoinPath(folder, "Łódź-klatka.dat");
    DeleteFileW(qtd::Wide(path).c_str());
    ASSERT_FALSE(qtd::FileExists(path));

    ASSERT_TRUE(qtd::Click(main, kSaveFile));
    HWND dialog = program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog; windows:" << program.DescribeWindows();
    ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
    const Bytes file = KeyFileOf(cells);
    const std::string saved(file.begin(), file.end());
    EXPECT_TRUE(qtd::WaitUntil([&] { return qtd::ReadFileBytes(path) == saved; }, qtd::Stretched(20000)))
        << "saved " << qtd::ReadFileBytes(path).size() << " bytes; windows:" << program.DescribeWindows();
    ASSERT_TRUE(program.MessageBoxes().empty()) << "a message: " << program.DescribeWindows();
    EXPECT_EQ(qtd::FilesIn(folder), std::vector<std::string>{"Łódź-klatka.dat"});

    Bytes other(kCells);
    for (size_t i = 0; i < kCells; i++)
        other[i] = (unsigned char)(i * 11 + 5);
    const Bytes otherFile = KeyFileOf(other);
    ASSERT_TRUE(qtd::WriteFileBytes(path, std::string(otherFile.begin(), otherFile.end())));
    ASSERT_TRUE(qtd::Click(main, kLoadFile));
    dialog = program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no open dialog; windows:" << program.DescribeWindows();
    ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
    EXPECT_TRUE(qtd::WaitUntil([&] { return qtd::ControlText(main, kHexView) == ExpectedViewOfTable(other); },
                               qtd::Stretched(20000)))
        << qtd::ControlText(main, kHexView);
    ASSERT_TRUE(program.MessageBoxes().empty()) << "a message: " << program.DescribeWindows();
}

TEST_F(LauncherStart, Demo)
{
    ExpectCaptionButtonsFont();
    ASSERT_NO_FATAL_FAILURE(RecordMainWindowWidth(main, 96));
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, 96, 2));
    EXPECT_EQ(qtd::ListRows(qtd::Control(dialog, kDeviceList)),
              (std::vector<std::string>{"SN: FT4Q1A2B: QT52804-WH USB, ID: 00AB12CD",
                                        "SN: A50285BI: FT232R USB UART, ID: 5F3C0917"}));
    std::string lock = qtd::ReadFileBytes(qtd::ToWinePath(Env("QT52804_LAUNCHER_DEMO_LOCK")));
    ASSERT_NO_FATAL_FAILURE(ChooseAndRead(dialog, Bytes(lock.begin(), lock.end())));
    Bytes cells(1, 0);
    cells.insert(cells.end(), lock.begin(), lock.end());
    ASSERT_NO_FATAL_FAILURE(SaveAndLoadPolishKeyFile(program, main, cells));

    // Read again and written back, the demo keeps its lock's table first in
    // a copy of its own, in its data folder beside the lock, never in the
    // user's Documents; the lock keeps its table.
    ASSERT_TRUE(qtd::Click(main, kReadLock));
    const std::string lockView = ExpectedView(Bytes(lock.begin(), lock.end()), kLockBytes);
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::ControlText(main, kHexView) == lockView; }, qtd::Stretched(20000)))
        << qtd::ControlText(main, kHexView);
    ASSERT_TRUE(Responsive(main));
    std::string demoData = qtd::ToWinePath(Env("QT52804_LAUNCHER_DEMO_LOCK"));
    demoData.resize(demoData.find_last_of('\\'));
    const std::string demoCopies = qtd::JoinPath(demoData, "Kopie zamków");
    const std::string userCopies =
        CopiesFolderIn(qtd::ShellFolder(CSIDL_PERSONAL));
    const std::vector<std::string> userCopiesBefore = qtd::FilesIn(userCopies);
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kWriteLock)); }));
    ASSERT_TRUE(qtd::Click(main, kWriteLock));
    HWND question = program.WaitForMessageBox(qtd::Stretched(20000));
    ASSERT_NE(question, nullptr) << "no question after the demo's write";
    const std::vector<std::string> kept = qtd::FilesIn(demoCopies);
    ASSERT_EQ(kept.size(), 1u) << "one copy in " << demoCopies;
    EXPECT_EQ(qtd::ReadMessageBox(question).text, CheckQuestionNaming(qtd::JoinPath(demoCopies, kept[0])));
    const std::string copyBytes = qtd::ReadFileBytes(qtd::JoinPath(demoCopies, kept[0]));
    EXPECT_EQ(Bytes(copyBytes.begin(), copyBytes.end()), KeyFileOf(cells));
    EXPECT_EQ(qtd::FilesIn(userCopies), userCopiesBefore) << "the demo's copy went among real locks' copies";
    ASSERT_TRUE(qtd::AnswerMessageBox(question, IDNO));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(question); }));
    ASSERT_TRUE(Responsive(main));
    Quit();
}

TEST_F(LauncherStart, SecondStart)
{
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    ExpectOnlyTheLocksPort(dialog);
    ASSERT_TRUE(qtd::Click(dialog, kCancel));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }));
    ASSERT_TRUE(Responsive(main));
    Quit();
}

// The demo at the dpi the launcher gave the prefix (--dpi, or the desktop's
// Xft.dpi): the main window, the device dialog with its rows, and an error
// report (the demo's second interface has nothing on its line, so a read
// there ends in one).
TEST_F(LauncherStart, EveryTextWhole)
{
    const int dpi = std::atoi(Env("QT52804_LAUNCHER_DPI").c_str());
    ASSERT_GT(dpi, 0) << "QT52804_LAUNCHER_DPI";
    ExpectCaptionButtonsFont();
    ASSERT_NO_FATAL_FAILURE(RecordMainWindowWidth(main, dpi));
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    HWND list = qtd::Control(dialog, kDeviceList);
    ASSERT_EQ(qtd::ListCount(list), 2);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, dpi, 2));

    DWORD_PTR ignored;
    ASSERT_TRUE(SendMessageTimeoutA(list, LB_SETCURSEL, 1, 0, SMTO_ABORTIFHUNG, 2000, &ignored));
    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }, qtd::Stretched(20000))) << "it did not open";
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kReadLock)); }));
    ASSERT_TRUE(qtd::Click(main, kReadLock));
    HWND report = program.WaitForMessageBox(qtd::Stretched(20000));
    ASSERT_NE(report, nullptr) << "no report of the silent line";
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, dpi, 2));
    ExpectErrorReport(report, "Odczytano tylko 0 z 250 bajtów", main);
    ASSERT_NO_FATAL_FAILURE(DismissReport(report));
    Quit();
}

// The launcher's message window: attached, its box found, its caption and
// warning icon checked; its text goes to `text` and the box stays up.
void ReadLauncherMessage(qtd::Program &message, HWND *box, std::string *text)
{
    ASSERT_TRUE(message.Attach("qt52804-message.exe", qtd::Stretched(60000))) << message.Error();
    *box = message.WaitForMessageBox(qtd::Stretched(30000));
    ASSERT_NE(*box, nullptr) << "no message";
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(*box);
    EXPECT_EQ(info.caption, "QT52804-WH");
    EXPECT_EQ(info.icon, qtd::BoxIcon::Warning) << qtd::BoxIconName(info.icon);
    *text = info.text;
}

// The launcher's own message comes first, in a window of its own, then the
// program, with no port to list.
TEST(LauncherNoRights, NoRights)
{
    qtd::Program message;
    HWND box = nullptr;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadLauncherMessage(message, &box, &text));
    const std::string device = Env("QT52804_LAUNCHER_DEVICE");
    EXPECT_NE(text.find("Brak uprawnień do urządzenia " + device), std::string::npos) << text;
    EXPECT_NE(text.find("sudo usermod -aG dialout nobody"), std::string::npos) << text;
    EXPECT_NE(text.find("wyloguj się i zaloguj ponownie"), std::string::npos) << text;
    ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));

    qtd::Program program;
    ASSERT_TRUE(program.Attach("qt52804.exe", qtd::Stretched(60000))) << program.Error();
    HWND main = program.WaitForMainWindow(qtd::Stretched(60000));
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(qtd::Click(main, kChooseDevice));
    HWND report = program.WaitForMessageBox(qtd::Stretched(20000));
    ASSERT_NE(report, nullptr) << "the device could be listed after all";
    EXPECT_EQ(qtd::ReadMessageBox(report).text, kNoInterface);
    ASSERT_TRUE(qtd::AnswerMessageBox(report, IDOK));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !program.DeviceDialog() && program.MessageBoxes().empty(); }));
    ASSERT_TRUE(Responsive(main));
    ASSERT_TRUE(qtd::Click(main, kExit));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(program.WaitForExit(&code, qtd::Stretched(20000)));
    EXPECT_EQ(code, 0u);
}

// ---------------------------------------------------------------- several open

// Every copy of the program open in the prefix, the demo's counted
// (QT52804_LAUNCHER_PROGRAMS of them), answers, and each ends with 0 at
// "Wyjście".
void QuitEveryProgram()
{
    const int expected = std::atoi(Env("QT52804_LAUNCHER_PROGRAMS").c_str());
    ASSERT_GT(expected, 0) << "QT52804_LAUNCHER_PROGRAMS";
    std::vector<DWORD> seen;
    std::vector<std::unique_ptr<qtd::Program>> programs;
    for (int i = 0; i < expected; ++i) {
        programs.push_back(std::make_unique<qtd::Program>());
        qtd::Program &program = *programs.back();
        ASSERT_TRUE(program.Attach("qt52804.exe", qtd::Stretched(30000), seen))
            << "only " << i << " of " << expected << " copies run: " << program.Error();
        seen.push_back(program.Pid());
    }
    qtd::Program another;
    EXPECT_FALSE(another.Attach("qt52804.exe", 1000, seen)) << "more than " << expected << " copies run";
    for (auto &program : programs) {
        HWND main = program->WaitForMainWindow(qtd::Stretched(60000));
        ASSERT_NE(main, nullptr) << "copy " << program->Pid() << " has no main window";
        ASSERT_TRUE(Responsive(main)) << "copy " << program->Pid() << " does not answer";
        EXPECT_TRUE(program->MessageBoxes().empty()) << program->DescribeWindows();
    }
    for (auto &program : programs) {
        ASSERT_TRUE(qtd::Click(program->MainWindow(), kExit));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(program->WaitForExit(&code, qtd::Stretched(20000))) << "copy " << program->Pid() << " did not end";
        EXPECT_EQ(code, 0u);
    }
}

TEST(LauncherRunning, EveryCopyAnswersAndQuits)
{
    QuitEveryProgram();
}

// A start with another --port while the program is open: the launcher says
// that the new ports wait for the program's end (QT52804_LAUNCHER_MESSAGE),
// then the new copy opens beside the others.
TEST(LauncherRunning, PortsWaitForTheOpenProgram)
{
    qtd::Program message;
    HWND box = nullptr;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadLauncherMessage(message, &box, &text));
    const std::string expected = Env("QT52804_LAUNCHER_MESSAGE");
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(message.WaitForExit(&code, qtd::Stretched(20000)));
    QuitEveryProgram();
}

// A failure of the launcher, once its prefix is there, in its message
// window: the caption, the warning icon, the text; OK closes it.
TEST(LauncherMessage, Shown)
{
    qtd::Program message;
    HWND box = nullptr;
    std::string text;
    ASSERT_NO_FATAL_FAILURE(ReadLauncherMessage(message, &box, &text));
    const std::string expected = Env("QT52804_LAUNCHER_MESSAGE");
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(message.WaitForExit(&code, qtd::Stretched(20000)));
    EXPECT_EQ(code, 0u);
}

}  // namespace
