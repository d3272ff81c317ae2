// Window tests of the start (binding of the two libraries, the main window's
// first state) and of the ways out of the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test.h"

namespace {

using namespace qtui;

// Control ids of the main window (dialog 101).

// Keeps an eye on the main window during every wait of a test: whether it
// was ever shown. The waits spin (poll interval 0): a window shown and
// destroyed at once is visible for an instant only.
struct MainWindowWatch {
    const qtd::Program &program;
    HWND main = nullptr;
    bool everVisible = false;

    void Look()
    {
        if (!main)
            main = program.MainWindow();
        if (main && IsWindowVisible(main))
            everVisible = true;
    }
    HWND WaitForMessageBox(HWND except)
    {
        HWND box = nullptr;
        qtd::WaitUntil([&] {
            Look();
            for (HWND b : program.MessageBoxes()) {
                if (b != except && IsWindowVisible(b)) {
                    box = b;
                    return true;
                }
            }
            return !program.IsRunning();
        }, qtd::kDefaultTimeoutMs, 0);
        return box;
    }
};

// ---------------------------------------------------------------- binding

// Which copy of a library goes beside the program.
struct LibraryChoice {
    const char *variant;  // nullptr: none at all; "": the complete library (simulated driver, our chip-ID library)
};
constexpr LibraryChoice kComplete{""};
constexpr LibraryChoice kAbsent{nullptr};

struct BindingCase {
    const char *name;
    LibraryChoice driver;   // FTD2XX.dll
    LibraryChoice chipId;   // FTChipID.dll
    std::vector<const char *> reports;  // error reports in the order they must come
};

std::ostream &operator<<(std::ostream &out, const BindingCase &c)
{
    return out << c.name;
}

const BindingCase kBindingCases[] = {
    {"BothComplete", kComplete, kComplete, {}},
    {"ChipIdMissing", kComplete, kAbsent, {kNoChipIdLibrary}},
    {"DriverMissing", kAbsent, kComplete, {kNoDriverLibrary}},
    {"DriverLacksFirstName", {"ftd2xx_no_FT_GetDeviceInfoList"}, kComplete, {kNoDriverLibrary}},
    {"DriverLacksDetail", {"ftd2xx_no_FT_GetDeviceInfoDetail"}, kComplete, {kNoDriverLibrary}},
    {"DriverLacksWrite", {"ftd2xx_no_FT_Write"}, kComplete, {kNoDriverLibrary}},
    {"DriverLacksEEWrite", {"ftd2xx_no_FT_EE_UAWrite"}, kComplete, {kNoDriverLibrary}},
    {"DriverLacksLastName", {"ftd2xx_no_FT_SetBaudRate"}, kComplete, {kNoDriverLibrary}},
    {"ChipIdLacksExport", kComplete, {"ftchipid_no_export"}, {kNoChipIdLibrary}},
    {"BothMissing", kAbsent, kAbsent, {kNoChipIdLibrary, kNoDriverLibrary}},
};

void AddLibrary(std::vector<qtd::FileToCopy> &files, const char *fileName, LibraryChoice choice)
{
    if (!choice.variant)
        return;
    std::string complete = std::string(fileName) == "FTChipID.dll" ? qtd::ChipIdLibrary() : qtd::SimLibrary(fileName);
    std::string source = *choice.variant ? qtd::VariantLibrary(choice.variant, fileName) : complete;
    files.push_back({source, "", fileName});
}

// Answers the expected reports one by one and checks that the program then
// ends with code 0 without ever showing its main window.
void ExpectReportsThenEnd(qtd::Program &program, const std::vector<const char *> &reports)
{
    MainWindowWatch watch{program};
    HWND previous = nullptr;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i + 1));
        HWND box = watch.WaitForMessageBox(previous);
        ASSERT_NE(box, nullptr) << "no report; program running: " << program.IsRunning();
        ASSERT_TRUE(IsWindow(box)) << "the report went away without an answer";
        qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
        EXPECT_EQ(info.text, reports[i]);
        EXPECT_EQ(info.caption, kErrorCaption);
        EXPECT_EQ(info.icon, qtd::BoxIcon::Error) << qtd::BoxIconName(info.icon);
        HWND main = program.MainWindow();
        ASSERT_NE(main, nullptr) << "the main window should exist behind the report";
        EXPECT_EQ(info.owner, main);
        EXPECT_FALSE(IsWindowVisible(main));
        ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
        previous = box;
    }
    // No further report: the program ends by itself.
    HWND extra = nullptr;
    ASSERT_TRUE(qtd::WaitUntil([&] {
        watch.Look();
        for (HWND b : program.MessageBoxes()) {
            if (b != previous && IsWindowVisible(b))
                extra = b;
        }
        return extra != nullptr || !program.IsRunning();
    }, qtd::kDefaultTimeoutMs, 0)) << "the program did not end after its reports";
    EXPECT_EQ(extra, nullptr) << "unexpected report: " << qtd::Text(qtd::Control(extra, 0xFFFF));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(program.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(watch.everVisible) << "the main window was shown";
}

class Binding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(Binding, ReportsWhatCannotBeLoaded)
{
    const BindingCase &c = GetParam();
    qtd::LaunchOptions options;
    options.testName = CurrentTestName();
    AddLibrary(options.files, "FTD2XX.dll", c.driver);
    AddLibrary(options.files, "FTChipID.dll", c.chipId);
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();

    if (c.reports.empty()) {
        HWND main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr) << "the main window did not appear";
        EXPECT_TRUE(program.MessageBoxes().empty());
        ASSERT_TRUE(qtd::Click(main, kExit));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(program.WaitForExit(&code));
        EXPECT_EQ(code, 0u);
        return;
    }
    ExpectReportsThenEnd(program, c.reports);
}

INSTANTIATE_TEST_SUITE_P(Libraries, Binding, ::testing::ValuesIn(kBindingCases),
                         [](const ::testing::TestParamInfo<BindingCase> &info) { return info.param.name; });

// A complete pair of libraries in a folder the system would search for a
// bare name, and nowhere else, must not be taken: a copy planted there is
// not the program's. The program looks only in its own folder and in the
// system folder.
struct PlantingCase {
    const char *name;
    bool currentFolder; // the planted folder is the current folder, else it is on PATH
};

const PlantingCase kPlantingCases[] = {
    {"CurrentFolder", true},
    {"FolderOnPath", false},
};

std::ostream &operator<<(std::ostream &out, const PlantingCase &c)
{
    return out << c.name;
}

class Planting : public ::testing::TestWithParam<PlantingCase> {};

TEST_P(Planting, LibrariesOutsideTheProgramsFolderAreNotLoaded)
{
    const PlantingCase &c = GetParam();
    qtd::LaunchOptions options;
    options.testName = CurrentTestName();
    options.files = qtd::StandardLibraries("planted");
    if (c.currentFolder) {
        options.currentDir = "planted";
    } else {
        char path[32767];
        DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
        std::string planted = qtd::JoinPath(qtd::WorkDirFor(options.testName), "planted");
        options.env.push_back({"PATH", planted + (length > 0 && length < sizeof path ? ";" + std::string(path) : "")});
    }
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();
    ExpectReportsThenEnd(program, {kNoChipIdLibrary, kNoDriverLibrary});
}

INSTANTIATE_TEST_SUITE_P(Folders, Planting, ::testing::ValuesIn(kPlantingCases),
                         [](const ::testing::TestParamInfo<PlantingCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- first state

// The main window's controls as the template places them (dialog units).
struct ControlCase {
    int id;
    const char *text;
    bool enabled;
    int x, y, width, height;
};

const ControlCase kMainControls[] = {
    {kChooseDevice, "Wybierz interfejs USB", true, 227, 24, 99, 14},
    {kLoadFile, "Odczytaj dane z pliku", true, 227, 136, 99, 14},
    {kExit, "Wyjście", true, 305, 257, 40, 14},
    {kReadLock, "Odczytaj dane z zamka", false, 226, 62, 100, 14},
    {kWriteLock, "Zapisz dane do zamka", false, 227, 155, 99, 14},
    {kSaveFile, "Zapisz dane do pliku", false, 227, 81, 99, 14},
    {kCompareLock, "Porównaj dane z zamkiem", false, 227, 174, 99, 14},
    {kHexView, "", true, 12, 24, 169, 247},
};
constexpr int kMainWidthDu = 367;
constexpr int kMainHeightDu = 291;

class StartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(program.Start(qtd::DefaultLaunch(CurrentTestName()))) << program.Error();
        main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr) << "the main window did not appear";
    }
    void TearDown() override
    {
        if (main && program.IsRunning()) {
            qtd::Click(main, kExit);
            DWORD code = 0;
            EXPECT_TRUE(program.WaitForExit(&code));
        }
    }
    qtd::Program program;
    HWND main = nullptr;
};

TEST_F(StartUp, CaptionAndIcon)
{
    EXPECT_EQ(qtd::Text(main), kMainCaption);
    // The program's own icon in the title bar, not the system's default one.
    HICON own = qtd::LoadIconOfFile(qtd::ProgramExe(), kProgramIcon);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(qtd::CaptionShowsIcon(main, own));
    EXPECT_FALSE(qtd::CaptionShowsIcon(main, LoadIcon(nullptr, IDI_APPLICATION), 200));
    EXPECT_TRUE(program.MessageBoxes().empty());
}

TEST_F(StartUp, ControlsTextAndState)
{
    for (const ControlCase &c : kMainControls) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        HWND control = qtd::Control(main, c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(qtd::Text(control), c.text);
        EXPECT_EQ(qtd::IsEnabled(control), c.enabled);
        EXPECT_TRUE(qtd::IsVisible(control));
        if (c.id != kHexView) {
            EXPECT_EQ(qtd::ClassName(control), "Button");
            EXPECT_EQ(qtd::Style(control) & BS_TYPEMASK, BS_PUSHBUTTON) << "no default button on the main window";
            EXPECT_TRUE(qtd::HasStyle(control, WS_TABSTOP));
        }
    }
}

TEST_F(StartUp, HexViewEmptyAndReadOnly)
{
    HWND view = qtd::Control(main, kHexView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(qtd::ClassName(view), "Edit");
    EXPECT_EQ(qtd::Text(view), "");
    EXPECT_TRUE(qtd::HasStyle(view, ES_READONLY | ES_MULTILINE));
    // The keyboard reaches it last, after the buttons, to scroll the table.
    EXPECT_TRUE(qtd::HasStyle(view, WS_TABSTOP));
}

TEST_F(StartUp, FocusOnLoadFile)
{
    HWND expected = qtd::Control(main, kLoadFile);
    HWND focused = nullptr;
    EXPECT_TRUE(qtd::WaitUntil([&] { return (focused = program.FocusedWindow()) == expected; }, 3000))
        << "focus on control " << GetDlgCtrlID(focused) << " \"" << qtd::Text(focused) << "\"";
}

TEST_F(StartUp, LayoutFollowsTemplate)
{
    // Pixels per dialog unit, from the client area of the 367 x 291 dialog.
    SIZE client = qtd::ClientSize(main);
    ASSERT_GT(client.cx, 0);
    double sx = double(client.cx) / kMainWidthDu, sy = double(client.cy) / kMainHeightDu;
    for (const ControlCase &c : kMainControls) {
        SCOPED_TRACE("control " + std::to_string(c.id));
        RECT r = qtd::ControlRect(qtd::Control(main, c.id));
        EXPECT_NEAR(r.left, c.x * sx, 2.0);
        EXPECT_NEAR(r.top, c.y * sy, 2.0);
        EXPECT_NEAR(r.right - r.left, c.width * sx, 2.0);
        EXPECT_NEAR(r.bottom - r.top, c.height * sy, 2.0);
    }
}

TEST_F(StartUp, CommandOneDoesNothing)
{
    ASSERT_TRUE(qtd::PostCommand(main, IDOK));
    ASSERT_TRUE(qtd::Click(main, IDOK));
    qtd::Pause(500);
    EXPECT_TRUE(program.IsRunning());
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_EQ(program.MainWindow(), main);
    EXPECT_TRUE(program.MessageBoxes().empty());
}

// ---------------------------------------------------------------- exit

struct ExitCase {
    const char *name;
    bool (*act)(const qtd::Program &program, HWND main);
};

std::ostream &operator<<(std::ostream &out, const ExitCase &c)
{
    return out << c.name;
}

const ExitCase kExitCases[] = {
    {"ExitButton", [](const qtd::Program &, HWND main) { return qtd::Click(main, kExit); }},
    {"EscapeKey",
     [](const qtd::Program &program, HWND) { return qtd::PressKey(program.FocusedWindow(), VK_ESCAPE); }},
    {"CloseMessage", [](const qtd::Program &, HWND main) { return qtd::PostClose(main); }},
    {"CloseBox", [](const qtd::Program &, HWND main) { return qtd::PostSysClose(main); }},
    {"AltF4", [](const qtd::Program &program, HWND) { return qtd::PressAltF4(program.FocusedWindow()); }},
};

class Exit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(Exit, EndsWithCodeZeroAndReleasesTheDriverFirst)
{
    qtd::LaunchOptions options = qtd::DefaultLaunch(CurrentTestName());
    qtd::Program program;
    const std::string tracePath = qtd::JoinPath(qtd::WorkDirFor(options.testName), "trace.txt");
    options.env.push_back({"QT52804_SIM_TRACE", tracePath});
    ASSERT_TRUE(program.Start(options)) << program.Error();
    HWND main = program.WaitForMainWindow();
    ASSERT_NE(main, nullptr);
    // Keys go to the focused control: wait until there is one.
    ASSERT_TRUE(qtd::WaitUntil([&] { return program.FocusedWindow() != nullptr; }, 3000));

    ASSERT_TRUE(GetParam().act(program, main));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(program.WaitForExit(&code)) << "the program did not end";
    EXPECT_EQ(code, 0u);

    // The driver library notes, as it goes, whether the chip-ID library is still loaded.
    qtd::Trace trace = qtd::Trace::Load(tracePath);
    long driver = trace.DetachIndex("FTD2XX.dll");
    ASSERT_GE(driver, 0) << "FTD2XX.dll was not released\n" << trace.Dump();
    EXPECT_EQ(trace.IndexOf("LOADED", "FTChipID.dll"), driver + 1)
        << "FTD2XX.dll must be released before FTChipID.dll\n" << trace.Dump();
}

INSTANTIATE_TEST_SUITE_P(Ways, Exit, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- code page

// ctest runs these tests under three ANSI code pages (QT52804_WINE_LOCALE,
// scripts/wine-run); the program started here gets the same environment.
// A run that silently fell back to 1250 would prove nothing.
TEST(CodePage, IsTheOneTheRunAsksFor)
{
    const struct {
        const char *locale;
        UINT codePage;
    } kLocales[] = {{"", 1250}, {"pl_PL.UTF-8", 1250}, {"en_US.UTF-8", 1252}, {"ru_RU.UTF-8", 1251}};
    char locale[64] = "";
    GetEnvironmentVariableA("QT52804_WINE_LOCALE", locale, sizeof locale);
    UINT expected = 0;
    for (const auto &known : kLocales)
        if (std::string(locale) == known.locale)
            expected = known.codePage;
    ASSERT_NE(expected, 0u) << "no code page known for the locale " << locale;
    EXPECT_EQ(GetACP(), expected) << "locale " << locale;
}

// ---------------------------------------------------------------- no main window

TEST(NoMainWindow, WarnsWithoutOwnerAndEndsWithCodeOne)
{
    qtd::LaunchOptions options = qtd::DefaultLaunch(CurrentTestName());
    options.exe = qtd::NoMainDialogExe();
    qtd::Program program;
    ASSERT_TRUE(program.Start(options)) << program.Error();
    HWND box = program.WaitForMessageBox();
    ASSERT_NE(box, nullptr);
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    EXPECT_EQ(info.caption, kErrorCaption);
    EXPECT_EQ(info.text, kNoMainWindow);
    EXPECT_EQ(info.icon, qtd::BoxIcon::Warning) << qtd::BoxIconName(info.icon);
    EXPECT_EQ(info.owner, nullptr);
    EXPECT_EQ(program.MainWindow(), nullptr);
    // It waits for the answer.
    qtd::Pause(300);
    EXPECT_TRUE(program.IsRunning());
    ASSERT_TRUE(qtd::AnswerMessageBox(box, IDOK));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(program.WaitForExit(&code));
    EXPECT_EQ(code, 1u);
}

}  // namespace
