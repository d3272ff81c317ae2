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
//   EveryTextWhole (qt52804 --demo at a screen's dpi) every text of both
//                windows whole, every Polish letter drawn, at that dpi;
//   NoRights     (run as a user who may not open the device) the launcher's
//                message says what to do, then the program starts without
//                that port;
//   Shown        a failure of the launcher in its message window.
// Environment (Unix paths): QT52804_LAUNCHER_LINK, the link the launcher was
// given; QT52804_LAUNCHER_LOCK_DIR, the lock model's lock.bin and lock.log,
// and where this program asks the script to plug the cable in ("plug-in")
// or pull it out ("pull-out"); QT52804_LAUNCHER_DEVICE, the device the user
// may not open; QT52804_LAUNCHER_DEMO_LOCK, the demo lock's table in the
// user's data; QT52804_TEXT_FIT_PROBE, the probe that measures the texts in
// the program's process; QT52804_LAUNCHER_DPI, the dpi the launcher was to
// give the prefix; QT52804_LAUNCHER_MESSAGE, the failure's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "bridge_target.h"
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
    }
    EXPECT_EQ(measured.size(), windows);
}

// Marlett draws the caption buttons (the close box's cross is its "r").
void ExpectCaptionButtonsFont()
{
    EXPECT_EQ(FaceOf("Marlett", SYMBOL_CHARSET), "Marlett");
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
    EXPECT_EQ(qtd::ReadMessageBox(question).text, kCheckQuestion);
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

TEST_F(LauncherStart, Demo)
{
    ExpectCaptionButtonsFont();
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, 96, 2));
    EXPECT_EQ(qtd::ListRows(qtd::Control(dialog, kDeviceList)),
              (std::vector<std::string>{"SN: FT4Q1A2B: QT52804-WH USB, ID: 00AB12CD",
                                        "SN: A50285BI: FT232R USB UART, ID: 5F3C0917"}));
    std::string lock = qtd::ReadFileBytes(qtd::ToWinePath(Env("QT52804_LAUNCHER_DEMO_LOCK")));
    ASSERT_NO_FATAL_FAILURE(ChooseAndRead(dialog, Bytes(lock.begin(), lock.end())));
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
// Xft.dpi): the main window and the device dialog with its rows.
TEST_F(LauncherStart, EveryTextWhole)
{
    const int dpi = std::atoi(Env("QT52804_LAUNCHER_DPI").c_str());
    ASSERT_GT(dpi, 0) << "QT52804_LAUNCHER_DPI";
    ExpectCaptionButtonsFont();
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    ASSERT_EQ(qtd::ListCount(qtd::Control(dialog, kDeviceList)), 2);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTextWhole(program, dpi, 2));
    ASSERT_TRUE(qtd::Click(dialog, kCancel));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }));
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
