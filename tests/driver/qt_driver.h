// Test driver for the window tests: starts the utility in a folder of its own,
// finds its windows, reads them, presses its buttons and keys, answers its
// message boxes and file dialogs, takes its exit code and reads the trace the
// stand-in libraries write.
//
// Rules the driver keeps, and that tests using it should keep too:
//  - Every wait is a poll with a deadline; on time-out the call returns a
//    failure value (nullptr, false, -1) instead of hanging.
//  - Anything that may open a modal dialog in the program is POSTED, never
//    sent: a send would block the test until the dialog is closed.
//  - Text is read with SendMessageTimeout (GetWindowText cannot read another
//    process's edit control). The driver's texts and paths are code page
//    1250, as the program's own texts and the tests' sources are; it talks
//    to the system in UTF-16 (the wide messages and file calls), converting
//    from and to 1250 itself, so that what it reads and names does not
//    depend on the ANSI code page it runs under (scripts/wine-run gives
//    1250, 1252 or 1251). A character that 1250 lacks reads as '?'.
//  - Paths handed in by the build (compile definitions) are Unix paths;
//    ToWinePath turns them into "Z:\..." paths. Everything the driver
//    returns as a path is a Wine path.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "start_again.h"

namespace qtd {

// Default deadline of every wait, in milliseconds.
constexpr DWORD kDefaultTimeoutMs = 10000;
// A process's first file dialog loads the shell's libraries: under an
// emulator that alone can take more than a minute.
constexpr DWORD kFileDialogTimeoutMs = 20000;
// Interval between two looks at the program while polling.
constexpr DWORD kPollMs = 20;

// ---------------------------------------------------------------- texts

// Code page 1250 text <-> UTF-16, whatever the ANSI code page.
std::wstring Wide(const std::string &text);
std::string Narrow(const std::wstring &text);

// ---------------------------------------------------------------- paths

// "/a/b" -> "Z:\a\b" (Wine maps drive Z: to the Unix root). A path that
// already has a drive letter is returned with its slashes turned.
std::string ToWinePath(const std::string &unixPath);
// a + "\" + b.
std::string JoinPath(const std::string &a, const std::string &b);
bool FileExists(const std::string &winePath);
// Whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::string &winePath);
// Creates or replaces the file with these bytes.
bool WriteFileBytes(const std::string &winePath, const std::string &bytes);
// Removes a folder and everything in it; true when it is gone.
bool RemoveFolder(const std::string &wineFolder);
// Creates a folder and its missing parents; true when it is there.
bool MakeFolders(const std::string &wineFolder);
// Names of the files (not folders) in a folder, sorted.
std::vector<std::string> FilesIn(const std::string &wineFolder);

// Unix paths of the build's files (from the compile definitions
// QT52804_EXE, QT52804_NO_MAIN_DIALOG_EXE, QT52804_SIM_DIR,
// QT52804_SIM_VARIANTS_DIR, QT52804_CHIPID_DIR; a variable of the same name in the environment
// takes precedence, as does QT52804_TEST_WORK_DIR for the work folders:
// that is how the x86 runs drive the x86 program and stand-ins).
std::string ProgramExe();             // the utility
std::string NoMainDialogExe();        // the fixture without dialog 101
std::string SimLibrary(const std::string &fileName);  // e.g. "FTD2XX.dll"
std::string ChipIdLibrary();          // our FTChipID.dll
// A library of a variant folder, e.g. ("ftd2xx_no_FT_Write", "FTD2XX.dll").
std::string VariantLibrary(const std::string &variant, const std::string &fileName);

// ---------------------------------------------------------------- start

// A file copied into the program's work folder before the start.
struct FileToCopy {
    std::string source;  // Unix (or Wine) path
    std::string subdir;  // folder relative to the work folder; "" = beside the program
    std::string name;    // name of the copy; "" = the source's name
};

// The simulator's FTD2XX.dll and our FTChipID.dll, copied beside the
// program (or into subdir).
std::vector<FileToCopy> StandardLibraries(const std::string &subdir = "");

struct LaunchOptions {
    // Names the work folder QT52804_TEST_WORK_DIR/<testName>, wiped first.
    // Characters unfit for a file name (e.g. the '/' of gtest's
    // parameterised names) become '_'.
    std::string testName;
    // Unix path of the program; "" = the utility (QT52804_EXE). It is
    // copied into the work folder under its own name.
    std::string exe;
    // Libraries and other files to copy; nothing else is there.
    std::vector<FileToCopy> files;
    // Current folder of the program, relative to the work folder (created
    // if needed); "" = the work folder itself.
    std::string currentDir;
    // Variables added to (or replacing in) the test's own environment,
    // e.g. {"QT52804_SIM", scenarioPath}, {"QT52804_SIM_TRACE", tracePath}.
    std::vector<std::pair<std::string, std::string>> env;
    // Start `exe` where it lies, its folder being the work folder and the
    // current folder: nothing is wiped or copied (`files` and `currentDir`
    // must be empty; `testName` is not used). For a package the test has
    // unpacked, run as a user would run it.
    bool inPlace = false;
    // The command line after the program's quoted name, as given (quote
    // what has blanks in it); "" = none.
    std::string arguments;
};

// Wine path of the work folder a run with this test name gets (known
// before the start, e.g. to put a trace path into the environment).
std::string WorkDirFor(const std::string &testName);

// The usual start: the utility with both standard libraries beside it.
LaunchOptions DefaultLaunch(const std::string &testName);

// One run of a program. Not copyable; the destructor kills the program if
// it is still running (test teardown).
class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Prepares the work folder and starts the program. False on failure,
    // with the reason in Error(). When Wine fails the start before the
    // program ran (CreateProcess fails, or the loader ends the process:
    // see start_again.h), the program is started again after a second, at
    // most twice, each time said on a line of its own: here for a failed
    // CreateProcess, and wherever the driver finds the process ended
    // (IsRunning, WaitForExit and the waits for windows) for one the loader
    // ended. A start in which the program ran is never made again.
    // Under Wine, without a window manager on the display, every hiding of
    // a "managed" window waits 2 s for a window manager's answer; the first
    // Start therefore sets HKCU\Software\Wine\X11 Driver\Managed = "N" so
    // that Wine manages (and paints) the windows itself.
    bool Start(const LaunchOptions &options);
    // Takes on a program someone else started in this Wine prefix (the
    // Linux launcher, say), found by its file name ("qt52804.exe"), waiting
    // for it up to timeoutMs: of several, the one started last, leaving out
    // the processes in `except` (ids). False with the reason in Error().
    bool Attach(const std::string &exeName, DWORD timeoutMs = kDefaultTimeoutMs, const std::vector<DWORD> &except = {});
    const std::string &Error() const { return error_; }

    DWORD Pid() const { return pid_; }
    HANDLE Handle() const { return process_; }
    // How many times Wine failed to start the program and it was started again.
    int StartsAgain() const { return startAgain_.Made(); }
    // Wine paths of the work folder and of a file in it.
    const std::string &WorkDir() const { return workDir_; }
    std::string WorkPath(const std::string &relative) const;

    bool IsRunning() const;
    // Waits for the end and stores the exit code. On time-out the program
    // is killed and false is returned (the test must fail then).
    bool WaitForExit(DWORD *exitCode, DWORD timeoutMs = kDefaultTimeoutMs);
    // Kills the program if it still runs and waits (bounded) for its end.
    void Kill();

    // All top-level windows of the process, hidden and owned ones too.
    std::vector<HWND> TopWindows() const;
    // Each of them on a line: class, caption, visible or hidden, enabled or
    // not (for the message of a failed wait).
    std::string DescribeWindows() const;
    // The main window (a dialog holding control 40004), visible or not;
    // nullptr when there is none (yet).
    HWND MainWindow() const;
    // The device choice dialog (dialog 103: a list box 40000 and a button IDOK).
    HWND DeviceDialog() const;
    // Message boxes ("#32770" with a static control 0xFFFF), oldest first.
    std::vector<HWND> MessageBoxes() const;
    // Open/save dialogs ("#32770" with the file-name combo box 1148).
    HWND FileDialog() const;

    // Waits until the window exists (and, if asked, is visible); nullptr at
    // once when the program has ended (its windows cannot come any more).
    HWND WaitForMainWindow(DWORD timeoutMs = kDefaultTimeoutMs, bool visible = true) const;
    HWND WaitForDeviceDialog(DWORD timeoutMs = kDefaultTimeoutMs) const;
    // Waits for a message box other than `except` (e.g. the one just answered).
    HWND WaitForMessageBox(DWORD timeoutMs = kDefaultTimeoutMs, HWND except = nullptr) const;
    HWND WaitForFileDialog(DWORD timeoutMs = kFileDialogTimeoutMs) const;

    // The window that has the keyboard focus in the program's GUI thread
    // (the thread of its main window, else of any of its windows).
    HWND FocusedWindow() const;
    // The GUI thread's active window.
    HWND ActiveWindow() const;

private:
    bool Fail(const std::string &message);
    // CreateProcess of the program in currentDir with env added and the arguments after its name.
    bool Launch(const std::string &exePath, const std::string &currentDir,
                const std::vector<std::pair<std::string, std::string>> &env, const std::string &arguments);
    // One CreateProcess of what Launch was given; the process's handle and id, or false and the error.
    bool CreateTheProcess(HANDLE *process, DWORD *pid, DWORD *error) const;
    // The process has ended: when the loader ended it and a new start is
    // left, a new process runs in its place (true).
    bool StartedAgain() const;
    DWORD GuiThread() const;

    // What Launch was given, for a new start.
    struct LaunchRecord {
        std::string exePath, currentDir, arguments;
        std::vector<std::pair<std::string, std::string>> env;
    };

    std::string error_;
    std::string workDir_;
    LaunchRecord launch_;
    bool launched_ = false;  // started here, not attached
    // A new start replaces the process wherever the driver finds it ended,
    // in the const waits too.
    mutable HANDLE process_ = nullptr;
    mutable DWORD pid_ = 0;
    mutable StartAgain startAgain_;
};

// ---------------------------------------------------------------- waiting

// Every deadline of the driver (waits, sent messages, the end of a program)
// is stretched by QT52804_TEST_TIME_SCALE from the environment, a whole
// number from 1 (the default) to 100: 32-bit programs under an emulator are
// slow at times (scripts/wine-run-x86). Lengths of Pause are not stretched.
DWORD TimeScale();
DWORD Stretched(DWORD ms);

// Calls `done` every pollMs until it returns true (-> true) or the deadline
// passes (-> false). The predicate can also record what it sees on the way,
// e.g. that a window was ever visible. pollMs 0 spins (yielding the
// processor): use it for short stretches where a state may last only an
// instant, e.g. a window shown and destroyed at once. (WinEvent hooks
// would catch that too, but Wine does not deliver them across processes.)
bool WaitUntil(const std::function<bool()> &done, DWORD timeoutMs = kDefaultTimeoutMs, DWORD pollMs = kPollMs);
// Lets the program run for a while (for checks that something does NOT happen).
void Pause(DWORD ms);

// ---------------------------------------------------------------- reading

std::string ClassName(HWND window);
// Window text by WM_GETTEXTLENGTH/WM_GETTEXT (SendMessageTimeout, 2 s).
std::string Text(HWND window);
HWND Control(HWND dialog, int id);
std::string ControlText(HWND dialog, int id);
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
LONG_PTR Style(HWND window);
LONG_PTR ExStyle(HWND window);
bool HasStyle(HWND window, LONG_PTR bits);  // all bits set
// A control's rectangle in its parent's client coordinates, in pixels.
RECT ControlRect(HWND control);
// The pixels of a rectangle of the screen, as 0x00RRGGBB words, top row
// first (what the user sees there, other programs' windows included).
std::vector<DWORD> ScreenPixels(const RECT &rect);
// The window's client size in pixels.
SIZE ClientSize(HWND window);
// Whether the window's caption shows this icon at the small icon size
// (found by its picture in the title bar, any position). Wine does not pass
// WM_GETICON between processes, so the caption is the way to see the small
// icon of another program's window; Wine paints the caption itself (the
// driver turns the window manager's decorations off, see Program::Start).
bool CaptionShowsIcon(HWND window, HICON icon, DWORD timeoutMs = 2000);
// An icon resource of a program file (Unix or Wine path), as LoadIcon gives it.
HICON LoadIconOfFile(const std::string &path, int resourceId);
HWND Owner(HWND window);   // GetWindow(GW_OWNER)

// List boxes (LB_GETCOUNT, LB_GETTEXTLEN/LB_GETTEXT, LB_GETCURSEL);
// -1 / empty on failure.
int ListCount(HWND listBox);
std::string ListRow(HWND listBox, int index);
std::vector<std::string> ListRows(HWND listBox);
int ListSelection(HWND listBox);
// A combo box's items (CB_GETCOUNT, CB_GETLBTEXTLEN/CB_GETLBTEXT); empty on failure.
std::vector<std::string> ComboItems(HWND comboBox);

// ---------------------------------------------------------------- acting (all posted)

// WM_COMMAND MAKEWPARAM(id, BN_CLICKED) with the control's handle, to the dialog.
bool Click(HWND dialog, int id);
// BM_CLICK to a button.
bool PostButtonClick(HWND button);
// WM_COMMAND with a bare id (e.g. IDOK, IDYES) and no control.
bool PostCommand(HWND dialog, int id);
// WM_KEYDOWN + WM_KEYUP of a virtual key (e.g. VK_ESCAPE, VK_RETURN).
bool PressKey(HWND target, UINT virtualKey);
// Alt+F4 as the keyboard sends it: WM_SYSKEYDOWN/WM_SYSKEYUP VK_F4 with the
// Alt bit (29) set in lParam.
bool PressAltF4(HWND target);
bool PostClose(HWND window);       // WM_CLOSE
bool PostSysClose(HWND window);    // WM_SYSCOMMAND SC_CLOSE (the close box)
// WM_SETTEXT sent with a time-out; only for controls that cannot open
// anything modal (edit boxes).
bool SetControlText(HWND control, const std::string &text);

// ---------------------------------------------------------------- message boxes

enum class BoxIcon { None, Error, Warning, Information, Question, Unknown };
const char *BoxIconName(BoxIcon icon);

struct MessageBoxInfo {
    HWND window = nullptr;
    std::string caption;
    std::string text;     // the static 0xFFFF
    BoxIcon icon = BoxIcon::None;
    HWND owner = nullptr;
};

// The icon a message box shows, told by its picture: the icon static's
// pixels are compared with each standard icon drawn by this process on the
// same background (icon handles are per process under Wine, so they cannot
// be compared).
BoxIcon MessageBoxIcon(HWND box);
MessageBoxInfo ReadMessageBox(HWND box);
// Posts WM_COMMAND with the answer (IDOK, IDYES, IDNO, IDCANCEL...).
bool AnswerMessageBox(HWND box, int answer);

// ---------------------------------------------------------------- file dialogs

// The file-name edit box (the Edit inside combo box 1148) and the OK
// button (class "Button", id 1 — the toolbar also has an id 1).
HWND FileDialogNameBox(HWND dialog);
// The file-type box's items, the filter's descriptions (combo box 1136).
std::vector<std::string> FileDialogTypes(HWND dialog);
HWND FileDialogOkButton(HWND dialog);
// Types the name (a Wine path or a name relative to the dialog's folder)
// and presses OK.
bool FillFileDialog(HWND dialog, const std::string &fileName);
bool CancelFileDialog(HWND dialog);

// ---------------------------------------------------------------- trace

// One line of the stand-ins' trace:
//   "20 FT_Open(index=2, handle=1) = 0"  -> ms 20, name "FT_Open",
//        args "index=2, handle=1", result "0", isCall true
//   "21 FT_Open(index=0, handle=2) = 0 by FTChipID.dll"
//                                        -> the same, caller "FTChipID.dll"
//   "35 DETACH FTD2XX.dll"               -> ms 35, name "DETACH",
//        args "FTD2XX.dll", result "", isCall false
struct TraceLine {
    long ms = -1;
    std::string name;
    std::string args;
    std::string result;
    bool isCall = false;
    std::string caller;  // the library that made the call; "" for the program
    std::string text;    // the line without its time
};

// Lines() and the look-ups hold the program's own calls and the events;
// the calls our chip-ID library made into the driver are apart, in
// LibraryCalls(), so that they do not count as the program's.
class Trace {
public:
    // Reads a trace file (Wine path); a missing file gives an empty trace.
    static Trace Load(const std::string &winePath);
    static Trace Parse(const std::string &content);

    const std::vector<TraceLine> &Lines() const { return lines_; }
    const std::vector<TraceLine> &LibraryCalls() const { return libraryCalls_; }
    size_t Size() const { return lines_.size(); }
    const TraceLine &operator[](size_t i) const { return lines_[i]; }

    // Indices of the lines with this name (function or event word).
    std::vector<size_t> Find(const std::string &name) const;
    // First index at or after `from` with this name whose text contains
    // `contains`; -1 when none.
    long IndexOf(const std::string &name, const std::string &contains = "", size_t from = 0) const;
    // Lines with this name at or after index `from`.
    size_t Count(const std::string &name, size_t from = 0) const;
    // The program's opens of an interface: FT_Open (by its place in the
    // driver's list) and FT_OpenEx (by serial number or location) alike;
    // both name the index of the interface they opened ("index=2, handle=3").
    std::vector<size_t> Opens() const;
    long IndexOfOpen(const std::string &contains = "", size_t from = 0) const;
    // Index of the event line "DETACH <library>", -1 when none.
    long DetachIndex(const std::string &library) const;
    // Every line as text, in the file's order, for failure messages.
    std::string Dump() const;

private:
    std::vector<TraceLine> lines_;
    std::vector<TraceLine> libraryCalls_;
    std::vector<TraceLine> all_;
};

}  // namespace qtd
