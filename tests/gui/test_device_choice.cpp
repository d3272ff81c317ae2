// Window tests of the device choice dialog (dialog 103): what it lists, what
// "Wybierz", the keys and the mouse do, every report it gives, and what the
// main window enables afterwards. The stand-in libraries play the interfaces
// from a scenario each test writes into its work folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_test.h"
#include "real_input.h"

namespace {

using namespace qtui;

// Main window (dialog 101).
// Device choice dialog (dialog 103).

// Four interfaces: an FT232R with its chip ID, then full-length fields and
// an EEPROM that cannot be read, then an ordinary FT232R, then another chip
// type, which has no chip ID.
const char kSerial16[] = "ABCDEFGHIJKLMNOP";
const char kDescription64[] = "0123456789abcdef0123456789ABCDEF-opis-interfejsu-na-64-znaki-XYZ";
const std::string kInterfaces = std::string(
    "timing = fast\n"
    "[device]\n"
    "serial = FT4Q1A2B\n"
    "description = QT52804-WH USB\n"
    "chip_id = 0xab12cd\n"
    "[device]\n"
    "serial = ") + kSerial16 + "\n"
    "description = " + kDescription64 + "\n"
    "chip_id_fails = yes\n"
    "[device]\n"
    "serial = FT00TEST\n"
    "description = Trzeci\n"
    "chip_id = 0x12345678\n"
    "[device]\n"
    "serial = FT2232H1\n"
    "description = Dual RS232-HS\n"
    "type = 6\n"
    "chip_id = 0x5A5A5A5A\n";
const std::vector<std::string> kRows = {
    "SN: FT4Q1A2B: QT52804-WH USB, ID: 00AB12CD",
    std::string("SN: ") + kSerial16 + ": " + kDescription64 + ", ID: 00000000",
    "SN: FT00TEST: Trzeci, ID: 12345678",
    "SN: FT2232H1: Dual RS232-HS, ID: 00000000",
};

// Two plain interfaces, with faults appended by the cases.
const char kTwoInterfaces[] =
    "timing = fast\n"
    "[device]\n"
    "serial = FT000001\n"
    "description = Pierwszy\n"
    "chip_id = 0x1\n"
    "[device]\n"
    "serial = FT000002\n"
    "description = Drugi\n"
    "chip_id = 0x2\n";

// One interface with a lock that answers at once.
const char kOneLock[] =
    "timing = fast\n"
    "[device]\n"
    "serial = FT4Q1A2B\n"
    "description = QT52804-WH USB\n"
    "chip_id = 0xab12cd\n"
    "lock = lock.bin\n"
    "answer = full\n";

// A sent message with a time-out, for requests that cannot open anything modal.
LRESULT SendQuick(HWND window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = static_cast<DWORD_PTR>(-1);
    if (!SendMessageTimeoutA(window, msg, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

// Bytes 0, 1, 2... of a table of 250 (the lock's table and a key file alike).
std::string TableBytes()
{
    std::string bytes(250, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

// Checks the trace of opening interface `index` (see below); returns its handle.
std::string ExpectOpened(const qtd::Trace &trace, int index, size_t from = 0);

class DeviceChoice : public ::testing::Test {
protected:
    void TearDown() override { program.Kill(); }

    // Starts the program with this scenario and a trace, and waits for the
    // main window. The scenario is written after the start: the libraries
    // read it at their first call, which only the dialog makes.
    void Launch(const std::string &scenario)
    {
        qtd::LaunchOptions options = qtd::DefaultLaunch(CurrentTestName());
        const std::string dir = qtd::WorkDirFor(options.testName);
        scenarioPath = qtd::JoinPath(dir, "test.scenario");
        tracePath = qtd::JoinPath(dir, "trace.txt");
        options.env.push_back({"QT52804_SIM", scenarioPath});
        options.env.push_back({"QT52804_SIM_TRACE", tracePath});
        ASSERT_TRUE(program.Start(options)) << program.Error();
        ASSERT_TRUE(WriteText(scenarioPath, scenario));
        ASSERT_TRUE(WriteText(program.WorkPath("lock.bin"), TableBytes()));
        main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr) << "the main window did not appear";
    }

    // Rewrites the scenario while the program runs, as interfaces plugged in
    // or out: the stand-ins see it at their next listing.
    void Replug(const std::string &scenario) { ASSERT_TRUE(RewriteScenario(scenarioPath, scenario)); }

    qtd::Trace Trace() const { return qtd::Trace::Load(tracePath); }

    // Waits until the trace holds a line of this call containing `contains`.
    bool WaitForTrace(const std::string &name, const std::string &contains = "")
    {
        return qtd::WaitUntil([&] { return Trace().IndexOf(name, contains) >= 0; });
    }

    // Opens the first interface through the dialog; `handle` gets its handle.
    void OpenFirstInterface(std::string &handle)
    {
        HWND dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(qtd::Click(dialog, kChoose));
        ASSERT_TRUE(WaitForEnd(dialog));
        ASSERT_TRUE(qtd::WaitUntil([&] { return ReadLockEnabled(); }));
        handle = ExpectOpened(Trace(), 0);
        ASSERT_FALSE(handle.empty());
    }

    // Presses "Wybierz interfejs USB" and waits for the visible dialog.
    HWND OpenDialog()
    {
        if (!qtd::Click(main, kChooseDevice))
            return nullptr;
        return program.WaitForDeviceDialog();
    }

    // Waits for a visible message box other than `except`.
    HWND WaitForReport(HWND except = nullptr) { return program.WaitForMessageBox(qtd::kDefaultTimeoutMs, except); }

    // Checks a report of the dialog (text, caption, error icon, owner) and answers it.
    void ExpectReport(HWND box, const char *text, HWND owner)
    {
        ASSERT_NE(box, nullptr) << "no report";
        ExpectErrorReport(box, text, owner);
        DismissReport(box);
    }

    bool WaitForEnd(HWND dialog)
    {
        return qtd::WaitUntil([&] { return !IsWindow(dialog); });
    }

    // Lets the main window finish what follows the dialog (it handles a sent
    // message only once it is back in its message loop).
    void Settle()
    {
        SendQuick(main, WM_NULL);
        qtd::Pause(200);
    }

    bool ReadLockEnabled() const { return qtd::IsEnabled(qtd::Control(main, kReadLock)); }
    bool WriteLockEnabled() const { return qtd::IsEnabled(qtd::Control(main, kWriteLock)); }
    bool CompareLockEnabled() const { return qtd::IsEnabled(qtd::Control(main, kCompareLock)); }
    bool SaveFileEnabled() const { return qtd::IsEnabled(qtd::Control(main, kSaveFile)); }

    // "Odczytaj dane z pliku" with a whole key file; waits until it is taken.
    void LoadKeyFile()
    {
        const std::string keyFile = program.WorkPath("klucze.dat");
        ASSERT_TRUE(WriteText(keyFile, TableBytes()));
        ASSERT_TRUE(qtd::Click(main, kLoadFile));
        HWND fileDialog = program.WaitForFileDialog();
        ASSERT_NE(fileDialog, nullptr) << "no file dialog";
        ASSERT_TRUE(qtd::FillFileDialog(fileDialog, keyFile));
        ASSERT_TRUE(WaitForEnd(fileDialog)) << "the file dialog did not end";
        // A file of the earlier format (250 bytes): taken, with a warning.
        HWND box = program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "no word that the file lacks the last byte of key 50";
        ExpectOldFormatWarning(box, main);
        DismissReport(box);
        ASSERT_TRUE(qtd::WaitUntil([&] { return SaveFileEnabled(); })) << "the key file was not taken";
    }

    // Presses "Wyjście" and waits for the end with code 0.
    void ExitProgram()
    {
        ASSERT_TRUE(qtd::Click(main, kExit));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(program.WaitForExit(&code)) << "the program did not end";
        EXPECT_EQ(code, 0u);
    }

    qtd::Program program;
    HWND main = nullptr;
    std::string scenarioPath;
    std::string tracePath;
};

// Checks the trace of an open that worked: the open of the index, 9600 baud,
// a break of at least 100 ms, in this order; returns the handle's text.
std::string ExpectOpened(const qtd::Trace &trace, int index, size_t from)
{
    long open = trace.IndexOfOpen("index=" + std::to_string(index) + ", handle=", from);
    EXPECT_GE(open, 0) << trace.Dump();
    if (open < 0)
        return "";
    EXPECT_EQ(trace[open].result, "0") << trace.Dump();
    const std::string &args = trace[open].args;
    std::string handle = args.substr(args.find("handle=") + 7);
    long baud = trace.IndexOf("FT_SetBaudRate", "(handle=" + handle + ", baud=9600)", open);
    long on = trace.IndexOf("FT_SetBreakOn", "(handle=" + handle + ")", open);
    long off = trace.IndexOf("FT_SetBreakOff", "(handle=" + handle + ")", open);
    EXPECT_GT(baud, open) << trace.Dump();
    EXPECT_GT(on, baud) << trace.Dump();
    EXPECT_GT(off, on) << trace.Dump();
    if (baud > 0 && on > 0 && off > 0) {
        EXPECT_EQ(trace[baud].result, "0");
        EXPECT_GE(trace[off].ms - trace[on].ms, 100) << "the break must last at least 100 ms\n" << trace.Dump();
    }
    return handle;
}

// ---------------------------------------------------------------- listing

TEST_F(DeviceChoice, ListsEveryInterfaceInTheDriversOrder)
{
    Launch(kInterfaces);
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog did not appear";
    EXPECT_EQ(qtd::Text(dialog), std::string(kCaptionWithCount) + "4");
    EXPECT_EQ(qtd::ControlText(dialog, 0), kPrompt);
    EXPECT_EQ(qtd::ControlText(dialog, kChoose), "Wybierz");
    EXPECT_EQ(qtd::ControlText(dialog, kCancel), "Anuluj");
    EXPECT_EQ(qtd::Owner(dialog), main);

    HWND list = qtd::Control(dialog, kDeviceList);
    EXPECT_EQ(qtd::ListRows(list), kRows);
    EXPECT_EQ(qtd::ListSelection(list), 0);
    EXPECT_TRUE(program.MessageBoxes().empty());
    qtd::Trace trace = Trace();
    EXPECT_EQ(trace.Opens().size(), 0u) << trace.Dump();
    EXPECT_EQ(trace.Count("FT_Close"), 0u) << "nothing was open\n" << trace.Dump();
    EXPECT_FALSE(ReadLockEnabled());
    // The chip IDs were read by the chip-ID library, which opened each R chip
    // for it and closed it again, and never opened the other chip.
    std::vector<std::string> opened, closed;
    for (const qtd::TraceLine &call : trace.LibraryCalls()) {
        EXPECT_EQ(call.caller, "FTChipID.dll");
        if (call.name == "FT_Open" && call.result == "0")
            opened.push_back(call.args.substr(0, call.args.find(',')));
        if (call.name == "FT_Close" && call.result == "0")
            closed.push_back(call.args);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"index=0", "index=1", "index=2"})) << trace.Dump();
    EXPECT_EQ(closed.size(), opened.size()) << "an interface was left open\n" << trace.Dump();
}

TEST_F(DeviceChoice, ChoosingTheThirdRowOpensIndexTwo)
{
    Launch(kInterfaces);
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    HWND list = qtd::Control(dialog, kDeviceList);
    ASSERT_EQ(SendQuick(list, LB_SETCURSEL, 2), 2);
    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    ASSERT_TRUE(WaitForEnd(dialog)) << "the dialog did not end";
    ASSERT_TRUE(qtd::WaitUntil([&] { return ReadLockEnabled(); })) << "\"Odczytaj dane z zamka\" stayed disabled";
    EXPECT_TRUE(program.MessageBoxes().empty());
    qtd::Trace trace = Trace();
    ExpectOpened(trace, 2);
    EXPECT_EQ(trace.Opens().size(), 1u) << trace.Dump();
    EXPECT_GE(trace.IndexOfOpen("serial=FT00TEST, index=2, handle="), 0) << "opened by the serial number the row shows\n"
                                                                           << trace.Dump();
    // No data yet: writing and saving stay off.
    EXPECT_FALSE(WriteLockEnabled());
    EXPECT_FALSE(qtd::IsEnabled(qtd::Control(main, kSaveFile)));
}

// ---------------------------------------------------------------- reports that end the dialog
//
// These start with nothing open; with a device open, see
// InterfaceUnpluggedWhileOpen.

struct EndingReportCase {
    const char *name;
    const char *scenario;
    const char *report;
    const char *captionDuringReport;  // the dialog's caption while the report shows
    bool nodesAsked;                  // whether FT_GetDeviceInfoList was called
};

std::ostream &operator<<(std::ostream &out, const EndingReportCase &c)
{
    return out << c.name;
}

const EndingReportCase kEndingReports[] = {
    {"NoInterface", "timing = fast\n", kNoInterface, kDialogCaption, false},
    {"EnumerationFails",
     "timing = fast\n[device]\nserial = FT000001\n[faults]\ncreate_list = 4\n", kEnumerationFailed, kDialogCaption,
     false},
    {"NodeListFails",
     "timing = fast\n[device]\nserial = FT000001\n[device]\nserial = FT000002\n[faults]\nnode_list = 4\n",
     kNodeListFailed, "Wybierz interfejs USB - liczba wykrytych urządzeń: 2", true},
    // A count no memory can hold a node array for: reported like a failed node list.
    {"NodeArrayCannotBeAllocated",
     "timing = fast\n[device]\nserial = FT000001\n[faults]\nlist_count = 0x7FFFFFFF\n", kNodeListFailed,
     "Wybierz interfejs USB - liczba wykrytych urządzeń: 2147483647", false},
};

class EndingReport : public DeviceChoice, public ::testing::WithParamInterface<EndingReportCase> {};

TEST_P(EndingReport, ReportedByTheDialogWhichThenEndsWithoutRows)
{
    const EndingReportCase &c = GetParam();
    Launch(c.scenario);
    ASSERT_TRUE(qtd::Click(main, kChooseDevice));
    HWND box = WaitForReport();
    ASSERT_NE(box, nullptr) << "no report";
    HWND dialog = program.DeviceDialog();
    ASSERT_NE(dialog, nullptr) << "the report must come while the dialog exists";
    EXPECT_EQ(qtd::ListCount(qtd::Control(dialog, kDeviceList)), 0);
    EXPECT_EQ(qtd::Text(dialog), c.captionDuringReport);
    ExpectReport(box, c.report, dialog);
    ASSERT_TRUE(WaitForEnd(dialog)) << "the dialog did not end after the report";
    Settle();
    EXPECT_TRUE(program.MessageBoxes().empty()) << "a second report";
    EXPECT_FALSE(ReadLockEnabled());
    EXPECT_FALSE(WriteLockEnabled());

    qtd::Trace trace = Trace();
    EXPECT_EQ(trace.Count("FT_CreateDeviceInfoList"), 1u) << trace.Dump();
    EXPECT_EQ(trace.Count("FT_GetDeviceInfoList"), c.nodesAsked ? 1u : 0u) << trace.Dump();
    EXPECT_TRUE(trace.LibraryCalls().empty()) << "no chip ID was to be asked\n" << trace.Dump();
    EXPECT_EQ(trace.Opens().size(), 0u) << trace.Dump();
    EXPECT_EQ(trace.Count("FT_Close"), 0u) << "nothing was open\n" << trace.Dump();

    // The program goes on: the main window still takes commands.
    ExitProgram();
}

INSTANTIATE_TEST_SUITE_P(Faults, EndingReport, ::testing::ValuesIn(kEndingReports),
                         [](const ::testing::TestParamInfo<EndingReportCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- reports that keep the dialog

struct KeptReportCase {
    const char *name;
    const char *faults;       // appended to kTwoInterfaces
    int rowsListed;
    int row;                  // the row chosen (-1: none can be)
    const char *openTrace;    // the open line that must be there, nullptr: no open at all
    const char *baudTrace;    // the FT_SetBaudRate line, nullptr: none
    const char *closeTrace;   // the FT_Close line that comes before the report, nullptr: none at all
};

std::ostream &operator<<(std::ostream &out, const KeptReportCase &c)
{
    return out << c.name;
}

// Handles 1 and 2 went to the chip-ID library, which read the two rows' chip IDs.
// An interface whose speed could not be set is closed again before the
// report: it is of no use, and would stay open until the next choice.
const KeptReportCase kKeptReports[] = {
    {"OpenFails", "[faults]\nopen.1 = 3\n", 2, 1, "FT_OpenEx(serial=FT000002, index=1, handle=-) = 3", nullptr, nullptr},
    {"BaudRateFails", "[faults]\nbaud = 4\n", 2, 1, "FT_OpenEx(serial=FT000002, index=1, handle=3) = 0",
     "FT_SetBaudRate(handle=3, baud=9600) = 4", "FT_Close(handle=3) = 0"},
    {"NoRowToChoose", "[faults]\nnode_list_count = 0\n", 0, -1, nullptr, nullptr, nullptr},
};

class KeptReport : public DeviceChoice, public ::testing::WithParamInterface<KeptReportCase> {};

TEST_P(KeptReport, ReportedAndTheDialogStaysWithItsRow)
{
    const KeptReportCase &c = GetParam();
    Launch(std::string(kTwoInterfaces) + c.faults);
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    HWND list = qtd::Control(dialog, kDeviceList);
    ASSERT_EQ(qtd::ListCount(list), c.rowsListed);
    if (c.row >= 0) {
        ASSERT_EQ(SendQuick(list, LB_SETCURSEL, c.row), c.row);
    }

    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    HWND box = WaitForReport();
    // The program waits in the report: what the trace holds now came before it.
    const qtd::Trace atReport = Trace();
    EXPECT_FALSE(ReadLockEnabled());
    ExpectReport(box, kOpenFailed, dialog);
    Settle();
    EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog must stay open";
    EXPECT_EQ(qtd::ListSelection(list), c.row) << "the same row stays selected";
    EXPECT_TRUE(program.MessageBoxes().empty());

    qtd::Trace trace = Trace();
    EXPECT_EQ(trace.Size(), atReport.Size()) << "a driver call after the report\n" << trace.Dump();
    if (c.openTrace) {
        long open = trace.IndexOfOpen();
        ASSERT_GE(open, 0) << trace.Dump();
        EXPECT_EQ(trace[open].text, c.openTrace);
        EXPECT_EQ(trace.Opens().size(), 1u) << trace.Dump();
    } else {
        EXPECT_EQ(trace.Opens().size(), 0u) << trace.Dump();
    }
    if (c.baudTrace) {
        long baud = trace.IndexOf("FT_SetBaudRate");
        ASSERT_GE(baud, 0) << trace.Dump();
        EXPECT_EQ(trace[baud].text, c.baudTrace);
    } else {
        EXPECT_EQ(trace.Count("FT_SetBaudRate"), 0u) << trace.Dump();
    }
    EXPECT_EQ(trace.Count("FT_SetBreakOn"), 0u) << "no break after a failure\n" << trace.Dump();
    if (c.closeTrace) {
        long close = atReport.IndexOf("FT_Close");
        ASSERT_GE(close, 0) << "not closed before the report\n" << atReport.Dump();
        EXPECT_EQ(atReport[close].text, c.closeTrace);
        EXPECT_GT(close, atReport.IndexOf("FT_SetBaudRate")) << atReport.Dump();
        EXPECT_EQ(trace.Count("FT_Close"), 1u) << trace.Dump();
    } else {
        EXPECT_EQ(trace.Count("FT_Close"), 0u) << trace.Dump();
    }

    // "Anuluj" then ends the dialog; nothing is open for reading, and the
    // way out has nothing left to close.
    ASSERT_TRUE(qtd::Click(dialog, kCancel));
    ASSERT_TRUE(WaitForEnd(dialog)) << "\"Anuluj\" did not end the dialog";
    Settle();
    EXPECT_FALSE(ReadLockEnabled());
    EXPECT_TRUE(program.MessageBoxes().empty());
    const size_t closes = Trace().Count("FT_Close");
    ExitProgram();
    EXPECT_EQ(Trace().Count("FT_Close"), closes) << Trace().Dump();
}

INSTANTIATE_TEST_SUITE_P(Faults, KeptReport, ::testing::ValuesIn(kKeptReports),
                         [](const ::testing::TestParamInfo<KeptReportCase> &info) { return info.param.name; });

// Each failed baud rate closes its interface before the report, so a choice
// made again opens afresh, and the way out has nothing left to close.
TEST_F(DeviceChoice, AfterAFailedBaudRateTheInterfaceIsClosedAtOnce)
{
    Launch(std::string(kTwoInterfaces) + "[faults]\nbaud = 4\n");
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    std::vector<qtd::Trace> atReports;
    for (int attempt = 0; attempt < 2; attempt++) {
        ASSERT_TRUE(qtd::Click(dialog, kChoose));
        HWND box = WaitForReport();
        atReports.push_back(Trace());
        ExpectReport(box, kOpenFailed, dialog);
    }
    EXPECT_TRUE(IsWindow(dialog));

    // Handles 1 and 2 went to the chip-ID library, which read the two rows' chip IDs.
    const char *const handles[] = {"3", "4"};
    for (int attempt = 0; attempt < 2; attempt++) {
        SCOPED_TRACE(attempt + 1);
        const qtd::Trace &trace = atReports[attempt];
        std::vector<size_t> opens = trace.Opens();
        ASSERT_EQ(opens.size(), (size_t)attempt + 1) << trace.Dump();
        const std::string handle = handles[attempt];
        EXPECT_EQ(trace[opens.back()].text, "FT_OpenEx(serial=FT000001, index=0, handle=" + handle + ") = 0");
        long close = trace.IndexOf("FT_Close", "(handle=" + handle + ") = 0");
        ASSERT_GE(close, 0) << "not closed before the report\n" << trace.Dump();
        EXPECT_GT(close, trace.IndexOf("FT_SetBaudRate", "(handle=" + handle + ", baud=9600) = 4")) << trace.Dump();
        EXPECT_EQ(trace.Count("FT_Close"), (size_t)attempt + 1) << trace.Dump();
    }

    ASSERT_TRUE(qtd::Click(dialog, kCancel));
    ASSERT_TRUE(WaitForEnd(dialog));
    Settle();
    EXPECT_FALSE(ReadLockEnabled());
    ExitProgram();
    qtd::Trace trace = Trace();
    EXPECT_EQ(trace.Count("FT_Close"), 2u) << "\"Wyjście\" must not close a closed device\n" << trace.Dump();
}

// ---------------------------------------------------------------- keys, close box, mouse

struct WayCase {
    const char *name;
    bool (*act)(const qtd::Program &program, HWND dialog);
    bool opens;  // like "Wybierz" (true) or like "Anuluj" (false)
};

std::ostream &operator<<(std::ostream &out, const WayCase &c)
{
    return out << c.name;
}

const WayCase kWays[] = {
    {"ChooseButton", [](const qtd::Program &, HWND dialog) { return qtd::Click(dialog, kChoose); }, true},
    {"EnterKey",
     [](const qtd::Program &program, HWND) { return qtd::PressKey(program.FocusedWindow(), VK_RETURN); }, true},
    {"CancelButton", [](const qtd::Program &, HWND dialog) { return qtd::Click(dialog, kCancel); }, false},
    {"EscapeKey",
     [](const qtd::Program &program, HWND) { return qtd::PressKey(program.FocusedWindow(), VK_ESCAPE); }, false},
    {"CloseBox", [](const qtd::Program &, HWND dialog) { return qtd::PostSysClose(dialog); }, false},
};

class Way : public DeviceChoice, public ::testing::WithParamInterface<WayCase> {};

TEST_P(Way, EndsTheDialog)
{
    const WayCase &c = GetParam();
    Launch(kInterfaces);
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // Keys go to the focused control of the dialog: wait until it has one.
    ASSERT_TRUE(qtd::WaitUntil([&] {
        HWND focused = program.FocusedWindow();
        return focused && IsChild(dialog, focused);
    }, 3000)) << "no focus in the dialog";

    ASSERT_TRUE(c.act(program, dialog));
    ASSERT_TRUE(WaitForEnd(dialog)) << "the dialog did not end";
    Settle();
    EXPECT_TRUE(program.MessageBoxes().empty());
    qtd::Trace trace = Trace();
    if (c.opens) {
        ExpectOpened(trace, 0);
        EXPECT_TRUE(ReadLockEnabled());
    } else {
        EXPECT_EQ(trace.Opens().size(), 0u) << trace.Dump();
        EXPECT_FALSE(ReadLockEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, Way, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<WayCase> &info) { return info.param.name; });

// A double click on a row chooses it, as in every list of a dialog: the
// row's interface is opened and the dialog ends, as "Wybierz" would.
struct DoubleClickCase {
    const char *name;
    // Double-clicks the second row of the list (selecting it first where
    // the notification alone is sent, as a script could).
    bool (*act)(HWND dialog, HWND list);
};

std::ostream &operator<<(std::ostream &out, const DoubleClickCase &c)
{
    return out << c.name;
}

// A person's double click (X events through xdotool) on the second row.
bool RealDoubleClickOnSecondRow(HWND, HWND list)
{
    LRESULT height = SendQuick(list, LB_GETITEMHEIGHT, 0);
    RECT rect;
    if (height <= 0 || !GetWindowRect(list, &rect))
        return false;
    const std::string at = std::to_string(rect.left + 20) + " " + std::to_string(rect.top + 2 + height + height / 2);
    std::string why;
    bool ok = qtd::RealInput("mousemove " + at + " click --repeat 2 --delay 80 1", &why);
    if (!ok)
        ADD_FAILURE() << why;
    return ok;
}

bool DoubleClickNotification(HWND dialog, HWND list)
{
    return SendQuick(list, LB_SETCURSEL, 1) == 1 &&
           PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(kDeviceList, LBN_DBLCLK), reinterpret_cast<LPARAM>(list));
}

const DoubleClickCase kDoubleClicks[] = {
    {"Mouse", RealDoubleClickOnSecondRow},
    {"Notification", DoubleClickNotification},
};

class DoubleClick : public DeviceChoice, public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(DoubleClick, ChoosesTheRow)
{
    Launch(kTwoInterfaces);
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    HWND list = qtd::Control(dialog, kDeviceList);
    ASSERT_EQ(qtd::ListCount(list), 2);
    ASSERT_EQ(qtd::ListSelection(list), 0) << "the first row is selected at first";
    ASSERT_TRUE(GetParam().act(dialog, list));
    ASSERT_TRUE(WaitForEnd(dialog)) << "the double click did not choose the row";
    EXPECT_TRUE(qtd::WaitUntil([&] { return ReadLockEnabled(); }));
    qtd::Trace trace = Trace();
    ASSERT_EQ(trace.Opens().size(), 1u) << "one open, of the row double-clicked\n" << trace.Dump();
    ExpectOpened(trace, 1);
    EXPECT_NE(trace[trace.Opens()[0]].text.find("serial=FT000002"), std::string::npos) << trace.Dump();
    EXPECT_TRUE(program.MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DoubleClick, ::testing::ValuesIn(kDoubleClicks),
                         [](const ::testing::TestParamInfo<DoubleClickCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- running the dialog again

TEST_F(DeviceChoice, RunningAgainClosesTheOpenDevice)
{
    Launch(kInterfaces);
    std::string handle;
    ASSERT_NO_FATAL_FAILURE(OpenFirstInterface(handle));

    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog did not appear the second time";
    qtd::Trace trace = Trace();
    std::vector<size_t> lists = trace.Find("FT_CreateDeviceInfoList");
    ASSERT_EQ(lists.size(), 2u) << trace.Dump();
    long close = trace.IndexOf("FT_Close", "(handle=" + handle + ") = 0");
    ASSERT_GE(close, 0) << "the open device was not closed\n" << trace.Dump();
    EXPECT_GT(static_cast<size_t>(close), trace.Find("FT_SetBreakOff").back()) << trace.Dump();
    EXPECT_LT(static_cast<size_t>(close), lists[1]) << "closed before the new listing\n" << trace.Dump();
    EXPECT_EQ(qtd::ListRows(qtd::Control(dialog, kDeviceList)), kRows);

    // No device is open from the dialog's start: "Odczytaj dane z zamka" is
    // disabled while it shows and stays so when it is cancelled, and the
    // way out has nothing left to close.
    EXPECT_FALSE(ReadLockEnabled());
    ASSERT_TRUE(qtd::Click(dialog, kCancel));
    ASSERT_TRUE(WaitForEnd(dialog));
    Settle();
    EXPECT_FALSE(ReadLockEnabled());
    ExitProgram();
    trace = Trace();
    EXPECT_EQ(trace.Count("FT_Close"), 1u) << "\"Wyjście\" must not close a closed device\n" << trace.Dump();
    EXPECT_GE(trace.DetachIndex("FTD2XX.dll"), 0) << trace.Dump();
}

// The chosen interface is unplugged: running the dialog again closes the
// device, then finds no interface. "Odczytaj dane z zamka" is disabled; the
// command, posted as a script could, has no device to ask, and the way out
// has nothing left to close.
TEST_F(DeviceChoice, InterfaceUnpluggedWhileOpen)
{
    Launch(kInterfaces);
    std::string handle;
    ASSERT_NO_FATAL_FAILURE(OpenFirstInterface(handle));

    ASSERT_NO_FATAL_FAILURE(Replug("timing = fast\n"));
    ASSERT_TRUE(qtd::Click(main, kChooseDevice));
    HWND box = WaitForReport();
    ASSERT_NE(box, nullptr) << "no report\n" << Trace().Dump();
    HWND dialog = program.DeviceDialog();
    ASSERT_NE(dialog, nullptr) << "the report must come while the dialog exists";
    EXPECT_EQ(qtd::ListCount(qtd::Control(dialog, kDeviceList)), 0);
    ExpectReport(box, kNoInterface, dialog);
    ASSERT_TRUE(WaitForEnd(dialog)) << "the dialog did not end after the report";
    Settle();
    EXPECT_TRUE(program.MessageBoxes().empty()) << "a second report";

    qtd::Trace trace = Trace();
    std::vector<size_t> lists = trace.Find("FT_CreateDeviceInfoList");
    ASSERT_EQ(lists.size(), 2u) << trace.Dump();
    EXPECT_EQ(trace[lists[1]].text, "FT_CreateDeviceInfoList(count=0) = 0") << trace.Dump();
    EXPECT_GE(trace.IndexOf("SIM", "FTD2XX.dll re-read"), 0) << "the stand-in did not see the unplugging\n"
                                                              << trace.Dump();
    long close = trace.IndexOf("FT_Close", "(handle=" + handle + ") = 0");
    ASSERT_GE(close, 0) << "the open device was not closed\n" << trace.Dump();
    EXPECT_LT(static_cast<size_t>(close), lists[1]) << "closed before the new listing\n" << trace.Dump();
    EXPECT_EQ(trace.Count("FT_Close"), 1u) << trace.Dump();
    EXPECT_EQ(trace.Count("FT_GetDeviceInfoList"), 1u) << "nothing to list the second time\n" << trace.Dump();
    EXPECT_EQ(trace.Opens().size(), 1u) << trace.Dump();

    // No device open: the button is off, and the command is refused before any driver call.
    EXPECT_FALSE(ReadLockEnabled());
    const size_t callsBefore = trace.Size();
    ASSERT_TRUE(qtd::Click(main, kReadLock));
    ExpectReport(WaitForReport(), kSendFailed, main);
    Settle();
    EXPECT_TRUE(program.MessageBoxes().empty());
    trace = Trace();
    EXPECT_EQ(trace.Size(), callsBefore) << "driver calls without a device\n" << trace.Dump();

    ExitProgram();
    trace = Trace();
    EXPECT_EQ(trace.Count("FT_Close"), 1u) << "\"Wyjście\" must not close a closed device\n" << trace.Dump();
    EXPECT_GE(trace.DetachIndex("FTD2XX.dll"), 0) << trace.Dump();
}

TEST_F(DeviceChoice, ExitClosesTheDeviceOpenedByTheDialog)
{
    Launch(kInterfaces);
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(SendQuick(qtd::Control(dialog, kDeviceList), LB_SETCURSEL, 1), 1);
    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    ASSERT_TRUE(WaitForEnd(dialog));
    const std::string handle = ExpectOpened(Trace(), 1);
    ExitProgram();
    qtd::Trace trace = Trace();
    long close = trace.IndexOf("FT_Close", "(handle=" + handle + ") = 0");
    EXPECT_GE(close, 0) << trace.Dump();
    EXPECT_EQ(trace.Count("FT_Close"), 1u) << trace.Dump();
    EXPECT_LT(close, trace.DetachIndex("FTD2XX.dll")) << "closed before the library is released\n" << trace.Dump();
}

// ---------------------------------------------------------------- the interface the row names

// The first cable is pulled out between the listing and "Wybierz", so the
// second moves into its place in the driver's list: choosing the first row
// fails as an open does, the dialog stays, and the other cable is not
// opened in its stead.
TEST_F(DeviceChoice, ACablePulledBeforeTheChoiceIsNotReplacedByAnother)
{
    Launch(std::string(kTwoInterfaces) + "[faults]\nunplug_before_open = 0\n");
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    HWND list = qtd::Control(dialog, kDeviceList);
    ASSERT_EQ(qtd::ListCount(list), 2);
    ASSERT_EQ(qtd::ListSelection(list), 0);
    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    ExpectReport(WaitForReport(), kOpenFailed, dialog);
    Settle();
    EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the dialog must stay open";
    EXPECT_FALSE(ReadLockEnabled());

    qtd::Trace trace = Trace();
    EXPECT_GE(trace.IndexOf("SIM", "FT000001"), 0) << "the cable was not pulled\n" << trace.Dump();
    std::vector<size_t> opens = trace.Opens();
    ASSERT_EQ(opens.size(), 1u) << trace.Dump();
    EXPECT_EQ(trace[opens[0]].text, "FT_OpenEx(serial=FT000001, handle=-) = 2") << trace.Dump();
    EXPECT_EQ(trace.Count("FT_SetBaudRate"), 0u) << "another interface was opened\n" << trace.Dump();

    ASSERT_TRUE(qtd::Click(dialog, kCancel));
    ASSERT_TRUE(WaitForEnd(dialog));
    Settle();
    EXPECT_FALSE(ReadLockEnabled());
    ExitProgram();
    EXPECT_EQ(Trace().Count("FT_Close"), 0u) << "nothing was open\n" << Trace().Dump();
}

// Copied cables show one serial number: each row is opened by its place on
// the bus, so choosing the second row reads the second cable's lock.
TEST_F(DeviceChoice, TwoCablesWithOneSerialNumberAreTwoInterfaces)
{
    const std::string copies = "timing = fast\n"
                               "[device]\nserial = FT4Q1A2B\ndescription = QT52804-WH USB\nchip_id = 0x1\n"
                               "lock = pierwszy.bin\n"
                               "[device]\nserial = FT4Q1A2B\ndescription = QT52804-WH USB\nchip_id = 0x1\n"
                               "lock = drugi.bin\n";
    Launch(copies);
    std::string first = TableBytes(), second = first;
    std::reverse(second.begin(), second.end());
    ASSERT_TRUE(WriteText(program.WorkPath("pierwszy.bin"), first));
    ASSERT_TRUE(WriteText(program.WorkPath("drugi.bin"), second));

    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    HWND list = qtd::Control(dialog, kDeviceList);
    ASSERT_EQ(qtd::ListRows(list), (std::vector<std::string>(2, "SN: FT4Q1A2B: QT52804-WH USB, ID: 00000001")));
    ASSERT_EQ(SendQuick(list, LB_SETCURSEL, 1), 1);
    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    ASSERT_TRUE(WaitForEnd(dialog));
    ASSERT_TRUE(qtd::WaitUntil([&] { return ReadLockEnabled(); }));
    qtd::Trace trace = Trace();
    ExpectOpened(trace, 1);
    EXPECT_GE(trace.IndexOfOpen("location=0x0221, index=1, handle="), 0) << trace.Dump();

    ASSERT_TRUE(qtd::Click(main, kReadLock));
    const std::string view = ExpectedView(Bytes(second.begin(), second.end()), kLockBytes);
    EXPECT_TRUE(qtd::WaitUntil([&] { return qtd::ControlText(main, kHexView) == view; }))
        << "not the second cable's lock:\n" << qtd::ControlText(main, kHexView);
    Settle();
    EXPECT_TRUE(program.MessageBoxes().empty());
    ExitProgram();
}

// ---------------------------------------------------------------- "Zapisz dane do zamka"

enum class Step { OpenDevice, LoadKeyFile, ReadLock };

struct WriteEnableCase {
    const char *name;
    std::vector<Step> steps;  // "Zapisz dane do zamka" must be enabled after the last one only
};

std::ostream &operator<<(std::ostream &out, const WriteEnableCase &c)
{
    return out << c.name;
}

const WriteEnableCase kWriteEnableCases[] = {
    {"DeviceThenKeyFile", {Step::OpenDevice, Step::LoadKeyFile}},
    {"KeyFileThenDevice", {Step::LoadKeyFile, Step::OpenDevice}},
    {"DeviceThenLockRead", {Step::OpenDevice, Step::ReadLock}},
};

class WriteEnable : public DeviceChoice, public ::testing::WithParamInterface<WriteEnableCase> {
protected:
    void Do(Step step)
    {
        switch (step) {
        case Step::OpenDevice: {
            HWND dialog = OpenDialog();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(qtd::Click(dialog, kChoose));
            ASSERT_TRUE(WaitForEnd(dialog));
            ASSERT_TRUE(qtd::WaitUntil([&] { return ReadLockEnabled(); }));
            break;
        }
        case Step::LoadKeyFile:
            ASSERT_NO_FATAL_FAILURE(LoadKeyFile());
            break;
        case Step::ReadLock:
            ASSERT_TRUE(qtd::Click(main, kReadLock));
            ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kSaveFile)); }))
                << "the lock was not read";
            break;
        }
        Settle();
        ASSERT_TRUE(program.MessageBoxes().empty()) << "unexpected report: "
                                                    << qtd::ReadMessageBox(program.MessageBoxes().front()).text;
    }
};

TEST_P(WriteEnable, OnlyWithADeviceAndData)
{
    const WriteEnableCase &c = GetParam();
    Launch(kOneLock);
    EXPECT_FALSE(WriteLockEnabled());
    EXPECT_FALSE(CompareLockEnabled());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("after step " + std::to_string(i + 1));
        ASSERT_NO_FATAL_FAILURE(Do(c.steps[i]));
        EXPECT_EQ(WriteLockEnabled(), i + 1 == c.steps.size());
        // "Porównaj dane z zamkiem" needs what the write needs.
        EXPECT_EQ(CompareLockEnabled(), i + 1 == c.steps.size());
    }
}

// The way a lock got wiped: an interface chosen, then an empty or cut-off
// key file loaded. It is refused, so "Zapisz dane do zamka" stays disabled
// and the untouched table (all zeros) cannot go into the lock.
TEST_F(DeviceChoice, AKeyFileTooShortToFillTheTableDoesNotArmTheWrite)
{
    Launch(kOneLock);
    HWND dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::Click(dialog, kChoose));
    ASSERT_TRUE(WaitForEnd(dialog));
    ASSERT_TRUE(qtd::WaitUntil([&] { return ReadLockEnabled(); }));
    for (const KeyFileSizeCase &c : KeyFileSizeCases()) {
        if (c.verdict != SizeVerdict::TooShort)
            continue;
        SCOPED_TRACE(c.name);
        const std::string keyFile = program.WorkPath("krotki.dat");
        ASSERT_TRUE(WriteBytes(keyFile, c.File()));
        ASSERT_TRUE(qtd::Click(main, kLoadFile));
        HWND fileDialog = program.WaitForFileDialog();
        ASSERT_NE(fileDialog, nullptr) << "no file dialog";
        ASSERT_TRUE(qtd::FillFileDialog(fileDialog, keyFile));
        HWND box = program.WaitForMessageBox();
        ASSERT_NE(box, nullptr) << "the file was taken without a word";
        ExpectErrorReport(box, kFileTooShort, main);
        DismissReport(box);
        Settle();
        EXPECT_FALSE(WriteLockEnabled());
        EXPECT_FALSE(CompareLockEnabled());
        EXPECT_FALSE(qtd::IsEnabled(qtd::Control(main, kSaveFile)));
        EXPECT_EQ(qtd::ControlText(main, kHexView), "");
    }
}

// ---------------------------------------------------------------- the buttons follow the interface

// With a key file loaded, the lock buttons tell whether an interface is
// open ("Porównaj dane z zamkiem" with them): disabled from the moment
// "Wybierz interfejs USB" opens the dialog
// (which closes the open interface), and after a cancelled or failed
// choice; enabled again by a choice made. "Zapisz dane do pliku" follows
// the table alone.
enum class ChoiceEnd { NoChoice, Cancelled, SpeedFailsThenCancelled, Chosen };

struct ButtonsCase {
    const char *name;
    bool chosenBefore;   // an interface was chosen (and the buttons enabled) before
    ChoiceEnd end;
    bool lockButtons;    // "Odczytaj dane z zamka" and "Zapisz dane do zamka" afterwards
};

std::ostream &operator<<(std::ostream &out, const ButtonsCase &c)
{
    return out << c.name;
}

const ButtonsCase kButtonsCases[] = {
    {"KeyFileWithNoInterface", false, ChoiceEnd::NoChoice, false},
    {"SecondChoiceCancelled", true, ChoiceEnd::Cancelled, false},
    {"SpeedFailsOnTheSecondChoiceThenCancelled", true, ChoiceEnd::SpeedFailsThenCancelled, false},
    {"SpeedFailsOnTheFirstChoiceThenCancelled", false, ChoiceEnd::SpeedFailsThenCancelled, false},
    {"SecondChoiceMade", true, ChoiceEnd::Chosen, true},
};

class ButtonsFollowTheInterface : public DeviceChoice, public ::testing::WithParamInterface<ButtonsCase> {
protected:
    // The four buttons that depend on the state.
    void ExpectButtons(bool lockButtons)
    {
        EXPECT_EQ(ReadLockEnabled(), lockButtons);
        EXPECT_EQ(WriteLockEnabled(), lockButtons);
        EXPECT_EQ(CompareLockEnabled(), lockButtons);
        EXPECT_TRUE(SaveFileEnabled());
    }
};

TEST_P(ButtonsFollowTheInterface, AfterTheChoice)
{
    const ButtonsCase &c = GetParam();
    Launch(kOneLock);
    ASSERT_NO_FATAL_FAILURE(LoadKeyFile());
    Settle();
    {
        SCOPED_TRACE("a key file loaded, no interface chosen");
        ExpectButtons(false);
    }
    if (c.chosenBefore) {
        HWND dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(qtd::Click(dialog, kChoose));
        ASSERT_TRUE(WaitForEnd(dialog));
        Settle();
        SCOPED_TRACE("an interface chosen");
        ExpectButtons(true);
    }
    if (c.end != ChoiceEnd::NoChoice) {
        if (c.end == ChoiceEnd::SpeedFailsThenCancelled) {
            ASSERT_NO_FATAL_FAILURE(Replug(std::string(kOneLock) + "[faults]\nbaud = 4\n"));
        }
        HWND dialog = OpenDialog();
        ASSERT_NE(dialog, nullptr);
        {
            SCOPED_TRACE("while the dialog shows");
            ExpectButtons(false);
        }
        if (c.end == ChoiceEnd::SpeedFailsThenCancelled) {
            ASSERT_TRUE(qtd::Click(dialog, kChoose));
            HWND box = WaitForReport();
            ASSERT_NE(box, nullptr);
            // The program waits in the report: the interface was closed before it.
            qtd::Trace trace = Trace();
            std::vector<size_t> opens = trace.Opens();
            ASSERT_FALSE(opens.empty()) << trace.Dump();
            long baud = trace.IndexOf("FT_SetBaudRate", "", opens.back());
            ASSERT_GE(baud, 0) << trace.Dump();
            EXPECT_EQ(trace[baud].result, "4") << trace.Dump();
            const std::string &args = trace[baud].args;
            long close = trace.IndexOf("FT_Close", args.substr(0, args.find(',')) + ")", baud);
            EXPECT_GE(close, 0) << "the interface is open while the report shows\n" << trace.Dump();
            {
                SCOPED_TRACE("while the report shows");
                ExpectButtons(false);
            }
            ExpectReport(box, kOpenFailed, dialog);
            ASSERT_TRUE(IsWindow(dialog)) << "the dialog must stay open";
        }
        ASSERT_TRUE(qtd::Click(dialog, c.end == ChoiceEnd::Chosen ? kChoose : kCancel));
        ASSERT_TRUE(WaitForEnd(dialog));
        Settle();
        EXPECT_TRUE(program.MessageBoxes().empty());
    }
    {
        SCOPED_TRACE("at the end");
        ExpectButtons(c.lockButtons);
    }
    // The way out closes only what is open.
    qtd::Trace trace = Trace();
    const size_t opened = trace.Count("FT_SetBaudRate");
    const size_t closes = trace.Count("FT_Close");
    EXPECT_EQ(opened - closes, c.lockButtons ? 1u : 0u) << trace.Dump();
    ExitProgram();
    EXPECT_EQ(Trace().Count("FT_Close"), opened) << Trace().Dump();
}

INSTANTIATE_TEST_SUITE_P(Roads, ButtonsFollowTheInterface, ::testing::ValuesIn(kButtonsCases),
                         [](const ::testing::TestParamInfo<ButtonsCase> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Orders, WriteEnable, ::testing::ValuesIn(kWriteEnableCases),
                         [](const ::testing::TestParamInfo<WriteEnableCase> &info) { return info.param.name; });

}  // namespace
