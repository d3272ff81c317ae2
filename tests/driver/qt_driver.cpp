// Test driver for the window tests (see qt_driver.h).
#include "qt_driver.h"

#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cstdlib>
#include <cstring>

#ifndef QT52804_EXE
#define QT52804_EXE ""
#endif
#ifndef QT52804_NO_MAIN_DIALOG_EXE
#define QT52804_NO_MAIN_DIALOG_EXE ""
#endif
#ifndef QT52804_SIM_DIR
#define QT52804_SIM_DIR ""
#endif
#ifndef QT52804_SIM_VARIANTS_DIR
#define QT52804_SIM_VARIANTS_DIR ""
#endif
#ifndef QT52804_CHIPID_DIR
#define QT52804_CHIPID_DIR ""
#endif
#ifndef QT52804_TEST_WORK_DIR
#define QT52804_TEST_WORK_DIR ""
#endif

namespace qtd {

namespace {

// Control ids that tell the program's windows apart.
constexpr int kHexViewId = 40004;
constexpr int kDeviceListId = 40000;
constexpr int kMessageTextId = 0xFFFF;
constexpr int kFileNameComboId = 1148;
constexpr int kFileTypeComboId = 1136;

// The program declares itself dpi-aware, so the driver does too, before it
// reads a window: under Wine 10, as on Windows, a process that is not sees
// other processes' windows scaled to 96 dpi (at 192 dpi the main window read
// 554 px wide where the program's own is 1107).
struct DpiAware {
    DpiAware() { SetProcessDPIAware(); }
} dpiAware;

// Time-out of a single message sent to the program.
const UINT kSendTimeoutMs = Stretched(2000);

// The code page of the driver's texts, the program's own.
constexpr UINT kTextCodePage = 1250;

// A variable of the environment; empty when unset.
std::string EnvironmentValue(const char *name)
{
    std::vector<wchar_t> value(32768);
    DWORD length = GetEnvironmentVariableW(Wide(name).c_str(), value.data(), static_cast<DWORD>(value.size()));
    return length > 0 && length < value.size() ? Narrow(std::wstring(value.data(), length)) : std::string();
}

// A path of the build's files: the variable of the same name in the
// environment when set (the x86 runs point the test programs at the x86
// program and stand-ins), else the one compiled in.
std::string BuildPath(const char *name, const char *compiled)
{
    std::string value = EnvironmentValue(name);
    return value.empty() ? std::string(compiled) : value;
}

// Sent in the wide form: a text goes both ways as UTF-16.
bool SendWithTimeout(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, DWORD_PTR *result)
{
    DWORD_PTR value = 0;
    if (!SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kSendTimeoutMs, &value))
        return false;
    if (result)
        *result = value;
    return true;
}

std::string SanitizedName(const std::string &name)
{
    std::string out = name.empty() ? std::string("unnamed") : name;
    for (char &c : out) {
        if (std::strchr("/\\:*?\"<>| ", c) || static_cast<unsigned char>(c) < 32)
            c = '_';
    }
    return out;
}

std::string BaseName(const std::string &path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Removes a folder and everything in it; true when it is gone.
bool RemoveTree(const std::wstring &dir)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = dir + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
    return GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool RemoveTree(const std::string &dir)
{
    return RemoveTree(Wide(dir));
}

std::wstring UpperName(const std::wstring &name)
{
    std::wstring out = name;
    for (wchar_t &c : out)
        c = c < 128 ? static_cast<wchar_t>(std::toupper(c)) : c;
    return out;
}

// The environment block for the program (UTF-16): the test's own
// environment with the given variables added or replaced (names compare
// case-blind).
std::vector<wchar_t> EnvironmentBlock(const std::vector<std::pair<std::string, std::string>> &extra)
{
    std::vector<std::wstring> entries;
    wchar_t *block = GetEnvironmentStringsW();
    for (const wchar_t *p = block; p && *p; p += wcslen(p) + 1)
        entries.emplace_back(p);
    if (block)
        FreeEnvironmentStringsW(block);
    for (const auto &variable : extra) {
        std::wstring key = UpperName(Wide(variable.first)) + L"=";
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::wstring &e) {
                                         return UpperName(e.substr(0, key.size())) == key;
                                     }),
                      entries.end());
        entries.push_back(Wide(variable.first + "=" + variable.second));
    }
    // Windows wants the block sorted by name.
    std::sort(entries.begin(), entries.end(), [](const std::wstring &a, const std::wstring &b) {
        return UpperName(a) < UpperName(b);
    });
    std::vector<wchar_t> out;
    for (const std::wstring &e : entries) {
        out.insert(out.end(), e.begin(), e.end());
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    if (entries.empty())
        out.push_back(L'\0');
    return out;
}

struct EnumState {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param)
{
    EnumState *state = reinterpret_cast<EnumState *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == state->pid)
        state->windows.push_back(window);
    return TRUE;
}

bool IsDialogWindow(HWND window)
{
    return ClassName(window) == "#32770";
}

bool IsMessageBox(HWND window)
{
    return IsDialogWindow(window) && Control(window, kMessageTextId) != nullptr &&
           Control(window, kFileNameComboId) == nullptr;
}

BOOL CALLBACK FindEditChild(HWND window, LPARAM param)
{
    if (ClassName(window) == "Edit") {
        *reinterpret_cast<HWND *>(param) = window;
        return FALSE;
    }
    return TRUE;
}

struct ChildSearch {
    const char *className;
    int id;
    HWND found;
};

BOOL CALLBACK FindChildByClassAndId(HWND window, LPARAM param)
{
    ChildSearch *search = reinterpret_cast<ChildSearch *>(param);
    if (GetDlgCtrlID(window) == search->id && lstrcmpiA(ClassName(window).c_str(), search->className) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindIconStatic(HWND window, LPARAM param)
{
    if (lstrcmpiA(ClassName(window).c_str(), "Static") == 0 && (Style(window) & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HWND *>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// Pixels of a screen rectangle, as 0x00RRGGBB words, row by row.
// The pixels (0x00RRGGBB, top row first) of a width x height picture that
// `paint` draws into a memory DC, which starts filled with `background`.
std::vector<DWORD> PaintedPixels(int width, int height, DWORD background,
                                 const std::function<void(HDC memory, HDC screen)> &paint)
{
    std::vector<DWORD> pixels;
    if (width <= 0 || height <= 0)
        return pixels;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        DWORD *p = static_cast<DWORD *>(bits);
        std::fill(p, p + width * height, background);
        HGDIOBJ old = SelectObject(memory, bitmap);
        paint(memory, screen);
        GdiFlush();
        pixels.assign(p, p + width * height);
        SelectObject(memory, old);
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (DWORD &p : pixels)
        p &= 0x00FFFFFF;
    return pixels;
}

std::vector<DWORD> CaptureScreen(const RECT &rect)
{
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    return PaintedPixels(width, height, 0, [&](HDC memory, HDC screen) {
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    });
}

// An icon drawn by this process on a plain background, same layout as the capture.
std::vector<DWORD> DrawnIcon(HICON icon, int width, int height, DWORD background, int drawSize = 0)
{
    return PaintedPixels(width, height, background, [&](HDC memory, HDC) {
        DrawIconEx(memory, 0, 0, icon, drawSize, drawSize, 0, nullptr, DI_NORMAL);
    });
}

bool NearColour(DWORD a, DWORD b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        if (std::abs(ca - cb) > 6)
            return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- texts

std::wstring Wide(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    int length = MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(kTextCodePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Narrow(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    // No best fit: a letter 1250 lacks must not pass for a similar one.
    int length = WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, "?", nullptr);
    std::string narrow(length, '\0');
    WideCharToMultiByte(kTextCodePage, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), &narrow[0],
                        length, "?", nullptr);
    return narrow;
}

// ---------------------------------------------------------------- paths

std::string ToWinePath(const std::string &unixPath)
{
    std::string out = unixPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    if (out.size() >= 2 && out[1] == ':')
        return out;
    if (!out.empty() && out[0] == '\\')
        return "Z:" + out;
    return out;  // relative: left as it is
}

std::string JoinPath(const std::string &a, const std::string &b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    std::string right = b;
    std::replace(right.begin(), right.end(), '/', '\\');
    if (a.back() == '\\' || a.back() == '/')
        return a + right;
    return a + "\\" + right;
}

bool FileExists(const std::string &winePath)
{
    DWORD attributes = GetFileAttributesW(Wide(winePath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileBytes(const std::string &winePath)
{
    std::string out;
    HANDLE file = CreateFileW(Wide(winePath).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return out;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
        out.append(buffer, got);
    CloseHandle(file);
    return out;
}

bool WriteFileBytes(const std::string &winePath, const std::string &bytes)
{
    HANDLE file = CreateFileW(Wide(winePath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    return CloseHandle(file) && ok;
}

bool RemoveFolder(const std::string &wineFolder)
{
    return RemoveTree(wineFolder);
}

bool MakeFolders(const std::string &wineFolder)
{
    if (wineFolder.empty())
        return true;
    std::wstring folder = Wide(wineFolder);
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t cut = wineFolder.find_last_of('\\');
    if (cut != std::string::npos && cut > 2)
        MakeFolders(wineFolder.substr(0, cut));
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::vector<std::string> FilesIn(const std::string &wineFolder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Wide(JoinPath(wineFolder, "*")).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(Narrow(data.cFileName));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ProgramExe() { return BuildPath("QT52804_EXE", QT52804_EXE); }
std::string NoMainDialogExe() { return BuildPath("QT52804_NO_MAIN_DIALOG_EXE", QT52804_NO_MAIN_DIALOG_EXE); }

std::string SimLibrary(const std::string &fileName)
{
    return BuildPath("QT52804_SIM_DIR", QT52804_SIM_DIR) + "/" + fileName;
}

std::string VariantLibrary(const std::string &variant, const std::string &fileName)
{
    return BuildPath("QT52804_SIM_VARIANTS_DIR", QT52804_SIM_VARIANTS_DIR) + "/" + variant + "/" + fileName;
}

std::string ChipIdLibrary()
{
    return BuildPath("QT52804_CHIPID_DIR", QT52804_CHIPID_DIR) + "/FTChipID.dll";
}

std::vector<FileToCopy> StandardLibraries(const std::string &subdir)
{
    return {{SimLibrary("FTD2XX.dll"), subdir, ""}, {ChipIdLibrary(), subdir, ""}};
}

std::vector<DWORD> ScreenPixels(const RECT &rect)
{
    return CaptureScreen(rect);
}

std::string WorkDirFor(const std::string &testName)
{
    std::string root = BuildPath("QT52804_TEST_WORK_DIR", QT52804_TEST_WORK_DIR);
    return root.empty() ? std::string() : JoinPath(ToWinePath(root), SanitizedName(testName));
}

LaunchOptions DefaultLaunch(const std::string &testName)
{
    LaunchOptions options;
    options.testName = testName;
    options.files = StandardLibraries();
    return options;
}

// ---------------------------------------------------------------- Program

namespace {

// See Program::Start: Wine should not wait for a window manager.
void TurnOffWindowManagerWaits()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE *>("N"), 2);
        RegCloseKey(key);
    }
}

}  // namespace

Program::~Program()
{
    Kill();
    if (process_)
        CloseHandle(process_);
}



bool Program::Fail(const std::string &message)
{
    error_ = message;
    return false;
}

std::string Program::WorkPath(const std::string &relative) const
{
    return JoinPath(workDir_, relative);
}

bool Program::Start(const LaunchOptions &options)
{
    error_.clear();
    if (process_)
        return Fail("the program was already started");
    std::string exe = options.exe.empty() ? ProgramExe() : options.exe;
    if (exe.empty())
        return Fail("no program given and QT52804_EXE is not defined");
    if (options.inPlace) {
        if (!options.files.empty() || !options.currentDir.empty())
            return Fail("a program started in place gets no files and no other current folder");
        std::string path = ToWinePath(exe);
        if (!FileExists(path))
            return Fail("no program at " + path);
        workDir_ = path.substr(0, path.find_last_of('\\'));
        return Launch(path, workDir_, options.env, options.arguments);
    }
    workDir_ = WorkDirFor(options.testName);
    if (workDir_.empty())
        return Fail("QT52804_TEST_WORK_DIR is not defined");

    // The folder may still be held for a moment by a program killed just before.
    if (!WaitUntil([&] { return RemoveTree(workDir_); }, 5000))
        return Fail("cannot wipe " + workDir_);
    if (!MakeFolders(workDir_))
        return Fail("cannot create " + workDir_);

    std::string exeCopy = JoinPath(workDir_, BaseName(exe));
    if (!CopyFileW(Wide(ToWinePath(exe)).c_str(), Wide(exeCopy).c_str(), FALSE))
        return Fail("cannot copy " + exe + " (error " + std::to_string(GetLastError()) + ")");

    for (const FileToCopy &file : options.files) {
        std::string dir = JoinPath(workDir_, file.subdir);
        if (!MakeFolders(dir))
            return Fail("cannot create " + dir);
        std::string target = JoinPath(dir, file.name.empty() ? BaseName(file.source) : file.name);
        if (!CopyFileW(Wide(ToWinePath(file.source)).c_str(), Wide(target).c_str(), FALSE))
            return Fail("cannot copy " + file.source + " (error " + std::to_string(GetLastError()) + ")");
    }

    std::string currentDir = JoinPath(workDir_, options.currentDir);
    if (!MakeFolders(currentDir))
        return Fail("cannot create " + currentDir);

    return Launch(exeCopy, currentDir, options.env, options.arguments);
}

bool Program::Attach(const std::string &exeName, DWORD timeoutMs, const std::vector<DWORD> &except)
{
    error_.clear();
    if (process_)
        return Fail("the program was already started");
    DWORD found = 0;
    WaitUntil(
        [&] {
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            if (snapshot == INVALID_HANDLE_VALUE)
                return false;
            ULONGLONG newest = 0;
            PROCESSENTRY32 entry = {};
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
                if (lstrcmpiA(entry.szExeFile, exeName.c_str()) != 0 ||
                    std::find(except.begin(), except.end(), entry.th32ProcessID) != except.end())
                    continue;
                HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
                FILETIME created = {}, unused[3];
                if (!process)
                    continue;
                if (GetProcessTimes(process, &created, &unused[0], &unused[1], &unused[2])) {
                    ULONGLONG when = (ULONGLONG)created.dwHighDateTime << 32 | created.dwLowDateTime;
                    if (!found || when >= newest) {
                        found = entry.th32ProcessID;
                        newest = when;
                    }
                }
                CloseHandle(process);
            }
            CloseHandle(snapshot);
            return found != 0;
        },
        timeoutMs, 200);
    if (!found)
        return Fail("no " + exeName + " runs in this Wine prefix");
    process_ = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, found);
    if (!process_)
        return Fail("cannot open the process of " + exeName + " (error " + std::to_string(GetLastError()) + ")");
    pid_ = found;
    return true;
}

bool Program::Launch(const std::string &exePath, const std::string &currentDir,
                     const std::vector<std::pair<std::string, std::string>> &env, const std::string &arguments)
{
    TurnOffWindowManagerWaits();
    launch_ = {exePath, currentDir, arguments, env};
    launched_ = true;
    DWORD error = 0;
    HANDLE process = nullptr;
    DWORD pid = 0;
    if (!startAgain_.Create(
            BaseName(exePath), [&](DWORD *why) { return CreateTheProcess(&process, &pid, why); },
            [] { Sleep(1000); }, &error))
        return Fail("CreateProcess " + exePath + " failed (error " + std::to_string(error) + "), started " +
                    std::to_string(1 + startAgain_.Made()) + " time(s)");
    process_ = process;
    pid_ = pid;
    return true;
}

bool Program::CreateTheProcess(HANDLE *process, DWORD *pid, DWORD *error) const
{
    std::vector<wchar_t> environment = EnvironmentBlock(launch_.env);
    std::wstring commandLine = L"\"" + Wide(launch_.exePath) + L"\"";
    if (!launch_.arguments.empty())
        commandLine += L" " + Wide(launch_.arguments);
    std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
    command.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(Wide(launch_.exePath).c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), Wide(launch_.currentDir).c_str(), &startup,
                        &info)) {
        *error = GetLastError();
        return false;
    }
    CloseHandle(info.hThread);
    *process = info.hProcess;
    *pid = info.dwProcessId;
    return true;
}

bool Program::StartedAgain() const
{
    DWORD code = 0;
    if (!launched_ || !process_ || !GetExitCodeProcess(process_, &code) ||
        !startAgain_.AfterEnd(BaseName(launch_.exePath), code))
        return false;
    // The ended process stays the program's until a new one runs: when none
    // can be made, its exit code tells what the loader said.
    Sleep(1000);
    DWORD error = 0;
    HANDLE process = nullptr;
    DWORD pid = 0;
    if (!startAgain_.Create(
            BaseName(launch_.exePath), [&](DWORD *why) { return CreateTheProcess(&process, &pid, why); },
            [] { Sleep(1000); }, &error))
        return false;
    CloseHandle(process_);
    process_ = process;
    pid_ = pid;
    return true;
}

bool Program::IsRunning() const
{
    while (process_) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT)
            return true;
        if (!StartedAgain())
            return false;
    }
    return false;
}

bool Program::WaitForExit(DWORD *exitCode, DWORD timeoutMs)
{
    if (!process_)
        return false;
    do {
        if (WaitForSingleObject(process_, Stretched(timeoutMs)) != WAIT_OBJECT_0) {
            Kill();
            return false;
        }
    } while (StartedAgain());
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    if (exitCode)
        *exitCode = code;
    return true;
}

void Program::Kill()
{
    // Not IsRunning: a process ended in the loader is not to be started again only to be killed.
    if (!process_ || WaitForSingleObject(process_, 0) != WAIT_TIMEOUT)
        return;
    TerminateProcess(process_, 0xDEAD);
    WaitForSingleObject(process_, Stretched(5000));
}

std::vector<HWND> Program::TopWindows() const
{
    EnumState state{pid_, {}};
    if (pid_)
        EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&state));
    return state.windows;
}

std::string Program::DescribeWindows() const
{
    std::string lines;
    for (HWND window : TopWindows()) {
        char className[64] = "";
        GetClassNameA(window, className, sizeof(className));
        lines += std::string("\n  ") + className + " \"" + Text(window) + "\"" +
                 (IsWindowVisible(window) ? " visible" : " hidden") + (IsWindowEnabled(window) ? "" : " disabled");
    }
    return lines.empty() ? " no window" : lines;
}

HWND Program::MainWindow() const
{
    for (HWND window : TopWindows()) {
        if (IsDialogWindow(window) && Control(window, kHexViewId))
            return window;
    }
    return nullptr;
}

HWND Program::DeviceDialog() const
{
    for (HWND window : TopWindows()) {
        HWND list = Control(window, kDeviceListId);
        if (IsDialogWindow(window) && list && lstrcmpiA(ClassName(list).c_str(), "ListBox") == 0 &&
            Control(window, IDOK))
            return window;
    }
    return nullptr;
}

std::vector<HWND> Program::MessageBoxes() const
{
    std::vector<HWND> boxes;
    for (HWND window : TopWindows()) {
        if (IsMessageBox(window))
            boxes.push_back(window);
    }
    // EnumWindows goes from the top of the z-order down: the newest is first.
    std::reverse(boxes.begin(), boxes.end());
    return boxes;
}

HWND Program::FileDialog() const
{
    for (HWND window : TopWindows()) {
        if (IsDialogWindow(window) && Control(window, kFileNameComboId))
            return window;
    }
    return nullptr;
}

HWND Program::WaitForMainWindow(DWORD timeoutMs, bool visible) const
{
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = MainWindow();
            return (found && (!visible || IsWindowVisible(found))) || !IsRunning();
        },
        timeoutMs);
    return found && (!visible || IsWindowVisible(found)) ? found : nullptr;
}

HWND Program::WaitForDeviceDialog(DWORD timeoutMs) const
{
    HWND found = nullptr;
    WaitUntil([&] { return ((found = DeviceDialog()) != nullptr && IsWindowVisible(found)) || !IsRunning(); },
              timeoutMs);
    return found && IsWindowVisible(found) ? found : nullptr;
}

HWND Program::WaitForMessageBox(DWORD timeoutMs, HWND except) const
{
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = nullptr;
            for (HWND box : MessageBoxes()) {
                if (box != except && IsWindowVisible(box)) {
                    found = box;
                    return true;
                }
            }
            return !IsRunning();
        },
        timeoutMs);
    return found;
}

HWND Program::WaitForFileDialog(DWORD timeoutMs) const
{
    HWND found = nullptr;
    WaitUntil(
        [&] {
            found = FileDialog();
            return (found && IsWindowVisible(found) && FileDialogNameBox(found) && FileDialogOkButton(found)) ||
                   !IsRunning();
        },
        timeoutMs);
    return found && IsWindowVisible(found) ? found : nullptr;
}

DWORD Program::GuiThread() const
{
    HWND main = MainWindow();
    if (main)
        return GetWindowThreadProcessId(main, nullptr);
    std::vector<HWND> windows = TopWindows();
    return windows.empty() ? 0 : GetWindowThreadProcessId(windows.front(), nullptr);
}

HWND Program::FocusedWindow() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    DWORD thread = GuiThread();
    if (!thread || !GetGUIThreadInfo(thread, &info))
        return nullptr;
    return info.hwndFocus;
}

HWND Program::ActiveWindow() const
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    DWORD thread = GuiThread();
    if (!thread || !GetGUIThreadInfo(thread, &info))
        return nullptr;
    return info.hwndActive;
}

// ---------------------------------------------------------------- waiting

DWORD TimeScale()
{
    static const DWORD scale = [] {
        DWORD value = std::strtoul(EnvironmentValue("QT52804_TEST_TIME_SCALE").c_str(), nullptr, 10);
        return value >= 1 && value <= 100 ? value : 1;
    }();
    return scale;
}

DWORD Stretched(DWORD ms)
{
    return ms == INFINITE ? INFINITE : ms * TimeScale();
}

bool WaitUntil(const std::function<bool()> &done, DWORD timeoutMs, DWORD pollMs)
{
    timeoutMs = Stretched(timeoutMs);
    DWORD start = GetTickCount();
    for (;;) {
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(pollMs);
    }
}

void Pause(DWORD ms)
{
    Sleep(ms);
}

// ---------------------------------------------------------------- reading

std::string ClassName(HWND window)
{
    char name[256] = "";
    if (!window || !GetClassNameA(window, name, sizeof(name)))
        return std::string();
    return name;
}

std::string Text(HWND window)
{
    DWORD_PTR length = 0;
    if (!window || !SendWithTimeout(window, WM_GETTEXTLENGTH, 0, 0, &length))
        return std::string();
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendWithTimeout(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), &copied))
        return std::string();
    return Narrow(std::wstring(buffer.data(), std::min<size_t>(copied, wcsnlen(buffer.data(), buffer.size()))));
}

HWND Control(HWND dialog, int id)
{
    return dialog ? GetDlgItem(dialog, id) : nullptr;
}

std::string ControlText(HWND dialog, int id)
{
    return Text(Control(dialog, id));
}

bool IsEnabled(HWND window)
{
    return window && IsWindowEnabled(window);
}

bool IsVisible(HWND window)
{
    return window && IsWindowVisible(window);
}

LONG_PTR Style(HWND window)
{
    return window ? GetWindowLongPtrA(window, GWL_STYLE) : 0;
}

LONG_PTR ExStyle(HWND window)
{
    return window ? GetWindowLongPtrA(window, GWL_EXSTYLE) : 0;
}

bool HasStyle(HWND window, LONG_PTR bits)
{
    return (Style(window) & bits) == bits;
}

RECT ControlRect(HWND control)
{
    RECT rect = {};
    if (!control)
        return rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

SIZE ClientSize(HWND window)
{
    RECT rect = {};
    if (window)
        GetClientRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

bool CaptionShowsIcon(HWND window, HICON icon, DWORD timeoutMs)
{
    if (!window || !icon)
        return false;
    const int size = GetSystemMetrics(SM_CXSMICON);
    // The icon's picture and its opaque pixels: those that come out the
    // same on black and on white.
    std::vector<DWORD> onBlack = DrawnIcon(icon, size, size, 0x000000, size);
    std::vector<DWORD> onWhite = DrawnIcon(icon, size, size, 0xFFFFFF, size);
    if (onBlack.empty() || onBlack.size() != onWhite.size())
        return false;
    std::vector<std::pair<int, DWORD>> opaque;
    for (int i = 0; i < size * size; ++i) {
        if (onBlack[i] == onWhite[i])
            opaque.push_back({i, onBlack[i]});
    }
    if (opaque.empty())
        return false;

    return WaitUntil(
        [&] {
            // The title bar: from the window's top-left corner down to its client area.
            RECT frame;
            POINT client = {0, 0};
            if (!GetWindowRect(window, &frame) || !ClientToScreen(window, &client))
                return false;
            RECT strip = {frame.left, frame.top, std::min<LONG>(frame.right, frame.left + 4 * size),
                          client.y};
            int width = strip.right - strip.left, height = strip.bottom - strip.top;
            if (width < size || height < size)
                return false;
            std::vector<DWORD> seen = CaptureScreen(strip);
            if (seen.size() != size_t(width * height))
                return false;
            for (int y = 0; y + size <= height; ++y) {
                for (int x = 0; x + size <= width; ++x) {
                    bool all = true;
                    for (const auto &pixel : opaque) {
                        int px = x + pixel.first % size, py = y + pixel.first / size;
                        if (!NearColour(seen[py * width + px], pixel.second)) {
                            all = false;
                            break;
                        }
                    }
                    if (all)
                        return true;
                }
            }
            return false;
        },
        timeoutMs);
}

HICON LoadIconOfFile(const std::string &path, int resourceId)
{
    HMODULE module = LoadLibraryExW(Wide(ToWinePath(path)).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return nullptr;
    // Kept loaded: the icon is read from the mapped file.
    return LoadIconA(module, MAKEINTRESOURCEA(resourceId));
}

HWND Owner(HWND window)
{
    return window ? GetWindow(window, GW_OWNER) : nullptr;
}

int ListCount(HWND listBox)
{
    DWORD_PTR count = 0;
    if (!listBox || !SendWithTimeout(listBox, LB_GETCOUNT, 0, 0, &count))
        return -1;
    return static_cast<int>(static_cast<LRESULT>(count));
}

std::string ListRow(HWND listBox, int index)
{
    DWORD_PTR length = 0;
    if (!listBox || !SendWithTimeout(listBox, LB_GETTEXTLEN, index, 0, &length) ||
        static_cast<LRESULT>(length) == LB_ERR)
        return std::string();
    std::vector<wchar_t> buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendWithTimeout(listBox, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer.data()), &copied) ||
        static_cast<LRESULT>(copied) == LB_ERR)
        return std::string();
    return Narrow(std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size())));
}

std::vector<std::string> ListRows(HWND listBox)
{
    std::vector<std::string> rows;
    int count = ListCount(listBox);
    for (int i = 0; i < count; ++i)
        rows.push_back(ListRow(listBox, i));
    return rows;
}

std::vector<std::string> ComboItems(HWND comboBox)
{
    std::vector<std::string> items;
    DWORD_PTR count = 0;
    if (!comboBox || !SendWithTimeout(comboBox, CB_GETCOUNT, 0, 0, &count) || static_cast<LRESULT>(count) == CB_ERR)
        return items;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        DWORD_PTR length = 0;
        if (!SendWithTimeout(comboBox, CB_GETLBTEXTLEN, i, 0, &length) || static_cast<LRESULT>(length) == CB_ERR)
            return {};
        std::vector<wchar_t> buffer(length + 1, L'\0');
        DWORD_PTR copied = 0;
        if (!SendWithTimeout(comboBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()), &copied) ||
            static_cast<LRESULT>(copied) == CB_ERR)
            return {};
        items.push_back(Narrow(std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()))));
    }
    return items;
}

int ListSelection(HWND listBox)
{
    DWORD_PTR selection = 0;
    if (!listBox || !SendWithTimeout(listBox, LB_GETCURSEL, 0, 0, &selection))
        return -1;
    return static_cast<int>(static_cast<LRESULT>(selection));
}

// ---------------------------------------------------------------- acting

bool Click(HWND dialog, int id)
{
    if (!dialog)
        return false;
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))) != FALSE;
}

bool PostButtonClick(HWND button)
{
    return button && PostMessageA(button, BM_CLICK, 0, 0);
}

bool PostCommand(HWND dialog, int id)
{
    return dialog && PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

bool PressKey(HWND target, UINT virtualKey)
{
    if (!target)
        return false;
    UINT scan = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    LPARAM up = down | (1L << 30) | (1L << 31);
    return PostMessageA(target, WM_KEYDOWN, virtualKey, down) && PostMessageA(target, WM_KEYUP, virtualKey, up);
}

bool PressAltF4(HWND target)
{
    if (!target)
        return false;
    UINT scan = MapVirtualKeyA(VK_F4, MAPVK_VK_TO_VSC);
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (1L << 29);
    LPARAM up = down | (1L << 30) | (1L << 31);
    return PostMessageA(target, WM_SYSKEYDOWN, VK_F4, down) && PostMessageA(target, WM_SYSKEYUP, VK_F4, up);
}

bool PostClose(HWND window)
{
    return window && PostMessageA(window, WM_CLOSE, 0, 0);
}

bool PostSysClose(HWND window)
{
    return window && PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool SetControlText(HWND control, const std::string &text)
{
    DWORD_PTR result = 0;
    std::wstring wide = Wide(text);
    return control && SendWithTimeout(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), &result) &&
           result;
}

// ---------------------------------------------------------------- message boxes

const char *BoxIconName(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::None: return "none";
    case BoxIcon::Error: return "error";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Information: return "information";
    case BoxIcon::Question: return "question";
    case BoxIcon::Unknown: break;
    }
    return "unknown";
}

BoxIcon MessageBoxIcon(HWND box)
{
    HWND iconStatic = nullptr;
    if (box)
        EnumChildWindows(box, FindIconStatic, reinterpret_cast<LPARAM>(&iconStatic));
    if (!iconStatic || !IsWindowVisible(iconStatic))
        return BoxIcon::None;
    DWORD_PTR shown = 0;
    if (!SendWithTimeout(iconStatic, STM_GETICON, 0, 0, &shown) || !shown)
        return BoxIcon::None;

    RECT rect;
    GetWindowRect(iconStatic, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const struct {
        BoxIcon kind;
        LPCSTR id;
    } candidates[] = {
        {BoxIcon::Error, IDI_HAND},
        {BoxIcon::Warning, IDI_EXCLAMATION},
        {BoxIcon::Information, IDI_ASTERISK},
        {BoxIcon::Question, IDI_QUESTION},
    };

    // The box may still be painting: look a few times until one picture matches.
    BoxIcon result = BoxIcon::Unknown;
    WaitUntil(
        [&] {
            std::vector<DWORD> seen = CaptureScreen(rect);
            if (seen.empty())
                return false;
            // The corner of an icon is transparent: it shows the background.
            DWORD background = seen[0];
            for (const auto &candidate : candidates) {
                std::vector<DWORD> drawn =
                    DrawnIcon(LoadIconA(nullptr, candidate.id), width, height, background);
                if (drawn.size() != seen.size())
                    continue;
                size_t differing = 0;
                for (size_t i = 0; i < seen.size(); ++i)
                    differing += !NearColour(seen[i], drawn[i]);
                if (differing == 0) {
                    result = candidate.kind;
                    return true;
                }
            }
            return false;
        },
        2000);
    return result;
}

MessageBoxInfo ReadMessageBox(HWND box)
{
    MessageBoxInfo info;
    info.window = box;
    if (!box)
        return info;
    info.caption = Text(box);
    info.text = ControlText(box, kMessageTextId);
    info.icon = MessageBoxIcon(box);
    info.owner = Owner(box);
    return info;
}

bool AnswerMessageBox(HWND box, int answer)
{
    return box && PostMessageA(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                               reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
}

// ---------------------------------------------------------------- file dialogs

HWND FileDialogNameBox(HWND dialog)
{
    HWND combo = Control(dialog, kFileNameComboId);
    if (!combo)
        return nullptr;
    if (lstrcmpiA(ClassName(combo).c_str(), "Edit") == 0)
        return combo;
    HWND edit = nullptr;
    EnumChildWindows(combo, FindEditChild, reinterpret_cast<LPARAM>(&edit));
    return edit;
}

std::vector<std::string> FileDialogTypes(HWND dialog)
{
    return ComboItems(Control(dialog, kFileTypeComboId));
}

HWND FileDialogOkButton(HWND dialog)
{
    ChildSearch search{"Button", IDOK, nullptr};
    if (dialog)
        EnumChildWindows(dialog, FindChildByClassAndId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool FillFileDialog(HWND dialog, const std::string &fileName)
{
    HWND edit = FileDialogNameBox(dialog);
    HWND ok = FileDialogOkButton(dialog);
    if (!edit || !ok || !SetControlText(edit, fileName))
        return false;
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok)) != FALSE;
}

bool CancelFileDialog(HWND dialog)
{
    return dialog && PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
}

// ---------------------------------------------------------------- trace

Trace Trace::Load(const std::string &winePath)
{
    return Parse(ReadFileBytes(winePath));
}

Trace Trace::Parse(const std::string &content)
{
    Trace trace;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;

        TraceLine entry;
        size_t space = line.find(' ');
        std::string time = line.substr(0, space);
        if (!time.empty() && std::all_of(time.begin(), time.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            entry.ms = std::strtol(time.c_str(), nullptr, 10);
            entry.text = space == std::string::npos ? std::string() : line.substr(space + 1);
        } else {
            entry.text = line;
        }
        const std::string &text = entry.text;
        size_t open = text.find('(');
        size_t blank = text.find(' ');
        if (open != std::string::npos && (blank == std::string::npos || open < blank)) {
            // A call: Name(args) = result
            entry.isCall = true;
            entry.name = text.substr(0, open);
            size_t close = text.rfind(')');
            if (close == std::string::npos || close < open)
                close = text.size();
            entry.args = text.substr(open + 1, close - open - 1);
            size_t equals = text.find(" = ", close == text.size() ? open : close);
            if (equals != std::string::npos)
                entry.result = text.substr(equals + 3);
            size_t by = entry.result.find(" by ");
            if (by != std::string::npos) {
                entry.caller = entry.result.substr(by + 4);
                entry.result.erase(by);
            }
        } else {
            // An event: WORD rest
            entry.name = text.substr(0, blank);
            if (blank != std::string::npos)
                entry.args = text.substr(blank + 1);
        }
        trace.all_.push_back(entry);
        (entry.caller.empty() ? trace.lines_ : trace.libraryCalls_).push_back(entry);
    }
    return trace;
}

std::vector<size_t> Trace::Find(const std::string &name) const
{
    std::vector<size_t> found;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].name == name)
            found.push_back(i);
    }
    return found;
}

long Trace::IndexOf(const std::string &name, const std::string &contains, size_t from) const
{
    for (size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].name == name && lines_[i].text.find(contains) != std::string::npos)
            return static_cast<long>(i);
    }
    return -1;
}

size_t Trace::Count(const std::string &name, size_t from) const
{
    size_t count = 0;
    for (size_t i : Find(name))
        count += i >= from ? 1 : 0;
    return count;
}

static bool IsOpen(const TraceLine &line)
{
    return line.name == "FT_Open" || line.name == "FT_OpenEx";
}

std::vector<size_t> Trace::Opens() const
{
    std::vector<size_t> found;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (IsOpen(lines_[i]))
            found.push_back(i);
    }
    return found;
}

long Trace::IndexOfOpen(const std::string &contains, size_t from) const
{
    for (size_t i = from; i < lines_.size(); ++i) {
        if (IsOpen(lines_[i]) && lines_[i].text.find(contains) != std::string::npos)
            return static_cast<long>(i);
    }
    return -1;
}

long Trace::DetachIndex(const std::string &library) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].name == "DETACH" && lstrcmpiA(lines_[i].args.c_str(), library.c_str()) == 0)
            return static_cast<long>(i);
    }
    return -1;
}

std::string Trace::Dump() const
{
    std::string out;
    for (const TraceLine &line : all_)
        out += std::to_string(line.ms) + " " + line.text + "\n";
    return out;
}

}  // namespace qtd
