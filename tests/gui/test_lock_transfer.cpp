// Window tests of the two exchanges with the lock, end to end under Wine:
// the program drives the simulated interface, the simulated lock answers
// from its memory file, and the checks look at the hex view, the reports,
// the buttons, the call trace and the lock's memory file afterwards.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui_test.h"
#include "lock_session.h"
#include "program_process.h"
#include "real_input.h"

namespace {

using namespace qtui;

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
    // The read's "R", the copy's "R", "W" and the table.
    ASSERT_NO_FATAL_FAILURE(session.WaitForEnd("FT_Write", 1 + 1 + 1 + kLockBytes));
    ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO));

    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = AfterTheCopyRead(CallsFrom(trace, from), table);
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
    {"CablePulledAt40", "", "unplug_at_read = 40\n", 39, 40,
     "Błąd odczytu danej z urządzenia\nInterfejs został zamknięty: podłącz kabel i wybierz interfejs ponownie.", true,
     true},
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
    // After the reads, the interface is settled before the report: the lock
    // on one still there woken afresh, one that is gone closed.
    const std::vector<std::string> end = GivenUpEnd(c.cablePulled);
    ASSERT_EQ(calls.size(), (size_t)command + 1 + c.reads + end.size()) << "a read after the end\n" << trace.Dump();
    size_t arrived = 0;
    for (size_t k = 1; k <= c.reads; k++) {
        EXPECT_EQ(calls[command + k].name, "FT_Read") << calls[command + k].text;
        arrived += calls[command + k].args.find("got=1") != std::string::npos;
    }
    EXPECT_EQ(arrived, c.arrived) << trace.Dump();
    ExpectCallsAt(calls, command + 1 + c.reads, end);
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
    // The lock's own table was kept before "W".
    EXPECT_EQ(session.NewCopies().size(), 1u);
    std::vector<qtd::TraceLine> calls = AfterTheCopyRead(CallsFrom(trace, from), lockTable);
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
// view keeps what it showed (here: a key file loaded before). A write's
// first command is the "R" of its copy of the lock's table: no "W" follows.
TEST_F(LockTransfer, FailedCommandByteKeepsTheViewAndStops)
{
    const Bytes fileTable = OtherTable();
    const Bytes lockTable = LockTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), lockTable, kRealLock, "command = 4\n",
                                          {{"klucze.dat", KeyFileOfLockRead(fileTable)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("klucze.dat", fileTable));
    const std::string fileView = ExpectedView(fileTable, kLockBytes);
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());

    for (int button : {kReadLock, kWriteLock}) {
        SCOPED_TRACE("button " + std::to_string(button));
        size_t from = session.Trace().Size();
        ASSERT_NO_FATAL_FAILURE(session.Press(button));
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
        long command = ExpectExchangeStart(calls, 'R', "4");
        // Only whether the interface is still there is asked: it is, and stays open.
        ASSERT_EQ(calls.size(), (size_t)command + 2) << trace.Dump();
        EXPECT_EQ(calls.back().name + "=" + calls.back().result, "FT_GetQueueStatus=0") << trace.Dump();
        EXPECT_TRUE(session.Enabled(kReadLock));
    }
    EXPECT_TRUE(session.Copies().empty()) << "a copy of a table that never came";
    EXPECT_EQ(session.LockMemory(), lockTable);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// The driver reports "W" as not taken, yet it may have sent it: the lock
// would take the next write's "W" and 249 bytes as its table. So the write
// ends as one cut short before its first data byte: the interface closed
// before the report, the lock buttons off until a new choice, whose break
// starts the lock afresh; then a whole write puts the table in.
TEST_F(LockTransfer, AFailedWClosesTheInterface)
{
    const Bytes fileTable = OtherTable();
    const Bytes lockTable = LockTable();
    // The copy's "R" is the first command since the open, "W" the second.
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), lockTable, kRealLock, "command.2 = 4\n",
                                          {{"klucze.dat", KeyFileOfLockRead(fileTable)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("klucze.dat", fileTable));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    HWND box = session.ExpectReport(WriteInterrupted(0));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(session.Enabled(kReadLock));
    EXPECT_FALSE(session.Enabled(kWriteLock));
    EXPECT_FALSE(session.Enabled(kCompareLock));
    const qtd::Trace atReport = session.Trace();
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    qtd::Pause(300);
    EXPECT_TRUE(session.program.MessageBoxes().empty()) << "no question after a write cut short";
    EXPECT_FALSE(session.Enabled(kReadLock));
    EXPECT_FALSE(session.Enabled(kWriteLock));
    EXPECT_FALSE(session.Enabled(kCompareLock));
    EXPECT_TRUE(session.Enabled(kSaveFile));

    qtd::Trace trace = session.Trace();
    EXPECT_EQ(trace.Size(), atReport.Size()) << "a driver call after the report\n" << trace.Dump();
    std::vector<qtd::TraceLine> calls = AfterTheCopyRead(CallsFrom(trace, from), lockTable);
    long command = ExpectExchangeStart(calls, 'W', "4");
    ASSERT_GE(command, 0) << trace.Dump();
    ExpectCallsAt(calls, command + 1, {"FT_Close=0"});
    EXPECT_EQ(session.NewCopies().size(), 1u) << "the lock's table was kept before \"W\"";

    // The driver mended: chosen again, the lock takes the whole table.
    ASSERT_NO_FATAL_FAILURE(session.Replug(kRealLock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO));
    EXPECT_EQ(session.LockMemory(), fileTable);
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
    bool cablePulled;         // the interface is gone in the check: closed, the lock buttons off
};

std::ostream &operator<<(std::ostream &out, const CheckCase &c)
{
    return out << c.name;
}

// The copy's "R" is the first command byte since the open, the write's "W"
// the second, the check's "R" the third: the lock's answer to it, and the
// faults of its reads, are set for that command alone.
const CheckCase kCheckCases[] = {
    {"LockStoresTheTable", "", "", 0, true, kCheckPassed, "", kLockBytes, "0", false},
    // The question open longer than the lock needs: no second waited on top.
    {"LockStoresTheTableQuestionOpen1500ms", "", "", 1500, true, kCheckPassed, "", kLockBytes, "0", false},
    {"LockKeepsItsOwnTable", "keeps_own_table = yes\n", "", 0, false, nullptr, KeysDiffer("3, 17"), kLockBytes, "0",
     false},
    // A short answer on an interface still there: the comparison checks
    // the write without replacing the table sent.
    {"LockAnswersNothing", "answer.3 = silent\n", "", 0, true, nullptr, CheckFailed(0), 1, "0", false},
    {"LockAnswersPart", "answer.3 = first 100\n", "", 0, true, nullptr, CheckFailed(100), 101, "0", false},
    {"InterfaceFailsInTheCheck", "", "read.3.57 = 4\n", 0, true, nullptr, CheckFailed(56), 57, "0", false},
    // The cable comes out in the check's answer: its message says the
    // interface is closed, not to read the lock.
    {"CablePulledInTheCheck", "", "unplug_at_read.3 = 40\n", 0, true, nullptr, CheckFailedClosed(39), 40, "0",
     true},
    {"CheckCommandNotSent", "", "command.3 = 4\n", 0, true, nullptr, kSendFailed, 0, "4", false},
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
    const std::vector<qtd::TraceLine> copyAndWrite = CallsFrom(atQuestion, from);
    std::vector<qtd::TraceLine> written = AfterTheCopyRead(copyAndWrite, lockBefore);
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
    ASSERT_GE(calls.size(), copyAndWrite.size() + 3) << trace.Dump();
    std::vector<qtd::TraceLine> check(calls.begin() + copyAndWrite.size(), calls.end());
    long command = ExpectExchangeStart(check, 'R', c.command);
    ASSERT_GE(command, 0) << trace.Dump();
    long pauseMs = check[command].ms - written.back().ms;
    EXPECT_GE(pauseMs, 1260) << "the lock gets its time to store the table\n" << trace.Dump();
    EXPECT_LT(pauseMs, (long)std::max<DWORD>(1260, c.answerAfterMs) + 700)
        << "the time the question was open counts\n" << trace.Dump();
    // A check whose answer was given up on settles the interface as every
    // exchange does; one whose "R" did not go out only asks whether it is there.
    std::vector<std::string> end;
    if (std::string(c.command) != "0")
        end = {"FT_GetQueueStatus=0"};
    else if (c.reads < (size_t)kLockBytes)
        end = GivenUpEnd(c.cablePulled);
    ASSERT_EQ(check.size(), (size_t)command + 1 + c.reads + end.size()) << trace.Dump();
    for (size_t k = 1; k <= c.reads; k++)
        EXPECT_EQ(check[command + k].name, "FT_Read") << check[command + k].text;
    ExpectCallsAt(check, command + 1 + c.reads, end);

    // The window keeps what was sent: view, buttons (but where the
    // interface is gone), and the key table, as a save shows.
    EXPECT_EQ(session.View(), view);
    EXPECT_EQ(session.Enabled(kReadLock), !c.cablePulled);
    EXPECT_EQ(session.Enabled(kWriteLock), !c.cablePulled);
    EXPECT_EQ(session.Enabled(kCompareLock), !c.cablePulled);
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
    // The copy's "R" and its answer, "W" and the table: nothing after.
    EXPECT_EQ(trace.Count("FT_Write"), 2u + kLockBytes);
    EXPECT_EQ(trace.Count("FT_Read"), (size_t)kLockBytes);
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
    // The exchange ends as every answer given up on: the interface is still
    // there, and the lock, which may go on sending, is woken afresh.
    const std::vector<std::string> end = GivenUpEnd(false);
    ASSERT_GT(calls.size(), command + end.size()) << trace.Dump();
    ExpectCallsAt(calls, calls.size() - end.size(), end);
    for (size_t i = command + 1; i + end.size() < calls.size(); i++) {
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

    // One "R", its reads and, after a comparison that failed, the lock woken
    // afresh on the interface that is still there; no "W", and the lock as it was.
    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    long command = ExpectExchangeStart(calls, 'R', "0");
    ASSERT_GE(command, 0) << trace.Dump();
    const std::vector<std::string> end = c.reads < (size_t)kLockBytes ? GivenUpEnd(false) : std::vector<std::string>();
    ASSERT_EQ(calls.size(), (size_t)command + 1 + c.reads + end.size()) << trace.Dump();
    for (size_t k = 1; k <= c.reads; k++)
        EXPECT_EQ(calls[command + k].name, "FT_Read") << calls[command + k].text;
    ExpectCallsAt(calls, command + 1 + c.reads, end);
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
    // The copy's "R", "W", the table, the comparison's "R".
    ASSERT_EQ(writes.size(), 1u + 1u + kLockBytes + 1u) << trace.Dump();
    const qtd::TraceLine &lastData = calls[writes[1 + kLockBytes]], &command = calls[writes.back()];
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
    // Every exchange begins with a purge and its command byte: one read, or
    // one write (the copy's "R" and "W").
    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, from);
    std::vector<std::string> commands;
    for (size_t i = 0; i + 1 < calls.size(); i++) {
        if (calls[i].name == "FT_Purge" && calls[i + 1].name == "FT_Write")
            commands.push_back(calls[i + 1].args.substr(calls[i + 1].args.find("byte=")));
    }
    const std::vector<std::string> oneCommand = {"byte=0x52, written=1"};
    const std::vector<std::string> oneWrite = {"byte=0x52, written=1", "byte=0x57, written=1"};
    ASSERT_EQ(commands, c.command == 'W' ? oneWrite : oneCommand) << "exchanges started\n" << trace.Dump();
    if (c.command == 'W')
        calls = AfterTheCopyRead(calls, table);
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
    ASSERT_NO_FATAL_FAILURE(second.WaitForEnd("FT_Write", 2 + kLockBytes));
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
