// Window tests of what no write may lose: the copy of the lock's table
// that every write keeps first (named by the time of the read, in
// "Kopie zamków" in the user's Documents, which each test gives a folder of
// its own), the question that names it, a lock that sends only part of its
// table, a copy that cannot be kept, and the line above the view that says
// where the program's table came from.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gui_test.h"
#include "lock_session.h"
#include "real_input.h"

namespace {

using namespace qtui;

// A local time as a number of seconds, for "within a few seconds of".
LONGLONG Seconds(const SYSTEMTIME &t)
{
    FILETIME f;
    if (!SystemTimeToFileTime(&t, &f))
        return -1;
    ULARGE_INTEGER u;
    u.LowPart = f.dwLowDateTime;
    u.HighPart = f.dwHighDateTime;
    return (LONGLONG)(u.QuadPart / 10000000);
}

LONGLONG NowSeconds()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return Seconds(now);
}

// A local time given field by field, in seconds.
LONGLONG Seconds(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    SYSTEMTIME t = {};
    t.wYear = (WORD)year;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)day;
    t.wHour = (WORD)hour;
    t.wMinute = (WORD)minute;
    t.wSecond = (WORD)second;
    return Seconds(t);
}

// The time a copy's name gives ("2026-12-15 14-03-27.dat"); -1 for a name
// of another form.
LONGLONG CopyNameSeconds(const std::string &name)
{
    unsigned year, month, day, hour, minute, second;
    char rest[8] = "";
    if (name.size() != 23 ||
        std::sscanf(name.c_str(), "%4u-%2u-%2u %2u-%2u-%2u%7s", &year, &month, &day, &hour, &minute, &second, rest) !=
            7 ||
        std::string(rest) != ".dat")
        return -1;
    return Seconds(year, month, day, hour, minute, second);
}

// The time the source line gives after a read ("... DD.MM.RRRR GG:MM:SS"); -1 otherwise.
LONGLONG LockSourceSeconds(const std::string &line)
{
    const std::string prefix = kLockSourcePrefix;
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() != prefix.size() + 19)
        return -1;
    unsigned day, month, year, hour, minute, second;
    if (std::sscanf(line.c_str() + prefix.size(), "%2u.%2u.%4u %2u:%2u:%2u", &day, &month, &year, &hour, &minute,
                    &second) != 6)
        return -1;
    return Seconds(year, month, day, hour, minute, second);
}

class LockCopies : public ::testing::Test {
protected:
    LockSession session;
};

// A lock holding table A, the program holding B (a building's file): the
// write reads A first ("R" and its 250 bytes before "W") and keeps it in
// one file named by the time of that read; the question names its full
// path; the lock then holds B; and loading the copy gives A back, as a
// whole key file (no warning).
TEST_F(LockCopies, AWriteKeepsTheTableTheLockHeldAndTheQuestionNamesIt)
{
    const Bytes held = LockTable(), sent = OtherTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), held, kRealLock, "",
                                          {{"budynek.dat", KeyFileOfLockRead(sent)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("budynek.dat", sent));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();
    const LONGLONG pressed = NowSeconds();
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    HWND question = session.ExpectCheckQuestion();
    ASSERT_NE(question, nullptr);

    const std::vector<std::string> copies = session.Copies();
    ASSERT_EQ(copies.size(), 1u) << "one copy in " << session.CopiesFolder();
    const LONGLONG named = CopyNameSeconds(copies[0]);
    EXPECT_GE(named, pressed - 1) << copies[0] << ": not the time of the read";
    EXPECT_LE(named, NowSeconds() + 1) << copies[0];
    const std::string copy = qtd::JoinPath(session.CopiesFolder(), copies[0]);
    EXPECT_EQ(AsBytes(qtd::ReadFileBytes(copy)), KeyFileOfLockRead(held)) << "the copy is not the lock's table";
    // The whole copy is read before "W" goes out; the copy is on disk by the question.
    qtd::Trace atQuestion = session.Trace();
    std::vector<qtd::TraceLine> written = AfterTheCopyRead(CallsFrom(atQuestion, from), held);
    ASSERT_GE(ExpectExchangeStart(written, 'W', "0"), 0) << atQuestion.Dump();
    EXPECT_EQ(written.size(), 3u + kLockBytes) << atQuestion.Dump();
    ASSERT_TRUE(qtd::AnswerMessageBox(question, IDNO));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(question); }));
    EXPECT_EQ(session.LockMemory(), sent);

    // The way back: the copy loads as any whole key file, without a word.
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile(copy, held));
    qtd::Pause(500);
    EXPECT_TRUE(session.program.MessageBoxes().empty()) << "a warning on loading the copy";
    EXPECT_EQ(qtd::ControlText(session.main, kTableSource), FileSource(copies[0]));
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// A lock that sends only 100 bytes of its table: no copy can be kept, and
// the locksmith is asked first, Nie being the default (Enter, pressed as a
// person does, answers it). Nie sends nothing. Tak writes: the lock, which
// gave a short answer, was woken afresh before, and the question after the
// write is the one without a copy.
TEST_F(LockCopies, ALockThatSendsPartOfItsTableAsksBeforeWritingWithoutACopy)
{
    const Bytes held = LockTable(), sent = OtherTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), held, std::string(kRealLock) + "answer = first 100\n", "",
                                          {{"budynek.dat", KeyFileOfLockRead(sent)}}));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("budynek.dat", sent));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());

    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "Nie" : "Tak");
        size_t from = session.Trace().Size();
        ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
        HWND box = session.program.WaitForMessageBox(8000);
        ASSERT_NE(box, nullptr) << session.Trace().Dump();
        qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
        EXPECT_EQ(info.text, NoCopyQuestion(100));
        EXPECT_EQ(info.caption, kProgramCaption);
        EXPECT_EQ(info.icon, qtd::BoxIcon::Warning) << qtd::BoxIconName(info.icon);
        EXPECT_EQ(info.owner, session.main);
        EXPECT_NE(qtd::Control(box, IDYES), nullptr);
        EXPECT_NE(qtd::Control(box, IDNO), nullptr);
        EXPECT_EQ(qtd::Control(box, IDOK), nullptr);
        // Asked before anything is sent, with the lock woken afresh.
        qtd::Trace asked = session.Trace();
        std::vector<qtd::TraceLine> calls = CallsFrom(asked, from);
        long command = ExpectExchangeStart(calls, 'R', "0");
        ASSERT_GE(command, 0) << asked.Dump();
        ASSERT_EQ(calls.size(), (size_t)command + 1 + 101 + 4) << asked.Dump();
        ExpectCallsAt(calls, command + 1 + 101, GivenUpEnd(false));
        if (answer == IDNO) {
            std::string why;
            ASSERT_TRUE(qtd::RealInput("key Return", &why)) << why;
        } else {
            ASSERT_TRUE(qtd::AnswerMessageBox(box, IDYES));
        }
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(box); })) << "the question stays";
        if (answer == IDNO) {
            qtd::Pause(500);
            EXPECT_TRUE(session.program.MessageBoxes().empty());
            qtd::Trace trace = session.Trace();
            EXPECT_EQ(trace.Size(), asked.Size()) << "sent after Nie\n" << trace.Dump();
            EXPECT_EQ(trace.IndexOf("FT_Write", "byte=0x57"), -1) << trace.Dump();
            for (int button : {kReadLock, kWriteLock, kCompareLock, kSaveFile})
                EXPECT_TRUE(session.Enabled(button)) << "button " << button;
            EXPECT_EQ(session.LockMemory(), held);
        } else {
            ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDNO, kCheckQuestion));
            qtd::Trace trace = session.Trace();
            std::vector<qtd::TraceLine> all = CallsFrom(trace, from);
            std::vector<qtd::TraceLine> write(all.begin() + command + 1 + 101 + 4, all.end());
            long w = ExpectExchangeStart(write, 'W', "0");
            ASSERT_GE(w, 0) << trace.Dump();
            EXPECT_EQ(write.size(), (size_t)w + 1 + kLockBytes) << trace.Dump();
            EXPECT_EQ(session.LockMemory(), sent);
        }
        EXPECT_TRUE(session.Copies().empty()) << "a copy of part of a table";
    }
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// A file named QT52804 stands in Documents where the copies' folder must be
// made: the write stops before "W", and the report names the folder.
TEST_F(LockCopies, ACopyThatCannotBeKeptStopsTheWrite)
{
    const Bytes held = LockTable(), sent = OtherTable();
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), held, kRealLock, "",
                                          {{"budynek.dat", KeyFileOfLockRead(sent)}}));
    const std::string blocker = qtd::JoinPath(session.Documents(), "QT52804");
    ASSERT_TRUE(WriteText(blocker, "nie folder"));
    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("budynek.dat", sent));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    size_t from = session.Trace().Size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    HWND box = session.ExpectReport(CopyNotKept(session.CopiesFolder()));
    ASSERT_NE(box, nullptr);
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    qtd::Pause(500);
    EXPECT_TRUE(session.program.MessageBoxes().empty());
    qtd::Trace trace = session.Trace();
    std::vector<qtd::TraceLine> calls = AfterTheCopyRead(CallsFrom(trace, from), held);
    EXPECT_TRUE(calls.empty()) << "a call after the copy's read\n" << trace.Dump();
    EXPECT_EQ(trace.IndexOf("FT_Write", "byte=0x57"), -1) << trace.Dump();
    EXPECT_EQ(session.LockMemory(), held);
    EXPECT_EQ(qtd::ReadFileBytes(blocker), "nie folder");
    for (int button : {kReadLock, kWriteLock, kCompareLock, kSaveFile})
        EXPECT_TRUE(session.Enabled(button)) << "button " << button;
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// The line above the view follows the table, step by step: only what
// replaces the table changes it.
TEST(TableSource, SaysWhereTheProgramsTableCameFrom)
{
    LockSession session;
    const Bytes lockTable = LockTable(), fileTable = OtherTable();
    Bytes oldFile = KeyFileOfLockRead(fileTable);
    oldFile.pop_back();   // cells 0..249: the earlier format (the last byte is not 0x0A)
    ASSERT_NE(fileTable.back(), 0x0A);
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName(), lockTable, kRealLock, "",
                                          {{"Łódź-budynek.dat", KeyFileOfLockRead(fileTable)},
                                           {"stary.dat", oldFile},
                                           {"pusty.dat", Bytes()}}));
    auto line = [&] { return qtd::ControlText(session.main, kTableSource); };
    HWND control = qtd::Control(session.main, kTableSource);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(qtd::ClassName(control), "Static");
    EXPECT_TRUE(qtd::HasStyle(control, SS_NOPREFIX | SS_ENDELLIPSIS));
    EXPECT_FALSE(qtd::HasStyle(control, WS_TABSTOP));
    EXPECT_EQ(line(), kNoTableSource);

    // A refused file changes nothing.
    ASSERT_NO_FATAL_FAILURE(session.Press(kLoadFile));
    HWND dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::FillFileDialog(dialog, session.program.WorkPath("pusty.dat")));
    HWND refused = session.ExpectReport(kFileTooShort);
    ASSERT_NE(refused, nullptr);
    ASSERT_NO_FATAL_FAILURE(DismissReport(refused));
    EXPECT_EQ(line(), kNoTableSource);

    ASSERT_NO_FATAL_FAILURE(session.LoadKeyFile("Łódź-budynek.dat", fileTable));
    EXPECT_EQ(line(), FileSource("Łódź-budynek.dat"));

    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    const LONGLONG before = NowSeconds();
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(lockTable));
    const std::string read = line();
    const LONGLONG readAt = LockSourceSeconds(read);
    EXPECT_GE(readAt, before - 1) << read;
    EXPECT_LE(readAt, NowSeconds() + 1) << read;

    // A save, a comparison, a write and its check leave it as it is.
    ASSERT_NO_FATAL_FAILURE(session.Press(kSaveFile));
    dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    const std::string saved = session.program.WorkPath("zapis.dat");
    ASSERT_TRUE(qtd::FillFileDialog(dialog, saved));
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::FileExists(saved) && !IsWindow(dialog); }));
    EXPECT_EQ(line(), read);
    ASSERT_NO_FATAL_FAILURE(session.Press(kCompareLock));
    HWND compared = session.program.WaitForMessageBox(8000);
    ASSERT_NE(compared, nullptr);
    EXPECT_EQ(qtd::ReadMessageBox(compared).text, kLockSame);
    ASSERT_NO_FATAL_FAILURE(DismissReport(compared));
    EXPECT_EQ(line(), read);
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    ASSERT_NO_FATAL_FAILURE(session.AnswerCheckQuestion(IDYES));
    HWND checked = session.program.WaitForMessageBox(8000);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(qtd::ReadMessageBox(checked).text, kCheckPassed);
    ASSERT_NO_FATAL_FAILURE(DismissReport(checked));
    EXPECT_EQ(line(), read);

    // A file of the earlier format says what it lacks.
    ASSERT_NO_FATAL_FAILURE(session.Press(kLoadFile));
    dialog = session.program.WaitForFileDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::FillFileDialog(dialog, session.program.WorkPath("stary.dat")));
    HWND warning = session.program.WaitForMessageBox();
    ASSERT_NE(warning, nullptr);
    ExpectOldFormatWarning(warning, session.main);
    ASSERT_NO_FATAL_FAILURE(DismissReport(warning));
    EXPECT_EQ(line(), FileSource("stary.dat", true));

    // A read that ends early keeps the table, and so the line.
    ASSERT_NO_FATAL_FAILURE(session.Replug(std::string(kRealLock) + "answer = first 100\n"));
    ASSERT_NO_FATAL_FAILURE(session.ChooseDevice());
    ASSERT_NO_FATAL_FAILURE(session.Press(kReadLock));
    HWND shortRead = session.ExpectReport(ShortRead(100), 5000);
    ASSERT_NE(shortRead, nullptr);
    ASSERT_NO_FATAL_FAILURE(DismissReport(shortRead));
    EXPECT_EQ(line(), FileSource("stary.dat", true));
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

}  // namespace
