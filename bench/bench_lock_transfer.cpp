// Benchmark of the lock exchanges and of the start, under Wine with the
// simulated interface at real line timing (`make bench`).
//
//  - read:  from the press of "Odczytaj dane z zamka" to the last table
//           byte read, against its floor: 251 bytes (the command and the
//           answer) of 10 bits at 9600 baud, plus one 16 ms latency-timer
//           period before the last packet is handed over;
//  - write: from the press of "Zapisz dane do zamka" to the last table byte
//           written, against the read's floor (the write first reads the
//           lock's table, the same "R" and answer, and keeps it as a copy)
//           plus 500 ms (the lock's preparation) plus 250 bytes of 10 bits
//           at 9600 baud (the question that follows, which names the copy,
//           is answered Nie);
//  - write with check: from the press of "Zapisz dane do zamka", answered
//           Tak, to the last byte the check reads back, against the write's
//           floor, plus the 1 s the lock is given to store the table, plus
//           the read's floor; that 1 s counts from when the last byte can
//           have left the interface, which the program cannot see (a chip
//           may hold the whole table in its buffer after the last hand-over),
//           so the floor holds a whole table's line time (260 ms) on top;
//  - compare: from the press of "Porównaj dane z zamkiem" (after the checked
//           write, whose check already gave the lock its time) to the last
//           table byte read, against the read's floor: the same "R" and
//           answer, read into a buffer of its own;
//  - start: from the process's creation to its visible main window, against
//           the same for the fair floor (bench/start_floor.cpp: only what
//           the utility must do to show its window, with its resources
//           and its binding of the same two libraries) and for a minimal
//           dialog program, each started the same way. The floor's steps
//           variant says where the time goes: when each step ended.
//
// The exchanges are timed by the trace times of the stand-in library, from
// the first call the press causes (FT_SetTimeouts) to the last data byte's
// FT_Read/FT_Write: both ends are taken by one clock inside the program's
// process the moment the calls return, with no polling delay. The bench's
// own clock could only see the end by polling the trace file (a few ms of
// jitter on a 280 ms read) and the trace's process-relative times do not
// compare with it. What the trace leaves out, the delivery of the posted
// button message before the first call, is not the exchange's work. A
// write's first call is the one of the read of the lock's table it begins
// with; what the program waits before it (the lock's store time after the
// write before) belongs to the write before. Every run gives the program a
// Documents of its own for the copies, and each copy is checked: one a
// write, the lock's table before it, named by the question.
//
// The same two exchanges are also timed through the bridge libraries
// (bridge/, a COM port under Wine) against the lock model on a Linux
// pseudo-terminal (tests/pty_lock), whose own pacing is the floor:
//  - read:  the bridge's trace, from FT_SetTimeouts to the last FT_Read,
//           against 251 bytes of 10 bits at 9600 baud (a COM port has no
//           latency timer; the model sends its answer at line pace);
//  - write: the model's line clock, from the "R" of the read of the lock's
//           table going onto the line to the last table byte off it, against
//           the bridge read's floor plus 500 ms and 250 bytes (the pause runs
//           while "W" goes out; writes to a pseudo-terminal are not paced:
//           the bytes queue for the model, which takes them at line pace).
//
// Each measure is taken several times (each time a fresh program run) and
// the medians are printed; the last lines are the ratios. With --start-only
// only the start is measured (scripts/run-tests does so for the x86 program,
// pointing QT52804_EXE, QT52804_SIM_DIR, QT52804_MINIMAL_DIALOG_EXE,
// QT52804_START_FLOOR_EXE and QT52804_START_FLOOR_STEPS_EXE at the x86
// build).
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lock_model.h"
#include "qt_driver.h"
#include "qt_ui.h"
#include "shell_folders.h"

#ifndef MINIMAL_DIALOG_EXE
#define MINIMAL_DIALOG_EXE ""
#endif
#ifndef START_FLOOR_EXE
#define START_FLOOR_EXE ""
#endif
#ifndef START_FLOOR_STEPS_EXE
#define START_FLOOR_STEPS_EXE ""
#endif
#ifndef BRIDGE_DIR
#define BRIDGE_DIR ""
#endif

namespace {

using namespace qtui;

constexpr int kRuns = 5;       // program runs with a read and a write each
constexpr int kStartRuns = 15;  // starts of each program: a start is short and easily disturbed

constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
constexpr double kReadFloorMs = (kLockBytes + 1) * kByteMs + 16.0;
// "W", the lock's 500 ms, the 250 table bytes.
constexpr double kTableSentMs = 500.0 + kLockBytes * kByteMs;
// A write reads the lock's table first, as a read does.
constexpr double kWriteFloorMs = kReadFloorMs + kTableSentMs;
constexpr double kBridgeReadFloorMs = (kLockBytes + 1) * kByteMs;
constexpr double kBridgeWriteFloorMs = kBridgeReadFloorMs + kTableSentMs;
constexpr double kCheckedWriteFloorMs = kWriteFloorMs + kLockBytes * kByteMs + 1000.0 + kReadFloorMs;

constexpr double kReadGoal = 1.05;
constexpr double kWriteGoal = 1.05;
constexpr double kCheckedWriteGoal = 1.05;
constexpr double kCompareGoal = 1.05;
constexpr double kStartGoal = 1.2;        // against the minimal dialog
constexpr double kFloorStartGoal = 1.05;  // against the fair floor

struct Failure {
    std::string what;
};

[[noreturn]] void Fail(const std::string &what)
{
    throw Failure{what};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Waits for the end of the exchange a click began: the trace holds `count`
// lines named `name` from line `from` on (its length before the click), the
// last calls the exchange makes; then `ended` holds, the state the command
// leaves as its last step (the program answers messages before that, while
// it drops the input given during the exchange); then the program answers
// and shows no report. The poll is slow on purpose: the times come from the
// trace, and a busy bench would take the processor from the program it
// measures.
qtd::Trace WaitForExchangeEnd(const qtd::Program &program, HWND main, const std::string &tracePath, size_t from,
                              const std::string &name, size_t count, const std::function<bool()> &ended)
{
    qtd::Trace trace;
    if (!qtd::WaitUntil([&] {
            trace = qtd::Trace::Load(tracePath);
            return trace.Count(name, from) >= count;
        }, 15000, 50))
        Fail("only " + std::to_string(trace.Count(name, from)) + " " + name + " calls since the click:\n" +
             trace.Dump());
    if (!qtd::WaitUntil(ended, 15000, 20))
        Fail("the command did not end after its last " + name);
    if (!qtd::WaitUntil([&] {
            DWORD_PTR ignored;
            return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &ignored) != 0;
        }))
        Fail("the program does not answer");
    if (!program.MessageBoxes().empty())
        Fail("a report: " + qtd::ReadMessageBox(program.MessageBoxes().front()).text);
    return qtd::Trace::Load(tracePath);
}

// Both lock buttons enabled: the state every exchange of the bench leaves
// (an open interface, a table in the window). The first read ends by
// enabling "Zapisz dane do zamka".
bool LockButtonsEnabled(HWND main)
{
    return qtd::IsEnabled(qtd::Control(main, kReadLock)) && qtd::IsEnabled(qtd::Control(main, kWriteLock));
}

// Trace time from the first FT_SetTimeouts at or after `from` to the
// `count`-th line named `name` after it.
double ExchangeMs(const qtd::Trace &trace, size_t from, const std::string &name, size_t count)
{
    long first = trace.IndexOf("FT_SetTimeouts", "", from);
    if (first < 0)
        Fail("no FT_SetTimeouts after the press:\n" + trace.Dump());
    size_t seen = 0;
    for (size_t i = first; i < trace.Size(); i++) {
        if (trace[i].name == name && ++seen == count)
            return (double)(trace[i].ms - trace[first].ms);
    }
    Fail("fewer than " + std::to_string(count) + " " + name + " calls:\n" + trace.Dump());
}

// The key file of a table read from a lock: cell 0 (never touched by a
// read, so zero) and the lock's 250 bytes. A copy of a lock's table is one.
Bytes KeyFileOfLockRead(const Bytes &lockTable)
{
    Bytes cells(1, 0x00);
    cells.insert(cells.end(), lockTable.begin(), lockTable.end());
    return KeyFileOf(cells);
}

// The user's Documents of one program run, where each write keeps a copy
// of the lock's table: a folder of the run's own, put back afterwards.
class RunDocuments {
public:
    explicit RunDocuments(const std::string &name)
        : folder_(qtd::WorkDirFor(name + "-dokumenty")),
          copies_(qtd::JoinPath(qtd::JoinPath(folder_, "QT52804"), "Kopie zamków"))
    {
        if (!qtd::RemoveFolder(folder_) || !qtd::MakeFolders(folder_) || !redirect_.To(folder_) ||
            qtd::ShellFolder(CSIDL_PERSONAL) != folder_)
            Fail("Documents could not be given the folder " + folder_);
    }

    // The one copy made since the last look, which must hold `lockTable`;
    // its full path.
    std::string NewCopy(const Bytes &lockTable)
    {
        std::vector<std::string> now = qtd::FilesIn(copies_), fresh;
        for (const std::string &name : now)
            if (std::find(seen_.begin(), seen_.end(), name) == seen_.end())
                fresh.push_back(name);
        seen_ = now;
        if (fresh.size() != 1)
            Fail(std::to_string(fresh.size()) + " copies of the lock's table for one write in " + copies_);
        std::string copy = qtd::JoinPath(copies_, fresh.front());
        std::string kept = qtd::ReadFileBytes(copy);
        if (Bytes(kept.begin(), kept.end()) != KeyFileOfLockRead(lockTable))
            Fail("the copy " + copy + " is not the table the lock held");
        return copy;
    }

private:
    qtd::Documents redirect_;
    std::string folder_, copies_;
    std::vector<std::string> seen_;
};

// Answers the question that follows a whole write (IDYES or IDNO), which
// must name the copy of `lockTable` the write kept; with Tak, waits for
// the check's box, which must say the lock holds the table sent, and
// dismisses it. The bench polls every 20 ms: the question is answered well
// within the second the lock is given anyway.
void AnswerCheckQuestion(const qtd::Program &program, RunDocuments &documents, const Bytes &lockTable, int answer)
{
    HWND question = program.WaitForMessageBox();
    if (!question)
        Fail("no question after the write");
    const std::string copy = documents.NewCopy(lockTable);
    const std::string text = qtd::ReadMessageBox(question).text;
    if (text != CheckQuestionNaming(copy))
        Fail("the question after the write: " + text);
    qtd::AnswerMessageBox(question, answer);
    if (!qtd::WaitUntil([&] { return !IsWindow(question); }))
        Fail("the question stays");
    if (answer != IDYES)
        return;
    HWND box = program.WaitForMessageBox(15000, question);
    if (!box)
        Fail("no result of the check");
    std::string result = qtd::ReadMessageBox(box).text;
    if (result != kCheckPassed)
        Fail("the check says: " + result);
    qtd::AnswerMessageBox(box, IDOK);
    if (!qtd::WaitUntil([&] { return !IsWindow(box); }))
        Fail("the check's box stays");
}

struct ExchangeTimes {
    double read, write, checkedWrite, compare;
};

// One run of the utility: choose the interface, read the whole lock, write
// it back, write it back again with the check, compare the lock with the
// table. Returns the exchange times in ms.
ExchangeTimes MeasureExchanges(int run)
{
    std::string name = "bench-exchange-" + std::to_string(run);
    std::string input = qtd::WorkDirFor(name + "-input");
    CreateDirectoryA(input.substr(0, input.find_last_of('\\')).c_str(), nullptr);
    CreateDirectoryA(input.c_str(), nullptr);
    Bytes table(kLockBytes);
    for (int i = 0; i < kLockBytes; i++)
        table[i] = (unsigned char)(i * 73 + 29);
    if (!WriteBytes(qtd::JoinPath(input, "lock.bin"), table) ||
        !WriteText(qtd::JoinPath(input, "lock.scenario"),
                    "latency_ms = 16\ntiming = real\n[device]\nserial = FT4Q1A2B\nlock = lock.bin\n"
                    "needs_break = yes\nwrite_guard_ms = 400\n"))
        Fail("cannot write the input files in " + input);

    qtd::LaunchOptions options = qtd::DefaultLaunch(name);
    options.files.push_back({qtd::JoinPath(input, "lock.bin"), "", ""});
    options.files.push_back({qtd::JoinPath(input, "lock.scenario"), "", ""});
    std::string work = qtd::WorkDirFor(name);
    std::string tracePath = qtd::JoinPath(work, "trace.txt");
    options.env = {{"QT52804_SIM", qtd::JoinPath(work, "lock.scenario")}, {"QT52804_SIM_TRACE", tracePath}};
    RunDocuments documents(name);
    qtd::Program program;
    if (!program.Start(options))
        Fail(program.Error());
    HWND main = program.WaitForMainWindow();
    if (!main)
        Fail("no main window");

    qtd::Click(main, kChooseDevice);
    HWND dialog = program.WaitForDeviceDialog();
    if (!dialog || qtd::ListCount(qtd::Control(dialog, kDeviceList)) != 1)
        Fail("no device dialog with one interface");
    qtd::Click(dialog, IDOK);
    if (!qtd::WaitUntil([&] { return !IsWindow(dialog) && qtd::IsEnabled(qtd::Control(main, kReadLock)); }))
        Fail("the interface was not opened");

    auto ended = [&] { return LockButtonsEnabled(main); };
    size_t from = qtd::Trace::Load(tracePath).Size();
    qtd::Click(main, kReadLock);
    qtd::Trace trace = WaitForExchangeEnd(program, main, tracePath, from, "FT_Read", kLockBytes, ended);
    double readMs = ExchangeMs(trace, from, "FT_Read", kLockBytes);

    // The lock holds the table read all along: each write's copy is of it.
    // The write's calls: the copy's "R" and 250 reads, then "W" and 250 writes.
    from = trace.Size();
    qtd::Click(main, kWriteLock);
    AnswerCheckQuestion(program, documents, table, IDNO);
    trace = WaitForExchangeEnd(program, main, tracePath, from, "FT_Write", 2 + kLockBytes, ended);
    double writeMs = ExchangeMs(trace, from, "FT_Write", 2 + kLockBytes);
    if (trace.Count("FT_Read", from) != (size_t)kLockBytes)
        Fail("the write did not read the lock's table first:\n" + trace.Dump());
    if (trace.IndexOf("LOCK", "accepted 250 bytes", from) < 0)
        Fail("the lock did not take the table:\n" + trace.Dump());

    // To the last byte of the check's read: the copy's 250, then the check's 250.
    from = trace.Size();
    qtd::Click(main, kWriteLock);
    AnswerCheckQuestion(program, documents, table, IDYES);
    trace = WaitForExchangeEnd(program, main, tracePath, from, "FT_Read", 2 * kLockBytes, ended);
    double checkedWriteMs = ExchangeMs(trace, from, "FT_Read", 2 * kLockBytes);

    // The lock holds the table: the comparison's one box says so.
    from = trace.Size();
    if (!qtd::IsEnabled(qtd::Control(main, kCompareLock)))
        Fail("comparing is not enabled after the write");
    qtd::Click(main, kCompareLock);
    HWND box = program.WaitForMessageBox(15000);
    if (!box || qtd::ReadMessageBox(box).text != kLockSame)
        Fail("no box, or not the right one, after the comparison:\n" + qtd::Trace::Load(tracePath).Dump());
    qtd::AnswerMessageBox(box, IDOK);
    if (!qtd::WaitUntil([&] { return !IsWindow(box); }))
        Fail("the comparison's box stays");
    // The box comes after the last read: the exchange has ended with it.
    trace = WaitForExchangeEnd(program, main, tracePath, from, "FT_Read", kLockBytes, ended);
    double compareMs = ExchangeMs(trace, from, "FT_Read", kLockBytes);

    qtd::Click(main, IDCANCEL);
    DWORD code = 0;
    if (!program.WaitForExit(&code))
        Fail("the utility did not end");
    return {readMs, writeMs, checkedWriteMs, compareMs};
}

// The model's line time (ms, to the microsecond) of a "GOT 0x.. line=T" event.
double LineTimeMs(const std::string &event)
{
    size_t at = event.find("line=");
    return at == std::string::npos ? -1.0 : std::atof(event.c_str() + at + 5);
}

// One run of the utility with the bridge libraries on the test port, the
// lock model on the other end: choose the port, read the whole lock, write
// it back. Returns the two exchange times in ms (see the top of the file).
std::pair<double, double> MeasureBridgeExchanges(int run)
{
    qtd::TestPort port;
    std::string why;
    if (!qtd::FindTestPort(&port, &why))
        Fail(why);
    std::string name = "bench-bridge-" + std::to_string(run);
    Bytes table(kLockBytes);
    for (int i = 0; i < kLockBytes; i++)
        table[i] = (unsigned char)(i * 73 + 29);
    qtd::LockModel lock;
    if (!lock.Start(qtd::WorkDirFor(name + "-lock"), port, table))
        Fail(lock.Error());

    qtd::LaunchOptions options;
    options.testName = name;
    options.files = {{std::string(BRIDGE_DIR) + "/FTD2XX.dll", "", ""}, {qtd::ChipIdLibrary(), "", ""}};
    std::string tracePath = qtd::JoinPath(qtd::WorkDirFor(name), "bridge-trace.txt");
    options.env = {{"QT52804_BRIDGE_TRACE", tracePath}};
    RunDocuments documents(name);
    qtd::Program program;
    if (!program.Start(options))
        Fail(program.Error());
    HWND main = program.WaitForMainWindow();
    if (!main)
        Fail("no main window");

    qtd::Click(main, kChooseDevice);
    HWND dialog = program.WaitForDeviceDialog();
    if (!dialog)
        Fail("no device dialog");
    HWND list = qtd::Control(dialog, kDeviceList);
    std::vector<std::string> rows = qtd::ListRows(list);
    int index = -1;
    for (size_t i = 0; i < rows.size(); i++) {
        if (rows[i].compare(0, 5 + port.name.size(), "SN: " + port.name + ":") == 0)
            index = (int)i;
    }
    if (index < 0)
        Fail("no row for " + port.name);
    DWORD_PTR ignored;
    SendMessageTimeoutA(list, LB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    qtd::Click(dialog, IDOK);
    if (!qtd::WaitUntil([&] { return !IsWindow(dialog) && qtd::IsEnabled(qtd::Control(main, kReadLock)); }))
        Fail("the port was not opened");

    auto ended = [&] { return LockButtonsEnabled(main); };
    size_t from = qtd::Trace::Load(tracePath).Size();
    qtd::Click(main, kReadLock);
    qtd::Trace trace = WaitForExchangeEnd(program, main, tracePath, from, "FT_Read", kLockBytes, ended);
    double readMs = ExchangeMs(trace, from, "FT_Read", kLockBytes);

    from = trace.Size();
    qtd::Click(main, kWriteLock);
    if (!lock.WaitForEvent("LOCK accepted 250 bytes", 15000))
        Fail("the lock did not take the table:\n" + lock.LogText());
    AnswerCheckQuestion(program, documents, table, IDNO);
    WaitForExchangeEnd(program, main, tracePath, from, "FT_Write", 2 + kLockBytes, ended);
    std::vector<std::string> got = lock.EventsStartingWith("GOT ");
    // The read's "R", then the write's: the "R" of its copy, "W" and the 250 table bytes.
    if (got.size() != 3 + kLockBytes || got[1].compare(0, 8, "GOT 0x52") != 0 ||
        got[2].compare(0, 8, "GOT 0x57") != 0)
        Fail("the lock did not get R, R, W and 250 bytes:\n" + lock.LogText());
    double writeMs = LineTimeMs(got.back()) - LineTimeMs(got[1]) + kByteMs;

    qtd::Click(main, IDCANCEL);
    DWORD code = 0;
    if (!program.WaitForExit(&code))
        Fail("the utility did not end");
    lock.Stop();
    return {readMs, writeMs};
}

int64_t FileTimeUs(const FILETIME &time)
{
    return (int64_t)((((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime) / 10);
}

// The system time in microseconds, as precise as the system gives it.
int64_t NowUs()
{
    using PreciseTime = VOID(WINAPI *)(LPFILETIME);
    static PreciseTime precise = reinterpret_cast<PreciseTime>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME now;
    if (precise)
        precise(&now);
    else
        GetSystemTimeAsFileTime(&now);
    return FileTimeUs(now);
}

// Starts a program (both stand-in libraries beside it) and returns the time
// from its process's creation to its first visible window in ms. The
// creation time is the system's record of the process, so the copying of
// the files before the start does not count. `env` goes to the program.
double MeasureStart(const std::string &exe, const std::string &name,
                    const std::vector<std::pair<std::string, std::string>> &env = {})
{
    qtd::LaunchOptions options = qtd::DefaultLaunch(name);
    options.exe = exe;
    options.env = env;
    qtd::Program program;
    if (!program.Start(options))
        Fail(program.Error());
    HWND shown = nullptr;
    int64_t seenUs = 0;
    qtd::WaitUntil([&] {
        for (HWND window : program.TopWindows()) {
            if (IsWindowVisible(window)) {
                seenUs = NowUs();
                shown = window;
                return true;
            }
        }
        return false;
    }, qtd::kDefaultTimeoutMs, 1);
    if (!shown)
        Fail("no visible window of " + exe);
    if (program.MainWindow() != shown)
        Fail("the first visible window of " + exe + " is not its main window: " + qtd::Text(shown));
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(program.Handle(), &created, &ended, &kernel, &user))
        Fail("no process times");
    double ms = (seenUs - FileTimeUs(created)) / 1000.0;
    qtd::Click(shown, IDCANCEL);
    DWORD code = 0;
    if (!program.WaitForExit(&code))
        Fail(exe + " did not end");
    return ms;
}

void PrintRow(const char *measure, const std::vector<double> &values, double reference, double goal)
{
    double median = Median(values);
    std::printf("%-22s %7.1f %8.1f %6.3f %5.2f   runs:", measure, median, reference, median / reference, goal);
    for (double v : values)
        std::printf(" %.0f", v);
    std::printf("\n");
}

// A yardstick: the program the environment variable names, else the one of this build.
std::string YardstickExe(const char *variable, const char *built)
{
    char path[MAX_PATH * 4];
    DWORD length = GetEnvironmentVariableA(variable, path, sizeof(path));
    return length > 0 && length < sizeof(path) ? std::string(path, length) : std::string(built);
}

// One start of the floor's steps variant: when each step ended, in ms
// since its process's creation, in the order the steps came.
std::vector<std::pair<std::string, double>> MeasureSteps(const std::string &exe, const std::string &name)
{
    std::string stepsFile = qtd::JoinPath(qtd::WorkDirFor(name), "steps.txt");
    double visible = MeasureStart(exe, name, {{"QT52804_START_STEPS", stepsFile}});
    std::vector<std::pair<std::string, double>> steps;
    std::string text = qtd::ReadFileBytes(stepsFile);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t blank = line.find(' ');
        if (blank != std::string::npos)
            steps.push_back({line.substr(0, blank), std::atof(line.c_str() + blank + 1)});
    }
    if (steps.empty())
        Fail("no steps written by " + exe + " to " + stepsFile);
    steps.push_back({"visible", visible});
    return steps;
}

// What each step of the floor's start does.
const char *StepMeaning(const std::string &step)
{
    static const std::pair<const char *, const char *> meanings[] = {
        {"entry", "loader (program, its DLLs, manifest) and C run-time, to WinMain"},
        {"owner_window", "library search kept safe, class registered, hidden owner window"},
        {"icon", "application icon loaded"},
        {"dialog_created", "dialog 101 and its 7 controls created (common controls 6)"},
        {"chipid_bound", "FTChipID.dll loaded, its export looked up"},
        {"driver_bound", "FTD2XX.dll loaded, its 36 exports looked up"},
        {"shown", "dialog manager shows the window"},
        {"visible", "seen visible by the benchmark (polling every ms)"},
    };
    for (const auto &meaning : meanings)
        if (step == meaning.first)
            return meaning.second;
    return "";
}

// The median end of each step over the runs, and its share of the start.
void PrintSteps(const std::vector<std::vector<std::pair<std::string, double>>> &runs)
{
    std::printf("start of the fair floor, step by step (ms since process creation, median of %d runs):\n",
                (int)runs.size());
    std::printf("  %-16s %8s %8s %6s\n", "step", "ends at", "takes", "share");
    const std::vector<std::pair<std::string, double>> &first = runs.front();
    double total = 0;
    std::vector<double> ends;
    for (size_t i = 0; i < first.size(); i++) {
        std::vector<double> values;
        for (const auto &run : runs)
            if (i < run.size() && run[i].first == first[i].first)
                values.push_back(run[i].second);
        ends.push_back(Median(values));
    }
    total = ends.back();
    double previous = 0;
    for (size_t i = 0; i < first.size(); i++) {
        double takes = ends[i] - previous;
        std::printf("  %-16s %8.1f %8.1f %5.1f%%  %s\n", first[i].first.c_str(), ends[i], takes, 100.0 * takes / total,
                    StepMeaning(first[i].first));
        previous = ends[i];
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const bool startOnly = argc > 1 && std::string(argv[1]) == "--start-only";
    const std::string minimalDialog = YardstickExe("QT52804_MINIMAL_DIALOG_EXE", MINIMAL_DIALOG_EXE);
    const std::string floor = YardstickExe("QT52804_START_FLOOR_EXE", START_FLOOR_EXE);
    const std::string floorSteps = YardstickExe("QT52804_START_FLOOR_STEPS_EXE", START_FLOOR_STEPS_EXE);
    try {
        std::vector<double> reads, writes, checkedWrites, compares, starts, floors, minimals, bridgeReads,
            bridgeWrites;
        std::vector<std::vector<std::pair<std::string, double>>> steps;
        // One start of each program first, not counted: the first start
        // after a build also pays for reading the files from disk.
        MeasureStart(qtd::ProgramExe(), "bench-start-warmup");
        MeasureStart(floor, "bench-floor-warmup");
        MeasureStart(floorSteps, "bench-floor-steps-warmup");
        MeasureStart(minimalDialog, "bench-minimal-warmup");
        for (int run = 1; !startOnly && run <= kRuns; run++) {
            ExchangeTimes exchange = MeasureExchanges(run);
            reads.push_back(exchange.read);
            writes.push_back(exchange.write);
            checkedWrites.push_back(exchange.checkedWrite);
            compares.push_back(exchange.compare);
        }
        for (int run = 1; !startOnly && run <= kRuns; run++) {
            std::pair<double, double> exchange = MeasureBridgeExchanges(run);
            bridgeReads.push_back(exchange.first);
            bridgeWrites.push_back(exchange.second);
        }
        for (int run = 1; run <= kStartRuns; run++) {
            // In turn, each first in its turn, so that a slow spell of the
            // machine hits all alike.
            std::string n = std::to_string(run);
            for (int i = 0; i < 4; i++) {
                switch ((run + i) % 4) {
                case 0: starts.push_back(MeasureStart(qtd::ProgramExe(), "bench-start-" + n)); break;
                case 1: floors.push_back(MeasureStart(floor, "bench-floor-" + n)); break;
                case 2: minimals.push_back(MeasureStart(minimalDialog, "bench-minimal-" + n)); break;
                case 3: steps.push_back(MeasureSteps(floorSteps, "bench-floor-steps-" + n)); break;
                }
            }
        }
        double minimal = Median(minimals);
        double fairFloor = Median(floors);
        std::printf("%-22s %7s %8s %6s %5s\n", "measure (ms)", "median", "floor", "ratio", "goal");
        if (!startOnly) {
            PrintRow("read: press..last", reads, kReadFloorMs, kReadGoal);
            PrintRow("write: press..last", writes, kWriteFloorMs, kWriteGoal);
            PrintRow("write with check", checkedWrites, kCheckedWriteFloorMs, kCheckedWriteGoal);
            PrintRow("compare: press..last", compares, kReadFloorMs, kCompareGoal);
            PrintRow("read: bridge, model", bridgeReads, kBridgeReadFloorMs, kReadGoal);
            PrintRow("write: bridge, model", bridgeWrites, kBridgeWriteFloorMs, kWriteGoal);
        }
        PrintRow("start: utility", starts, fairFloor, kFloorStartGoal);
        PrintRow("start: fair floor", floors, fairFloor, kFloorStartGoal);
        PrintRow("start: utility", starts, minimal, kStartGoal);
        PrintRow("start: minimal dialog", minimals, minimal, kStartGoal);
        PrintSteps(steps);
        if (!startOnly) {
            std::printf("ratio read %.2f\n", Median(reads) / kReadFloorMs);
            std::printf("ratio write %.2f\n", Median(writes) / kWriteFloorMs);
            std::printf("ratio write with check %.2f\n", Median(checkedWrites) / kCheckedWriteFloorMs);
            std::printf("ratio compare R %.2f\n", Median(compares) / kReadFloorMs);
        }
        std::printf("ratio start %.2f\n", Median(starts) / minimal);
        std::printf("ratio start floor %.2f\n", Median(starts) / fairFloor);
        if (!startOnly) {
            std::printf("ratio bridge read %.2f\n", Median(bridgeReads) / kBridgeReadFloorMs);
            std::printf("ratio bridge write %.2f\n", Median(bridgeWrites) / kBridgeWriteFloorMs);
        }
        std::fflush(stdout);
        return 0;
    } catch (const Failure &failure) {
        std::fprintf(stderr, "bench failed: %s\n", failure.what.c_str());
        return 1;
    }
}
