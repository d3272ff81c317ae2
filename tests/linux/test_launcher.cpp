// The Linux launcher's program as a user meets it. tests/linux/launcher_test.sh
// starts the launcher (qt52804 of the unpacked package) and then this
// program in the launcher's own Wine prefix, one case per start:
//   FirstStart   the window looks as on Windows (fonts, every text whole),
//                the one row is the lock's port, its table is read and
//                written back through it;
//   SecondStart  the same port listed again, from the same prefix;
//   Demo         (qt52804 --demo) the simulated interfaces with their chip
//                IDs, the demo lock read whole;
//   NoRights     (run as a user who may not open the device) the launcher's
//                message says what to do, then the program starts without
//                that port.
// Environment (Unix paths): QT52804_LAUNCHER_LINK, the link the launcher was
// given; QT52804_LAUNCHER_LOCK_DIR, the lock model's lock.bin and lock.log;
// QT52804_LAUNCHER_DEVICE, the device the user may not open;
// QT52804_LAUNCHER_DEMO_LOCK, the demo lock's table in the user's data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bridge_target.h"
#include "gui_test.h"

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

// ---------------------------------------------------------------- how it looks

// The dialogs' font as the program gets it: "MS Shell Dlg" at 8 points,
// resolved through the prefix's font settings, as in the program's process.
HFONT DialogFont(HDC dc)
{
    LOGFONTA font = {};
    font.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpyA(font.lfFaceName, "MS Shell Dlg");
    return CreateFontIndirectA(&font);
}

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

// Whether a control's text, in the dialogs' font, fits its client area
// (`margin` pixels left for a button's frame).
void ExpectTextFits(HWND dialog, HWND control, int margin)
{
    ASSERT_NE(control, nullptr);
    std::string text = qtd::Text(control);
    std::string shown;
    for (char c : text)
        if (c != '&')
            shown += c;
    HDC dc = GetDC(nullptr);
    HFONT font = DialogFont(dc);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent = {};
    GetTextExtentPoint32A(dc, shown.data(), (int)shown.size(), &extent);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    SIZE room = qtd::ClientSize(control);
    EXPECT_LE(extent.cx + margin, room.cx) << "\"" << text << "\" needs " << extent.cx << " px, has "
                                           << room.cx - margin << " in " << qtd::Text(dialog);
}

// Every child of a dialog with text: statics whole, buttons within their frame.
void ExpectEveryTextFits(HWND dialog)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        std::string kind = qtd::ClassName(child);
        if (qtd::Text(child).empty())
            continue;
        if (lstrcmpiA(kind.c_str(), "Static") == 0)
            ExpectTextFits(dialog, child, 0);
        else if (lstrcmpiA(kind.c_str(), "Button") == 0)
            ExpectTextFits(dialog, child, 6);
    }
}

void ExpectFontsAsOnWindows()
{
    // The Central European bitmap font for the dialogs, with every Polish
    // letter ("MS Shell Dlg" keeps its name when it is replaced).
    HDC dc = GetDC(nullptr);
    HFONT font = DialogFont(dc);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    EXPECT_EQ(metrics.tmCharSet, EASTEUROPE_CHARSET);
    EXPECT_FALSE(metrics.tmPitchAndFamily & TMPF_VECTOR) << "not the bitmap font MS Sans Serif";
    const wchar_t letters[] = L"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
    WORD glyphs[ARRAYSIZE(letters)] = {};
    ASSERT_NE(GetGlyphIndicesW(dc, letters, ARRAYSIZE(letters) - 1, glyphs, GGI_MARK_NONEXISTING_GLYPHS), GDI_ERROR);
    for (size_t i = 0; i + 1 < ARRAYSIZE(letters); i++)
        EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph for Polish letter " << i;
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    // Marlett draws the caption buttons (the close box's cross is its "r").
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
        return program.WaitForDeviceDialog();
    }

    // The one row is the lock's port: COM1, described by the link it was given.
    void ExpectOnlyTheLocksPort(HWND dialog)
    {
        std::vector<std::string> rows = qtd::ListRows(qtd::Control(dialog, kDeviceList));
        ASSERT_EQ(rows.size(), 1u) << "the launcher maps only the ports it was given";
        const std::string head = "SN: COM1: ", tail = ", ID: 00000000";
        const std::string &row = rows[0];
        ASSERT_GT(row.size(), head.size() + tail.size()) << row;
        EXPECT_EQ(row.substr(0, head.size()), head) << row;
        EXPECT_EQ(row.substr(row.size() - tail.size()), tail) << row;
        EXPECT_TRUE(bridgetest::DescribesTestPort(row.substr(head.size(), row.size() - head.size() - tail.size()),
                                                  Env("QT52804_LAUNCHER_LINK")))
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

TEST_F(LauncherStart, FirstStart)
{
    ExpectFontsAsOnWindows();
    ExpectEveryTextFits(main);
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    ExpectEveryTextFits(dialog);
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
    ASSERT_TRUE(Responsive(main));
    EXPECT_EQ(LockMemory(), table);
    Quit();
}

TEST_F(LauncherStart, Demo)
{
    ExpectFontsAsOnWindows();
    ExpectEveryTextFits(main);
    HWND dialog = OpenDeviceDialog();
    ASSERT_NE(dialog, nullptr) << "no device dialog";
    ExpectEveryTextFits(dialog);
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

// The launcher's own message comes first, in a window of its own, then the
// program, with no port to list.
TEST(LauncherNoRights, NoRights)
{
    qtd::Program message;
    ASSERT_TRUE(message.Attach("qt52804-message.exe", qtd::Stretched(60000))) << message.Error();
    HWND box = message.WaitForMessageBox(qtd::Stretched(30000));
    ASSERT_NE(box, nullptr) << "no message";
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    EXPECT_EQ(info.caption, "QT52804-WH");
    EXPECT_EQ(info.icon, qtd::BoxIcon::Warning) << qtd::BoxIconName(info.icon);
    const std::string device = Env("QT52804_LAUNCHER_DEVICE");
    EXPECT_NE(info.text.find("Brak uprawnień do urządzenia " + device), std::string::npos) << info.text;
    EXPECT_NE(info.text.find("sudo usermod -aG dialout nobody"), std::string::npos) << info.text;
    EXPECT_NE(info.text.find("wyloguj się i zaloguj ponownie"), std::string::npos) << info.text;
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

}  // namespace
