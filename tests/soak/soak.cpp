// A day's work in one run: one instance of the utility, driven through its
// window, reads, saves, loads and writes lock table after lock table on the
// simulated interface, with faults at seeded random cycles, while the
// resource watch samples the program from outside.
//
//   soak [--cycles N] [--seed S] [--real-cycles R] [--sample-every K] [--warm-up W] --out DIR
//
// A normal cycle: sometimes choose the device again; give the lock a new
// table; read it and compare the view; save it to a new file; load another
// saved file; write it (the write first keeps a copy of the lock's table,
// which the question after it names); compare the lock's memory with it.
// A fault cycle makes one thing go wrong, in a read or in the read that
// begins a write, and checks its Polish message, how the exchange's end
// left the interface (the lock woken afresh, or the interface closed), and
// that the table, the lock and the files stayed as they were. The copies
// pile up in the soak's own Documents, one a write that read the lock's
// table whole, each checked. The last R cycles run at real line timing.
// Exit code 0 only with no failed cycle, no lost byte and no counter
// growing beyond its bound.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qt_driver.h"
#include "qt_ui.h"
#include "resource_watch.h"
#include "shell_folders.h"
#include "soak_faults.h"

using namespace qtui;

namespace {

struct Options {
    int cycles = 1000;
    unsigned seed = 52804;
    int realCycles = 3;
    int sampleEvery = 50;
    int warmUp = 100;
    std::string outDir; // Wine path
};

bool ParseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--cycles")
            options.cycles = std::atoi(value.c_str());
        else if (name == "--seed")
            options.seed = (unsigned)std::strtoul(value.c_str(), nullptr, 10);
        else if (name == "--real-cycles")
            options.realCycles = std::atoi(value.c_str());
        else if (name == "--sample-every")
            options.sampleEvery = std::atoi(value.c_str());
        else if (name == "--warm-up")
            options.warmUp = std::atoi(value.c_str());
        else if (name == "--out")
            options.outDir = qtd::ToWinePath(value);
        else
            return false;
    }
    return options.cycles > 0 && options.sampleEvery > 0 && !options.outDir.empty();
}

double SecondsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

Bytes AsBytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// How many bytes differ (a missing or extra byte counts as one).
long Differences(const Bytes &got, const Bytes &expected)
{
    long count = (long)std::max(got.size(), expected.size()) - (long)std::min(got.size(), expected.size());
    for (size_t i = 0; i < std::min(got.size(), expected.size()); i++)
        count += got[i] != expected[i];
    return count;
}

// The bytes a view shows, row by row ("NN:  " and two digits a byte).
Bytes BytesOfView(const std::string &view)
{
    Bytes bytes;
    size_t pos = 0;
    while (pos < view.size()) {
        size_t end = view.find("\r\n", pos);
        std::string row = view.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        for (size_t i = 5; i + 1 < row.size(); i += 2)
            bytes.push_back((unsigned char)std::strtoul(row.substr(i, 2).c_str(), nullptr, 16));
        if (end == std::string::npos)
            break;
        pos = end + 2;
    }
    return bytes;
}

// Rewrites a file so that its last-write time moves on even when two writes
// fall within the file system's clock step: the simulator notices a changed
// scenario by its size and last-write time.
bool RewriteFile(const std::string &path, const std::string &text)
{
    FILETIME before = {};
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    bool existed = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes);
    if (existed)
        before = attributes.ftLastWriteTime;
    if (!WriteText(path, text))
        return false;
    if (!existed || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes) ||
        CompareFileTime(&attributes.ftLastWriteTime, &before) > 0)
        return true;
    ULARGE_INTEGER later;
    later.LowPart = before.dwLowDateTime;
    later.HighPart = before.dwHighDateTime;
    later.QuadPart += 10000000; // one second on
    FILETIME stamp = {later.LowPart, later.HighPart};
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = SetFileTime(file, nullptr, nullptr, &stamp);
    CloseHandle(file);
    return ok;
}

// A file's size in bytes; 0 when it is not there.
unsigned long long FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes))
        return 0;
    return ((unsigned long long)attributes.nFileSizeHigh << 32) | attributes.nFileSizeLow;
}

// A file's bytes from `offset` on: the tail of a trace that grows all run long.
std::string ReadFrom(const std::string &path, unsigned long long offset)
{
    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)offset;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

// The key file of a table read from a lock: cell 0 (never touched by a
// read, so zero) and the lock's 250 bytes. A copy of a lock's table is one.
Bytes KeyFileOfLockRead(const Bytes &lockTable)
{
    Bytes cells(1, 0x00);
    cells.insert(cells.end(), lockTable.begin(), lockTable.end());
    return KeyFileOf(cells);
}

// How an exchange whose answer was given up on ends, call by call: on an
// interface still there the lock is woken afresh (the driver asked whether
// it is there, a break of 100 ms, both queues purged); one that is gone is
// closed.
std::vector<std::string> GivenUpEnd(bool interfaceGone)
{
    if (interfaceGone)
        return {"FT_GetQueueStatus=4", "FT_Close=0"};
    return {"FT_GetQueueStatus=0", "FT_SetBreakOn=0", "FT_SetBreakOff=0", "FT_Purge=0"};
}

const char kSerial[] = "FT4Q1A2B";

class Soak {
public:
    explicit Soak(const Options &options) : options_(options), random_(options.seed) {}

    int Run();

private:
    // ---- the program and its windows
    bool Start();
    std::string View() const { return qtd::ControlText(main_, kHexView); }
    bool Enabled(int id) const { return qtd::IsEnabled(qtd::Control(main_, id)); }
    bool Answers(HWND window) const;
    bool Idle() const { return Answers(main_) && program_.MessageBoxes().empty() && !program_.FileDialog(); }
    bool Press(int id);
    bool ExpectReport(const std::string &text, HWND owner, DWORD timeoutMs = 10000);
    void Recover();

    // ---- the simulated interface and lock
    bool WriteScenario(const std::string &device = "", const std::string &faults = "");
    Bytes LockMemory() const { return AsBytes(qtd::ReadFileBytes(lockPath_)); }
    Bytes NewLockTable();

    // ---- the steps of a cycle
    bool ChooseDevice();
    bool ChooseDeviceThatFailsToOpen(qtd::Program &program, HWND main);
    bool Read(const Bytes &lockTable);
    HWND FileDialogOf(int button);
    bool Save(const std::string &path);
    bool Load(const std::string &path, const Bytes &cells);
    bool Write();
    // `copyOf`: the lock's table the write kept a copy of, which the
    // question names; null where no copy was kept.
    bool AnswerCheckQuestion(bool check, const std::string &result, bool error, const Bytes *copyOf);
    // The warning before a write whose read of the lock's table got only
    // `received` bytes: answered Tak (the write goes on) or Nie.
    bool AnswerNoCopyQuestion(int received, bool writeAnyway);
    // The copies made since the last look: one of `lockTable` (its full
    // path in `path`), or none where `lockTable` is null.
    bool ExpectNewCopies(const Bytes *lockTable, std::string *path = nullptr);
    // The lock buttons follow the interface: on while it is open, off once closed.
    bool ExpectInterface(bool open);
    // The trace from here on, and how the exchange in it ended after its answer was given up on.
    unsigned long long TraceMark() const { return FileSize(tracePath_); }
    bool ExpectGivenUpEnd(unsigned long long traceFrom, bool interfaceGone);
    // A save or load that must end in this report; `overwrite`: the save
    // dialog first asks whether to replace the file.
    bool SaveExpectingReport(const std::string &path, bool overwrite, const std::string &report);
    bool LoadExpectingReport(const std::string &path, const std::string &report);
    bool CheckTableKept();
    bool CheckFolderKept(const std::vector<std::string> &before, const std::string &what);

    bool NormalCycle();
    // `atWrite`: the fault hit a write (set by the cycle).
    bool FaultCycle(Fault fault, bool &atWrite);
    bool SecondCopyCannotOpen();

    void Problem(const std::string &text) { problems_.push_back(text); }
    void LostBytes(long count, const std::string &where);
    std::string Next(const char *prefix);

    void Report(int cyclesDone, double seconds, const std::vector<watch::Sample> &samples);

    Options options_;
    std::mt19937 random_;
    // The user's Documents, where each write keeps its copy: a folder of the
    // soak's own, put back once the program has ended (declared before it).
    qtd::Documents documents_;
    qtd::Program program_;
    HWND main_ = nullptr;
    std::string workDir_, scenarioPath_, lockPath_, tracePath_, keysDir_, faultFilesDir_, documentsDir_, copiesDir_;
    std::vector<std::string> copiesSeen_; // the copies folder's files at the last look, sorted
    int copiesChecked_ = 0;
    bool realTiming_ = false;
    bool deviceOpen_ = false;
    bool hasData_ = false;   // the program's table holds data
    Bytes model_;            // what the program's table must hold: cells 0..250
    struct SavedFile {
        std::string path;
        Bytes cells;
    };
    std::vector<SavedFile> saved_;
    std::vector<std::string> problems_;
    int serial_ = 0;
    long bytesChecked_ = 0, bytesLost_ = 0;
    int failedCycles_ = 0;
    FaultTally tally_;
};

bool Soak::Answers(HWND window) const
{
    DWORD_PTR ignored;
    return window && SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
}

std::string Soak::Next(const char *prefix)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s-%05d.dat", prefix, ++serial_);
    return name;
}

void Soak::LostBytes(long count, const std::string &where)
{
    if (count == 0)
        return;
    bytesLost_ += count;
    Problem(std::to_string(count) + " bytes wrong in " + where);
}

bool Soak::Start()
{
    qtd::LaunchOptions launch = qtd::DefaultLaunch("soak");
    workDir_ = qtd::WorkDirFor("soak");
    scenarioPath_ = qtd::JoinPath(workDir_, "soak.scenario");
    lockPath_ = qtd::JoinPath(workDir_, "lock.bin");
    tracePath_ = qtd::JoinPath(workDir_, "trace.txt");
    keysDir_ = qtd::JoinPath(workDir_, "keys");
    faultFilesDir_ = qtd::JoinPath(workDir_, "faults");
    launch.env = {{"QT52804_SIM", scenarioPath_}, {"QT52804_SIM_TRACE", tracePath_}};
    // Outside the program's work folder, which its start empties.
    documentsDir_ = qtd::WorkDirFor("soak-dokumenty");
    copiesDir_ = CopiesFolderIn(documentsDir_);
    if (!qtd::RemoveFolder(documentsDir_) || !qtd::MakeFolders(documentsDir_) || !documents_.To(documentsDir_) ||
        qtd::ShellFolder(CSIDL_PERSONAL) != documentsDir_) {
        Problem("Documents could not be given the folder " + documentsDir_);
        return false;
    }
    if (!program_.Start(launch)) {
        Problem(program_.Error());
        return false;
    }
    CreateDirectoryA(keysDir_.c_str(), nullptr);
    CreateDirectoryA(faultFilesDir_.c_str(), nullptr);
    if (!WriteBytes(lockPath_, NewLockTable()) || !WriteScenario())
        return false;
    // A key file to load in the first cycle, and the files of the load faults.
    model_.assign(kCells, 0);
    Bytes first(kCells);
    for (unsigned char &b : first)
        b = (unsigned char)random_();
    std::string firstPath = qtd::JoinPath(keysDir_, "start.dat");
    if (!WriteBytes(firstPath, KeyFileOf(first)) ||
        !WriteBytes(qtd::JoinPath(faultFilesDir_, "too-long.dat"), Bytes(kCells + 40, 0x4C)))
        return false;
    saved_.push_back({firstPath, first});
    main_ = program_.WaitForMainWindow();
    if (!main_)
        Problem("the main window did not appear");
    return main_ != nullptr;
}

bool Soak::WriteScenario(const std::string &device, const std::string &faults)
{
    std::string text = std::string("timing = ") + (realTiming_ ? "real" : "fast") +
                       "\n[device]\nserial = " + kSerial +
                       "\ndescription = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = lock.bin\n"
                       "reread_lock_file = yes\nneeds_break = yes\nwrite_guard_ms = 400\n" +
                       device;
    if (!faults.empty())
        text += "[faults]\n" + faults;
    if (!RewriteFile(scenarioPath_, text)) {
        Problem("cannot write the scenario");
        return false;
    }
    return true;
}

// A random table that always holds the bytes the key file treats specially.
Bytes Soak::NewLockTable()
{
    Bytes table(kLockBytes);
    for (unsigned char &b : table)
        b = (unsigned char)random_();
    const unsigned char special[] = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x1A, 0xFF};
    for (unsigned char s : special)
        table[random_() % kLockBytes] = s;
    return table;
}

bool Soak::Press(int id)
{
    if (!qtd::WaitUntil([&] { return Enabled(id); }, 3000)) {
        Problem("button " + std::to_string(id) + " stays disabled");
        return false;
    }
    return qtd::Click(main_, id);
}

bool Soak::ExpectReport(const std::string &text, HWND owner, DWORD timeoutMs)
{
    HWND box = program_.WaitForMessageBox(timeoutMs);
    if (!box) {
        Problem("no report \"" + text + "\"");
        return false;
    }
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    bool ok = info.text == text && info.caption == kErrorCaption && info.owner == owner;
    if (!ok)
        Problem("report \"" + info.text + "\" (caption \"" + info.caption + "\") instead of \"" + text + "\"");
    qtd::AnswerMessageBox(box, IDOK);
    if (!qtd::WaitUntil([&] { return !IsWindow(box); })) {
        Problem("the report stays");
        return false;
    }
    return ok;
}

// After a problem: answers every report and closes every dialog, so that
// the next cycle starts from the main window.
void Soak::Recover()
{
    for (int round = 0; round < 10; round++) {
        std::vector<HWND> boxes = program_.MessageBoxes();
        HWND file = program_.FileDialog();
        HWND device = program_.DeviceDialog();
        if (boxes.empty() && !file && !device)
            break;
        // A question (Tak/Nie) is answered Nie: nothing more is done.
        for (HWND box : boxes)
            qtd::AnswerMessageBox(box, qtd::Control(box, IDNO) ? IDNO : IDOK);
        if (boxes.empty() && file)
            qtd::CancelFileDialog(file);
        if (boxes.empty() && device)
            qtd::Click(device, IDCANCEL);
        qtd::Pause(300);
    }
    // The next look at the copies starts from what is there now.
    copiesSeen_ = qtd::FilesIn(copiesDir_);
}

bool Soak::ChooseDevice()
{
    if (!Press(kChooseDevice))
        return false;
    HWND dialog = program_.WaitForDeviceDialog();
    if (!dialog) {
        Problem("no device dialog");
        return false;
    }
    if (qtd::ListCount(qtd::Control(dialog, kDeviceList)) != 1) {
        Problem("the device list does not hold the one interface");
        return false;
    }
    qtd::Click(dialog, kChoose);
    if (!qtd::WaitUntil([&] { return !IsWindow(dialog) && Idle(); })) {
        Problem("the device dialog stays");
        return false;
    }
    deviceOpen_ = true;
    return true;
}

// "Wybierz" on an interface that cannot be opened: the report, the dialog
// stays, "Anuluj" ends it with no device open.
bool Soak::ChooseDeviceThatFailsToOpen(qtd::Program &program, HWND main)
{
    if (!qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, kChooseDevice)); }, 3000))
        return false;
    qtd::Click(main, kChooseDevice);
    HWND dialog = program.WaitForDeviceDialog();
    if (!dialog) {
        Problem("no device dialog");
        return false;
    }
    qtd::Click(dialog, kChoose);
    HWND box = program.WaitForMessageBox();
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(box);
    bool ok = box && info.text == kOpenFailed && info.owner == dialog;
    if (!ok)
        Problem("report \"" + info.text + "\" instead of \"" + kOpenFailed + "\"");
    qtd::AnswerMessageBox(box, IDOK);
    if (!qtd::WaitUntil([&] { return box == nullptr || !IsWindow(box); }) || !IsWindow(dialog)) {
        Problem("after a failed open the dialog must stay for another choice");
        return false;
    }
    qtd::Click(dialog, kCancel);
    if (!qtd::WaitUntil([&] { return !IsWindow(dialog); })) {
        Problem("the device dialog stays after Anuluj");
        return false;
    }
    return ok;
}

bool Soak::Read(const Bytes &lockTable)
{
    if (!Press(kReadLock))
        return false;
    const std::string expected = ExpectedView(lockTable, kLockBytes);
    bool done = qtd::WaitUntil([&] { return View() == expected && Idle(); }, 10000);
    bytesChecked_ += kLockBytes;
    if (!done) {
        LostBytes(std::max(1L, Differences(BytesOfView(View()), lockTable)), "the view after a read");
        return false;
    }
    std::copy(lockTable.begin(), lockTable.end(), model_.begin() + 1);
    hasData_ = true;
    return true;
}

// Presses a file button; its dialog, or null (a problem).
HWND Soak::FileDialogOf(int button)
{
    if (!Press(button))
        return nullptr;
    HWND dialog = program_.WaitForFileDialog();
    if (!dialog)
        Problem("no file dialog for button " + std::to_string(button));
    return dialog;
}

bool Soak::Save(const std::string &path)
{
    HWND dialog = FileDialogOf(kSaveFile);
    if (!dialog || !qtd::FillFileDialog(dialog, path))
        return false;
    const Bytes expected = KeyFileOf(model_);
    bool done = qtd::WaitUntil([&] { return !IsWindow(dialog) && Idle() && qtd::FileExists(path); }, 10000);
    bytesChecked_ += (long)expected.size();
    Bytes written = AsBytes(qtd::ReadFileBytes(path));
    LostBytes(Differences(written, expected), "the saved file " + path);
    return done && written == expected;
}

bool Soak::Load(const std::string &path, const Bytes &cells)
{
    HWND dialog = FileDialogOf(kLoadFile);
    if (!dialog || !qtd::FillFileDialog(dialog, path))
        return false;
    const std::string expected = ExpectedViewOfTable(cells);
    bool done = qtd::WaitUntil([&] { return !IsWindow(dialog) && View() == expected && Idle(); }, 10000);
    bytesChecked_ += kLockBytes;
    if (!done) {
        LostBytes(std::max(1L, Differences(BytesOfView(View()), Bytes(cells.begin() + 1, cells.end()))),
                  "the view after loading " + path);
        return false;
    }
    model_ = cells;
    hasData_ = true;
    return true;
}

// The question that follows a whole write: answered Tak (the check's box
// must read `result`, which is then dismissed) or Nie. It names the copy
// of `copyOf` the write kept, which is on disk by then.
bool Soak::AnswerCheckQuestion(bool check, const std::string &result, bool error, const Bytes *copyOf)
{
    HWND question = program_.WaitForMessageBox();
    if (!question) {
        Problem("no question after a write");
        return false;
    }
    std::string copy;
    bool ok = ExpectNewCopies(copyOf, &copy);
    const std::string expected = copyOf ? CheckQuestionNaming(copy) : std::string(kCheckQuestion);
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(question);
    if (info.text != expected || info.caption != kProgramCaption || info.owner != main_) {
        Problem("question \"" + info.text + "\" instead of \"" + expected + "\"");
        ok = false;
    }
    qtd::AnswerMessageBox(question, check ? IDYES : IDNO);
    if (!qtd::WaitUntil([&] { return !IsWindow(question); })) {
        Problem("the question stays");
        return false;
    }
    if (!check)
        return ok;
    if (error)
        return ExpectReport(result, main_) && ok;
    HWND box = program_.WaitForMessageBox();
    if (!box) {
        Problem("no result of the check");
        return false;
    }
    info = qtd::ReadMessageBox(box);
    if (info.text != result || info.caption != kProgramCaption) {
        Problem("check \"" + info.text + "\" instead of \"" + result + "\"");
        ok = false;
    }
    qtd::AnswerMessageBox(box, IDOK);
    if (!qtd::WaitUntil([&] { return !IsWindow(box); })) {
        Problem("the check's box stays");
        return false;
    }
    return ok;
}

bool Soak::AnswerNoCopyQuestion(int received, bool writeAnyway)
{
    HWND warning = program_.WaitForMessageBox();
    if (!warning) {
        Problem("no warning that the lock's table came in part");
        return false;
    }
    const std::string expected = NoCopyQuestion(received);
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(warning);
    bool ok = info.text == expected && info.caption == kProgramCaption && info.owner == main_ &&
              info.icon == qtd::BoxIcon::Warning;
    if (!ok)
        Problem("warning \"" + info.text + "\" (" + qtd::BoxIconName(info.icon) + ") instead of \"" + expected + "\"");
    qtd::AnswerMessageBox(warning, writeAnyway ? IDYES : IDNO);
    if (!qtd::WaitUntil([&] { return !IsWindow(warning); })) {
        Problem("the warning stays");
        return false;
    }
    return ok;
}

bool Soak::ExpectNewCopies(const Bytes *lockTable, std::string *path)
{
    std::vector<std::string> now = qtd::FilesIn(copiesDir_), fresh;
    std::set_difference(now.begin(), now.end(), copiesSeen_.begin(), copiesSeen_.end(), std::back_inserter(fresh));
    const size_t gone = copiesSeen_.size() + fresh.size() - now.size();
    copiesSeen_ = now;
    if (gone > 0) {
        Problem(std::to_string(gone) + " copies of locks' tables gone from " + copiesDir_);
        return false;
    }
    if (!lockTable) {
        if (!fresh.empty())
            Problem(std::to_string(fresh.size()) + " copies made where none may be: " + fresh.front());
        return fresh.empty();
    }
    if (fresh.size() != 1) {
        Problem(std::to_string(fresh.size()) + " copies of the lock's table for one write in " + copiesDir_);
        return false;
    }
    const std::string copy = qtd::JoinPath(copiesDir_, fresh.front());
    if (path)
        *path = copy;
    const Bytes expected = KeyFileOfLockRead(*lockTable);
    const Bytes kept = AsBytes(qtd::ReadFileBytes(copy));
    bytesChecked_ += (long)expected.size();
    copiesChecked_++;
    LostBytes(Differences(kept, expected), "the copy " + copy);
    return kept == expected;
}

bool Soak::ExpectInterface(bool open)
{
    bool followed = qtd::WaitUntil([&] { return Enabled(kReadLock) == open; }, 3000);
    if (!followed)
        Problem(open ? "the interface was closed, though it is still there" : "the lock buttons stay on for an interface gone");
    return followed;
}

bool Soak::ExpectGivenUpEnd(unsigned long long traceFrom, bool interfaceGone)
{
    qtd::Trace trace = qtd::Trace::Parse(ReadFrom(tracePath_, traceFrom));
    std::vector<qtd::TraceLine> calls;
    long lastRead = -1;
    for (const qtd::TraceLine &line : trace.Lines()) {
        if (!line.isCall)
            continue;
        if (line.name == "FT_Read")
            lastRead = (long)calls.size();
        calls.push_back(line);
    }
    std::vector<std::string> seen;
    for (size_t i = lastRead + 1; lastRead >= 0 && i < calls.size(); i++)
        seen.push_back(calls[i].name + "=" + calls[i].result);
    const std::vector<std::string> expected = GivenUpEnd(interfaceGone);
    bool ok = lastRead >= 0 && seen == expected;
    std::string shown;
    for (const std::string &call : seen)
        shown += " " + call;
    if (!ok)
        Problem("after the answer given up on:" + (lastRead < 0 ? std::string(" no read") : shown) +
                (interfaceGone ? " (the interface gone)" : " (the interface still there)"));
    // The break that wakes the lock lasts its 100 ms.
    for (size_t i = lastRead + 1; ok && i + 1 < calls.size(); i++) {
        if (calls[i].name == "FT_SetBreakOn" && calls[i + 1].name == "FT_SetBreakOff" &&
            calls[i + 1].ms - calls[i].ms < 99) {
            Problem("a break of " + std::to_string(calls[i + 1].ms - calls[i].ms) + " ms, too short to wake the lock");
            ok = false;
        }
    }
    return ok;
}

// The keys (1..50) in which two tables of 250 differ, as the check lists them.
std::string DifferingKeys(const Bytes &a, const Bytes &b)
{
    std::string keys;
    for (int key = 1; key <= 50; key++) {
        if (!std::equal(a.begin() + (key - 1) * 5, a.begin() + key * 5, b.begin() + (key - 1) * 5))
            keys += (keys.empty() ? "" : ", ") + std::to_string(key);
    }
    return keys;
}

bool Soak::Write()
{
    const Bytes lockBefore = LockMemory();
    if (!Press(kWriteLock))
        return false;
    // Now and then the write is checked: the lock stores every table.
    if (!AnswerCheckQuestion(random_() % 3 == 0, kCheckPassed, false, &lockBefore))
        return false;
    const Bytes expected(model_.begin() + 1, model_.end());
    bool done = qtd::WaitUntil([&] { return LockMemory() == expected && Idle(); }, 10000);
    bytesChecked_ += kLockBytes;
    if (!done)
        LostBytes(std::max(1L, Differences(LockMemory(), expected)), "the lock's memory after a write");
    return done;
}

bool Soak::SaveExpectingReport(const std::string &path, bool overwrite, const std::string &report)
{
    HWND dialog = FileDialogOf(kSaveFile);
    if (!dialog || !qtd::FillFileDialog(dialog, path))
        return false;
    if (overwrite) {
        HWND question = program_.WaitForMessageBox();
        if (!question) {
            Problem("the save dialog did not ask before replacing " + path);
            return false;
        }
        qtd::AnswerMessageBox(question, IDYES);
        qtd::WaitUntil([&] { return !IsWindow(question); });
    }
    return ExpectReport(report, main_);
}

bool Soak::LoadExpectingReport(const std::string &path, const std::string &report)
{
    HWND dialog = FileDialogOf(kLoadFile);
    return dialog && qtd::FillFileDialog(dialog, path) && ExpectReport(report, main_);
}

// The program's table is what it was: saving it gives the same file.
bool Soak::CheckTableKept()
{
    if (!hasData_) {
        bool ok = View().empty() && !Enabled(kSaveFile);
        if (!ok)
            Problem("the program shows data it never had");
        return ok;
    }
    if (View() != ExpectedViewOfTable(model_)) {
        LostBytes(std::max(1L, Differences(BytesOfView(View()), Bytes(model_.begin() + 1, model_.end()))),
                  "the view after a fault");
        return false;
    }
    std::string check = qtd::JoinPath(keysDir_, Next("check"));
    bool ok = Save(check);
    DeleteFileA(check.c_str());
    return ok;
}

bool Soak::CheckFolderKept(const std::vector<std::string> &before, const std::string &what)
{
    std::vector<std::string> after = qtd::FilesIn(keysDir_);
    if (after != before)
        Problem(what + ": the key folder changed (" + std::to_string(before.size()) + " files before, " +
                std::to_string(after.size()) + " after)");
    return after == before;
}

bool Soak::NormalCycle()
{
    if ((!deviceOpen_ || random_() % 10 == 0) && !ChooseDevice())
        return false;
    // The lock gets a new table behind the program's back: a read that
    // showed stale data would not match it.
    Bytes lockTable = NewLockTable();
    if (!WriteBytes(lockPath_, lockTable)) {
        Problem("cannot give the lock a new table");
        return false;
    }
    if (!Read(lockTable))
        return false;
    std::string savedPath = qtd::JoinPath(keysDir_, Next("cycle"));
    if (!Save(savedPath))
        return false;
    // The last 20 saved files are kept for loading.
    saved_.push_back({savedPath, model_});
    if (saved_.size() > 20) {
        DeleteFileA(saved_.front().path.c_str());
        saved_.erase(saved_.begin());
    }
    // Another saved file, never the one just saved: the write must change the lock.
    const SavedFile other = saved_[random_() % (saved_.size() - 1)];
    if (!Load(other.path, other.cells))
        return false;
    return Write();
}

bool Soak::FaultCycle(Fault fault, bool &atWrite)
{
    atWrite = false;
    // The lock gets a new table first, so that a half read mixed into the
    // program's table, or a stray write, would show.
    if (!WriteBytes(lockPath_, NewLockTable())) {
        Problem("cannot give the lock a new table");
        return false;
    }
    const Bytes lockBefore = LockMemory();
    Bytes lockAfter = lockBefore; // what the lock must hold after the fault
    const std::vector<std::string> keysBefore = qtd::FilesIn(keysDir_);
    bool interfaceChanged = false; // the scenario was changed for the fault
    bool ok = false;
    switch (fault) {
    case FAULT_UNPLUG_READ:
    case FAULT_READ_FAILS:
    case FAULT_SILENT_LOCK:
    case FAULT_SHORT_ANSWER: {
        int at = 1 + (int)(random_() % kLockBytes);
        int count = (int)(random_() % kLockBytes);
        // The fault hits a read, or the read of the lock's table that a
        // write begins with: a read's message then, and nothing written.
        const bool write = hasData_ && random_() % 2;
        atWrite = write;
        const bool gone = fault == FAULT_UNPLUG_READ;
        std::string device, faults, report;
        int received = 0;
        if (fault == FAULT_UNPLUG_READ) {
            faults = "unplug_at_read = " + std::to_string(at) + "\n";
            report = Closed(kReadFailed);
        } else if (fault == FAULT_READ_FAILS) {
            faults = "read." + std::to_string(at) + " = 4\n";
            report = kReadFailed;
        } else if (fault == FAULT_SILENT_LOCK) {
            device = "answer = silent\n";
        } else {
            device = "answer = first " + std::to_string(count) + "\n";
            received = count;
        }
        // A lock that sent part of its table, on an interface still there:
        // a read says how much came; a write cannot keep a copy and asks
        // first, and Tak writes all the same.
        const bool partOfTable = fault == FAULT_SILENT_LOCK || fault == FAULT_SHORT_ANSWER;
        if (partOfTable)
            report = ShortRead(received);
        const bool writeAnyway = write && partOfTable && random_() % 2;
        interfaceChanged = true;
        ok = WriteScenario(device, faults) && ChooseDevice();
        const unsigned long long traceFrom = TraceMark();
        ok = ok && Press(write ? kWriteLock : kReadLock);
        if (ok && write && partOfTable) {
            // The lock is woken afresh before the warning asks.
            HWND warning = program_.WaitForMessageBox();
            ok = warning && ExpectGivenUpEnd(traceFrom, false);
            ok = AnswerNoCopyQuestion(received, writeAnyway) && ok;
            if (writeAnyway) {
                ok = AnswerCheckQuestion(false, "", false, nullptr) && ok;
                lockAfter.assign(model_.begin() + 1, model_.end());
                ok = qtd::WaitUntil([&] { return LockMemory() == lockAfter && Idle(); }, 10000) && ok;
            }
        } else if (ok) {
            ok = ExpectReport(report, main_) && ExpectGivenUpEnd(traceFrom, gone);
        }
        ok = ExpectInterface(!gone) && ok;
        ok = CheckTableKept() && ok;
        break;
    }
    case FAULT_UNPLUG_WRITE:
    case FAULT_COMMAND_BYTE: {
        int at = 1 + (int)(random_() % kLockBytes);
        // What goes wrong: a data byte of the write (write.N), the first
        // command byte (a read's "R", or the "R" that begins a write), or
        // the second (the write's "W", after the read of the lock's table).
        int variant = fault == FAULT_UNPLUG_WRITE ? 0 : 1 + (int)(random_() % 3);
        bool write = variant != 1;
        atWrite = write;
        std::string faults = variant == 0 ? "write." + std::to_string(at) + " = 4\n"
                             : variant == 3 ? "command.2 = 4\n"
                                            : "command = 4\n";
        // A write cut short after "W" says how many bytes the lock got, and
        // closes the interface; the copy of the lock's table was kept first.
        const bool cutShort = variant == 0 || variant == 3;
        const std::string report = variant == 0 ? WriteInterrupted(at - 1) : variant == 3 ? WriteInterrupted(0)
                                                                                         : kSendFailed;
        interfaceChanged = true;
        ok = WriteScenario("", faults) && ChooseDevice() && Press(write ? kWriteLock : kReadLock) &&
             ExpectReport(report, main_);
        ok = ExpectNewCopies(cutShort ? &lockBefore : nullptr) && ok;
        ok = ExpectInterface(!cutShort) && ok;
        ok = CheckTableKept() && ok;
        break;
    }
    case FAULT_WRITE_NOT_STORED: {
        // The check names every key in which the lock's table is not the
        // program's; the lock keeps its table, the program its own.
        const std::string keys = DifferingKeys(Bytes(model_.begin() + 1, model_.end()), lockBefore);
        interfaceChanged = true;
        atWrite = true;
        ok = WriteScenario("keeps_own_table = yes\n") && ChooseDevice() && Press(kWriteLock) &&
             (keys.empty() ? AnswerCheckQuestion(true, kCheckPassed, false, &lockBefore)
                           : AnswerCheckQuestion(true, KeysDiffer(keys), true, &lockBefore));
        ok = CheckTableKept() && ok;
        break;
    }
    case FAULT_OPEN:
        interfaceChanged = true;
        ok = WriteScenario("", "open.0 = 3\n") && ChooseDeviceThatFailsToOpen(program_, main_);
        deviceOpen_ = false;
        break;
    case FAULT_SAVE_READ_ONLY_FOLDER:
        // Not even root may create a file among the kernel's process files.
        ok = SaveExpectingReport("Z:\\proc\\qt52804-soak.dat", false, kCannotOpen);
        break;
    case FAULT_SAVE_VANISHED_FOLDER: {
        std::string folder = qtd::JoinPath(workDir_, "vanished");
        CreateDirectoryA(folder.c_str(), nullptr);
        RemoveDirectoryA(folder.c_str());
        ok = SaveExpectingReport(qtd::JoinPath(folder, "klucze.dat"), false, kCannotOpen);
        if (GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
            Problem("a failed save created the vanished folder");
            ok = false;
        }
        break;
    }
    case FAULT_SAVE_HELD_FILE: {
        const SavedFile &target = saved_[random_() % saved_.size()];
        Bytes before = AsBytes(qtd::ReadFileBytes(target.path));
        HANDLE holder = CreateFileA(target.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ok = holder != INVALID_HANDLE_VALUE && SaveExpectingReport(target.path, true, kCannotWrite);
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        LostBytes(Differences(AsBytes(qtd::ReadFileBytes(target.path)), before), "the earlier file " + target.path);
        break;
    }
    case FAULT_LOAD_TOO_LONG:
    case FAULT_LOAD_UNREADABLE: {
        bool tooLong = fault == FAULT_LOAD_TOO_LONG;
        std::string path = tooLong ? qtd::JoinPath(faultFilesDir_, "too-long.dat")
                                   : qtd::ToWinePath(QT52804_UNREADABLE_FILE);
        ok = LoadExpectingReport(path, tooLong ? kFileTooLong : kCannotRead);
        ok = CheckTableKept() && ok;
        break;
    }
    case FAULT_SECOND_COPY:
        ok = SecondCopyCannotOpen();
        break;
    case FAULT_COUNT:
        break;
    }
    // No copy but the ones checked above.
    ok = ExpectNewCopies(nullptr) && ok;
    // Whatever the fault, the lock (unless the locksmith wrote all the same)
    // and the key files stay as they were.
    LostBytes(Differences(LockMemory(), lockAfter), "the lock's memory after a fault");
    ok = CheckFolderKept(keysBefore, FaultName(fault)) && ok;
    if (interfaceChanged) {
        // The interface comes back as it was; the next cycle chooses it again.
        ok = WriteScenario() && ok;
        deviceOpen_ = false;
    }
    return ok && problems_.empty();
}

// A second copy of the program, started while this one holds the
// interface: its open fails with its report, and it ends cleanly.
bool Soak::SecondCopyCannotOpen()
{
    qtd::LaunchOptions launch = qtd::DefaultLaunch("soak-second");
    launch.env = {{"QT52804_SIM", scenarioPath_}};
    qtd::Program second;
    if (!second.Start(launch)) {
        Problem("the second copy did not start: " + second.Error());
        return false;
    }
    HWND secondMain = second.WaitForMainWindow(30000);
    if (!secondMain) {
        Problem("the second copy shows no main window");
        return false;
    }
    bool ok = ChooseDeviceThatFailsToOpen(second, secondMain);
    qtd::Click(secondMain, kExit);
    DWORD code = 99;
    if (!second.WaitForExit(&code) || code != 0) {
        Problem("the second copy did not end with 0");
        ok = false;
    }
    return ok;
}

int Soak::Run()
{
    LARGE_INTEGER begin;
    QueryPerformanceCounter(&begin);
    std::vector<watch::Sample> samples;
    if (!Start()) {
        for (const std::string &p : problems_)
            std::printf("soak: %s\n", p.c_str());
        return 1;
    }
    samples.push_back(watch::Take(program_.Handle(), program_.Pid(), 0, SecondsSince(begin)));

    // Fault kinds come out of a shuffled bag, so each comes equally often;
    // the first bag is spread over the run so that even a short run sees
    // every kind. A fault cycle follows a normal one, never another fault.
    std::vector<Fault> bag;
    auto refill = [&] {
        for (int f = 0; f < FAULT_COUNT; f++)
            bag.push_back((Fault)f);
        std::shuffle(bag.begin(), bag.end(), random_);
    };
    refill();
    const int normalCycles = options_.cycles - options_.realCycles;
    bool lastWasFault = true; // the first cycle gives the table its data
    int done = 0;
    for (int cycle = 1; cycle <= options_.cycles; cycle++) {
        problems_.clear();
        if (cycle == normalCycles + 1 && options_.realCycles > 0) {
            realTiming_ = true;
            WriteScenario();
            deviceOpen_ = false;
        }
        int cyclesLeft = normalCycles - cycle + 1;
        bool fault = cycle <= normalCycles && !lastWasFault &&
                     (random_() % 100 < 25 || (int)bag.size() * 2 >= cyclesLeft);
        bool ok;
        if (fault) {
            Fault kind = bag.back();
            bag.pop_back();
            if (bag.empty())
                refill();
            bool atWrite = false;
            ok = FaultCycle(kind, atWrite);
            tally_.times[kind]++;
            tally_.asExpected[kind] += ok;
            tally_.atWrite[kind] += atWrite;
        } else {
            ok = NormalCycle() && problems_.empty();
        }
        lastWasFault = fault;
        done = cycle;
        if (!ok) {
            failedCycles_++;
            std::printf("soak: cycle %d failed%s%s\n", cycle, fault ? " (fault cycle)" : "",
                        realTiming_ ? " (real timing)" : "");
            for (const std::string &p : problems_)
                std::printf("  %s\n", p.c_str());
            Recover();
            deviceOpen_ = false;
        }
        if (!program_.IsRunning() || !Answers(main_)) {
            std::printf("soak: the program is gone or does not answer after cycle %d\n", cycle);
            failedCycles_++;
            break;
        }
        if (cycle % options_.sampleEvery == 0 || cycle == options_.cycles)
            samples.push_back(watch::Take(program_.Handle(), program_.Pid(), cycle, SecondsSince(begin)));
        if (cycle % 50 == 0) {
            std::printf("soak: %d cycles, %.0f s\n", cycle, SecondsSince(begin));
            std::fflush(stdout);
        }
    }
    if (program_.IsRunning()) {
        qtd::Click(main_, kExit);
        DWORD code = 99;
        if (!program_.WaitForExit(&code) || code != 0) {
            std::printf("soak: the program did not end with 0\n");
            failedCycles_++;
        }
    }
    Report(done, SecondsSince(begin), samples);
    bool leak = false;
    for (int c = 0; c < watch::COUNTER_COUNT; c++)
        leak = leak || watch::Judge(samples, (watch::Counter)c, options_.warmUp).leak;
    return failedCycles_ == 0 && bytesLost_ == 0 && !leak && done == options_.cycles ? 0 : 1;
}

void Soak::Report(int cyclesDone, double seconds, const std::vector<watch::Sample> &samples)
{
    std::string text;
    char line[2048];
    std::snprintf(line, sizeof line,
                  "cycles: %d of %d (seed %u, the last %d at real line timing)\n"
                  "time: %.0f s, %.2f s per cycle\n"
                  "failed cycles: %d\nbytes checked: %ld, lost: %ld\n"
                  "copies of locks' tables kept before the writes: %d, each checked (in %s)\n\nfaults:\n",
                  cyclesDone, options_.cycles, options_.seed, options_.realCycles, seconds,
                  cyclesDone ? seconds / cyclesDone : 0.0, failedCycles_, bytesChecked_, bytesLost_, copiesChecked_,
                  documentsDir_.c_str());
    text += line;
    for (int f = 0; f < FAULT_COUNT; f++) {
        std::snprintf(line, sizeof line, "  %-36s %4d times, %4d ended as they must, %4d of them in a write\n",
                      FaultName((Fault)f), tally_.times[f], tally_.asExpected[f], tally_.atWrite[f]);
        text += line;
    }
    std::snprintf(line, sizeof line, "\ncounters (baseline: first sample at or after cycle %d):\n", options_.warmUp);
    text += line;
    for (int c = 0; c < watch::COUNTER_COUNT; c++) {
        watch::Counter counter = (watch::Counter)c;
        watch::Verdict v = watch::Judge(samples, counter, options_.warmUp);
        const watch::CounterInfo &info = watch::Info(counter);
        if (!v.measured)
            std::snprintf(line, sizeof line, "  %-15s not measured: the system answers 0 (%s)\n", info.name,
                          info.source);
        else if (info.bound < 0)
            std::snprintf(line, sizeof line, "  %-15s first %lld, last %lld, highest %lld: not judged (%s)\n",
                          info.name, v.first, v.last, v.highest, info.whyBound);
        else
            std::snprintf(line, sizeof line,
                          "  %-15s first %lld, last %lld, highest %lld, growth after warm-up %+lld (bound %lld): %s\n",
                          info.name, v.first, v.last, v.highest, v.growth, info.bound, v.leak ? "LEAK" : "ok");
        text += line;
    }
    std::fputs(text.c_str(), stdout);
    CreateDirectoryA(options_.outDir.c_str(), nullptr);
    WriteText(qtd::JoinPath(options_.outDir, "report.txt"), text);
    WriteText(qtd::JoinPath(options_.outDir, "counters.csv"), watch::Csv(samples));
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: soak [--cycles N] [--seed S] [--real-cycles R] [--sample-every K] "
                             "[--warm-up W] --out DIR\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    return Soak(options).Run();
}
