// The floor of the utility's start: only what the utility must do before
// its main window shows, and nothing else. It carries the utility's own
// resources (the manifest that asks for common controls 6, dialog 101, the
// icon, the version) and binds the driver libraries with the utility's own
// binding code (link/), so the work is the same, step for step:
//   1. keep the current folder out of the library search;
//   2. register the window class and create the hidden owner window;
//   3. load the icon;
//   4. run dialog 101 as a modal dialog owned by that window; while it
//      initialises: set its icon, bind FTChipID.dll, bind FTD2XX.dll;
//   5. the dialog manager shows the window.
// "Wyjście" (or Esc) releases both libraries and ends it, as in the utility.
//
// Built with START_FLOOR_STEPS, it also notes when each step ended, in ms
// since its process was created, and writes them at exit to the file named
// by QT52804_START_STEPS, one "<step> <ms>" a line: the benchmark's account
// of where a start's time goes.
#include <windows.h>

#include "FTCHIPIDMODULE.h"
#include "FTD2XXMODULE.h"
#include "library_search.h"

#ifdef START_FLOOR_STEPS
#include <cstdio>

namespace {

struct Step {
    const char *name;
    double ms;
};
Step steps[16];
int stepCount;

double ProcessAgeMs()
{
    // The system time as precise as the system has it (Windows 8 and later).
    typedef VOID(WINAPI * PreciseTime)(LPFILETIME);
    PreciseTime precise = reinterpret_cast<PreciseTime>(reinterpret_cast<void (*)(void)>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME now, created, ended, kernel, user;
    if (precise)
        precise(&now);
    else
        GetSystemTimeAsFileTime(&now);
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return -1.0;
    ULARGE_INTEGER a, b;
    a.LowPart = now.dwLowDateTime;
    a.HighPart = now.dwHighDateTime;
    b.LowPart = created.dwLowDateTime;
    b.HighPart = created.dwHighDateTime;
    return (double)(LONGLONG)(a.QuadPart - b.QuadPart) / 10000.0;
}

void StepDone(const char *name)
{
    if (stepCount < (int)(sizeof(steps) / sizeof(steps[0])))
        steps[stepCount++] = {name, ProcessAgeMs()};
}

void WriteSteps()
{
    char path[MAX_PATH * 4];
    DWORD length = GetEnvironmentVariableA("QT52804_START_STEPS", path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return;
    FILE *file = std::fopen(path, "w");
    if (!file)
        return;
    for (int i = 0; i < stepCount; i++)
        std::fprintf(file, "%s %.3f\n", steps[i].name, steps[i].ms);
    std::fclose(file);
}

}  // namespace
#define STEP_DONE(name) StepDone(name)
#else
#define STEP_DONE(name) ((void)0)
#endif

namespace {

const char CLASS_NAME[] = "Klasa Okienka";
const int MAIN_DIALOG = 101;  // IDD_MAIN of the utility's resources
const int APP_ICON = 1202;    // IDI_APP
HICON icon;

INT_PTR CALLBACK MainDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        STEP_DONE("dialog_created");
        SendMessageA(dialog, WM_SETICON, ICON_SMALL, (LPARAM)icon);
        LoadFTCHIPIDDLL();
        STEP_DONE("chipid_bound");
        LoadFTD2XXDLL();
        STEP_DONE("driver_bound");
        return TRUE;
    case WM_SHOWWINDOW:
        if (wParam)
            STEP_DONE("shown");
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            FreeLibrary(ftModule);
            FreeLibrary(ftidModule);
            PostQuitMessage(0);
        }
        return TRUE;
    }
    return FALSE;
}

LRESULT CALLBACK OwnerWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    STEP_DONE("entry");
    KeepCurrentFolderOutOfLibrarySearch();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OwnerWindow;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = CLASS_NAME;
    wc.hIconSm = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
    if (!RegisterClassExA(&wc))
        return 1;
    HWND owner = CreateWindowExA(WS_EX_CLIENTEDGE, CLASS_NAME, "Zenobar FTDI", WS_OVERLAPPED, CW_USEDEFAULT,
                                 CW_USEDEFAULT, 100, 100, NULL, NULL, instance, NULL);
    if (owner == NULL)
        return 1;
    STEP_DONE("owner_window");
    icon = LoadIconA(instance, MAKEINTRESOURCEA(APP_ICON));
    STEP_DONE("icon");
    // Wide, as the program runs it (its texts whatever the code page).
    DialogBoxParamW(instance, MAKEINTRESOURCEW(MAIN_DIALOG), owner, MainDialog, 0);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
#ifdef START_FLOOR_STEPS
    WriteSteps();
#endif
    return 0;
}
