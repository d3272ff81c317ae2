// What the window tests of the lock's exchanges share: the tables a lock
// holds, one run of the program with one simulated interface and its lock
// (LockSession), and the checks of the driver calls an exchange makes.
#pragma once

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "gui_test.h"
#include "shell_folders.h"

namespace qtui {

// A lock table with the bytes the key file treats specially (0x0A, and
// 0x0D, 0x1A around it) spread over it, and a non-zero last byte, so that a
// lost, doubled or shifted byte anywhere shows.
inline Bytes LockTable()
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
inline Bytes OtherTable()
{
    Bytes table(kLockBytes);
    for (int i = 0; i < kLockBytes; i++)
        table[i] = (unsigned char)(0xE1 ^ i);
    return table;
}

// The key file the program writes for a table read from a lock: cell 0
// (never touched by a read, so zero) and the 250 lock bytes.
inline Bytes KeyFileOfLockRead(const Bytes &lockTable)
{
    Bytes cells(1, 0x00);
    cells.insert(cells.end(), lockTable.begin(), lockTable.end());
    return KeyFileOf(cells);
}

inline std::string HexByte(unsigned char b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

inline Bytes AsBytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A lock as the locksmith meets it: it wakes up only after a break and
// needs time after "W" before it takes data; real line timing.
inline const char kRealLock[] = "needs_break = yes\nwrite_guard_ms = 400\n";

// The driver calls of a trace from line `from` on (the lock's and the
// simulator's own event lines left out).
inline std::vector<qtd::TraceLine> CallsFrom(const qtd::Trace &trace, size_t from)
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
        // The user's Documents, where every write keeps a copy of the
        // lock's table: a folder of the test's own, empty.
        documentsDir_ = qtd::WorkDirFor(name + "-dokumenty");
        ASSERT_TRUE(qtd::RemoveFolder(documentsDir_)) << documentsDir_;
        ASSERT_TRUE(qtd::MakeFolders(documentsDir_)) << documentsDir_;
        ASSERT_TRUE(documents_.To(documentsDir_));
        ASSERT_EQ(qtd::ShellFolder(CSIDL_PERSONAL), documentsDir_) << "Documents was not redirected";
        ASSERT_TRUE(program.Start(options)) << program.Error();
        main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr) << "the main window did not appear";
    }

    // The test's own Documents, and the folder of the copies in it.
    const std::string &Documents() const { return documentsDir_; }
    std::string CopiesFolder() const { return CopiesFolderIn(documentsDir_); }
    std::vector<std::string> Copies() const { return qtd::FilesIn(CopiesFolder()); }
    // The copies made since the last look (by this call or the question's check).
    std::vector<std::string> NewCopies()
    {
        std::vector<std::string> now = Copies(), fresh;
        for (const std::string &name : now)
            if (std::find(copiesSeen_.begin(), copiesSeen_.end(), name) == copiesSeen_.end())
                fresh.push_back(name);
        copiesSeen_ = now;
        return fresh;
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
    // and text, and returns it still open. Its text names the one copy of
    // the lock's table made since the last look, unless `text` is given.
    HWND ExpectCheckQuestion(const std::string &text = "")
    {
        HWND box = program.WaitForMessageBox();
        EXPECT_NE(box, nullptr) << "no question after the write\n" << Trace().Dump();
        if (!box)
            return nullptr;
        std::string expected = text;
        if (expected.empty()) {
            std::vector<std::string> fresh = NewCopies();
            EXPECT_EQ(fresh.size(), 1u) << "one copy of the lock's table for the write";
            expected = CheckQuestionNaming(qtd::JoinPath(CopiesFolder(), fresh.empty() ? "?" : fresh.front()));
        }
        qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
        EXPECT_EQ(info.text, expected);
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
    void AnswerCheckQuestion(int answer, const std::string &text = "")
    {
        HWND box = ExpectCheckQuestion(text);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(qtd::AnswerMessageBox(box, answer));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(box); })) << "the question stays";
    }

    // Loads a key file (from the work folder, or a full Wine path) and
    // waits until the view shows it.
    void LoadKeyFile(const std::string &name, const Bytes &lockBytes)
    {
        ASSERT_NO_FATAL_FAILURE(Press(kLoadFile));
        HWND dialog = program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no open dialog";
        ASSERT_TRUE(qtd::FillFileDialog(dialog, name.find(':') != std::string::npos ? name : program.WorkPath(name)));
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
    std::string documentsDir_;
    qtd::Documents documents_;
    std::vector<std::string> copiesSeen_;
};

// Checks the start of an exchange in the trace from line `from`: time-outs,
// purge of both queues, then the command byte. Returns the index (in
// `calls`) of the command's FT_Write, -1 when the start is wrong.
inline long ExpectExchangeStart(const std::vector<qtd::TraceLine> &calls, unsigned char command, const std::string &result)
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

// Checks that a write began with the copy of the lock's table: its own
// time-outs, purge and "R", then all 250 bytes of `lockTable` read one by
// one. Returns the calls after it (the write's own), empty when it is wrong.
inline std::vector<qtd::TraceLine> AfterTheCopyRead(const std::vector<qtd::TraceLine> &calls, const Bytes &lockTable)
{
    long command = ExpectExchangeStart(calls, 'R', "0");
    if (command < 0 || calls.size() < (size_t)command + 1 + kLockBytes) {
        ADD_FAILURE() << "the write did not read the lock's table first";
        return {};
    }
    for (int k = 1; k <= kLockBytes; k++) {
        const qtd::TraceLine &read = calls[command + k];
        if (read.name != "FT_Read" || read.args.find("got=1, byte=" + HexByte(lockTable[k - 1])) == std::string::npos) {
            ADD_FAILURE() << "byte " << k << " of the copy's read: " << read.text;
            return {};
        }
    }
    return std::vector<qtd::TraceLine>(calls.begin() + command + 1 + kLockBytes, calls.end());
}

// The calls that end an exchange whose answer was given up on: the driver
// is asked whether the interface is still there; the lock on one that is
// is woken afresh (a break of 100 ms, then both queues purged), and one
// that is gone is closed.
inline std::vector<std::string> GivenUpEnd(bool interfaceGone)
{
    if (interfaceGone)
        return {"FT_GetQueueStatus=4", "FT_Close=0"};
    return {"FT_GetQueueStatus=0", "FT_SetBreakOn=0", "FT_SetBreakOff=0", "FT_Purge=0"};
}

// Checks that calls[at...] are exactly `names` ("FT_Close=0": name and
// status) and that a break among them lasted its 100 ms.
inline void ExpectCallsAt(const std::vector<qtd::TraceLine> &calls, size_t at, const std::vector<std::string> &names)
{
    std::vector<std::string> seen;
    for (size_t i = at; i < calls.size(); i++)
        seen.push_back(calls[i].name + "=" + calls[i].result);
    EXPECT_EQ(seen, names);
    for (size_t i = at; i + 1 < calls.size(); i++) {
        if (calls[i].name == "FT_SetBreakOn" && calls[i + 1].name == "FT_SetBreakOff") {
            EXPECT_GE(calls[i + 1].ms - calls[i].ms, 99) << "a break too short to wake the lock";
        }
    }
}

// The lock's table with keys 3 and 17 changed: a lock that kept it instead
// of the table sent differs from it in those two keys only.
inline Bytes WithKeysChanged(const Bytes &table, std::initializer_list<int> keys)
{
    Bytes changed = table;
    for (int key : keys)
        changed[(key - 1) * 5 + (key % 5)] ^= 0x5A;  // one byte somewhere in the key
    return changed;
}

}  // namespace qtui
