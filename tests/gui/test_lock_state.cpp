// Window tests of where the lock stands: after an answer the program gave
// up on (the lock, which may go on sending, is woken afresh before it is
// asked again), after a whole write (nothing touches the interface while
// the lock stores the table), and against a table from a file of the
// earlier format (compared without the byte the file never had).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test.h"
#include "lock_session.h"
#include "real_input.h"

namespace {

using namespace qtui;

// The lock pauses 4 s after the 3rd byte of its first answer, then goes on.
// The read gives up after 3 bytes (1.5 s for a byte) and says so; the lock
// is woken afresh (a break) before the report, so a read at once gets the
// whole table in its order, not the first answer's tail before its head.
TEST(AnswerGivenUp, TheLockIsWokenAfreshBeforeItIsAskedAgain)
{
    LockSession session;
    const Bytes table = LockTable();
    ASSERT_NO_FATAL_FAILURE(
        session.Start(CurrentTestName(), table, std::string(kRealLock) + "pause_after = 3\npause_ms = 4000\n"));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kReadLock));
    HWND box = session.ExpectReport(ShortRead(3), 5000);
    ASSERT_NE(box, nullptr);
    qtd::Trace atReport = session.Trace();
    std::vector<qtd::TraceLine> calls = CallsFrom(atReport, from);
    long command = ExpectExchangeStart(calls, 'R', "0");
    ASSERT_GE(command, 0) << atReport.Dump();
    ASSERT_EQ(calls.size(), (size_t)command + 1 + 4 + 4) << atReport.Dump();
    ExpectCallsAt(calls, command + 1 + 4, GivenUpEnd(false));
    EXPECT_EQ(session.View(), "") << "a table read in part is not shown";
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));

    const size_t secondFrom = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));
    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> second = CallsFrom(trace, secondFrom);
    long again = ExpectExchangeStart(second, 'R', "0");
    ASSERT_GE(again, 0) << trace.Dump();
    ASSERT_EQ(second.size(), (size_t)again + 1 + kLockBytes) << trace.Dump();
    for (int k = 1; k <= kLockBytes; k++)
        ASSERT_NE(second[again + k].args.find("got=1, byte=" + HexByte(table[k - 1])), std::string::npos)
            << "byte " << k << ": " << second[again + k].text;
    // The lock saw the wake's break between the two "R"s.
    long firstR = trace.IndexOf("FT_Write", "byte=0x52", from);
    long secondR = trace.IndexOf("FT_Write", "byte=0x52", secondFrom);
    long saw = trace.IndexOf("LOCK", "saw a break", firstR);
    EXPECT_TRUE(saw > firstR && saw < secondR) << trace.Dump();
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// A file of the earlier format never had key 50's last byte: the program
// holds 0 there (nothing filled the cell), the lock its own byte. The
// comparison leaves that byte out; a whole file's table is compared whole.
struct GapCase {
    const char *name;
    bool oldFile;           // the table came from a file of the earlier format
    std::vector<int> lockKeysChanged;
    qtd::BoxIcon icon;
    std::string text;
};

std::ostream &operator<<(std::ostream &out, const GapCase &c)
{
    return out << c.name;
}

const GapCase kGapCases[] = {
    {"OldFileSameButItsGap", true, {}, qtd::BoxIcon::Information, kLockSameWithoutLastByte},
    {"OldFileKey3Differs", true, {3}, qtd::BoxIcon::Warning, LockDiffers("3")},
    // The lock's key 50 differs in a byte the file has: named.
    {"OldFileKey50Differs", true, {50}, qtd::BoxIcon::Warning, LockDiffers("50")},
    {"WholeFileWithAnotherLastByte", false, {}, qtd::BoxIcon::Warning, LockDiffers("50")},
};

class OldFormat : public ::testing::TestWithParam<GapCase> {
protected:
    LockSession session;
};

TEST_P(OldFormat, IsComparedWithoutTheByteTheFileNeverHad)
{
    const GapCase &c = GetParam();
    // The lock's last byte is not 0, the cell the file leaves at 0.
    const Bytes lockTable = LockTable();
    ASSERT_NE(lockTable.back(), 0x00);
    Bytes cells(1, 0x00);
    cells.insert(cells.end(), lockTable.begin(), lockTable.end() - 1);
    if (!c.oldFile)
        cells.push_back(0x00);
    Bytes inLock = lockTable;
    for (int key : c.lockKeysChanged)
        inLock[(key - 1) * 5 + 1] ^= 0x5A;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), inLock, kRealLock, "", {{"budynek.dat", KeyFileOf(cells)}}));
    ASSERT_NO_FATAL_FAILURE(session.Press(kLoadFile));
    HWND dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::FillFileDialog(dialog, session.program.WorkPath("budynek.dat")));
    if (c.oldFile) {
        HWND warning = session.program.WaitForMessageBox();
        ASSERT_NE(warning, nullptr);
        ExpectOldFormatWarning(warning, session.main);
        ASSERT_NO_FATAL_FAILURE(DismissReport(warning));
    }
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) && session.Enabled(kSaveFile); }));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.Press(kCompareLock));
    HWND box = session.program.WaitForMessageBox(8000);
    ASSERT_NE(box, nullptr) << session.Trace().Dump();
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    EXPECT_EQ(info.text, c.text);
    EXPECT_EQ(info.caption, kProgramCaption);
    EXPECT_EQ(info.icon, c.icon) << qtd::BoxIconName(info.icon);
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    EXPECT_EQ(session.LockMemory(), inLock);
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(Compare, OldFormat, ::testing::ValuesIn(kGapCases),
                         [](const ::testing::TestParamInfo<GapCase> &info) { return info.param.name; });

// A lock that needs its second to store a written table, and loses it to a
// close, an open, a purge or a break meanwhile. The locksmith answers the
// write's question and at once clicks "Wybierz interfejs USB" or
// "Wyjście" (real clicks): the program waits for the lock before it
// touches the interface, so the lock keeps the table, as a read after the
// new choice, or the lock's memory after the end, shows.
struct StoreCase {
    const char *name;
    int button;
};

std::ostream &operator<<(std::ostream &out, const StoreCase &c)
{
    return out << c.name;
}

const StoreCase kStoreCases[] = {
    {"ChooseTheInterfaceAtOnce", kChooseDevice},
    {"ExitAtOnce", kExit},
};

class StoreTime : public ::testing::TestWithParam<StoreCase> {
protected:
    LockSession session;
};

// What touches the interface (the program's calls and the chip-ID library's).
bool TouchesTheInterface(const qtd::TraceLine &line)
{
    return line.name == "FT_Close" || line.name == "FT_Open" || line.name == "FT_OpenEx" || line.name == "FT_Purge" ||
           line.name == "FT_SetBreakOn";
}

TEST_P(StoreTime, NothingTouchesTheInterfaceWhileTheLockStoresTheTable)
{
    const StoreCase &c = GetParam();
    const Bytes held = LockTable(), sent = OtherTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), held, std::string(kRealLock) + "store_ms = 1000\n", "",
                                          {{"budynek.dat", KeyFileOfLockRead(sent)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("budynek.dat", sent));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    HWND question = session.ExpectCheckQuestion();
    ASSERT_NE(question, nullptr);
    std::string why;
    ASSERT_TRUE(qtd::RealInput("mousemove " + qtd::ScreenCentre(qtd::Control(question, IDNO)) + " click 1 mousemove " +
                                   qtd::ScreenCentre(qtd::Control(session.main, c.button)) + " click 1",
                               &why))
        << why;
    if (c.button == kExit) {
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(session.program.WaitForExit(&code)) << "the program did not end";
        EXPECT_EQ(code, 0u);
    } else {
        HWND dialog = session.program.WaitForDeviceDialog();
        ASSERT_NE(dialog, nullptr) << "no device dialog\n" << session.Trace().Dump();
        ASSERT_TRUE(qtd::Click(dialog, IDOK));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }));
        ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(sent));
    }
    EXPECT_EQ(session.LockMemory(), sent) << "the lock lost the table";

    qtd::Trace trace = session.Trace();
    long lastData = -1;
    for (size_t i = 0; i < trace.Size(); i++)
        if (trace[i].name == "FT_Write" && trace[i].args.find("byte=" + HexByte(sent.back())) != std::string::npos)
            lastData = (long)i;
    ASSERT_GE(lastData, 0) << trace.Dump();
    const long storedMs = trace[lastData].ms + 1260;
    for (size_t i = lastData + 1; i < trace.Size(); i++) {
        EXPECT_FALSE(TouchesTheInterface(trace[i]) && trace[i].ms < storedMs) << trace[i].text;
    }
    for (const qtd::TraceLine &line : trace.LibraryCalls()) {
        EXPECT_FALSE(TouchesTheInterface(line) && line.ms > trace[lastData].ms && line.ms < storedMs) << line.text;
    }
    EXPECT_EQ(trace.IndexOf("LOCK", "lost"), -1) << trace.Dump();
    EXPECT_NE(trace.IndexOf("LOCK", "accepted 250 bytes"), -1) << trace.Dump();
    if (c.button != kExit) {
        ASSERT_NO_FATAL_FAILURE(session.Quit());
    }
}

INSTANTIATE_TEST_SUITE_P(Clicks, StoreTime, ::testing::ValuesIn(kStoreCases),
                         [](const ::testing::TestParamInfo<StoreCase> &info) { return info.param.name; });

}  // namespace
