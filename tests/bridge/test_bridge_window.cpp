// Window tests of the unchanged program with the bridge libraries beside it,
// through Wine's serial port to the lock model on a Linux pseudo-terminal:
// the device list shows the port; read, save, load and write move every byte
// unchanged, and every write first keeps a copy of the table the lock held;
// a silent lock, a short answer and a line that hangs up in a read end with
// the program's reports (the lock woken afresh, or the interface closed) and
// leave it usable; a lock that sends part of its table before a write is
// written only when the locksmith says so; a line that hangs up before the
// data fails the write; a port that another copy of the program has open
// cannot be opened. The program and libraries come from bridge_target.h, so
// the same tests can run another build (e.g. x86).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bridge_target.h"
#include "gui_test.h"
#include "key_bytes.h"
#include "lock_model.h"
#include "lock_session.h"

namespace {

using namespace qtui;

// The row the program shows for the test port: its name, the description
// that names its link, and no chip ID (a COM port has none).
bool IsTestPortRow(const std::string &row, const qtd::TestPort &port)
{
    const std::string head = "SN: " + port.name + ": ", tail = ", ID: 00000000";
    return row.size() > head.size() + tail.size() && row.compare(0, head.size(), head) == 0 &&
           row.compare(row.size() - tail.size(), tail.size(), tail) == 0 &&
           bridgetest::DescribesTestPort(row.substr(head.size(), row.size() - head.size() - tail.size()),
                                         port.linkPath);
}

const char kLine9600Raw[] = "speed=9600/9600 bits=8 parity=none stop=1 flow=none raw=yes";

// One run of the program with the bridge libraries, and the lock models
// on its test port.
class BridgeSession {
    // First in, last out: Documents is put back once the program has ended.
    qtd::Documents documents_;

public:
    void Start(const std::string &name)
    {
        name_ = name;
        std::string why;
        ASSERT_TRUE(qtd::FindTestPort(&port, &why)) << why;
        qtd::LaunchOptions options;
        options.testName = name;
        options.exe = bridgetest::ProgramExe();
        options.files = {{bridgetest::BridgeLibrary("FTD2XX.dll"), "", ""}, {qtd::ChipIdLibrary(), "", ""}};
        tracePath_ = qtd::JoinPath(qtd::WorkDirFor(name), "bridge-trace.txt");
        options.env = {{"QT52804_BRIDGE_TRACE", tracePath_}};
        // The user's Documents, where every write keeps a copy of the
        // lock's table: a folder of the run's own, empty.
        documentsDir_ = qtd::WorkDirFor(name + "-dokumenty");
        ASSERT_TRUE(qtd::RemoveFolder(documentsDir_)) << documentsDir_;
        ASSERT_TRUE(qtd::MakeFolders(documentsDir_)) << documentsDir_;
        ASSERT_TRUE(documents_.To(documentsDir_));
        ASSERT_EQ(qtd::ShellFolder(CSIDL_PERSONAL), documentsDir_) << "Documents was not redirected";
        ASSERT_TRUE(program.Start(options)) << program.Error();
        main = program.WaitForMainWindow();
        ASSERT_NE(main, nullptr) << "the main window did not appear";
    }

    // A lock on the test port; a later one takes the port over from an
    // earlier one, as a lock plugged in anew.
    void StartLock(const Bytes &table, const qtd::LockModelOptions &options = {})
    {
        std::string dir = qtd::WorkDirFor(name_ + "-lock" + std::to_string(locks_.size() + 1));
        locks_.emplace_back(new qtd::LockModel);
        ASSERT_TRUE(locks_.back()->Start(dir, port, table, options)) << locks_.back()->Error();
    }
    qtd::LockModel &Lock() { return *locks_.back(); }

    // The folder of the copies in the run's own Documents, and the copies in it.
    std::string CopiesFolder() const { return CopiesFolderIn(documentsDir_); }
    std::vector<std::string> Copies() const { return qtd::FilesIn(CopiesFolder()); }

    qtd::Trace Trace() const { return qtd::Trace::Load(tracePath_); }
    std::string TraceFile() const { return qtd::ReadFileBytes(tracePath_); }
    std::string View() const { return qtd::ControlText(main, kHexView); }
    bool Enabled(int id) const { return qtd::IsEnabled(qtd::Control(main, id)); }

    void Press(int id)
    {
        ASSERT_TRUE(qtd::WaitUntil([&] { return Enabled(id); }, 2000)) << "button " << id << " is disabled";
        ASSERT_TRUE(qtd::Click(main, id));
    }

    // Opens the device dialog and selects the test port's row; returns the dialog.
    HWND SelectTestPort()
    {
        EXPECT_NO_FATAL_FAILURE(Press(kChooseDevice));
        HWND dialog = program.WaitForDeviceDialog();
        EXPECT_NE(dialog, nullptr) << "no device dialog";
        if (!dialog)
            return nullptr;
        HWND list = qtd::Control(dialog, kDeviceList);
        std::vector<std::string> rows = qtd::ListRows(list);
        EXPECT_EQ(qtd::Text(dialog), kCaptionWithCount + std::to_string(rows.size()));
        int index = -1;
        for (size_t i = 0; i < rows.size(); i++) {
            if (IsTestPortRow(rows[i], port))
                index = (int)i;
        }
        std::string shown;
        for (const std::string &row : rows)
            shown += "\n  " + row;
        EXPECT_GE(index, 0) << "no row of " << port.name << " (" << port.linkPath << ") among:" << shown;
        if (index < 0)
            return nullptr;
        DWORD_PTR ignored;
        EXPECT_NE(SendMessageTimeoutA(list, LB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, 2000, &ignored), 0);
        EXPECT_EQ(qtd::ListSelection(list), index);
        return dialog;
    }

    // "Wybierz interfejs USB", the test port's row, "Wybierz": the port opens.
    void ChooseTestPort()
    {
        HWND dialog = SelectTestPort();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(qtd::Click(dialog, IDOK));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }))
            << "the port was not opened\n" << Trace().Dump();
        EXPECT_TRUE(program.MessageBoxes().empty());
        EXPECT_TRUE(qtd::WaitUntil([&] { return Enabled(kReadLock); }));
    }

    // Waits for the one report the program should show now, owned by
    // `owner`, checks its form and text, and returns it still open.
    HWND ExpectReport(const std::string &text, HWND owner, DWORD timeoutMs = qtd::kDefaultTimeoutMs)
    {
        HWND box = program.WaitForMessageBox(timeoutMs);
        EXPECT_NE(box, nullptr) << "no report \"" << text << "\"\n" << Trace().Dump();
        if (!box)
            return nullptr;
        ExpectErrorReport(box, text, owner);
        EXPECT_EQ(program.MessageBoxes().size(), 1u);
        return box;
    }

    // Waits until the program answers messages again (a command has ended).
    bool Responsive()
    {
        return qtd::WaitUntil([&] {
            DWORD_PTR ignored;
            return SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500, &ignored) != 0;
        });
    }

    void ReadWholeLock(const Bytes &expected)
    {
        ASSERT_NO_FATAL_FAILURE(Press(kReadLock));
        const std::string view = ExpectedView(expected, kLockBytes);
        ASSERT_TRUE(qtd::WaitUntil([&] { return View() == view || !program.MessageBoxes().empty(); }))
            << "view:\n" << View() << "\n" << Trace().Dump();
        ASSERT_TRUE(Responsive());
        EXPECT_TRUE(program.MessageBoxes().empty());
        ASSERT_EQ(View(), view);
    }

    // Presses a file button and answers its dialog with this path.
    void ChooseFile(int button, const std::string &path)
    {
        ASSERT_NO_FATAL_FAILURE(Press(button));
        HWND dialog = program.WaitForFileDialog();
        ASSERT_NE(dialog, nullptr) << "no file dialog";
        ASSERT_TRUE(qtd::FillFileDialog(dialog, path));
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog); }));
    }

    void Quit()
    {
        ASSERT_TRUE(program.MessageBoxes().empty());
        ASSERT_TRUE(qtd::Click(main, kExit));
        DWORD code = 0xFFFFFFFF;
        ASSERT_TRUE(program.WaitForExit(&code)) << "the program did not end";
        EXPECT_EQ(code, 0u);
    }

    qtd::TestPort port;
    qtd::Program program;
    HWND main = nullptr;

private:
    std::string name_, tracePath_, documentsDir_;
    std::vector<std::unique_ptr<qtd::LockModel>> locks_;
};

// The lock's record of the line at its last command `command`.
std::string LineAt(qtd::LockModel &lock, unsigned char command)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "TERMIOS 0x%02X ", command);
    std::vector<std::string> seen = lock.EventsStartingWith(prefix);
    return seen.empty() ? std::string("(no record)") : seen.back();
}

// "Zapisz do zamka": the lock is asked for its table first ("R", answered
// in full), which the program keeps as a copy in the run's Documents; then
// it takes all 250 bytes as they are, on a line set to 9600 8N1 raw, and
// the program asks whether to check the write, naming the copy. Tak
// (IDYES): the lock is asked for its table again, which is the one sent;
// Nie (IDNO): it is asked nothing more.
void WriteWholeLock(BridgeSession &session, const Bytes &expected, int answer)
{
    const Bytes before = session.Lock().Memory();
    const std::vector<std::string> copiesBefore = session.Copies();
    const size_t gotBefore = session.Lock().EventsStartingWith("GOT ").size();
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    ASSERT_TRUE(session.Lock().WaitForEvent("LOCK accepted 250 bytes", 15000)) << session.Lock().LogText();
    HWND question = session.program.WaitForMessageBox();
    ASSERT_NE(question, nullptr) << "no question after the write";
    std::vector<std::string> copies = session.Copies();
    ASSERT_EQ(copies.size(), copiesBefore.size() + 1) << "one copy of the lock's table for the write";
    std::string copy;
    for (const std::string &name : copies)
        if (std::find(copiesBefore.begin(), copiesBefore.end(), name) == copiesBefore.end())
            copy = qtd::JoinPath(session.CopiesFolder(), name);
    EXPECT_EQ(AsBytes(qtd::ReadFileBytes(copy)), KeyFileOfLockRead(before))
        << "the copy is not the table the lock held before the write";
    qtd::MessageBoxInfo info = qtd::ReadMessageBox(question);
    EXPECT_EQ(info.text, CheckQuestionNaming(copy));
    EXPECT_EQ(info.owner, session.main);
    // The copy's "R", then "W" and the table.
    std::vector<std::string> got = session.Lock().EventsStartingWith("GOT ");
    ASSERT_EQ(got.size(), gotBefore + 2 + kLockBytes) << session.Lock().LogText();
    EXPECT_EQ(got[gotBefore].compare(0, 8, "GOT 0x52"), 0) << got[gotBefore];
    EXPECT_EQ(got[gotBefore + 1].compare(0, 8, "GOT 0x57"), 0) << got[gotBefore + 1];
    ASSERT_TRUE(qtd::AnswerMessageBox(question, answer));
    if (answer == IDYES) {
        HWND passed = session.program.WaitForMessageBox(qtd::kDefaultTimeoutMs, question);
        ASSERT_NE(passed, nullptr) << "no result of the check\n" << session.Trace().Dump();
        info = qtd::ReadMessageBox(passed);
        EXPECT_EQ(info.text, kCheckPassed);
        EXPECT_EQ(info.caption, kProgramCaption);
        EXPECT_EQ(info.icon, qtd::BoxIcon::Information) << qtd::BoxIconName(info.icon);
        ASSERT_NO_FATAL_FAILURE(DismissReport(passed));
    } else {
        ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(question); }));
        qtd::Pause(1500);
    }
    ASSERT_TRUE(session.Responsive());
    EXPECT_TRUE(session.program.MessageBoxes().empty());
    std::vector<std::string> gotAfter = session.Lock().EventsStartingWith("GOT ");
    ASSERT_EQ(gotAfter.size(), got.size() + (answer == IDYES ? 1 : 0)) << session.Lock().LogText();
    if (answer == IDYES) {
        EXPECT_EQ(gotAfter.back().compare(0, 8, "GOT 0x52"), 0) << gotAfter.back();
    }
    EXPECT_EQ(session.Lock().Memory(), expected);
    EXPECT_EQ(session.Copies().size(), copies.size()) << "a copy made after the write";
    EXPECT_TRUE(session.Lock().EventsStartingWith("LOCK ignored").empty()) << session.Lock().LogText();
    EXPECT_NE(LineAt(session.Lock(), 'W').find(kLine9600Raw), std::string::npos) << LineAt(session.Lock(), 'W');
}

// ---------------------------------------------------------------- the locksmith's road

TEST(BridgeWindow, ListReadSaveLoadWriteMoveEveryByteUnchanged)
{
    const Bytes first = bridgetest::Table(0), second = bridgetest::Table(1);
    BridgeSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName()));
    ASSERT_NO_FATAL_FAILURE(session.StartLock(first));
    ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());

    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(first));
    EXPECT_NE(LineAt(session.Lock(), 'R').find(kLine9600Raw), std::string::npos) << LineAt(session.Lock(), 'R');
    EXPECT_TRUE(session.Enabled(kSaveFile));

    std::string saved = session.program.WorkPath("odczyt.dat");
    ASSERT_NO_FATAL_FAILURE(session.ChooseFile(kSaveFile, saved));
    ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::FileExists(saved); }));
    ASSERT_TRUE(session.Responsive());
    std::string file = qtd::ReadFileBytes(saved);
    EXPECT_EQ(Bytes(file.begin(), file.end()), KeyFileOfLockRead(first)) << "the key file is not the table read";

    // Another table from a file goes into the lock, all 250 bytes of it.
    std::string other = session.program.WorkPath("nowe.dat");
    ASSERT_TRUE(WriteBytes(other, KeyFileOfLockRead(second)));
    ASSERT_NO_FATAL_FAILURE(session.ChooseFile(kLoadFile, other));
    const std::string view = ExpectedView(second, kLockBytes);
    ASSERT_TRUE(qtd::WaitUntil([&] { return session.View() == view; })) << session.View();
    ASSERT_NO_FATAL_FAILURE(WriteWholeLock(session, second, IDNO));
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// The same road in two runs of the program, each with one file dialog: read
// and save, then load into another lock and write. The emulated 32-bit runs
// take this one (see tests/x86/CMakeLists.txt).
TEST(BridgeWindow, ReadSaveQuitThenLoadChooseWriteEveryByteUnchanged)
{
    const Bytes first = bridgetest::Table(2), second = bridgetest::Table(3);
    const std::string name = CurrentTestName();
    std::string keyFile;
    {
        BridgeSession session;
        ASSERT_NO_FATAL_FAILURE(session.Start(name + "-read"));
        ASSERT_NO_FATAL_FAILURE(session.StartLock(first));
        ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());
        ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(first));
        EXPECT_NE(LineAt(session.Lock(), 'R').find(kLine9600Raw), std::string::npos) << LineAt(session.Lock(), 'R');
        keyFile = session.program.WorkPath("odczyt.dat");
        ASSERT_NO_FATAL_FAILURE(session.ChooseFile(kSaveFile, keyFile));
        ASSERT_TRUE(qtd::WaitUntil([&] { return qtd::FileExists(keyFile); }));
        ASSERT_TRUE(session.Responsive());
        ASSERT_NO_FATAL_FAILURE(session.Quit());
        std::string file = qtd::ReadFileBytes(keyFile);
        ASSERT_EQ(Bytes(file.begin(), file.end()), KeyFileOfLockRead(first)) << "the key file is not the table read";
    }

    // Another lock gets the first one's keys from the file.
    BridgeSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(name + "-write"));
    ASSERT_NO_FATAL_FAILURE(session.StartLock(second));
    ASSERT_NO_FATAL_FAILURE(session.ChooseFile(kLoadFile, keyFile));
    const std::string view = ExpectedView(first, kLockBytes);
    ASSERT_TRUE(qtd::WaitUntil([&] { return session.View() == view; })) << session.View();
    EXPECT_FALSE(session.Enabled(kWriteLock)) << "writing before a port is chosen";
    ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());
    ASSERT_NO_FATAL_FAILURE(WriteWholeLock(session, first, IDYES));
    EXPECT_EQ(session.View(), view) << "the check changes nothing in the window";
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- the trace

// The data bytes the trace's reads and writes show, in their order: every
// "0xHH" and every "bytes=HH HH ..." of an FT_Read or FT_Write line.
Bytes BytesShownInReadsAndWrites(const std::string &trace)
{
    auto hex = [](char c) { return std::isxdigit((unsigned char)c) != 0; };
    auto value = [](const std::string &two) { return (unsigned char)std::strtoul(two.c_str(), nullptr, 16); };
    Bytes shown;
    size_t start = 0;
    for (size_t end; start < trace.size(); start = end + 1) {
        end = trace.find('\n', start);
        if (end == std::string::npos)
            end = trace.size();
        const std::string line = trace.substr(start, end - start);
        if (line.find("FT_Read(") == std::string::npos && line.find("FT_Write(") == std::string::npos)
            continue;
        for (size_t at = 0; at + 4 <= line.size(); at++) {
            if (line.compare(at, 2, "0x") == 0 && hex(line[at + 2]) && hex(line[at + 3]) &&
                (at + 4 == line.size() || !hex(line[at + 4])))
                shown.push_back(value(line.substr(at + 2, 2)));
        }
        size_t list = line.find("bytes=");
        for (size_t at = list == std::string::npos ? line.size() : list + 6;
             at + 2 <= line.size() && hex(line[at]) && hex(line[at + 1]); at += 3)
            shown.push_back(value(line.substr(at, 2)));
    }
    return shown;
}

// Where a run of three consecutive bytes of `table` stands in `bytes`; -1 when none does.
long RunOfThreeIn(const Bytes &bytes, const Bytes &table)
{
    for (size_t i = 0; i + 3 <= table.size(); i++) {
        for (size_t j = 0; j + 3 <= bytes.size(); j++) {
            if (bytes[j] == table[i] && bytes[j + 1] == table[i + 1] && bytes[j + 2] == table[i + 2])
                return (long)i;
        }
    }
    return -1;
}

// The trace a user may be asked to send when a cable misbehaves: through a
// whole read and a checked write it shows every call, and of the data only
// the command bytes, never a byte of the table read or of the table written
// (nor of the table the write's copy reads first, nor of the one the check
// reads back); its first line says so. The bytes that crossed the line are
// checked on the lock model's side.
TEST(BridgeWindow, TraceOfAWholeReadAndWriteHoldsNoByteOfEitherTable)
{
    const Bytes read = bridgetest::Table(7), written = bridgetest::Table(8);
    BridgeSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName()));
    ASSERT_NO_FATAL_FAILURE(session.StartLock(read));
    ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(read));
    std::string other = session.program.WorkPath("nowe.dat");
    ASSERT_TRUE(WriteBytes(other, KeyFileOfLockRead(written)));
    ASSERT_NO_FATAL_FAILURE(session.ChooseFile(kLoadFile, other));
    ASSERT_TRUE(qtd::WaitUntil([&] { return session.View() == ExpectedView(written, kLockBytes); })) << session.View();
    ASSERT_NO_FATAL_FAILURE(WriteWholeLock(session, written, IDYES));
    ASSERT_NO_FATAL_FAILURE(session.Quit());

    const std::string text = session.TraceFile();
    const qtd::Trace trace = qtd::Trace::Parse(text);
    // Every call of both exchanges is there.
    size_t bytesRead = 0, writes = 0;
    for (const qtd::TraceLine &line : trace.Lines()) {
        bytesRead += line.name == "FT_Read" && line.args.find("got=1") != std::string::npos;
        writes += line.name == "FT_Write" && line.result == "0";
    }
    // The read, the copy's read before the write, and the check's read after it.
    EXPECT_EQ(bytesRead, 3u * kLockBytes) << text;
    EXPECT_EQ(writes, 4u + kLockBytes) << text;
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "# QT52804-WH bridge trace: calls, counts, statuses, times and port errors; of the data only the "
              "command byte written after a purge, never a byte of a key table nor anything computed from one");
    // Of the data, the command bytes only: "R", the copy's "R", "W", then the check's "R".
    EXPECT_EQ(BytesShownInReadsAndWrites(text), (Bytes{'R', 'R', 'W', 'R'})) << text;
    EXPECT_NE(trace.IndexOf("FT_Write", "command=0x52"), -1) << text;
    EXPECT_NE(trace.IndexOf("FT_Write", "command=0x57"), -1) << text;
    // No run of three bytes of either table: neither in the bytes the calls
    // show, one a line or several, nor anywhere in the text.
    const Bytes shown = BytesShownInReadsAndWrites(text);
    for (const Bytes *table : {&read, &written}) {
        EXPECT_EQ(RunOfThreeIn(shown, *table), -1) << "the trace shows the table's bytes from this cell on";
        const std::string form = FirstFormIn(text, FormsOfRunsOfThree(*table));
        EXPECT_EQ(form, "") << "the trace holds a run of the table: \"" << form << "\"";
    }
}

// ---------------------------------------------------------------- reads that end early

struct EarlyEndCase {
    const char *name;
    qtd::LockModelOptions lock;
    size_t arrived;        // bytes that came through the bridge before the end
    bool interfaceGone;    // the bridge finds the port gone: the interface is closed
    std::string report;
};

std::ostream &operator<<(std::ostream &out, const EarlyEndCase &c)
{
    return out << c.name;
}

qtd::LockModelOptions Answering(const char *answer, int hangupAfter = -1)
{
    qtd::LockModelOptions options;
    options.answer = answer;
    options.hangupAfterAnswer = hangupAfter;
    return options;
}

const EarlyEndCase kEarlyEndCases[] = {
    {"SilentLock", Answering("silent"), 0, false, "Odczytano tylko 0 z 250 bajtów"},
    {"ShortAnswer", Answering("first:100"), 100, false, "Odczytano tylko 100 z 250 bajtów"},
    // The line goes dead: Wine reads it as a quiet one, the bridge finds out.
    {"HangUpInTheRead", Answering("full", 120), 120, true, Closed(kReadFailed)},
};

class BridgeEarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

// The program reports, keeps no half table, and stays usable: the lock on a
// port still there is woken afresh (the break through the bridge), a port
// that is gone is closed; with a lock on the line again, the next read
// brings the whole table.
TEST_P(BridgeEarlyEnd, ReportsAndTheProgramStaysUsable)
{
    const EarlyEndCase &c = GetParam();
    const Bytes table = bridgetest::Table(2), later = bridgetest::Table(3);
    BridgeSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName()));
    ASSERT_NO_FATAL_FAILURE(session.StartLock(table, c.lock));
    ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());

    ASSERT_NO_FATAL_FAILURE(session.Press(kReadLock));
    DWORD pressed = GetTickCount();
    // One read time-out of 1.5 s at most, then the report.
    HWND box = session.ExpectReport(c.report, session.main, 6000);
    ASSERT_NE(box, nullptr);
    EXPECT_LT(GetTickCount() - pressed, 6000u);
    // The program held no table before, and a half one is not taken.
    EXPECT_EQ(session.View(), "");
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    qtd::Pause(300);
    EXPECT_FALSE(session.Enabled(kSaveFile));
    EXPECT_FALSE(session.Enabled(kWriteLock));
    EXPECT_EQ(session.Enabled(kReadLock), !c.interfaceGone) << "the lock buttons do not follow the interface";
    size_t arrived = 0;
    qtd::Trace trace = session.Trace();
    for (size_t i : trace.Find("FT_Read"))
        arrived += trace[i].args.find("got=1") != std::string::npos;
    EXPECT_EQ(arrived, c.arrived) << trace.Dump();
    // The exchange's end, after the read that brought nothing.
    std::vector<qtd::TraceLine> calls = CallsFrom(trace, 0);
    size_t lastRead = 0;
    for (size_t i = 0; i < calls.size(); i++)
        if (calls[i].name == "FT_Read")
            lastRead = i;
    ASSERT_GT(lastRead, 0u) << trace.Dump();
    ExpectCallsAt(calls, lastRead + 1, GivenUpEnd(c.interfaceGone));

    ASSERT_NO_FATAL_FAILURE(session.StartLock(later));
    ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(later));
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

INSTANTIATE_TEST_SUITE_P(Reads, BridgeEarlyEnd, ::testing::ValuesIn(kEarlyEndCases),
                         [](const ::testing::TestParamInfo<EarlyEndCase> &info) { return info.param.name; });

// ---------------------------------------------------------------- a write on a dead line

TEST(BridgeWindow, ALineThatHangsUpBeforeTheDataFailsTheWrite)
{
    const Bytes table = bridgetest::Table(4);
    BridgeSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName()));
    qtd::LockModelOptions options;
    options.hangupOnWrite = true;
    ASSERT_NO_FATAL_FAILURE(session.StartLock(table, options));
    ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));

    // The copy's read is answered in full; "W" went out, then the line was
    // gone: a write cut short, after which the interface is closed and the
    // lock buttons are off. The copy of the lock's table stays.
    ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
    HWND box = session.ExpectReport(WriteInterrupted(0), session.main);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(qtd::IsEnabled(qtd::Control(session.main, kReadLock)));
    EXPECT_FALSE(qtd::IsEnabled(qtd::Control(session.main, kWriteLock)));
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    EXPECT_TRUE(session.Lock().EventsStartingWith("LOCK accepted").empty());
    EXPECT_EQ(session.Lock().Memory(), table);
    std::vector<std::string> copies = session.Copies();
    ASSERT_EQ(copies.size(), 1u) << "one copy of the lock's table for the write";
    EXPECT_EQ(AsBytes(qtd::ReadFileBytes(qtd::JoinPath(session.CopiesFolder(), copies[0]))), KeyFileOfLockRead(table));
    qtd::Trace trace = session.Trace();
    long failed = trace.IndexOf("FT_Write", "", 0);
    while (failed >= 0 && trace[failed].result == "0")
        failed = trace.IndexOf("FT_Write", "", failed + 1);
    ASSERT_GE(failed, 0) << trace.Dump();
    EXPECT_EQ(trace[failed].result, "4") << trace[failed].text;
    EXPECT_EQ(trace.IndexOf("FT_Write", "", failed + 1), -1) << "writes after the failure\n" << trace.Dump();
    EXPECT_GE(trace.IndexOf("FT_Close", "", failed + 1), 0) << "the interface stays open\n" << trace.Dump();
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- a copy that cannot be kept

// A lock that sends only part of its table: the write's copy cannot be
// kept, and the program asks first. Nie: nothing goes to the lock (no "W"),
// no copy. Tak: the lock, woken afresh after the answer given up on, takes
// the whole table, and the question after the write names no copy.
TEST(BridgeWindow, ALockThatSendsPartOfItsTableIsWrittenOnlyWhenTheLocksmithSaysSo)
{
    const Bytes table = bridgetest::Table(9), written = bridgetest::Table(10);
    BridgeSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName()));
    ASSERT_NO_FATAL_FAILURE(session.StartLock(table, Answering("first:100")));
    std::string other = session.program.WorkPath("nowe.dat");
    ASSERT_TRUE(WriteBytes(other, KeyFileOfLockRead(written)));
    ASSERT_NO_FATAL_FAILURE(session.ChooseFile(kLoadFile, other));
    ASSERT_TRUE(qtd::WaitUntil([&] { return session.View() == ExpectedView(written, kLockBytes); })) << session.View();
    ASSERT_NO_FATAL_FAILURE(session.ChooseTestPort());

    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Tak" : "Nie");
        const size_t gotBefore = session.Lock().EventsStartingWith("GOT ").size();
        ASSERT_NO_FATAL_FAILURE(session.Press(kWriteLock));
        HWND warning = session.program.WaitForMessageBox(6000);
        ASSERT_NE(warning, nullptr) << "no warning before the write\n" << session.Trace().Dump();
        qtd::MessageBoxInfo info = qtd::ReadMessageBox(warning);
        EXPECT_EQ(info.text, NoCopyQuestion(100));
        EXPECT_EQ(info.caption, kProgramCaption);
        EXPECT_EQ(info.icon, qtd::BoxIcon::Warning) << qtd::BoxIconName(info.icon);
        EXPECT_EQ(info.owner, session.main);
        // The lock was woken afresh after the copy's read.
        std::vector<qtd::TraceLine> calls = CallsFrom(session.Trace(), 0);
        ASSERT_GE(calls.size(), 4u);
        ExpectCallsAt(calls, calls.size() - 4, GivenUpEnd(false));
        ASSERT_TRUE(qtd::AnswerMessageBox(warning, answer));
        if (answer == IDYES) {
            ASSERT_TRUE(session.Lock().WaitForEvent("LOCK accepted 250 bytes", 15000)) << session.Lock().LogText();
            HWND question = session.program.WaitForMessageBox(qtd::kDefaultTimeoutMs, warning);
            ASSERT_NE(question, nullptr) << "no question after the write";
            EXPECT_EQ(qtd::ReadMessageBox(question).text, kCheckQuestion);
            ASSERT_TRUE(qtd::AnswerMessageBox(question, IDNO));
            ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(question); }));
        } else {
            ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(warning); }));
            qtd::Pause(1000);
        }
        ASSERT_TRUE(session.Responsive());
        EXPECT_TRUE(session.program.MessageBoxes().empty());
        // The copy's "R" (and with Tak "W" and the table), nothing else.
        std::vector<std::string> got = session.Lock().EventsStartingWith("GOT ");
        ASSERT_EQ(got.size(), gotBefore + (answer == IDYES ? 2 + kLockBytes : 1)) << session.Lock().LogText();
        EXPECT_EQ(got[gotBefore].compare(0, 8, "GOT 0x52"), 0) << got[gotBefore];
        EXPECT_EQ(session.Lock().Memory(), answer == IDYES ? written : table);
        EXPECT_TRUE(session.Copies().empty()) << "a copy of part of a table";
        EXPECT_TRUE(session.Enabled(kWriteLock));
    }
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

// ---------------------------------------------------------------- a port in use

// Windows refuses a second open of a COM port; Wine does not, so the bridge
// marks the port as taken: a second copy of the program reports the open as
// failed, and gets the port once the first has let it go.
TEST(BridgeWindow, APortAnotherCopyHasOpenCannotBeOpened)
{
    const Bytes table = bridgetest::Table(5);
    BridgeSession first, second;
    ASSERT_NO_FATAL_FAILURE(first.Start(CurrentTestName() + "-first"));
    ASSERT_NO_FATAL_FAILURE(first.StartLock(table));
    ASSERT_NO_FATAL_FAILURE(first.ChooseTestPort());
    ASSERT_NO_FATAL_FAILURE(second.Start(CurrentTestName() + "-second"));

    HWND dialog = second.SelectTestPort();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::Click(dialog, IDOK));
    HWND box = second.ExpectReport(kOpenFailed, dialog);
    ASSERT_NE(box, nullptr);
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    EXPECT_TRUE(IsWindow(dialog)) << "the dialog ended after a failed open";
    EXPECT_FALSE(second.Enabled(kReadLock));

    // The first still has the line.
    ASSERT_NO_FATAL_FAILURE(first.ReadWholeLock(table));
    ASSERT_NO_FATAL_FAILURE(first.Quit());

    ASSERT_TRUE(qtd::Click(dialog, IDOK));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) || !second.program.MessageBoxes().empty(); }));
    ASSERT_TRUE(second.program.MessageBoxes().empty()) << "the port stays taken after the first copy ended";
    ASSERT_NO_FATAL_FAILURE(second.ReadWholeLock(table));
    ASSERT_NO_FATAL_FAILURE(second.Quit());
}

// No device behind the port (the cable is not plugged in): the open fails
// with the program's report, and succeeds once the lock is there.
TEST(BridgeWindow, APortWithNoDeviceBehindItFailsToOpenUntilTheLockIsThere)
{
    const Bytes table = bridgetest::Table(6);
    BridgeSession session;
    ASSERT_NO_FATAL_FAILURE(session.Start(CurrentTestName()));
    ASSERT_NO_FATAL_FAILURE(session.StartLock(table));
    ASSERT_TRUE(session.Lock().Stop()) << session.Lock().LogText();

    HWND dialog = session.SelectTestPort();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(qtd::Click(dialog, IDOK));
    HWND box = session.ExpectReport(kOpenFailed, dialog);
    ASSERT_NE(box, nullptr);
    ASSERT_NO_FATAL_FAILURE(DismissReport(box));
    ASSERT_TRUE(IsWindow(dialog));

    ASSERT_NO_FATAL_FAILURE(session.StartLock(table));
    ASSERT_TRUE(qtd::Click(dialog, IDOK));
    ASSERT_TRUE(qtd::WaitUntil([&] { return !IsWindow(dialog) || !session.program.MessageBoxes().empty(); }));
    ASSERT_TRUE(session.program.MessageBoxes().empty());
    ASSERT_NO_FATAL_FAILURE(session.ReadWholeLock(table));
    ASSERT_NO_FATAL_FAILURE(session.Quit());
}

}  // namespace
