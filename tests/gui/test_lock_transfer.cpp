// Window tests of the two exchanges with the lock, end to end under Wine:
// the program drives the simulated interface, the simulated lock answers
// from its memory file, and the checks look at the hex view, the reports,
// the buttons, the call trace and the lock's memory file afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui_test.h"
#include "program_process.h"
#include "real_input.h"

namespace {

using namespace qtui;

// A lock table with the bytes the key file treats specially (0x0A, and
// 0x0D, 0x1A around it) spread over it, and a non-zero last byte, so that a
// lost, doubled or shifted byte anywhere shows.
Bytes LockTable()
{
    Bytes table(kLockBytes);
    for (int i = 0; i < kLockBytes; i++)
        table[i] = (unsigned char)(i * 73 + 29);
    table[0] = 0x0A;
    table[4] = 0x0D;
    table[5] = 0x0A;
    table[9] = 0x1A;
    table[60] = 0x0D;
    table[61] = 0x0D;
    table[62] = 0x0A;
    table[63] = 0x0A;
    table[131] = 0x1A;
    table[132] = 0x0A;
    table[248] = 0x0D;
    table[249] = 0x0A;
    return table;
}

// Another table, for a lock that must end up holding LockTable().
Bytes OtherTable()
{
    Bytes table(kLockBytes);
    for (int i = 0; i < kLockBytes; i++)
        table[i] = (unsigned char)(0xE1 ^ i);
    return table;
}

// The key file the program writes for a table read from a lock: cell 0
// (never touched by a read, so zero) and the 250 lock bytes.
Bytes KeyFileOfLockRead(const Bytes &lockTable)
{
    Bytes cells(1, 0x00);
    cells.insert(cells.end(), lockTable.begin(), lockTable.end());
    return KeyFileOf(cells);
}

std::string HexByte(unsigned char b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

Bytes AsBytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A lock as the locksmith meets it: it wakes up only after a break and
// needs time after "W" before it takes data; real line timing.
const char kRealLock[] = "needs_break = yes\nwrite_guard_ms = 400\n";

// The driver calls of a trace from line `from` on (the lock's and the
// simulator's own event lines left out).
std::vector<qtd::TraceLine> CallsFrom(const qtd::Trace &trace, size_t from)
{
    std::vector<qtd::TraceLine> calls;
    for (size_t i = from; i < trace.Size(); i++) {
        if (trace[i].isCall)
            calls.push_back(trace[i]);
    }
    return calls;
}

// One run of the program with one simulated interface that has a lock on
// its line. The scenario, the lock's memory file and any other input are
// written to a folder of their own and copied into the program's work
// folder by the driver.
class LockSession {
public:
    static std::string Scenario(const std::string &device, const std::string &faults)
    {
        std::string scenario = "latency_ms = 16\ntiming = real\n[device]\nserial = FT4Q1A2B\n"
                               "description = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = lock.bin\n" +
                               device;
        if (!faults.empty())
            scenario += "[faults]\n" + faults;
        return scenario;
    }

    // The same interface and lock from the next listing on, with other
    // settings or faults (a mended cable, say).
    void Replug(const std::string &device, const std::string &faults = "")
    {
        ASSERT_TRUE(RewriteScenario(scenarioPath_, Scenario(device, faults)));
    }

    // `device` lines go into the [device] section, `faults` into [faults].
    void Start(const std::string &name, const Bytes &lockTable, const std::string &device,
               const std::string &faults = "", const std::vector<std::pair<std::string, Bytes>> &inputs = {})
    {
        std::string inputDir = qtd::WorkDirFor(name + "-input");
        ASSERT_TRUE(qtd::MakeFolders(inputDir)) << inputDir;
        std::string scenario = Scenario(device, faults);
        ASSERT_TRUE(WriteText(qtd::JoinPath(inputDir, "lock.scenario"), scenario));
        ASSERT_TRUE(WriteBytes(qtd::JoinPath(inputDir, "lock.bin"), lockTable));

        qtd::LaunchOptions options = qtd::DefaultLaunch(name);
        std::vector<std::string> names = {"lock.scenario", "lock.bin"};
        for (const auto &input : inputs) {
            ASSERT_TRUE(WriteBytes(qtd::JoinPath(inputDir, input.first), input.second));
            names.push_back(input.first);
        }
        for (const std::string &file : names)
            options.files.push_back({qtd::JoinPath(inputDir, file), "", ""});
        std::string workDir = qtd::WorkDirFor(name);
        tracePath_ = qtd::JoinPath(workDir, "trace.txt");
        lockPath_ = qtd::JoinPath(workDir, "lock.bin");
        scenarioPath_ = qtd::JoinPath(workDir, "lock.scenario");
        options.env = {{"QT52804_SIM", scenarioPath_}, {"QT52804_SIM_TRACE", tracePath_}};
        ASSERT_TRUE(program.Start(options)) << program.Error();
        main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr) << "the main window did not appear";
    }

    qtd::Trace Trace() const { return qtd::Trace::Load(tracePath_); }
    Bytes LockMemory() const { return AsBytes(qtd::ReadFileBytes(lockPath_)); }
    std::string View() const { return qtd::ControlText(main, kHexView); }
    bool Enabled(int id) const { return qtd::IsEnabled(qtd::Control(main, id)); }

    // Presses a main window button, as the user can: only an enabled one.
    // The program enables buttons once a command has returned, a moment
    // after its dialog is gone, so a button gets a little while to become so.
    void Press(int id)
    {
        ASSERT_TRUE(qtd::WaitUntil([&] { return Enabled(id); }, 2000)) << "button " << id << " is disabled";
        ASSERT_TRUE(qtd::Click(main, id));
    }

    // "Wybierz interfejs USB", then "Wybierz" on the first (only) row; waits
    // until the dialog is gone and the line's break is over.
    void ChooseDevice()
    {
        size_t breaksBefore = Trace().Count("FT_SetBreakOff");
        ASSERT_NO_FATAL_FAILURE(Press(kChooseDevice));
        HWND dialog = program.WaitForDeviceDialog();
        ASSERT_NE(dialog, nullptr) << "no device dialog";
        rowsListed = qtd::ListRows(qtd::Control(dialog, kDeviceList));
        ASSERT_EQ(rowsListed.size(), 1u);
        ASSERT_TRUE(qtd::Click(dialog, IDOK));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) && Trace().Count("FT_SetBreakOff") > breaksBefore; }))
            << "the device was not opened\n" << Trace().Dump();
        EXPECT_TRUE(program.MessageBoxes().empty());
        EXPECT_TRUE(qtd::WaitUntil([&] { return Enabled(kReadLock); }));
    }

    // Waits until a read or a write has ended without a report: the program
    // is back in its message loop (it answers a message) after the trace
    // shows `calls` lines named `name`.
    void WaitForEnd(const std::string &name, size_t calls)
    {
        ASSERT_TRUE(qtd::WaitUntil([&] { return Trace().Count(name) >= calls; }))
            << "only " << Trace().Count(name) << " " << name << " calls\n" << Trace().Dump();
        ASSERT_TRUE(qtd::WaitUntil([&] {
            DWORD_PTR ignored;
            return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &ignored) != 0;
        })) << "the program does not answer";
    }

    // Waits for the one report the program should show now, checks its
    // form and text, and returns it still open.
    HWND ExpectReport(const std::string &text, DWORD timeoutMs = qtd::kDefaultTimeoutMs)
    {
        HWND box = program.WaitForMessageBox(timeoutMs);
        EXPECT_NE(box, nullptr) << "no report \"" << text << "\"\n" << Trace().Dump();
        if (!box)
            return nullptr;
        ExpectErrorReport(box, text, main);
        EXPECT_EQ(program.MessageBoxes().size(), 1u);
        return box;
    }

    // Waits for the question that follows a whole write, checks its form
    // and text, and returns it still open.
    HWND ExpectCheckQuestion()
    {
        HWND box = program.WaitForMessageBox();
        EXPECT_NE(box, nullptr) << "no question after the write\n" << Trace().Dump();
        if (!box)
            return nullptr;
        qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
        EXPECT_EQ(info.text, kCheckQuestion);
        EXPECT_EQ(info.caption, kProgramCaption);
        EXPECT_EQ(info.icon, qtd::BoxIcon::Question) << qtd::BoxIconName(info.icon);
        EXPECT_EQ(info.owner, main) << "the question is owned by another window";
        // Tak and Nie, nothing else.
        EXPECT_NE(qtd::Control(box, IDYES), nullptr);
        EXPECT_NE(qtd::Control(box, IDNO), nullptr);
        EXPECT_EQ(qtd::Control(box, IDOK), nullptr);
        EXPECT_EQ(qtd::Control(box, IDCANCEL), nullptr);
        EXPECT_EQ(program.MessageBoxes().size(), 1u);
        return box;
    }

    // Answers the question after a whole write and waits until it is gone.
    void AnswerCheckQuestion(int answer)
    {
        HWND box = ExpectCheckQuestion();
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(qtd::AnswerMessageBox(box, answer));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(box); })) << "the question stays";
    }

    // Loads a key file from the work folder and waits until the view shows it.
    void LoadKeyFile(const std::string &name, const Bytes &lockBytes)
    {
        ASSERT_NO_FATAL_FAILURE(Press(kLoadFile));
        HWND dialog = program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no open dialog";
        ASSERT_TRUE(qtd::FillFileDialog(dialog, program.WorkPath(name)));
        const std::string view = ExpectedView(lockBytes, kLockBytes);
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) && View() == view; })) << View();
    }

    // Ends the program with "Wyjście"; it must end with code 0.
    void Quit()
    {
        ASSERT_TRUE(program.MessageBoxes().empty());
        ASSERT_TRUE(qtd::Click(main, kExit));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(program.WaitForExit(&code)) << "the program did not end";
        EXPECT_EQ(code, 0u);
    }

    // A full read that must succeed: the view then shows all 50 rows.
    void ReadWholeLock(const Bytes &expected)
    {
        size_t readsBefore = Trace().Count("FT_Read");
        ASSERT_NO_FATAL_FAILURE(Press(kReadLock));
        ASSERT_NO_FATAL_FAILURE(WaitForEnd("FT_Read", readsBefore + kLockBytes));
        EXPECT_TRUE(program.MessageBoxes().empty());
        ASSERT_EQ(View(), ExpectedView(expected, kLockBytes));
    }

    qtd::Program program;
    HWND main = nullptr;
    std::vector<std::string> rowsListed;   // by the latest ChooseDevice

private:
    std::string tracePath_;
    std::string lockPath_;
    std::string scenarioPath_;
};

// Checks the start of an exchange in the trace from line `from`: time-outs,
// purge of both queues, then the command byte. Returns the index (in
// `calls`) of the command's FT_Write, -1 when the start is wrong.
long ExpectExchangeStart(const std::vector<qtd::TraceLine> &calls, unsigned char command, const std::string &result)
{
    if (calls.size() < 3) {
        ADD_FAILURE() << "the exchange did not start";
        return -1;
    }
    EXPECT_EQ(calls[0].name, "FT_SetTimeouts");
    EXPECT_NE(calls[0].args.find("read=1500, write=1000"), std::string::npos) << calls[0].text;
    EXPECT_EQ(calls[1].name, "FT_Purge");
    EXPECT_NE(calls[1].args.find("mask=3"), std::string::npos) << calls[1].text;
    EXPECT_EQ(calls[2].name, "FT_Write");
    EXPECT_NE(calls[2].args.find("count=1, byte=" + HexByte(command)), std::string::npos) << calls[2].text;
    EXPECT_EQ(calls[2].result, result) << calls[2].text;
    return 2;
}

// ---------------------------------------------------------------- full read and write

class LockTransfer : public ::testing::Test {
protected:
    LockSession session;
};

// Listing reads each interface's chip ID, which opens and closes it again:
// after choosing, listing again and choosing again, the lock (which answers
// only after the break of the program's own open) still reads whole, and
// every open the chip-ID library made was closed before the program's.
TEST_F(LockTransfer, ChoosingAgainAfterAListingStillReads)
{
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), table, kRealLock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));

    qtd::Trace trace = session.Trace();
    EXPECT_EQ(trace.Opens().size(), 2u) << trace.Dump();
    size_t libraryOpens = 0, libraryCloses = 0;
    for (const qtd::TraceLine &call : trace.LibraryCalls()) {
        libraryOpens += call.name == "FT_Open" && call.result == "0";
        libraryCloses += call.name == "FT_Close" && call.result == "0";
    }
    EXPECT_EQ(libraryOpens, 2u) << "one chip-ID read per listing\n" << trace.Dump();
    EXPECT_EQ(libraryCloses, libraryOpens) << trace.Dump();
}

TEST_F(LockTransfer, FullReadShowsTheLocksTableAndEnablesSaving)
{
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), table, kRealLock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    EXPECT_FALSE(session.Enabled(kSaveFile));
    EXPECT_FALSE(session.Enabled(kWriteLock));
    size_t from = session.Trace().Size();

    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));
    EXPECT_TRUE(session.Enabled(kSaveFile));
    EXPECT_TRUE(session.Enabled(kWriteLock));

    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    long command = ExpectExchangeStart(calls, 'R', "0");
    ASSERT_GE(command, 0) << trace.Dump();
    ASSERT_EQ(calls.size(), (size_t)command + 1 + kLockBytes) << trace.Dump();
    for (int k = 1; k <= kLockBytes; k++) {
        const qtd::TraceLine &read = calls[command + k];
        SCOPED_TRACE("byte " + std::to_string(k) + ": " + read.text);
        EXPECT_EQ(read.name, "FT_Read");
        EXPECT_NE(read.args.find("count=1, got=1, byte=" + HexByte(table[k - 1])), std::string::npos);
        EXPECT_EQ(read.result, "0");
    }
    EXPECT_EQ(trace.Count("BLOCKED-WITHOUT-TIMEOUT"), 0u);
    EXPECT_EQ(session.LockMemory(), table) << "a read changed the lock";
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

TEST_F(LockTransfer, WriteBackSendsEveryCellAfterThePause)
{
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), table, kRealLock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));

    // The lock keeps its table in its own memory; its file is rewritten
    // only when it accepts a whole new table. Spoiling the file now makes
    // that rewrite visible.
    std::string lockPath = session.program.WorkPath("lock.bin");
    ASSERT_TRUE(WriteBytes(lockPath, OtherTable()));

    size_t from = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(session.WaitForEnd("FT_Write", 1 + 1 + kLockBytes));
    ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO));

    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    long command = ExpectExchangeStart(calls, 'W', "0");
    ASSERT_GE(command, 0) << trace.Dump();
    ASSERT_EQ(calls.size(), (size_t)command + 1 + kLockBytes) << trace.Dump();
    long commandMs = calls[command].ms;
    long firstDataMs = calls[command + 1].ms;
    EXPECT_GE(firstDataMs - commandMs, 500) << "the lock gets no time to get ready";
    for (int k = 1; k <= kLockBytes; k++) {
        const qtd::TraceLine &write = calls[command + k];
        SCOPED_TRACE("cell " + std::to_string(k) + ": " + write.text);
        EXPECT_EQ(write.name, "FT_Write");
        EXPECT_NE(write.args.find("count=1, byte=" + HexByte(table[k - 1]) + ", written=1"), std::string::npos);
        EXPECT_EQ(write.result, "0");
    }
    EXPECT_EQ(trace.IndexOf("LOCK", "ignored"), -1) << trace.Dump();
    EXPECT_NE(trace.IndexOf("LOCK", "accepted 250 bytes", from), -1) << trace.Dump();
    EXPECT_EQ(session.LockMemory(), table);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- reads that end early

struct EarlyEndCase {
    const char *name;
    const char *device;    // extra [device] lines
    const char *faults;    // [faults] lines
    size_t arrived;        // bytes that came before the end
    size_t reads;          // FT_Read calls made
    const char *report;
    bool earlierTable;     // a key file was loaded before the read
    bool cablePulled;      // the interface is gone: it is closed, and the lock buttons are off
};

std::ostream &operator<<(std::ostream &out, const EarlyEndCase &c)
{
    return out << c.name;
}

const EarlyEndCase kEarlyEndCases[] = {
    // The lock stops after 100 bytes: 20 whole rows, the 101st read times out.
    {"ShortAnswer", "answer = first 100\n", "", 100, 101, "Odczytano tylko 100 z 250 bajtów", true, false},
    // A partial last row.
    {"AnswerOfSeven", "answer = first 7\n", "", 7, 8, "Odczytano tylko 7 z 250 bajtów", false, false},
    // A lock that never answers: the first read times out.
    {"SilentLock", "answer = silent\n", "", 0, 1, "Odczytano tylko 0 z 250 bajtów", false, false},
    // The interface fails in the middle, at the first and at the last byte.
    {"ReadErrorAt123", "", "read.123 = 4\n", 122, 123, kReadFailed, true, false},
    {"ReadErrorAtFirst", "", "read.1 = 4\n", 0, 1, kReadFailed, false, false},
    {"ReadErrorAtLast", "", "read.250 = 4\n", 249, 250, kReadFailed, true, false},
    // The cable comes out at the 40th byte: every later call on it fails.
    {"CablePulledAt40", "", "unplug_at_read = 40\n", 39, 40, kReadFailed, true, true},
};

class EarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {
protected:
    LockSession session;
};

// A read that ends early says so and keeps the table the program had (a
// loaded key file, or nothing yet): a half table mixed into it could end up
// in a file or a lock.
TEST_P(EarlyEnd, ReportsAndKeepsTheEarlierTable)
{
    const EarlyEndCase &c = GetParam();
    const Bytes table = LockTable();
    const Bytes earlier = OtherTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), table, std::string(kRealLock) + c.device, c.faults,
                                          {{"klucze.dat", KeyFileOfLockRead(earlier)}}));
    std::string earlierView;
    if (c.earlierTable) {
        earlierView = ExpectedView(earlier, kLockBytes);
        ASSERT_NO_FATAL_FAILURE(session.Press(kLoadFile));
        HWND dialog = session.program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no open dialog";
        ASSERT_TRUE(qtd::FillFileDialog(dialog, session.program.WorkPath("klucze.dat")));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) && session.View() == earlierView; }));
    }
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();

    ASSERT_NO_FATAL_FAILURE(session.Press(kReadLock));
    DWORD pressed = GetTickCount();
    // One time-out of 1.5 s at most, then the report.
    HWND box = session.ExpectReport(c.report, 5000);
    ASSERT_NE(box, nullptr);
    EXPECT_LT(GetTickCount() - pressed, 5000u);
    // The program waits in the report: what the trace and the buttons show
    // now came before it.
    const qtd::Trace atReport = session.Trace();
    EXPECT_EQ(session.Enabled(kReadLock), !c.cablePulled) << "the buttons say whether the interface is there";
    EXPECT_EQ(session.View(), earlierView) << "the view shows the table the program holds";
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    qtd::Pause(300);
    EXPECT_EQ(session.Enabled(kSaveFile), c.earlierTable);
    EXPECT_EQ(session.Enabled(kReadLock), !c.cablePulled);
    EXPECT_EQ(session.Enabled(kWriteLock), c.earlierTable && !c.cablePulled);
    EXPECT_EQ(session.Enabled(kCompareLock), c.earlierTable && !c.cablePulled);
    EXPECT_EQ(session.View(), earlierView);

    qtd::Trace trace = session.Trace();
    EXPECT_EQ(trace.Size(), atReport.Size()) << "a driver call after the report\n" << trace.Dump();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    long command = ExpectExchangeStart(calls, 'R', "0");
    ASSERT_GE(command, 0) << trace.Dump();
    // After the reads, the driver is asked whether the interface is still
    // there; one that is gone is closed.
    const size_t after = c.cablePulled ? 2 : 1;
    ASSERT_EQ(calls.size(), (size_t)command + 1 + c.reads + after) << "a read after the end\n" << trace.Dump();
    size_t arrived = 0;
    for (size_t k = 1; k <= c.reads; k++) {
        EXPECT_EQ(calls[command + k].name, "FT_Read") << calls[command + k].text;
        arrived += calls[command + k].args.find("got=1") != std::string::npos;
    }
    EXPECT_EQ(arrived, c.arrived) << trace.Dump();
    const qtd::TraceLine &asked = calls[command + 1 + c.reads];
    EXPECT_EQ(asked.name, "FT_GetQueueStatus") << asked.text;
    EXPECT_EQ(asked.result, c.cablePulled ? "4" : "0") << asked.text;
    if (c.cablePulled) {
        EXPECT_EQ(calls.back().name + "=" + calls.back().result, "FT_Close=0") << trace.Dump();
    }
    EXPECT_EQ(trace.Count("BLOCKED-WITHOUT-TIMEOUT"), 0u) << trace.Dump();

    if (c.earlierTable) {
        // Every cell is the earlier table's: saving gives its key file back.
        ASSERT_NO_FATAL_FAILURE(session.Press(kSaveFile));
        HWND dialog = session.program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no save dialog";
        std::string saved = session.program.WorkPath("zapis.dat");
        ASSERT_TRUE(qtd::FillFileDialog(dialog, saved));
        EXPECT_TRUE(qtd::WaitUntil([&] { return AsBytes(qtd::ReadFileBytes(saved)) == KeyFileOfLockRead(earlier); }));
    }
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(Reads, EarlyEnd, ::testing::ValuesIn(kEarlyEndCases),
                         [](const ::testing::TestParamInfo<EarlyEndCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- failed writes

class WriteError : public ::testing::TestWithParam<int> {
protected:
    LockSession session;
};

// Data byte k fails after "W": the bytes before it went out, nothing after
// it, and the lock, which still waits for the rest of a table, keeps its
// own. The interface is closed before the locksmith hears of it, and the
// lock buttons are off: only a new choice (whose break starts the lock
// afresh) and a whole write put a table into the lock, as a read then shows.
TEST_P(WriteError, ClosesTheInterfaceUntilChosenAgain)
{
    const int k = GetParam();
    const Bytes lockTable = LockTable();
    const Bytes fileTable = OtherTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), lockTable, kRealLock,
                                          "write." + std::to_string(k) + " = 4\n",
                                          {{"klucze.dat", KeyFileOfLockRead(fileTable)}}));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("klucze.dat", fileTable));
    const std::string fileView = ExpectedView(fileTable, kLockBytes);
    size_t from = session.Trace().Size();

    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    HWND box = session.ExpectReport(WriteInterrupted(k - 1));
    ASSERT_NE(box, nullptr);
    const qtd::Trace atReport = session.Trace();
    EXPECT_FALSE(session.Enabled(kReadLock));
    EXPECT_FALSE(session.Enabled(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    qtd::Pause(300);
    EXPECT_TRUE(session.program.MessageBoxes().empty()) << "no question after a write cut short";
    EXPECT_EQ(session.View(), fileView) << "the view keeps the table that was being sent";
    EXPECT_FALSE(session.Enabled(kReadLock));
    EXPECT_FALSE(session.Enabled(kWriteLock));
    EXPECT_TRUE(session.Enabled(kSaveFile));

    qtd::Trace trace = session.Trace();
    EXPECT_EQ(trace.Size(), atReport.Size()) << "a driver call after the report\n" << trace.Dump();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    long command = ExpectExchangeStart(calls, 'W', "0");
    ASSERT_GE(command, 0) << trace.Dump();
    ASSERT_EQ(calls.size(), (size_t)(command + k + 2)) << trace.Dump();
    for (int i = 1; i <= k; i++) {
        const qtd::TraceLine &write = calls[command + i];
        SCOPED_TRACE("cell " + std::to_string(i) + ": " + write.text);
        EXPECT_EQ(write.name, "FT_Write");
        EXPECT_NE(write.args.find("byte=" + HexByte(fileTable[i - 1])), std::string::npos);
        EXPECT_EQ(write.result, i < k ? "0" : "4");
    }
    EXPECT_EQ(calls.back().name + "=" + calls.back().result, "FT_Close=0") << "closed at once\n" << trace.Dump();
    EXPECT_EQ(trace.IndexOf("LOCK", "accepted"), -1);
    EXPECT_EQ(session.LockMemory(), lockTable);

    // The cable is mended: chosen again, the lock takes the whole table.
    ASSERT_NO_FATAL_FAILURE(session.Replug(kRealLock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    from = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO));
    trace = session.Trace();
    EXPECT_NE(trace.IndexOf("LOCK", "accepted 250 bytes", from), -1) << trace.Dump();
    EXPECT_EQ(trace.IndexOf("LOCK", "(busy)", from), -1) << trace.Dump();
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(fileTable));
    EXPECT_EQ(session.LockMemory(), fileTable);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(AtByte, WriteError, ::testing::Values(1, 137, 250));

// ---------------------------------------------------------------- failed command, no device

// The command byte itself does not go out: nothing else is tried, and the
// view keeps what it showed (here: a key file loaded before).
TEST_F(LockTransfer, FailedCommandByteKeepsTheViewAndStops)
{
    const Bytes fileTable = OtherTable();
    const Bytes lockTable = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), lockTable, kRealLock, "command = 4\n",
                                          {{"klucze.dat", KeyFileOfLockRead(fileTable)}}));
    ASSERT_NO_FATAL_FAILURE(session.Press(kLoadFile));
    HWND dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    ASSERT_TRUE(qtd::FillFileDialog(dialog, session.program.WorkPath("klucze.dat")));
    const std::string fileView = ExpectedView(fileTable, kLockBytes);
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) && session.View() == fileView; }))
        << session.View();
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());

    struct Attempt {
        int button;
        unsigned char command;
    };
    for (Attempt attempt : {Attempt{kReadLock, 'R'}, Attempt{kWriteLock, 'W'}}) {
        SCOPED_TRACE(std::string("command ") + (char)attempt.command);
        size_t from = session.Trace().Size();
        ASSERT_NO_FATAL_FAILURE(session.Press(attempt.button));
        HWND box = session.ExpectReport(kSendFailed);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(session.View(), fileView);
        ASSERT_NO_FATAL_FAILURE(DismissReport(box));
        // Nothing follows the report either.
        qtd::Pause(300);
        EXPECT_TRUE(session.program.MessageBoxes().empty());
        EXPECT_EQ(session.View(), fileView);
        qtd::Trace trace = session.Trace();
        std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
        long command = ExpectExchangeStart(calls, attempt.command, "4");
        // Only whether the interface is still there is asked: it is, and stays open.
        ASSERT_EQ(calls.size(), (size_t)command + 2) << trace.Dump();
        EXPECT_EQ(calls.back().name + "=" + calls.back().result, "FT_GetQueueStatus=0") << trace.Dump();
        EXPECT_TRUE(session.Enabled(kReadLock));
    }
    EXPECT_EQ(session.LockMemory(), lockTable);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// The device dialog closes the open device; cancelled, it leaves none, and
// both lock buttons are disabled. The commands, posted as a script could,
// report at once and make no driver call.
TEST_F(LockTransfer, NoDeviceOpenReportsWithoutDriverCalls)
{
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), table, kRealLock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));

    ASSERT_NO_FATAL_FAILURE(session.Press(kChooseDevice));
    HWND dialog = session.program.WaitForDeviceDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::Click(dialog, IDCANCEL));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }));
    qtd::Trace before = session.Trace();
    long close = before.IndexOf("FT_Close");
    ASSERT_NE(close, -1) << "the dialog did not close the device\n" << before.Dump();

    qtd::Pause(300);
    EXPECT_FALSE(session.Enabled(kReadLock));
    EXPECT_FALSE(session.Enabled(kWriteLock));
    EXPECT_TRUE(session.Enabled(kSaveFile));
    for (int button : {kReadLock, kWriteLock}) {
        SCOPED_TRACE("button " + std::to_string(button));
        ASSERT_TRUE(qtd::Click(session.main, button));
        HWND box = session.ExpectReport(kSendFailed);
        ASSERT_NE(box, nullptr);
        ASSERT_NO_FATAL_FAILURE(DismissReport(box));
        EXPECT_EQ(session.View(), ExpectedView(table, kLockBytes));
    }
    qtd::Trace after = session.Trace();
    EXPECT_EQ(after.Size(), before.Size()) << "driver calls without a device\n" << after.Dump();
    for (size_t i = close + 1; i < after.Size(); i++) {
        EXPECT_TRUE(after[i].name != "FT_SetTimeouts" && after[i].name != "FT_Purge" &&
                    after[i].name != "FT_Write" && after[i].name != "FT_Read")
            << after[i].text;
    }
    EXPECT_EQ(session.LockMemory(), table);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- checking a write

// The lock's table with keys 3 and 17 changed: a lock that kept it instead
// of the table sent differs from it in those two keys only.
Bytes WithKeysChanged(const Bytes &table, std::initializer_list<int> keys)
{
    Bytes changed = table;
    for (int key : keys)
        changed[(key - 1) * 5 + (key % 5)] ^= 0x5A;  // one byte somewhere in the key
    return changed;
}

struct CheckCase {
    const char *name;
    const char *device;       // extra [device] lines
    const char *faults;       // [faults] lines
    DWORD answerAfterMs;      // how long the question stays open before Tak
    bool lockStores;          // the lock holds the table sent afterwards
    const char *passed;       // the information box's text; nullptr: an error report
    std::string report;       // the error report's text
    size_t reads;             // FT_Read calls of the check
    const char *command;      // the status of the check's "R"
};

std::ostream &operator<<(std::ostream &out, const CheckCase &c)
{
    return out << c.name;
}

const CheckCase kCheckCases[] = {
    {"LockStoresTheTable", "", "", 0, true, kCheckPassed, "", kLockBytes, "0"},
    // The question open longer than the lock needs: no second waited on top.
    {"LockStoresTheTableQuestionOpen1500ms", "", "", 1500, true, kCheckPassed, "", kLockBytes, "0"},
    {"LockKeepsItsOwnTable", "keeps_own_table = yes\n", "", 0, false, nullptr, KeysDiffer("3, 17"), kLockBytes, "0"},
    {"LockAnswersNothing", "answer = silent\n", "", 0, true, nullptr, CheckFailed(0), 1, "0"},
    {"LockAnswersPart", "answer = first 100\n", "", 0, true, nullptr, CheckFailed(100), 101, "0"},
    {"InterfaceFailsInTheCheck", "", "read.57 = 4\n", 0, true, nullptr, CheckFailed(56), 57, "0"},
    // The write's "W" is the first command byte, the check's "R" the second.
    {"CheckCommandNotSent", "", "command.2 = 4\n", 0, true, nullptr, kSendFailed, 0, "4"},
};

class WriteCheck : public ::testing::TestWithParam<CheckCase> {
protected:
    LockSession session;
};

// A key file goes into a lock; the locksmith has the write checked. The
// program waits until the lock has stored the table (the time the question
// was open counts), reads the lock's table back into a
// buffer of its own and shows exactly one box. The key table, the view and
// the buttons keep what was sent.
TEST_P(WriteCheck, ReadsTheTableBackAndSaysHowItCompares)
{
    const CheckCase &c = GetParam();
    const Bytes sent = LockTable();
    // A lock that keeps its own table holds the table sent with keys 3 and
    // 17 changed; the others hold another table until the write.
    const Bytes lockBefore = c.lockStores ? OtherTable() : WithKeysChanged(sent, {3, 17});
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), lockBefore, std::string(kRealLock) + c.device, c.faults,
                                          {{"klucze.dat", KeyFileOfLockRead(sent)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("klucze.dat", sent));
    const std::string view = session.View();
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();

    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    HWND question = session.ExpectCheckQuestion();
    ASSERT_NE(question, nullptr);
    // The question comes after the whole write, and nothing more is asked
    // of the lock while it is open.
    qtd::Trace atQuestion = session.Trace();
    std::vector<qtd::TraceLine> written = CallsFrom(atQuestion, from);
    ASSERT_EQ(written.size(), 3u + kLockBytes) << atQuestion.Dump();
    EXPECT_EQ(written.back().name, "FT_Write");
    EXPECT_NE(written.back().args.find("byte=" + HexByte(sent.back())), std::string::npos) << written.back().text;
    EXPECT_EQ(session.View(), view);
    qtd::Pause(c.answerAfterMs);
    ASSERT_TRUE(qtd::AnswerMessageBox(question, IDYES));

    HWND box = session.program.WaitForMessageBox(qtd::kDefaultTimeoutMs, question);
    ASSERT_NE(box, nullptr) << "no result of the check\n" << session.Trace().Dump();
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    if (c.passed) {
        EXPECT_EQ(info.text, c.passed);
        EXPECT_EQ(info.caption, kProgramCaption);
        EXPECT_EQ(info.icon, qtd::BoxIcon::Information) << qtd::BoxIconName(info.icon);
        EXPECT_EQ(info.owner, session.main);
    } else {
        ExpectErrorReport(box, c.report, session.main);
    }
    EXPECT_EQ(session.program.MessageBoxes().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    qtd::Pause(300);
    EXPECT_TRUE(session.program.MessageBoxes().empty()) << "exactly one box";

    // The check: its own time-outs, purge and "R", no sooner than 1 s after
    // the last data byte can have left the interface (its hand-over plus
    // 260 ms of line for a whole table), then the reads; after a check that
    // failed, only whether the interface is still there (it is).
    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    ASSERT_GE(calls.size(), written.size() + 3) << trace.Dump();
    std::vector<qtd::TraceLine> check(calls.begin() + written.size(), calls.end());
    long command = ExpectExchangeStart(check, 'R', c.command);
    ASSERT_GE(command, 0) << trace.Dump();
    long pauseMs = check[command].ms - written.back().ms;
    EXPECT_GE(pauseMs, 1260) << "the lock gets its time to store the table\n" << trace.Dump();
    EXPECT_LT(pauseMs, (long)std::max<DWORD>(1260, c.answerAfterMs) + 700)
        << "the time the question was open counts\n" << trace.Dump();
    const bool checkFailed = c.reads < (size_t)kLockBytes || std::string(c.command) != "0";
    ASSERT_EQ(check.size(), (size_t)command + 1 + c.reads + (checkFailed ? 1 : 0)) << trace.Dump();
    for (size_t k = 1; k <= c.reads; k++)
        EXPECT_EQ(check[command + k].name, "FT_Read") << check[command + k].text;
    if (checkFailed) {
        EXPECT_EQ(check.back().name + "=" + check.back().result, "FT_GetQueueStatus=0") << trace.Dump();
    }

    // The window keeps what was sent: view, buttons, and the key table, as
    // a save shows.
    EXPECT_EQ(session.View(), view);
    EXPECT_TRUE(session.Enabled(kReadLock));
    EXPECT_TRUE(session.Enabled(kWriteLock));
    EXPECT_TRUE(session.Enabled(kCompareLock));
    EXPECT_TRUE(session.Enabled(kSaveFile));
    EXPECT_EQ(session.LockMemory(), c.lockStores ? sent : lockBefore);
    ASSERT_NO_FATAL_FAILURE(session.Press(kSaveFile));
    HWND dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    std::string saved = session.program.WorkPath("po-sprawdzeniu.dat");
    ASSERT_TRUE(qtd::FillFileDialog(dialog, saved));
    EXPECT_TRUE(qtd::WaitUntil([&] { return AsBytes(qtd::ReadFileBytes(saved)) == KeyFileOfLockRead(sent); }))
        << "the key table changed";
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(Locks, WriteCheck, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase> &info) { return info.param.name; });

// "Nie": the write ends there, as before; the lock is not asked again.
TEST_F(LockTransfer, NoCheckWhenTheLocksmithSaysNo)
{
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), OtherTable(), kRealLock, "",
                                          {{"klucze.dat", KeyFileOfLockRead(table)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("klucze.dat", table));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO));
    const size_t calls = session.Trace().Size();
    qtd::Pause(2000);
    qtd::Trace trace = session.Trace();
    EXPECT_EQ(trace.Size(), calls) << "the lock was asked again\n" << trace.Dump();
    EXPECT_EQ(trace.Count("FT_Write"), 1u + kLockBytes);
    EXPECT_EQ(trace.Count("FT_Read"), 0u);
    EXPECT_TRUE(session.program.MessageBoxes().empty());
    EXPECT_EQ(session.View(), ExpectedView(table, kLockBytes));
    EXPECT_EQ(session.LockMemory(), table);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- a lock that trickles

// Each byte within the 1.5 s a byte may take, one every 1.2 s: the read
// ends 5 s after "R", says how many bytes came, and keeps the table held.
TEST_F(LockTransfer, ATricklingLockIsGivenUpAfterFiveSeconds)
{
    const Bytes fileTable = OtherTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), LockTable(), std::string(kRealLock) + "trickle_ms = 1200\n",
                                          "", {{"klucze.dat", KeyFileOfLockRead(fileTable)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("klucze.dat", fileTable));
    const std::string view = session.View();
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kReadLock));
    DWORD pressed = GetTickCount();
    // Bytes at about 0, 1.2, 2.4, 3.6 and 4.8 s after "R".
    HWND box = session.ExpectReport("Odczytano tylko 5 z 250 bajtów", 8000);
    ASSERT_NE(box, nullptr);
    EXPECT_LT(GetTickCount() - pressed, 6000u);
    EXPECT_EQ(session.View(), view) << "the table held is shown";
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));

    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    long command = ExpectExchangeStart(calls, 'R', "0");
    ASSERT_GE(command, 0) << trace.Dump();
    long lastReadMs = -1;
    size_t arrived = 0;
    // The last call asks whether the interface is still there: it is.
    ASSERT_EQ(calls.back().name + "=" + calls.back().result, "FT_GetQueueStatus=0") << trace.Dump();
    for (size_t i = command + 1; i + 1 < calls.size(); i++) {
        if (calls[i].name == "FT_Read") {
            lastReadMs = calls[i].ms;
            arrived += calls[i].args.find("got=1") != std::string::npos;
        } else {
            // Only the wait for a byte is cut short near the end.
            EXPECT_EQ(calls[i].name, "FT_SetTimeouts") << calls[i].text;
        }
    }
    EXPECT_EQ(arrived, 5u) << trace.Dump();
    EXPECT_LE(lastReadMs - calls[command].ms, 5000 + 30) << "a read ran past 5 s after \"R\"\n" << trace.Dump();
    EXPECT_GE(lastReadMs - calls[command].ms, 4900) << trace.Dump();
    EXPECT_TRUE(session.Enabled(kWriteLock));
    EXPECT_TRUE(session.Enabled(kSaveFile));
    EXPECT_EQ(session.View(), view);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- comparing a lock with the table

struct CompareCase {
    const char *name;
    const char *device;       // extra [device] lines
    const char *faults;       // the driver's failures
    bool lockHoldsTable;      // else it holds the table with keys 3 and 17 changed
    qtd::BoxIcon icon;
    const char *caption;
    std::string text;
    size_t reads;             // FT_Read calls of the comparison
};

std::ostream &operator<<(std::ostream &out, const CompareCase &c)
{
    return out << c.name;
}

const CompareCase kCompareCases[] = {
    {"LockHoldsTheTable", "", "", true, qtd::BoxIcon::Information, kProgramCaption, kLockSame, kLockBytes},
    {"LockHoldsAnotherTable", "", "", false, qtd::BoxIcon::Warning, kProgramCaption, LockDiffers("3, 17"),
     kLockBytes},
    {"LockAnswersNothing", "answer = silent\n", "", true, qtd::BoxIcon::Error, kErrorCaption, CompareFailed(0), 1},
    {"LockAnswersPart", "answer = first 100\n", "", true, qtd::BoxIcon::Error, kErrorCaption, CompareFailed(100),
     101},
    // The driver fails the 123rd byte's read: 122 came, the interface still answers.
    {"ReadFailsAt123", "", "read.123 = 4\n", true, qtd::BoxIcon::Error, kErrorCaption, CompareFailed(122), 123},
};

class Compare : public ::testing::TestWithParam<CompareCase> {
protected:
    LockSession session;
};

// A building's key file is loaded and a lock compared with it: the lock is
// read into a buffer of its own ("R" and its answer, never "W"), exactly
// one box says how it compares, and the table, the view and the buttons
// keep what they held, as a save of the table shows.
TEST_P(Compare, SaysWhetherTheLockHoldsTheTable)
{
    const CompareCase &c = GetParam();
    const Bytes table = LockTable();
    const Bytes lockTable = c.lockHoldsTable ? table : WithKeysChanged(table, {3, 17});
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), lockTable, std::string(kRealLock) + c.device, c.faults,
                                          {{"budynek.dat", KeyFileOfLockRead(table)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("budynek.dat", table));
    const std::string view = session.View();
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();

    ASSERT_NO_FATAL_FAILURE(session.Press(kCompareLock));
    HWND box = session.program.WaitForMessageBox(8000);
    ASSERT_NE(box, nullptr) << "no box after the comparison\n" << session.Trace().Dump();
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    EXPECT_EQ(info.text, c.text);
    EXPECT_EQ(info.caption, c.caption);
    EXPECT_EQ(info.icon, c.icon) << qtd::BoxIconName(info.icon);
    EXPECT_EQ(info.owner, session.main) << "the box is owned by another window";
    EXPECT_EQ(session.program.MessageBoxes().size(), 1u);
    EXPECT_EQ(session.View(), view) << "the view keeps the table";
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    qtd::Pause(300);
    EXPECT_TRUE(session.program.MessageBoxes().empty()) << "exactly one box";
    EXPECT_EQ(session.View(), view);
    for (int button : {kReadLock, kWriteLock, kCompareLock, kSaveFile})
        EXPECT_TRUE(session.Enabled(button)) << "button " << button;

    // One "R", its reads and, after a comparison that failed, whether the
    // interface is still there (it is); no "W", and the lock as it was.
    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    long command = ExpectExchangeStart(calls, 'R', "0");
    ASSERT_GE(command, 0) << trace.Dump();
    const bool failed = c.reads < (size_t)kLockBytes;
    ASSERT_EQ(calls.size(), (size_t)command + 1 + c.reads + (failed ? 1 : 0)) << trace.Dump();
    for (size_t k = 1; k <= c.reads; k++)
        EXPECT_EQ(calls[command + k].name, "FT_Read") << calls[command + k].text;
    if (failed) {
        EXPECT_EQ(calls.back().name + "=" + calls.back().result, "FT_GetQueueStatus=0") << trace.Dump();
    }
    EXPECT_EQ(trace.IndexOf("FT_Write", "byte=0x57", from), -1) << "a write\n" << trace.Dump();
    EXPECT_EQ(trace.IndexOf("LOCK", "takes W", from), -1) << trace.Dump();
    EXPECT_EQ(session.LockMemory(), lockTable);

    ASSERT_NO_FATAL_FAILURE(session.Press(kSaveFile));
    HWND dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    std::string saved = session.program.WorkPath("po-porownaniu.dat");
    ASSERT_TRUE(qtd::FillFileDialog(dialog, saved));
    EXPECT_TRUE(qtd::WaitUntil([&] { return AsBytes(qtd::ReadFileBytes(saved)) == KeyFileOfLockRead(table); }))
        << "the key table changed";
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(Locks, Compare, ::testing::ValuesIn(kCompareCases),
                         [](const ::testing::TestParamInfo<CompareCase> &info) { return info.param.name; });

// Right after a write (its check declined), the comparison's "R" waits
// until the lock has stored the table: 1 s after the last data byte can
// have left the interface. The lock then holds what was written.
TEST_F(LockTransfer, AComparisonRightAfterAWriteWaitsForTheLockToStoreTheTable)
{
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), OtherTable(), kRealLock, "",
                                          {{"klucze.dat", KeyFileOfLockRead(table)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("klucze.dat", table));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO));
    ASSERT_NO_FATAL_FAILURE(session.Press(kCompareLock));
    HWND box = session.program.WaitForMessageBox(8000);
    ASSERT_NE(box, nullptr) << session.Trace().Dump();
    EXPECT_EQ(qtd::ReadMessageBox(box).text, kLockSame);
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));

    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    std::vector<size_t> writes;
    for (size_t i = 0; i < calls.size(); i++)
        if (calls[i].name == "FT_Write")
            writes.push_back(i);
    ASSERT_EQ(writes.size(), 1u + kLockBytes + 1u) << trace.Dump();
    const qtd::TraceLine &lastData = calls[writes[kLockBytes]], &command = calls[writes.back()];
    ASSERT_NE(command.args.find("byte=0x52"), std::string::npos) << command.text;
    EXPECT_GE(command.ms - lastData.ms, 1260) << "the lock gets its time to store the table\n" << trace.Dump();
    EXPECT_EQ(session.LockMemory(), table);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- the keyboard follows the screen

struct TabOrderCase {
    const char *name;
    bool lockAndTable;          // an interface chosen and the lock read: every button enabled
    std::vector<int> afterTab;  // the focus after each Tab, from the view on
};

std::ostream &operator<<(std::ostream &out, const TabOrderCase &c)
{
    return out << c.name;
}

const TabOrderCase kTabOrderCases[] = {
    {"EveryButtonEnabled", true,
     {kChooseDevice, kReadLock, kSaveFile, kLoadFile, kWriteLock, kCompareLock, kExit, kHexView, kChooseDevice}},
    // Disabled buttons are passed over.
    {"AtTheStart", false, {kChooseDevice, kLoadFile, kExit, kHexView, kChooseDevice}},
};

class TabOrder : public ::testing::TestWithParam<TabOrderCase> {
protected:
    LockSession session;
};

// Tab, pressed as a person does (X key events), goes down the column of
// buttons as it stands on the screen, then to "Wyjście" and the view, and
// round again. A click on the view gives the window the keyboard first.
TEST_P(TabOrder, FollowsTheScreenFromTopToBottom)
{
    const TabOrderCase &c = GetParam();
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), table, kRealLock));
    if (c.lockAndTable) {
        ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
        ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));
    }
    std::string why;
    HWND view = qtd::Control(session.main, kHexView);
    ASSERT_TRUE(qtd::RealInput("mousemove " + qtd::ScreenCentre(view) + " click 1", &why)) << why;
    ASSERT_TRUE(qtd::WaitUntil([&] { return session.program.FocusedWindow() == view; }))
        << "the click did not give the view the keyboard";
    for (size_t i = 0; i < c.afterTab.size(); i++) {
        SCOPED_TRACE("Tab " + std::to_string(i + 1));
        ASSERT_TRUE(qtd::RealInput("key Tab", &why)) << why;
        HWND expected = qtd::Control(session.main, c.afterTab[i]);
        HWND focused = nullptr;
        EXPECT_TRUE(qtd::WaitUntil([&] { return (focused = session.program.FocusedWindow()) == expected; }, 3000))
            << "focus on control " << GetDlgCtrlID(focused) << " \"" << qtd::Text(focused) << "\", not "
            << c.afterTab[i];
    }
    EXPECT_TRUE(session.program.MessageBoxes().empty()) << "Tab pressed a button";
    EXPECT_EQ(session.program.DeviceDialog(), nullptr);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(Keys, TabOrder, ::testing::ValuesIn(kTabOrderCases),
                         [](const ::testing::TestParamInfo<TabOrderCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- one exchange per click

// Clicks and keys given with real input (X events through xdotool) while an
// exchange runs are dropped: a double click starts one exchange, a click on
// another button or a key during it does nothing.
struct RealInputCase {
    const char *name;
    int button;              // clicked first
    const char *then;        // xdotool's commands after that click, with %OTHER% the centre of "Odczytaj dane z pliku"
    unsigned char command;   // the exchange's command byte
    const char *whenIdle;    // xdotool's commands that, given after the exchange, start another; nullptr: none
};

std::ostream &operator<<(std::ostream &out, const RealInputCase &c)
{
    return out << c.name;
}

const RealInputCase kRealInputCases[] = {
    {"DoubleClickOnRead", kReadLock, "click --repeat 2 --delay 150 1", 'R', nullptr},
    {"DoubleClickOnWrite", kWriteLock, "click --repeat 2 --delay 150 1", 'W', nullptr},
    {"ClickOnLoadFileDuringTheWrite", kWriteLock, "click 1 sleep 0.2 mousemove %OTHER% click 1", 'W', nullptr},
    // The click leaves the focus on the button, where the space bar presses
    // it: given once the read is over, it starts the next one.
    {"SpaceDuringTheRead", kReadLock, "click 1 sleep 0.15 key space", 'R', "key space"},
};

class RealInput : public ::testing::TestWithParam<RealInputCase> {
protected:
    LockSession session;
};

std::string Replaced(std::string text, const std::string &what, const std::string &with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

TEST_P(RealInput, OneExchangePerClick)
{
    const RealInputCase &c = GetParam();
    const Bytes table = LockTable();
    // A read lasts as long as its lock takes to answer: here one byte every
    // 8 ms, about 2 s in all, so that the input given right after the first
    // click surely comes while it runs, even on a busy machine (at the
    // line's own pace the read takes 0.3 s, less than xdotool took now and
    // then). A write lasts its 250 bytes and then its question.
    const std::string lock = std::string(kRealLock) + (c.command == 'R' ? "trickle_ms = 8\n" : "");
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), table, lock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    if (c.command == 'W') {
        ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));
    }
    ASSERT_TRUE(qtd::WaitUntil([&] { return session.Enabled(c.button); }));
    size_t from = session.Trace().Size();

    std::string why;
    const std::string arguments = "mousemove " + qtd::ScreenCentre(qtd::Control(session.main, c.button)) + " " +
        Replaced(c.then, "%OTHER%", qtd::ScreenCentre(qtd::Control(session.main, kLoadFile)));
    ASSERT_TRUE(qtd::RealInput(arguments, &why)) << why;
    if (c.command == 'R') {
        // All the input is with the display: the read must still be running,
        // or the test proves nothing.
        ASSERT_LT(session.Trace().Count("FT_Read"), (size_t)kLockBytes)
            << "the read was over before the input was given";
    }
    if (c.command == 'W') {
        // The second click came while the lock was written: the question
        // follows, once.
        ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO));
    } else {
        ASSERT_NO_FATAL_FAILURE(session.WaitForEnd("FT_Read", kLockBytes));
    }
    qtd::Pause(1500);
    EXPECT_TRUE(session.program.MessageBoxes().empty()) << "a second question or report";
    EXPECT_EQ(session.program.FileDialog(), nullptr) << "the click on another button was kept";
    // Every exchange begins with a purge and its command byte: one of them.
    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    std::vector<std::string> commands;
    for (size_t i = 0; i + 1 < calls.size(); i++) {
        if (calls[i].name == "FT_Purge")
            commands.push_back(calls[i + 1].text);
    }
    ASSERT_EQ(commands.size(), 1u) << "exchanges started\n" << trace.Dump();
    ExpectExchangeStart(calls, c.command, "0");
    EXPECT_EQ(calls.size(), 3u + kLockBytes) << trace.Dump();
    EXPECT_EQ(session.View(), ExpectedView(table, kLockBytes));
    if (c.whenIdle) {
        // The same input once the program is idle is taken: it was dropped
        // above because it came during the exchange.
        ASSERT_TRUE(qtd::RealInput(c.whenIdle, &why)) << why;
        ASSERT_NO_FATAL_FAILURE(session.WaitForEnd("FT_Read", 2 * kLockBytes));
        EXPECT_EQ(session.Trace().Count("FT_Purge"), trace.Count("FT_Purge") + 1);
    }
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(Clicks, RealInput, ::testing::ValuesIn(kRealInputCases),
                         [](const ::testing::TestParamInfo<RealInputCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- a folder of any name

// The program kept in a folder whose name has letters that the system's
// ANSI code page lacks ('ą' and 'ę' are in neither 1252 nor 1251: ctest's
// gui_lock_transfer_folder_cp1252 and _cp1251 runs): it binds both libraries
// there, the simulated driver finds its scenario, its lock's file and its
// trace there, the chip-ID library reads the chip ID, and the lock's table
// comes through whole.
TEST(Folder, ProgramInAFolderNamedInPolishReadsTheLock)
{
    LockSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName() + ".Zamki ąę", LockTable(), ""));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    EXPECT_EQ(session.rowsListed, std::vector<std::string>{"SN: FT4Q1A2B: QT52804-WH USB, ID: 00AB12CD"})
        << session.Trace().Dump();
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(LockTable()));
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- the locksmith's road

// Where the key file goes: a plain name in the work folder, or a name with
// letters that the ANSI code pages of other Windows lack ('ą', 'ę', 'ś',
// 'Ł', 'ź': ctest's x86_locksmith_cp1252 and _cp1251 runs) in a folder
// named so too.
struct KeyFilePlace {
    const char *name;
    const char *folder;   // "" for the work folder itself
    const char *file;
};

const KeyFilePlace kKeyFilePlaces[] = {
    {"PlainName", "", "klucze.dat"},
    {"PolishName", u8"Zamki ąę", u8"Łódź-klatka-ś.dat"},
};

class Locksmith : public ::testing::TestWithParam<KeyFilePlace> {
protected:
    bool InAFolder() const { return *GetParam().folder != '\0'; }
    std::string FolderIn(const qtd::Program &program) const { return program.WorkPath(GetParam().folder); }
    std::string KeyFileIn(const qtd::Program &program) const
    {
        return InAFolder() ? qtd::JoinPath(FolderIn(program), GetParam().file) : program.WorkPath(GetParam().file);
    }
    // The key file's folder, made in the program's work folder.
    bool MakeFolder(const qtd::Program &program) const { return !InAFolder() || qtd::MakeFolders(FolderIn(program)); }
};

// Answers the file dialog that the button brings with this path, after
// checking its title and its file types.
void AnswerFileDialog(LockSession &session, int button, const char *title, const std::string &path)
{
    ASSERT_NO_FATAL_FAILURE(session.Press(button));
    HWND dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr) << "no file dialog; windows:" << session.program.DescribeWindows();
    EXPECT_EQ(qtd::Text(dialog), title);
    EXPECT_EQ(qtd::FileDialogTypes(dialog), std::vector<std::string>(std::begin(kFileTypes), std::end(kFileTypes)));
    ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }));
}

// Read a lock, keep its table in a file, and in another run put the file
// into a lock that held something else: that lock then holds all 250 bytes
// of the first one.
TEST_P(Locksmith, ReadSaveQuitThenLoadChooseWrite)
{
    const Bytes original = LockTable();
    const std::string name = CurrentTestName();
    Bytes saved;
    {
        LockSession first;
        ASSERT_NO_FATAL_FAILURE(first.Start(name + "-read", original, kRealLock));
        ASSERT_TRUE(MakeFolder(first.program));
        ASSERT_NO_FATAL_FAILURE(first.ChooseDevice());
        ASSERT_NO_FATAL_FAILURE(first.ReadWholeLock(original));
        const std::string keyFile = KeyFileIn(first.program);
        ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(first, kSaveFile, kSaveTitle, keyFile));
        ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::FileExists(keyFile); })) << keyFile;
        EXPECT_TRUE(first.program.MessageBoxes().empty());
        ASSERT_NO_FATAL_FAILURE(first.Quit());
        saved = AsBytes(qtd::ReadFileBytes(keyFile));
        ASSERT_EQ(saved, KeyFileOfLockRead(original)) << "the key file is not the table read";
        if (InAFolder()) {
            EXPECT_EQ(qtd::FilesIn(FolderIn(first.program)), std::vector<std::string>{GetParam().file})
                << "a file of another name, or one left over";
        }
    }

    LockSession second;
    ASSERT_NO_FATAL_FAILURE(second.Start(name + "-write", OtherTable(), kRealLock));
    ASSERT_TRUE(MakeFolder(second.program));
    ASSERT_TRUE(WriteBytes(KeyFileIn(second.program), saved));
    ASSERT_NO_FATAL_FAILURE(AnswerFileDialog(second, kLoadFile, kOpenTitle, KeyFileIn(second.program)));
    const std::string view = ExpectedView(original, kLockBytes);
    ASSERT_TRUE(qtd::WaitUntil([&] { return second.View() == view; })) << second.View();
    EXPECT_FALSE(second.Enabled(kWriteLock)) << "writing before a device is chosen";
    ASSERT_NO_FATAL_FAILURE(second.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(second.Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(second.WaitForEnd("FT_Write", 1 + kLockBytes));
    // The locksmith has the write checked: the lock's table is read back.
    ASSERT_NO_FATAL_FAILURE(second.AnswerCheckQuestion(IDYES));
    HWND passed = second.program.WaitForMessageBox(qtd::kDefaultTimeoutMs);
    ASSERT_NE(passed, nullptr) << "no result of the check\n" << second.Trace().Dump();
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(passed);
    EXPECT_EQ(info.text, kCheckPassed);
    EXPECT_EQ(info.caption, kProgramCaption);
    EXPECT_EQ(info.icon, qtd::BoxIcon::Information) << qtd::BoxIconName(info.icon);
    ASSERT_NO_FATAL_FAILURE(DismissReport(passed));
    qtd::Trace trace = second.Trace();
    EXPECT_NE(trace.IndexOf("LOCK", "accepted 250 bytes"), -1) << trace.Dump();
    EXPECT_NE(trace.IndexOf("LOCK", "answers R with 250 bytes", trace.IndexOf("LOCK", "accepted 250 bytes")), -1)
        << trace.Dump();
    EXPECT_EQ(second.View(), view) << "the check changes nothing in the window";
    EXPECT_EQ(second.LockMemory(), original);
    ASSERT_NO_FATAL_FAILURE(second.Quit());
}

INSTANTIATE_TEST_SUITE_P(KeyFile, Locksmith, ::testing::ValuesIn(kKeyFilePlaces),
                         [](const ::testing::TestParamInfo<KeyFilePlace> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the file dialogs

// A real click of the left mouse button at a point of the screen, through
// the system's input queue, as a person's click comes.
bool ClickScreenAt(POINT at)
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3] = {};
    for (INPUT &one : input)
        one.type = INPUT_MOUSE;
    input[0].mi.dx = (at.x * 65535 + width / 2) / (width - 1);
    input[0].mi.dy = (at.y * 65535 + height / 2) / (height - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput(3, input, sizeof(INPUT)) == 3;
}

// The centre of a main window button that `dialog` does not cover, on the
// screen; the dialog is moved off the main window first when it covers
// every one of them.
bool UncoveredButtonCentre(HWND main, HWND dialog, POINT *centre)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        RECT covered;
        GetWindowRect(dialog, &covered);
        for (int id : {kLoadFile, kSaveFile, kChooseDevice}) {
            RECT button;
            GetWindowRect(qtd::Control(main, id), &button);
            *centre = {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
            if (!PtInRect(&covered, *centre))
                return true;
        }
        RECT mainRect;
        GetWindowRect(main, &mainRect);
        SetWindowPos(dialog, nullptr, mainRect.right + 10, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        qtd::WaitUntil([&] {
            RECT moved;
            return GetWindowRect(dialog, &moved) && moved.left == mainRect.right + 10;
        }, 2000);
    }
    return false;
}

bool SameFolder(const std::string &a, const std::string &b)
{
    auto withSeparator = [](std::string path) { return path.empty() || path.back() == '\\' ? path : path + "\\"; };
    return lstrcmpiW(qtd::Wide(withSeparator(a)).c_str(), qtd::Wide(withSeparator(b)).c_str()) == 0;
}

// The file dialog's box of the folder it shows (cmb2).
constexpr int kLookInBox = 0x471;

// The four ways the locksmith meets the key-file dialogs.
enum class DialogEnd { Cancelled, LoadsFromItsFolder, SavesIntoAFolder };

struct DialogStep {
    const char *name;
    int button;
    const char *title;
    DialogEnd end;
};

const DialogStep kDialogSteps[] = {
    {"open, cancelled", kLoadFile, kOpenTitle, DialogEnd::Cancelled},
    {"save, cancelled", kSaveFile, kSaveTitle, DialogEnd::Cancelled},
    {"open, a key file loaded from its folder", kLoadFile, kOpenTitle, DialogEnd::LoadsFromItsFolder},
    {"save, into another folder", kSaveFile, kSaveTitle, DialogEnd::SavesIntoAFolder},
};

// A run of the program that has read its lock, so that both dialogs are
// there to open; `cells` is the table it holds.
struct DialogRun {
    LockSession session;
    Bytes cells;
    std::string startFolder;   // the program's current folder at start

    void Start(const std::string &name)
    {
        ASSERT_NO_FATAL_FAILURE(session.Start(name, LockTable(), ""));
        std::string why;
        startFolder = qtd::CurrentFolderOf(session.program.Handle(), "qt52804.exe", &why);
        ASSERT_TRUE(SameFolder(startFolder, session.program.WorkDir())) << "current folder \"" << startFolder
                                                                         << "\" at start; " << why;
        ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
        ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(LockTable()));
        const Bytes table = LockTable();
        cells = Bytes(1, 0x00);
        cells.insert(cells.end(), table.begin(), table.end());
    }

    // Opens the step's dialog and checks it while it is open: the main
    // window owns it and takes no input, not even a real click on one of
    // its buttons; then ends it as the step says, and checks that the
    // program holds no folder the dialog went to.
    void Take(const DialogStep &step, int number)
    {
        SCOPED_TRACE(step.name);
        qtd::Program &program = session.program;
        HWND main = session.main;
        ASSERT_NO_FATAL_FAILURE(session.Press(step.button));
        HWND dialog = program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no file dialog; windows:" << program.DescribeWindows();
        EXPECT_EQ(qtd::Text(dialog), step.title);
        EXPECT_EQ(qtd::Owner(dialog), main) << "the dialog is not the main window's";
        EXPECT_FALSE(qtd::IsEnabled(main)) << "the main window takes input while the dialog is open";

        POINT button;
        ASSERT_TRUE(UncoveredButtonCentre(main, dialog, &button)) << "the dialog covers every button";
        ASSERT_TRUE(ClickScreenAt(button));
        qtd::Pause(500);
        EXPECT_EQ(program.DeviceDialog(), nullptr) << "a click on the main window opened the device dialog";
        EXPECT_EQ(program.FileDialog(), dialog) << "a click on the main window opened another dialog";
        EXPECT_TRUE(program.MessageBoxes().empty());
        EXPECT_FALSE(qtd::IsEnabled(main));

        // A folder of its own for each step, as a memory stick would be.
        const std::string folderName = "pendrive-" + std::to_string(number);
        const std::string folder = program.WorkPath(folderName);
        ASSERT_TRUE(qtd::MakeFolders(folder));
        const std::string keyFile = qtd::JoinPath(folder, "klucze.dat");
        Bytes loaded(kCells);
        for (size_t i = 0; i < kCells; i++)
            loaded[i] = (unsigned char)(0x21 + (i * 11 + number) % 0xC0);
        if (step.end == DialogEnd::LoadsFromItsFolder) {
            ASSERT_TRUE(WriteBytes(keyFile, KeyFileOf(loaded)));
        }
        // The user goes to the folder in the dialog first, then picks the
        // file there by its name.
        ASSERT_TRUE(qtd::FillFileDialog(dialog, folder));
        ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::Text(qtd::Control(dialog, kLookInBox)) == folderName; }))
            << "the dialog did not go to " << folder << "; it shows " << qtd::Text(qtd::Control(dialog, kLookInBox));
        ASSERT_TRUE(IsWindow(dialog));
        ASSERT_TRUE(step.end == DialogEnd::Cancelled ? qtd::CancelFileDialog(dialog)
                                                     : qtd::FillFileDialog(dialog, "klucze.dat"));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) && qtd::IsEnabled(main); }))
            << "the dialog stays, or the main window stays disabled after it";
        switch (step.end) {
        case DialogEnd::Cancelled:
            break;
        case DialogEnd::LoadsFromItsFolder:
            cells = loaded;
            EXPECT_TRUE(qtd::WaitUntil([&] { return session.View() == ExpectedViewOfTable(cells); }))
                << session.View();
            break;
        case DialogEnd::SavesIntoAFolder:
            EXPECT_TRUE(
                qtd::WaitUntil([&] { return AsBytes(qtd::ReadFileBytes(keyFile)) == KeyFileOf(cells); }));
            break;
        }
        qtd::Pause(300);
        EXPECT_TRUE(program.MessageBoxes().empty());

        // The program's current folder is still the one it started in, and
        // the folder the dialog went to is free: it can be renamed.
        std::string why;
        const std::string current = qtd::CurrentFolderOf(program.Handle(), "qt52804.exe", &why);
        EXPECT_TRUE(SameFolder(current, startFolder))
            << "the program's current folder is now \"" << current << "\" " << why;
        const std::string renamed = folder + "-przemianowany";
        EXPECT_TRUE(MoveFileW(qtd::Wide(folder).c_str(), qtd::Wide(renamed).c_str()))
            << "the folder the dialog went to cannot be renamed (error " << GetLastError() << ")";
        EXPECT_EQ(qtd::FileExists(qtd::JoinPath(renamed, "klucze.dat")), step.end != DialogEnd::Cancelled);
    }
};

// The key-file dialogs belong to the main window, which takes no input
// while one is open, and neither leaves the program in the key file's
// folder: after a load or a save that folder can be renamed (a memory
// stick ejected) while the program runs. Every dialog in one run.
TEST(FileDialogs, BelongToTheMainWindowAndLeaveNoFolderHeld)
{
    DialogRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(CurrentTestName()));
    int number = 0;
    for (const DialogStep &step : kDialogSteps)
        ASSERT_NO_FATAL_FAILURE(run.Take(step, ++number));
    ASSERT_NO_FATAL_FAILURE(run.session.Quit());
}

}  // namespace
