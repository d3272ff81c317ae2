// Takes the guide's screenshots from the real program, run with the
// simulated interfaces: drives it through the test driver (tests/driver) and
// writes each window as the user sees it on the screen into a BMP file.
// scripts/make-docs runs it under Wine, in a Wine prefix of its own, and
// turns the pictures into PNG files for the guide.
//
// Usage: make_screens.exe OUTPUT_FOLDER LOCK_FILE
//   LOCK_FILE: the demo lock's 250-byte table (sim/default-lock.bin).
// Exit code 0 when every picture was taken; otherwise the first failure is
// printed and the code is 1.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qt_driver.h"
#include "qt_ui.h"

namespace {

std::string g_output;   // Wine path of the output folder
std::string g_lockFile; // Unix path of the demo lock's table

bool Failed(const std::string &what)
{
    std::fprintf(stderr, "make_screens: %s\n", what.c_str());
    return false;
}

// A 24-bit bottom-up BMP of width x height pixels (0x00RRGGBB, top row first).
bool WriteBmp(const std::string &path, const std::vector<DWORD> &pixels, int width, int height)
{
    const int rowBytes = (width * 3 + 3) & ~3;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + rowBytes * height;
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    std::string data(reinterpret_cast<const char *>(&file), sizeof file);
    data.append(reinterpret_cast<const char *>(&info), sizeof info);
    for (int y = height - 1; y >= 0; --y) {
        std::string row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            DWORD p = pixels[y * width + x];
            row[x * 3] = char(p & 0xFF);
            row[x * 3 + 1] = char((p >> 8) & 0xFF);
            row[x * 3 + 2] = char((p >> 16) & 0xFF);
        }
        data += row;
    }
    return qtui::WriteText(path, data);
}

// The window as it stands on the screen, once it has stopped changing (two
// looks 300 ms apart agree), so that no half-painted state is taken.
bool Shoot(HWND window, const std::string &name)
{
    if (!window)
        return Failed(name + ": no window");
    // The screen shows the window in front, its caption active.
    SetForegroundWindow(window);
    RECT rect;
    std::vector<DWORD> previous, seen;
    bool steady = qtd::WaitUntil(
        [&] {
            if (!GetWindowRect(window, &rect))
                return false;
            seen = qtd::ScreenPixels(rect);
            bool same = !seen.empty() && seen == previous;
            previous = seen;
            return same;
        },
        10000, 300);
    if (!steady)
        return Failed(name + ": the window did not settle");
    std::string path = qtd::JoinPath(g_output, name + ".bmp");
    if (!WriteBmp(path, seen, rect.right - rect.left, rect.bottom - rect.top))
        return Failed(name + ": cannot write " + path);
    std::printf("make_screens: %s (%ldx%ld)\n", name.c_str(), rect.right - rect.left, rect.bottom - rect.top);
    return true;
}

// The program with both stand-in libraries, and a scenario of its own.
bool StartWith(qtd::Program &program, const std::string &name, const std::string &scenario)
{
    qtd::LaunchOptions options = qtd::DefaultLaunch("screens-" + name);
    // The scenario goes in a folder of its own beside the work folder,
    // which Start wipes.
    std::string scenarioDir = qtd::WorkDirFor("screens-scenarios");
    CreateDirectoryA(scenarioDir.c_str(), nullptr);
    std::string path = qtd::JoinPath(scenarioDir, name + ".scenario");
    std::string text = scenario;
    std::string::size_type at = text.find("@LOCK@");
    if (at != std::string::npos)
        text.replace(at, 6, qtd::ToWinePath(g_lockFile));
    if (!qtui::WriteText(path, text))
        return Failed("cannot write " + path);
    options.env = {{"QT52804_SIM", path}};
    if (!program.Start(options))
        return Failed(name + ": " + program.Error());
    return true;
}

const char kTwoInterfaces[] =
    "timing = fast\n"
    "[device]\nserial = FT4Q1A2B\ndescription = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = @LOCK@\n"
    "[device]\nserial = A50285BI\ndescription = FT232R USB UART\nchip_id = 0x5F3C0917\n";
const char kNoInterface[] = "timing = fast\n";
const char kShortAnswer[] =
    "timing = fast\n"
    "[device]\nserial = FT4Q1A2B\ndescription = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = @LOCK@\n"
    "answer = first 100\n";

bool EndProgram(qtd::Program &program, HWND main)
{
    qtd::Click(main, qtui::kExit);
    DWORD code = 0;
    return program.WaitForExit(&code) || Failed("the program did not end");
}

// The main window empty, the device list, a table read, the lock compared
// with it, the save dialog.
bool LocksmithsRoad()
{
    qtd::Program program;
    if (!StartWith(program, "road", kTwoInterfaces))
        return false;
    HWND main = program.WaitForMainWindow();
    if (!Shoot(main, "okno-glowne"))
        return false;
    qtd::Click(main, qtui::kChooseDevice);
    HWND dialog = program.WaitForDeviceDialog();
    if (!dialog || !qtd::WaitUntil([&] { return qtd::ListCount(qtd::Control(dialog, qtui::kDeviceList)) == 2; }))
        return Failed("the device list did not fill");
    if (!Shoot(dialog, "lista-interfejsow"))
        return false;
    qtd::Click(dialog, qtui::kChoose);
    if (!qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, qtui::kReadLock)) && !program.DeviceDialog(); }))
        return Failed("the interface was not opened");
    qtd::Click(main, qtui::kReadLock);
    if (!qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, qtui::kSaveFile)); }, 20000))
        return Failed("the table was not read");
    // The line above the view gives the read's time, which would make every
    // build's picture another: once the program has shown it in its form,
    // it shows the guide's example time instead.
    HWND source = qtd::Control(main, qtui::kTableSource);
    if (qtd::Text(source).compare(0, sizeof(qtui::kLockSourcePrefix) - 1, qtui::kLockSourcePrefix) != 0)
        return Failed("the line above the view does not say the table was read: " + qtd::Text(source));
    if (!qtd::SetControlText(source, std::string(qtui::kLockSourcePrefix) + "15.12.2026 14:03:27"))
        return Failed("the line above the view could not be set");
    if (!Shoot(main, "tabela-odczytana"))
        return false;
    // The lock just read holds the table: the comparison says so.
    qtd::Click(main, qtui::kCompareLock);
    HWND compared = program.WaitForMessageBox(20000);
    if (!Shoot(compared, "porownanie"))
        return false;
    qtd::AnswerMessageBox(compared, IDOK);
    if (!qtd::WaitUntil([&] { return !IsWindow(compared); }))
        return Failed("the comparison's box stayed");
    qtd::Click(main, qtui::kSaveFile);
    HWND save = program.WaitForFileDialog(20000);
    if (!save || !qtd::SetControlText(qtd::FileDialogNameBox(save), "klucze.dat"))
        return Failed("the save dialog did not come");
    if (!Shoot(save, "zapis-pliku"))
        return false;
    qtd::CancelFileDialog(save);
    if (!qtd::WaitUntil([&] { return !program.FileDialog(); }))
        return Failed("the save dialog did not close");
    return EndProgram(program, main);
}

// The first message box of a start with only our chip-ID library beside
// the program: the driver library is missing.
bool MessageAtStart(const std::string &name)
{
    qtd::Program program;
    qtd::LaunchOptions options = qtd::DefaultLaunch("screens-" + name);
    options.files = {{qtd::ChipIdLibrary(), "", ""}};
    if (!program.Start(options))
        return Failed(name + ": " + program.Error());
    HWND box = program.WaitForMessageBox();
    if (!Shoot(box, name))
        return false;
    program.Kill();
    return true;
}

// A message box that a command of the main window brings.
bool MessageAfter(const std::string &name, const char *scenario, bool read)
{
    qtd::Program program;
    if (!StartWith(program, name, scenario))
        return false;
    HWND main = program.WaitForMainWindow();
    if (!main)
        return Failed(name + ": no main window");
    qtd::Click(main, qtui::kChooseDevice);
    if (read) {
        HWND dialog = program.WaitForDeviceDialog();
        if (!dialog || !qtd::WaitUntil([&] { return qtd::ListCount(qtd::Control(dialog, qtui::kDeviceList)) > 0; }))
            return Failed(name + ": the device list did not fill");
        qtd::Click(dialog, qtui::kChoose);
        if (!qtd::WaitUntil([&] { return qtd::IsEnabled(qtd::Control(main, qtui::kReadLock)) && !program.DeviceDialog(); }))
            return Failed(name + ": the interface was not opened");
        qtd::Click(main, qtui::kReadLock);
    }
    HWND box = program.WaitForMessageBox(20000);
    if (!Shoot(box, name))
        return false;
    program.Kill();
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_screens OUTPUT_FOLDER LOCK_FILE\n");
        return 2;
    }
    g_output = qtd::ToWinePath(argv[1]);
    g_lockFile = argv[2];
    CreateDirectoryA(g_output.c_str(), nullptr);
    bool ok = LocksmithsRoad() && MessageAtStart("blad-brak-biblioteki") &&
              MessageAfter("blad-brak-interfejsu", kNoInterface, false) &&
              MessageAfter("blad-odczyt-niepelny", kShortAnswer, true);
    return ok ? 0 : 1;
}
