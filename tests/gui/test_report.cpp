// The diagnostic report, as a user makes it: from the main window's system
// menu (after a read and a write, with a key table no byte of which may
// show up in it) and from the command line, qt52804.exe /raport PLIK, with
// three simulated interfaces, with a library missing, with a chip-ID
// library that is not ours and answers another ID, and with a target that
// cannot be written. The report is UTF-8: the expected texts are u8 literals
// (the test's other texts are code page 1250, as the program's).
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_test.h"
#include "key_bytes.h"
#include "program_process.h"
#include "shell_folders.h"

namespace {

using namespace qtui;

constexpr UINT kReportCommand = 0x5210;
const char kReportCaption[] = "QT52804-WH";
const char kReportWritten[] = "Raport diagnostyczny zapisano w pliku:";
// The save dialog's file-type box (cmb1).
constexpr int kFileTypeBox = 0x470;

// ---------------------------------------------------------------- reading a report

struct Report {
    std::string bytes;   // the whole file, as written
    std::vector<std::string> lines;

    explicit Report(const std::string &file) : bytes(file)
    {
        std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        if (start < text.size())
            lines.push_back(text.substr(start));
    }

    bool HasByteOrderMark() const { return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0; }

    // The lines of a section, without its header; empty when there is none.
    std::vector<std::string> Section(const std::string &name) const
    {
        std::vector<std::string> found;
        bool inside = false;
        for (const std::string &line : lines) {
            if (!line.empty() && line[0] == '[') {
                if (inside)
                    break;
                inside = line == "[" + name + "]";
                continue;
            }
            if (inside && !line.empty())
                found.push_back(line);
        }
        return found;
    }

    // The value of "key: value" in a section; "<none>" when absent.
    std::string Value(const std::string &section, const std::string &key) const
    {
        for (const std::string &line : Section(section))
            if (line.compare(0, key.size() + 2, key + ": ") == 0)
                return line.substr(key.size() + 2);
        return "<none>";
    }

    std::vector<std::string> Tokens() const
    {
        std::vector<std::string> found;
        for (const std::string &line : lines)
            if (line.compare(0, 3, "SN=") == 0)
                found.push_back(line);
        return found;
    }

    std::string Dump() const { return "---- report:\n" + bytes + "\n----"; }
};

// Creates a folder and every folder above it that is missing.
bool MakeFolders(const std::string &winePath)
{
    for (size_t at = winePath.find('\\', 3); at != std::string::npos; at = winePath.find('\\', at + 1))
        CreateDirectoryA(winePath.substr(0, at).c_str(), nullptr);
    return CreateDirectoryA(winePath.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// ---------------------------------------------------------------- the command line

// Three interfaces: an FT232R with a known chip ID and a lock, an FT2232H
// (no chip ID), an FT232R whose EEPROM cannot be read.
const char kThreeInterfaces[] =
    "timing = fast\n"
    "[device]\nserial = R0\ndescription = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = lock.bin\n"
    "[device]\nserial = H1\ndescription = Dual RS232-HS\ntype = 6\nchip_id = 0x11111111\n"
    "[device]\nserial = R2\ndescription = FT232R USB UART\nchip_id = 0x22222222\nchip_id_fails = yes\n";

struct CommandRun {
    qtd::Program program;
    std::string reportPath;
    std::string tracePath;
    DWORD exitCode = 0xFFFFFFFF;
    bool windowSeen = false;   // any window of the program was ever visible
    bool messageBoxSeen = false;
};

// Starts the program with "/raport <target>" (target relative to its work
// folder unless it has a drive) and waits for its end, watching that it
// never shows a window.
void RunReportCommand(CommandRun &run, const std::string &testName, const std::string &scenario,
                      std::vector<qtd::FileToCopy> files, const std::string &target = "raport.txt",
                      std::vector<std::pair<std::string, std::string>> env = {})
{
    std::string inputDir = qtd::WorkDirFor(testName + "-input");
    ASSERT_TRUE(MakeFolders(inputDir)) << inputDir;
    ASSERT_TRUE(WriteText(qtd::JoinPath(inputDir, "test.scenario"), scenario));
    ASSERT_TRUE(WriteBytes(qtd::JoinPath(inputDir, "lock.bin"), Bytes(kLockBytes, 0x5A)));
    files.push_back({qtd::JoinPath(inputDir, "test.scenario"), "", ""});
    files.push_back({qtd::JoinPath(inputDir, "lock.bin"), "", ""});

    qtd::LaunchOptions options;
    options.testName = testName;
    options.files = files;
    std::string workDir = qtd::WorkDirFor(testName);
    run.reportPath = target.find(':') == std::string::npos ? qtd::JoinPath(workDir, target) : target;
    run.tracePath = qtd::JoinPath(workDir, "trace.txt");
    options.arguments = "/raport \"" + run.reportPath + "\"";
    options.env = {{"QT52804_SIM", qtd::JoinPath(workDir, "test.scenario")}, {"QT52804_SIM_TRACE", run.tracePath}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    ASSERT_TRUE(run.program.Start(options)) << run.program.Error();
    qtd::WaitUntil([&] {
        for (HWND window : run.program.TopWindows()) {
            if (IsWindowVisible(window))
                run.windowSeen = true;
        }
        run.messageBoxSeen = run.messageBoxSeen || !run.program.MessageBoxes().empty();
        return !run.program.IsRunning();
    }, qtd::kDefaultTimeoutMs, 0);
    ASSERT_TRUE(run.program.WaitForExit(&run.exitCode)) << "the program did not end";
}

// The words the driver gave the program (not the chip-ID library) for an
// interface, as the trace shows them: "37CC" for offset 0x43 of handle 1.
std::string WordReadByProgram(const qtd::Trace &trace, const std::string &handle, const char *offset)
{
    for (const qtd::TraceLine &line : trace.Lines()) {
        if (line.name != "FT_ReadEE" || line.result != "0")
            continue;
        if (line.args.find("handle=" + handle + ",") == std::string::npos ||
            line.args.find(std::string("offset=") + offset) == std::string::npos)
            continue;
        size_t at = line.args.find("value=0x");
        return at == std::string::npos ? "" : line.args.substr(at + 8, 4);
    }
    return "<not read by the program>";
}

// The handle the program's own open of an index got ("" when it did not open it).
std::string HandleOpenedByProgram(const qtd::Trace &trace, int index)
{
    for (size_t i : trace.Opens()) {
        const qtd::TraceLine &line = trace[i];
        if (line.result == "0" && line.args.find("index=" + std::to_string(index) + ", handle=") != std::string::npos)
            return line.args.substr(line.args.find("handle=") + 7);
    }
    return "";
}

// Every interface the program opened for the report was closed again.
void ExpectEveryOpenClosed(const qtd::Trace &trace)
{
    std::vector<std::string> open;
    for (const qtd::TraceLine &line : trace.Lines()) {
        if ((line.name == "FT_Open" || line.name == "FT_OpenEx") && line.result == "0")
            open.push_back(line.args.substr(line.args.find("handle=") + 7));
        if (line.name == "FT_Close" && line.result == "0") {
            for (size_t i = 0; i < open.size(); i++)
                if (line.args == "handle=" + open[i])
                    open.erase(open.begin() + i--);
        }
    }
    EXPECT_TRUE(open.empty()) << "left open: " << open.size() << "\n" << trace.Dump();
}

// The x86 program makes this report too (tests/x86).
TEST(ReportCommandLine, ListsEveryInterfaceWithItsTokens)
{
    CommandRun run;
    ASSERT_NO_FATAL_FAILURE(RunReportCommand(run, CurrentTestName(), kThreeInterfaces, qtd::StandardLibraries()));
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(run.windowSeen) << "a window was shown";
    EXPECT_FALSE(run.messageBoxSeen);
    Report report(qtd::ReadFileBytes(run.reportPath));
    ASSERT_FALSE(report.lines.empty()) << "no report at " << run.reportPath;
    EXPECT_TRUE(report.HasByteOrderMark());
    qtd::Trace trace = qtd::Trace::Load(run.tracePath);

    // R0 and R2 are opened, read and closed; H1 keeps no chip ID and is not opened.
    std::string r0 = HandleOpenedByProgram(trace, 0);
    ASSERT_NE(r0, "") << trace.Dump();
    EXPECT_NE(HandleOpenedByProgram(trace, 2), "") << trace.Dump();
    EXPECT_EQ(HandleOpenedByProgram(trace, 1), "") << "an FT2232H was opened for its EEPROM";
    ExpectEveryOpenClosed(trace);
    EXPECT_EQ(WordReadByProgram(trace, r0, "0x43"), "37CC");
    const std::vector<std::string> expected = {
        "SN=R0 TYP=5 EE43=37CC EE44=" + WordReadByProgram(trace, r0, "0x44") +
            " ID_BIBLIOTEKI=00AB12CD ID_EEPROM=00AB12CD ZGODNE=tak",
        u8"SN=H1 TYP=6 EE=brak ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy",
        u8"SN=R2 TYP=5 EE=błąd ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy",
    };
    EXPECT_EQ(report.Tokens(), expected) << report.Dump();

    std::string arch = qtd::ExecutableMachine(qtd::ProgramExe());
    EXPECT_EQ(report.Value("Program", "architektura"), arch);
    EXPECT_EQ(report.Value("Program", "Windows 64-bitowy"), "tak") << "the test prefix is a 64-bit Windows";
    EXPECT_NE(report.Value("Program", "Wine"), "nie") << "these tests run under Wine";
    EXPECT_EQ(report.Value("Program", "strona kodowa ANSI"), "1250");
    EXPECT_EQ(report.Value("FTD2XX.dll", u8"załadowana"), "tak");
    EXPECT_EQ(report.Value("FTD2XX.dll", "plik"), qtd::JoinPath(run.program.WorkDir(), "FTD2XX.dll"));
    EXPECT_EQ(report.Value("FTD2XX.dll", u8"brakujące funkcje"), "brak");
    EXPECT_EQ(report.Value("FTChipID.dll", "plik"), qtd::JoinPath(run.program.WorkDir(), "FTChipID.dll"));
    EXPECT_EQ(report.Value("FTChipID.dll", "producent (CompanyName)"), "QT52804");
    EXPECT_EQ(report.Value("FTChipID.dll", "biblioteka programu"), "tak");
    EXPECT_EQ(report.Value("Interfejsy", "lista"), "3");
    EXPECT_EQ(report.Value("Interfejs 0", "opis"), "QT52804-WH USB");
    EXPECT_EQ(report.Value("Interfejs 1", "typ"), "6 (FT2232H)");
    EXPECT_EQ(report.Value("Interfejs 2", "odczyt EEPROM"), u8"błąd (status 4)");
    EXPECT_EQ(report.Value("Ostatnia wymiana z zamkiem", "wymiana"), u8"żadnej w tym uruchomieniu");
}

// Nothing in the report depends on when it was made or on an order the
// system happens to choose: the same state gives the same file.
TEST(ReportCommandLine, SameStateGivesTheSameReport)
{
    std::string reports[2];
    for (int i = 0; i < 2; i++) {
        CommandRun run;
        ASSERT_NO_FATAL_FAILURE(
            RunReportCommand(run, CurrentTestName() + std::to_string(i), kThreeInterfaces, qtd::StandardLibraries()));
        ASSERT_EQ(run.exitCode, 0u);
        reports[i] = qtd::ReadFileBytes(run.reportPath);
        ASSERT_FALSE(reports[i].empty());
    }
    // Apart from the work folder's name, which is in the libraries' paths.
    size_t at;
    while ((at = reports[0].find(CurrentTestName() + "0")) != std::string::npos)
        reports[0].replace(at, CurrentTestName().size() + 1, CurrentTestName() + "1");
    EXPECT_EQ(reports[0], reports[1]);
}

struct MissingCase {
    const char *name;
    bool driver, chipId;
    std::vector<std::pair<std::string, std::string>> facts;   // (section/key, value)
};

// A library that cannot be loaded is told in the report, never in a message
// box, and the report is still made: exit code 0.
TEST(ReportCommandLine, MissingLibraryIsToldInTheReport)
{
    const MissingCase cases[] = {
        {"ChipIdMissing", true, false,
         {{u8"FTChipID.dll/załadowana", "nie"}, {u8"FTD2XX.dll/załadowana", "tak"}, {"Interfejsy/lista", "3"}}},
        {"DriverMissing", false, true,
         {{u8"FTD2XX.dll/załadowana", "nie"},
          {u8"FTChipID.dll/załadowana", "tak"},
          {"Interfejsy/lista", u8"niedostępna: FTD2XX.dll nie jest załadowana"}}},
        {"BothMissing", false, false,
         {{u8"FTD2XX.dll/załadowana", "nie"},
          {u8"FTChipID.dll/załadowana", "nie"},
          {"Interfejsy/lista", u8"niedostępna: FTD2XX.dll nie jest załadowana"}}},
    };
    for (const MissingCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qtd::FileToCopy> files;
        if (c.driver)
            files.push_back({qtd::SimLibrary("FTD2XX.dll"), "", ""});
        if (c.chipId)
            files.push_back({qtd::ChipIdLibrary(), "", ""});
        CommandRun run;
        ASSERT_NO_FATAL_FAILURE(RunReportCommand(run, CurrentTestName() + "-" + c.name, kThreeInterfaces, files));
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_FALSE(run.messageBoxSeen) << "a missing library was told in a message box";
        EXPECT_FALSE(run.windowSeen);
        Report report(qtd::ReadFileBytes(run.reportPath));
        for (const auto &fact : c.facts) {
            size_t slash = fact.first.find('/');
            EXPECT_EQ(report.Value(fact.first.substr(0, slash), fact.first.substr(slash + 1)), fact.second)
                << fact.first << report.Dump();
        }
        if (!c.chipId) {
            // The driver's list is still there; the library's IDs are not.
            EXPECT_EQ(report.Tokens().size(), c.driver ? 3u : 0u) << report.Dump();
            for (const std::string &tokens : report.Tokens())
                EXPECT_NE(tokens.find(u8"ID_BIBLIOTEKI=brak"), std::string::npos) << tokens;
        }
    }
}

// A chip-ID library that is not ours and answers another ID for the second
// interface: ZGODNE=nie marks that one and no other.
TEST(ReportCommandLine, ChipIdLibraryThatDisagreesIsMarkedOnThatInterfaceOnly)
{
    const char scenario[] = "timing = fast\n"
                            "[device]\nserial = R0\nchip_id = 0x00AB12CD\n"
                            "[device]\nserial = R1\nchip_id = 0x11111111\n"
                            "[device]\nserial = R2\nchip_id = 0x22222222\n";
    std::vector<qtd::FileToCopy> files = {{qtd::SimLibrary("FTD2XX.dll"), "", ""},
                                          {qtd::VariantLibrary("ftchipid_answers", "FTChipID.dll"), "", ""}};
    CommandRun run;
    ASSERT_NO_FATAL_FAILURE(RunReportCommand(run, CurrentTestName(), scenario, files, "raport.txt",
                                             {{"QT52804_TEST_CHIP_IDS", "00AB12CD,11111112,22222222"}}));
    EXPECT_EQ(run.exitCode, 0u);
    Report report(qtd::ReadFileBytes(run.reportPath));
    std::vector<std::string> tokens = report.Tokens();
    ASSERT_EQ(tokens.size(), 3u) << report.Dump();
    const char *agreement[] = {"ZGODNE=tak", "ZGODNE=nie", "ZGODNE=tak"};
    const char *fromLibrary[] = {"ID_BIBLIOTEKI=00AB12CD", "ID_BIBLIOTEKI=11111112", "ID_BIBLIOTEKI=22222222"};
    const char *fromEeprom[] = {"ID_EEPROM=00AB12CD", "ID_EEPROM=11111111", "ID_EEPROM=22222222"};
    for (size_t i = 0; i < tokens.size(); i++) {
        SCOPED_TRACE(tokens[i]);
        EXPECT_NE(tokens[i].find(agreement[i]), std::string::npos);
        EXPECT_NE(tokens[i].find(fromLibrary[i]), std::string::npos);
        EXPECT_NE(tokens[i].find(fromEeprom[i]), std::string::npos);
        EXPECT_EQ(tokens[i].size() - tokens[i].rfind("ZGODNE="), std::string(agreement[i]).size());
    }
    EXPECT_EQ(report.Value("FTChipID.dll", "biblioteka programu"), "nie");
    EXPECT_EQ(report.Value("FTChipID.dll", "producent (CompanyName)"), "brak");
    EXPECT_EQ(report.Value("FTChipID.dll", "wersja pliku"), "brak zasobu wersji");
}

// A target another program holds open, so that it cannot be replaced,
// whether or not it lets others write to it: a report that cannot be
// completed leaves it as it was, byte for byte.
struct HeldTarget {
    const char *name;
    DWORD sharing;   // how the other program holds the file open
};

const HeldTarget kHeldTargets[] = {
    {"held without sharing", 0},
    {"held open for reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE},
};

// The files a report's writing makes beside its target (*.tmp) that are
// still in the folder, by name.
std::string NewFilesLeftIn(const std::string &folder)
{
    std::string left;
    for (const std::string &name : qtd::FilesIn(folder))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
            left += name + " ";
    return left;
}

// An earlier report, say, that the user still wants.
const char kEarlierFile[] = "[Program]\r\nwersja: 0.9\r\n\xEF\xBB\xBF\x00\x1A koniec\r\n";

// A target that cannot be written: exit code 1, and nothing in its place.
TEST(ReportCommandLine, TargetThatCannotBeWrittenEndsWithOne)
{
    {
        CommandRun run;
        std::string missingFolder = qtd::JoinPath(qtd::WorkDirFor(CurrentTestName() + "-folder"), "nie-ma\\raport.txt");
        ASSERT_NO_FATAL_FAILURE(RunReportCommand(run, CurrentTestName() + "-folder", kThreeInterfaces,
                                                 qtd::StandardLibraries(), missingFolder));
        EXPECT_EQ(run.exitCode, 1u) << "a folder that does not exist";
        EXPECT_FALSE(qtd::FileExists(missingFolder));
        EXPECT_FALSE(run.messageBoxSeen);
    }
    // A file another program holds open: it keeps its bytes.
    const std::string earlier(kEarlierFile, sizeof kEarlierFile - 1);
    for (const HeldTarget &c : kHeldTargets) {
        SCOPED_TRACE(c.name);
        std::string name = CurrentTestName() + "-held-" + std::to_string(c.sharing);
        std::string held = qtd::JoinPath(qtd::WorkDirFor(name + "-input"), "zajety.txt");
        ASSERT_TRUE(MakeFolders(qtd::WorkDirFor(name + "-input")));
        ASSERT_TRUE(qtd::WriteFileBytes(held, earlier));
        HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        CommandRun run;
        RunReportCommand(run, name, kThreeInterfaces, qtd::StandardLibraries(), held);
        CloseHandle(holder);
        EXPECT_EQ(run.exitCode, 1u) << "a file held by another program";
        EXPECT_EQ(qtd::ReadFileBytes(held), earlier);
        EXPECT_EQ(NewFilesLeftIn(qtd::WorkDirFor(name + "-input")), "") << "a part of the report was left behind";
        EXPECT_FALSE(run.messageBoxSeen);
    }
}

// ---------------------------------------------------------------- the Start menu

// The installer's Start-menu entry runs /raport with no file: the report
// goes on the desktop, and the menu command's boxes, with no window to own
// them, tell the user where it went or that it could not be written; the
// exit code is as with a file.

// The desktop folder, asked of the system as the program asks it: the
// tests share the program's Wine prefix, so the answer is the same.
std::string DesktopFolder()
{
    return qtd::ShellFolder(CSIDL_DESKTOPDIRECTORY);
}

struct StartMenuRun {
    qtd::Program program;
    HWND box = nullptr;            // the first message box, left open
    bool otherWindowSeen = false;  // any visible window but a message box
};

// Starts the program as the Start-menu entry does and waits for its box
// (or its end), watching that no other window shows.
void RunFromStartMenu(StartMenuRun &run, const std::string &testName)
{
    std::string inputDir = qtd::WorkDirFor(testName + "-input");
    ASSERT_TRUE(MakeFolders(inputDir)) << inputDir;
    ASSERT_TRUE(WriteText(qtd::JoinPath(inputDir, "test.scenario"),
                          "timing = fast\n[device]\nserial = R0\nchip_id = 0x00AB12CD\n"));
    qtd::LaunchOptions options = qtd::DefaultLaunch(testName);
    options.files.push_back({qtd::JoinPath(inputDir, "test.scenario"), "", ""});
    options.arguments = "/raport";
    options.env = {{"QT52804_SIM", qtd::JoinPath(qtd::WorkDirFor(testName), "test.scenario")}};
    ASSERT_TRUE(run.program.Start(options)) << run.program.Error();
    qtd::WaitUntil([&] {
        std::vector<HWND> boxes = run.program.MessageBoxes();
        for (HWND window : run.program.TopWindows()) {
            if (!IsWindowVisible(window))
                continue;
            if (std::find(boxes.begin(), boxes.end(), window) == boxes.end())
                run.otherWindowSeen = true;
            else if (!run.box)
                run.box = window;
        }
        return run.box != nullptr || !run.program.IsRunning();
    }, qtd::kDefaultTimeoutMs, 0);
}

class ReportFromStartMenu : public ::testing::Test {
protected:
    qtd::Desktop redirect;
    std::string desktop, report;  // the desktop folder and the report's path in it

    // The desktop: a folder of the test's own, empty.
    void SetUp() override
    {
        desktop = qtd::WorkDirFor(CurrentTestName() + "-pulpit");
        ASSERT_TRUE(MakeFolders(desktop)) << desktop;
        for (const std::string &file : qtd::FilesIn(desktop))
            ASSERT_TRUE(DeleteFileA(qtd::JoinPath(desktop, file).c_str())) << file;
        ASSERT_TRUE(redirect.To(desktop));
        ASSERT_EQ(DesktopFolder(), desktop) << "the desktop was not redirected";
        report = qtd::JoinPath(desktop, "qt52804-raport.txt");
    }
};

TEST_F(ReportFromStartMenu, SaysWhereTheReportWent)
{
    StartMenuRun run;
    ASSERT_NO_FATAL_FAILURE(RunFromStartMenu(run, CurrentTestName()));
    ASSERT_NE(run.box, nullptr) << "no box; the program ended: " << !run.program.IsRunning();
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(run.box);
    EXPECT_EQ(info.caption, kReportCaption);
    EXPECT_EQ(info.text, std::string(kReportWritten) + "\n" + report);
    EXPECT_EQ(info.icon, qtd::BoxIcon::Information) << qtd::BoxIconName(info.icon);
    EXPECT_EQ(info.owner, nullptr);
    EXPECT_FALSE(run.otherWindowSeen) << "a window besides the box:" << run.program.DescribeWindows();
    // The report is whole before the box says so.
    Report written(qtd::ReadFileBytes(report));
    EXPECT_TRUE(written.HasByteOrderMark());
    ASSERT_EQ(written.Tokens().size(), 1u) << written.Dump();
    const std::string tokens = written.Tokens()[0];
    EXPECT_EQ(tokens.compare(0, 17, "SN=R0 TYP=5 EE43="), 0) << tokens;
    const std::string ids = " ID_BIBLIOTEKI=00AB12CD ID_EEPROM=00AB12CD ZGODNE=tak";
    EXPECT_TRUE(tokens.size() > ids.size() && tokens.compare(tokens.size() - ids.size(), ids.size(), ids) == 0)
        << tokens;
    EXPECT_EQ(qtd::FilesIn(desktop), std::vector<std::string>{"qt52804-raport.txt"});
    // The program waits for the box: its exit code comes once it is answered.
    EXPECT_TRUE(run.program.IsRunning());
    ASSERT_NO_FATAL_FAILURE(DismissReport(run.box));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(run.program.WaitForExit(&code));
    EXPECT_EQ(code, 0u);
}

// A desktop that cannot take the report: the error box, exit code 1, and a
// file that was there kept byte for byte.
enum class Unwritable { HeldReport, NoFolder, FileInItsPlace };

struct UnwritableDesktop {
    const char *name;
    Unwritable how;
    DWORD sharing;  // how another program holds the report open
};

const UnwritableDesktop kUnwritableDesktops[] = {
    {"report held without sharing", Unwritable::HeldReport, 0},
    {"report held open for reading and writing", Unwritable::HeldReport, FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"the desktop folder missing", Unwritable::NoFolder, 0},
    {"a file where the desktop folder should be", Unwritable::FileInItsPlace, 0},
};

TEST_F(ReportFromStartMenu, SaysWhenTheReportCannotBeWritten)
{
    const std::string earlier(kEarlierFile, sizeof kEarlierFile - 1);
    int n = 0;
    for (const UnwritableDesktop &c : kUnwritableDesktops) {
        SCOPED_TRACE(c.name);
        std::string name = CurrentTestName() + "-" + std::to_string(++n);
        HANDLE holder = INVALID_HANDLE_VALUE;
        std::string target = desktop;
        if (c.how == Unwritable::HeldReport) {
            ASSERT_TRUE(qtd::WriteFileBytes(report, earlier));
            holder = CreateFileA(report.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        } else {
            target = qtd::JoinPath(qtd::WorkDirFor(name + "-input"), "pulpit");
            ASSERT_TRUE(MakeFolders(qtd::WorkDirFor(name + "-input")));
            if (c.how == Unwritable::FileInItsPlace) {
                ASSERT_TRUE(qtd::WriteFileBytes(target, earlier));
            }
            ASSERT_TRUE(redirect.To(target));
        }
        StartMenuRun run;
        RunFromStartMenu(run, name);
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        ASSERT_NE(run.box, nullptr) << "no box; the program ended: " << !run.program.IsRunning();
        ExpectErrorReport(run.box, kCannotWrite, nullptr);
        EXPECT_FALSE(run.otherWindowSeen) << "a window besides the box:" << run.program.DescribeWindows();
        ASSERT_NO_FATAL_FAILURE(DismissReport(run.box));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(run.program.WaitForExit(&code));
        EXPECT_EQ(code, 1u);
        switch (c.how) {
        case Unwritable::HeldReport:
            EXPECT_EQ(qtd::ReadFileBytes(report), earlier) << "the file that was there changed";
            EXPECT_EQ(qtd::FilesIn(desktop), std::vector<std::string>{"qt52804-raport.txt"})
                << "a part of the report was left behind";
            DeleteFileA(report.c_str());
            break;
        case Unwritable::NoFolder:
            EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES) << "a desktop folder was made";
            break;
        case Unwritable::FileInItsPlace:
            EXPECT_EQ(qtd::ReadFileBytes(target), earlier);
            break;
        }
        ASSERT_TRUE(redirect.To(desktop));
    }
}

// ---------------------------------------------------------------- the system menu

// A lock table of distinctive bytes: every byte in 0x80..0xBF (which UTF-8
// text holds only behind a lead byte, never three in a row), every run of
// three bytes different from every other.
Bytes DistinctiveTable()
{
    Bytes table(kLockBytes);
    for (int i = 0; i < kLockBytes; i++)
        table[i] = (unsigned char)(0x80 + (i * 37 + (i / 64) * 11 + 5) % 0x40);
    return table;
}

uint32_t Crc32(const unsigned char *bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

uint32_t Adler32(const unsigned char *bytes, size_t size)
{
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; i++) {
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

uint32_t Sum(const unsigned char *bytes, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i++)
        sum += bytes[i];
    return sum;
}

// Every form in which a run of the table's bytes, a key or a sum of one
// might be written, and none found in the report.
void ExpectNoByteOfTheTable(const std::string &report, const Bytes &table)
{
    std::vector<std::string> forms = FormsOfRunsOfThree(table);
    char sum[32];
    auto addSums = [&](const unsigned char *bytes, size_t size) {
        for (uint32_t value : {Crc32(bytes, size), Adler32(bytes, size), Sum(bytes, size)}) {
            std::snprintf(sum, sizeof sum, "%08X", value);
            forms.push_back(sum);
            if (value > 9999) {
                std::snprintf(sum, sizeof sum, "%u", value);
                forms.push_back(sum);
            }
        }
    };
    addSums(table.data(), table.size());
    for (size_t key = 0; key < table.size(); key += 5)
        addSums(&table[key], 5);
    const std::string found = FirstFormIn(report, forms);
    ASSERT_EQ(found, "") << "the report holds \"" << found << "\"";
}

// A text of the tests (code page 1250) as the report writes it (UTF-8).
std::string InUtf8(const std::string &text)
{
    std::wstring wide = qtd::Wide(text);
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), nullptr, 0, nullptr, nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), (int)wide.size(), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

class ReportFromMenu : public ::testing::Test {
protected:
    qtd::Program program;
    HWND main = nullptr;
    std::string tracePath, lockPath, inputDir;
    // The user's Documents, where each write keeps its copy of the lock's
    // table: a folder of the test's own.
    qtd::Documents documents;
    std::string documentsDir;

    std::string CopiesFolder() const
    {
        return CopiesFolderIn(documentsDir);
    }

    // One interface with a lock that holds `table`, as the locksmith meets it.
    void Start(const Bytes &table)
    {
        std::string name = CurrentTestName();
        inputDir = qtd::WorkDirFor(name + "-input");
        ASSERT_TRUE(MakeFolders(inputDir)) << inputDir;
        ASSERT_TRUE(WriteText(qtd::JoinPath(inputDir, "lock.scenario"),
                              "latency_ms = 16\ntiming = real\n[device]\nserial = FT4Q1A2B\n"
                              "description = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = lock.bin\n"
                              "needs_break = yes\nwrite_guard_ms = 400\n"));
        ASSERT_TRUE(WriteBytes(qtd::JoinPath(inputDir, "lock.bin"), table));
        qtd::LaunchOptions options = qtd::DefaultLaunch(name);
        for (const char *file : {"lock.scenario", "lock.bin"})
            options.files.push_back({qtd::JoinPath(inputDir, file), "", ""});
        std::string workDir = qtd::WorkDirFor(name);
        tracePath = qtd::JoinPath(workDir, "trace.txt");
        lockPath = qtd::JoinPath(workDir, "lock.bin");
        options.env = {{"QT52804_SIM", qtd::JoinPath(workDir, "lock.scenario")}, {"QT52804_SIM_TRACE", tracePath}};
        documentsDir = qtd::WorkDirFor(name + "-dokumenty");
        ASSERT_TRUE(qtd::RemoveFolder(documentsDir));
        ASSERT_TRUE(qtd::MakeFolders(documentsDir));
        ASSERT_TRUE(documents.To(documentsDir));
        ASSERT_TRUE(program.Start(options)) << program.Error();
        main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr) << "the main window did not appear";
    }

    qtd::Trace Trace() const { return qtd::Trace::Load(tracePath); }

    void Press(int id)
    {
        ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, id)); }, 2000))
            << "button " << id << " is disabled";
        ASSERT_TRUE(qtd::Click(main, id));
    }

    // Waits until the program answers again after the trace shows `calls` lines named `name`.
    void WaitForCalls(const std::string &name, size_t calls)
    {
        ASSERT_TRUE(qtd::WaitUntil([&] { return Trace().Count(name) >= calls; }))
            << Trace().Count(name) << " " << name << "\n" << Trace().Dump();
        ASSERT_TRUE(qtd::WaitUntil([&] {
            DWORD_PTR ignored;
            return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &ignored) != 0;
        }));
    }

    // Answers the question that follows a whole write; with Tak, waits for
    // the check's result box, which must read `result`, and dismisses it.
    void AnswerCheckQuestion(int answer, const char *result)
    {
        HWND question = program.WaitForMessageBox();
        ASSERT_NE(question, nullptr) << "no question after the write";
        // It names the newest copy of the lock's table (the names sort by time).
        std::vector<std::string> copies = qtd::FilesIn(CopiesFolder());
        ASSERT_FALSE(copies.empty()) << "no copy before the write";
        EXPECT_EQ(qtd::ReadMessageBox(question).text, CheckQuestionNaming(qtd::JoinPath(CopiesFolder(), copies.back())));
        ASSERT_TRUE(qtd::AnswerMessageBox(question, answer));
        if (!result) {
            ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(question); }));
            return;
        }
        HWND box = program.WaitForMessageBox(qtd::kDefaultTimeoutMs, question);
        ASSERT_NE(box, nullptr) << "no result of the check";
        EXPECT_EQ(qtd::ReadMessageBox(box).text, result);
        DismissReport(box);
    }

    void ChooseTheInterface()
    {
        ASSERT_NO_FATAL_FAILURE(Press(kChooseDevice));
        HWND dialog = program.WaitForDeviceDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(qtd::Click(dialog, IDOK));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) && Trace().Count("FT_SetBreakOff") > 0; }));
    }

    // The menu command; returns the save dialog.
    HWND AskForReport()
    {
        EXPECT_TRUE(PostMessageA(main, WM_SYSCOMMAND, kReportCommand, 0));
        HWND dialog = program.WaitForFileDialog();
        EXPECT_NE(dialog, nullptr) << "no save dialog";
        return dialog;
    }

    // The whole road: the menu command, the dialog (`typed` into it; the
    // file is `path`), the information box.
    Report MakeReport(const std::string &path, std::string typed = "")
    {
        HWND dialog = AskForReport();
        if (!dialog)
            return Report("");
        EXPECT_TRUE(qtd::FillFileDialog(dialog, typed.empty() ? path : typed));
        HWND box = program.WaitForMessageBox();
        EXPECT_NE(box, nullptr) << "no information box";
        if (!box)
            return Report("");
        qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
        EXPECT_EQ(info.caption, kReportCaption);
        EXPECT_EQ(info.text, std::string(kReportWritten) + "\n" + path);
        EXPECT_EQ(info.icon, qtd::BoxIcon::Information) << qtd::BoxIconName(info.icon);
        EXPECT_EQ(info.owner, main);
        EXPECT_TRUE(qtd::AnswerMessageBox(box, IDOK));
        EXPECT_TRUE(qtd::WaitUntil([&] { return !IsWindow(box); }));
        return Report(qtd::ReadFileBytes(path));
    }

    void Quit()
    {
        ASSERT_TRUE(program.MessageBoxes().empty());
        ASSERT_TRUE(qtd::Click(main, kExit));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(program.WaitForExit(&code));
        EXPECT_EQ(code, 0u);
    }
};

// The system menu holds the command below a separator; the command asks
// with the save dialog, offering the report's name and text files, writes
// the report and says where it went.
TEST_F(ReportFromMenu, SystemMenuCommandAsksWhereAndTellsWhereItWent)
{
    ASSERT_NO_FATAL_FAILURE(Start(Bytes(kLockBytes, 0x41)));
    // The menu as the keyboard opens it (Alt+Space); its last item, the
    // first one up from the top, asks for the report. (Under Wine another
    // process cannot read a window's menu, so it is walked instead.)
    ASSERT_TRUE(PostMessageA(main, WM_SYSCOMMAND, SC_KEYMENU, ' '));
    HWND popup = nullptr;
    ASSERT_TRUE(qtd::WaitUntil([&] {
        for (HWND window : program.TopWindows())
            if (qtd::ClassName(window) == "#32768" && IsWindowVisible(window))
                popup = window;
        return popup != nullptr;
    })) << "the system menu did not open";
    ASSERT_TRUE(qtd::PressKey(main, VK_UP));
    ASSERT_TRUE(qtd::PressKey(main, VK_RETURN));
    HWND fromMenu = program.WaitForFileDialog();
    ASSERT_NE(fromMenu, nullptr) << "the system menu's last item did not ask for the report";
    ASSERT_TRUE(qtd::CancelFileDialog(fromMenu));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(fromMenu); }));

    HWND dialog = AskForReport();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(qtd::Text(qtd::FileDialogNameBox(dialog)), "qt52804-raport.txt");
    EXPECT_EQ(qtd::Text(qtd::Control(dialog, kFileTypeBox)), "Pliki tekstowe (*.txt)");
    EXPECT_EQ(qtd::Owner(dialog), main);
    // Cancelled: nothing is written, nothing said.
    ASSERT_TRUE(qtd::CancelFileDialog(dialog));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }));
    qtd::Pause(300);
    EXPECT_TRUE(program.MessageBoxes().empty());
    EXPECT_FALSE(qtd::FileExists(qtd::JoinPath(program.WorkDir(), "qt52804-raport.txt")));

    // A name without its extension gets .txt.
    std::string path = program.WorkPath("raport-z-okna.txt");
    Report report = MakeReport(path, program.WorkPath("raport-z-okna"));
    ASSERT_FALSE(report.lines.empty()) << "no report at " << path;
    EXPECT_EQ(report.bytes, qtd::ReadFileBytes(path));
    EXPECT_TRUE(report.HasByteOrderMark());
    EXPECT_EQ(report.Value("Interfejsy", "lista"), "1");
    EXPECT_EQ(report.Tokens().size(), 1u) << report.Dump();
    EXPECT_EQ(report.Value("Ostatnia wymiana z zamkiem", "wymiana"), u8"żadnej w tym uruchomieniu");
    // The window is as it was, and ends as always.
    EXPECT_TRUE(qtd::IsEnabled(qtd::Control(main, kChooseDevice)));
    EXPECT_FALSE(qtd::IsEnabled(qtd::Control(main, kReadLock)));
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// After a whole read and a whole write through the window, the report holds
// each exchange's facts, and no byte of the table in any form. The open
// interface's EEPROM is read through the program's own handle.
TEST_F(ReportFromMenu, HoldsTheLastExchangeAndNoByteOfTheTable)
{
    const Bytes table = DistinctiveTable();
    ASSERT_NO_FATAL_FAILURE(Start(table));
    ASSERT_NO_FATAL_FAILURE(ChooseTheInterface());
    SYSTEMTIME before;
    GetLocalTime(&before);
    ASSERT_NO_FATAL_FAILURE(Press(kReadLock));
    ASSERT_NO_FATAL_FAILURE(WaitForCalls("FT_Read", kLockBytes));
    // The program answers while it drops the input given during the read,
    // before the read's last steps: the last of them enables writing.
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kWriteLock)); }))
        << "the read did not end";
    ASSERT_EQ(qtd::ControlText(main, kHexView), ExpectedView(table, kLockBytes));

    Report afterRead = MakeReport(program.WorkPath("po-odczycie.txt"));
    ASSERT_FALSE(afterRead.lines.empty());
    const std::string exchange = "Ostatnia wymiana z zamkiem";
    EXPECT_EQ(afterRead.Value(exchange, "rodzaj"), "odczyt z zamka (R)") << afterRead.Dump();
    EXPECT_EQ(afterRead.Value(exchange, "wynik"), u8"cała tablica odebrana");
    EXPECT_EQ(afterRead.Value(exchange, "bajty"), "250 z 250");
    ASSERT_NO_FATAL_FAILURE(ExpectNoByteOfTheTable(afterRead.bytes, table));
    // Read through the handle the program holds: no second open.
    qtd::Trace trace = Trace();
    EXPECT_EQ(trace.Opens().size(), 1u) << trace.Dump();
    std::string handle = HandleOpenedByProgram(trace, 0);
    EXPECT_NE(trace.IndexOf("FT_ReadEE", "handle=" + handle + ", offset=0x43"), -1) << trace.Dump();
    EXPECT_EQ(afterRead.Value("Interfejs 0", "flagi"), "0x00000001 (otwarty)");
    EXPECT_NE(afterRead.Tokens().at(0).find("ZGODNE=tak"), std::string::npos) << afterRead.Dump();
    // Where the copies of locks' tables go, and none there yet.
    EXPECT_EQ(afterRead.Value(u8"Kopie zamków", "folder"), InUtf8(CopiesFolder())) << afterRead.Dump();
    EXPECT_EQ(afterRead.Value(u8"Kopie zamków", "pliki"), "folderu jeszcze nie ma") << afterRead.Dump();

    // The read's "R", the copy's "R", "W" and the table.
    ASSERT_NO_FATAL_FAILURE(Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(WaitForCalls("FT_Write", 3 + kLockBytes));
    ASSERT_NO_FATAL_FAILURE(AnswerCheckQuestion(IDNO, nullptr));
    EXPECT_EQ(qtd::ReadFileBytes(lockPath), std::string(table.begin(), table.end()));

    Report afterWrite = MakeReport(program.WorkPath("po-zapisie.txt"));
    ASSERT_FALSE(afterWrite.lines.empty());
    EXPECT_EQ(afterWrite.Value(exchange, "rodzaj"), "zapis do zamka (W)") << afterWrite.Dump();
    EXPECT_EQ(afterWrite.Value(exchange, "wynik"), u8"cała tablica wysłana");
    EXPECT_EQ(afterWrite.Value(exchange, "bajty"), "250 z 250");
    // When it happened: today, at or after the read began (to the second).
    std::string when = afterWrite.Value(exchange, "czas");
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    ASSERT_EQ(std::sscanf(when.c_str(), "%4u-%2u-%2u %2u:%2u:%2u", &year, &month, &day, &hour, &minute, &second), 6)
        << when;
    EXPECT_EQ(year, before.wYear);
    EXPECT_GE(hour * 3600 + minute * 60 + second, before.wHour * 3600u + before.wMinute * 60 + before.wSecond);
    // Each byte waits for the line: at 9600 baud about a millisecond, never a second.
    // One copy, counted; its name (a time) and its bytes are not in the report.
    EXPECT_EQ(afterWrite.Value(u8"Kopie zamków", "pliki"), "1") << afterWrite.Dump();
    for (const std::string &copy : qtd::FilesIn(CopiesFolder()))
        EXPECT_EQ(afterWrite.bytes.find(copy.substr(0, 19)), std::string::npos) << copy;
    std::string wait = afterWrite.Value(exchange, u8"najdłuższe oczekiwanie na bajt");
    ASSERT_GE(wait.size(), 4u) << wait;
    EXPECT_EQ(wait.substr(wait.size() - 3), " ms");
    EXPECT_LT(std::atoi(wait.c_str()), 1000) << wait;
    ASSERT_NO_FATAL_FAILURE(ExpectNoByteOfTheTable(afterWrite.bytes, table));

    // A checked write: the read back is the last exchange; whether the
    // tables matched, computed from them, is not in the report.
    ASSERT_NO_FATAL_FAILURE(Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(WaitForCalls("FT_Write", 3 + kLockBytes + 2 + kLockBytes));
    ASSERT_NO_FATAL_FAILURE(AnswerCheckQuestion(IDYES, kCheckPassed));
    Report afterCheck = MakeReport(program.WorkPath("po-sprawdzeniu.txt"));
    ASSERT_FALSE(afterCheck.lines.empty());
    EXPECT_EQ(afterCheck.Value(exchange, "rodzaj"), "sprawdzenie zapisu (R)") << afterCheck.Dump();
    EXPECT_EQ(afterCheck.Value(exchange, "wynik"), u8"cała tablica odebrana");
    EXPECT_EQ(afterCheck.Value(exchange, "bajty"), "250 z 250");
    EXPECT_EQ(afterCheck.bytes.find("sprawdzon"), std::string::npos) << afterCheck.Dump();
    EXPECT_EQ(afterCheck.bytes.find(u8"różni"), std::string::npos) << afterCheck.Dump();
    EXPECT_EQ(afterCheck.Value(u8"Kopie zamków", "pliki"), "2") << afterCheck.Dump();
    ASSERT_NO_FATAL_FAILURE(ExpectNoByteOfTheTable(afterCheck.bytes, table));
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// A report that cannot be completed never costs the file that was there:
// whatever held the target, the program gives its usual report of a file
// it could not write.
TEST_F(ReportFromMenu, AReportThatCannotBeCompletedKeepsTheFileThatWasThere)
{
    ASSERT_NO_FATAL_FAILURE(Start(Bytes(kLockBytes, 0x41)));
    const std::string earlier(kEarlierFile, sizeof kEarlierFile - 1);
    int n = 0;
    for (const HeldTarget &c : kHeldTargets) {
        SCOPED_TRACE(c.name);
        std::string held = program.WorkPath("zajety-" + std::to_string(++n) + ".txt");
        ASSERT_TRUE(qtd::WriteFileBytes(held, earlier));
        HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, c.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        HWND dialog = AskForReport();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(qtd::FillFileDialog(dialog, held));
        HWND question = program.WaitForMessageBox();
        ASSERT_NE(question, nullptr) << "no overwrite question";
        ASSERT_TRUE(qtd::AnswerMessageBox(question, IDYES));
        HWND box = program.WaitForMessageBox(qtd::kDefaultTimeoutMs, question);
        CloseHandle(holder);
        ASSERT_NE(box, nullptr) << "no report of the failure";
        ExpectErrorReport(box, kCannotWrite, main);
        DismissReport(box);
        EXPECT_EQ(qtd::ReadFileBytes(held), earlier) << "the file that was there changed";
        EXPECT_EQ(NewFilesLeftIn(program.WorkDir()), "") << "a part of the report was left behind";
    }
    ASSERT_NO_FATAL_FAILURE(Quit());
}

}  // namespace
