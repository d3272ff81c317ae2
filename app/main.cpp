// Program entry, the hidden owner window and the main window (dialog 101),
// which routes each button to its command.
#include <windows.h>

#include "device_dialog.h"
#include "file_commands.h"
#include "gui.h"
#include "lock_commands.h"
#include "polish_text.h"
#include "report_command.h"
#include "resource.h"
#include "store_wait.h"
#include "table_source.h"
#include "window_state.h"
#include "../link/FTCHIPIDMODULE.h"
#include "../link/FTD2XXMODULE.h"
#include "../libraryload/library_search.h"
#include "../link/open_device.h"

char NazwaKlasy[] = "Klasa Okienka";
HWND hwnd;
MSG Komunikat;

static void ExitProgram(HWND hwndDlg)
{
    // Closed while the lock stores a table just written, the interface
    // could cost the lock that table.
    WaitWhileLockStores();
    CloseDevice();
    EndDialog(hwndDlg, IDCANCEL);
    // The driver goes first: it is the library that held the device.
    FreeLibrary(ftModule);
    FreeLibrary(ftidModule);
    PostQuitMessage(0);
}

static void InitMainWindow(HWND hwndDlg)
{
    SendMessageA(hwndDlg, WM_SETICON, ICON_SMALL, (LPARAM)hIcon);
    guiInit(hwndDlg);
    ShowNoTableSource();
    AddReportToSystemMenu(hwndDlg);
    // Both bindings are tried so that the user learns of both missing
    // libraries at once. The window is ended and the quit posted only after
    // both reports: a pending quit would close the second report unseen.
    int chipIdBound = LoadFTCHIPIDDLL();
    if (!chipIdBound)
        ShowError(hwndDlg, "Nie można załadować biblioteki FTChipID.dll");
    int driverBound = LoadFTD2XXDLL();
    if (!driverBound)
        ShowError(hwndDlg, "Nie można załadować biblioteki FTD2XX.dll");
    if (!chipIdBound || !driverBound) {
        EndDialog(hwndDlg, IDCANCEL);
        PostQuitMessage(0);
    }
}

INT_PTR CALLBACK DlgProc_Main(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (uMsg) {
    case WM_INITDIALOG:
        InitMainWindow(hwndDlg);
        // The keyboard starts on "Odczytaj dane z pliku", the command that
        // needs nothing before it, not on the first button of the column.
        SetFocus(GetDlgItem(hwndDlg, IDC_LOAD_FILE));
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDCANCEL:
            ExitProgram(hwndDlg);
            break;
        case IDC_CHOOSE_DEVICE:
            ChooseDevice(hwndDlg);
            break;
        case IDC_LOAD_FILE:
            OpenDataFile();
            break;
        case IDC_READ_LOCK:
            ReadData();
            break;
        case IDC_WRITE_LOCK:
            WriteData();
            break;
        case IDC_COMPARE_LOCK:
            CompareData();
            break;
        case IDC_SAVE_FILE:
            SaveDataFile();
            break;
        }
        return TRUE;
    case WM_SYSCOMMAND:
        // Every other system-menu command is the system's.
        if ((wParam & 0xFFF0) == IDM_DIAGNOSTIC_REPORT) {
            MakeReportFromMenu(hwndDlg);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

LRESULT CALLBACK WndProc(HWND hwndWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwndWnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwndWnd, msg, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow)
{
    (void)hPrevInstance;
    (void)lpCmdLine;
    (void)nCmdShow;

    KeepCurrentFolderOutOfLibrarySearch();

    // qt52804.exe /raport [PLIK]: the diagnostic report instead of the main window.
    int reportExitCode = MakeReportIfAsked();
    if (reportExitCode >= 0)
        return reportExitCode;

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = 0;
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszMenuName = NULL;
    wc.lpszClassName = NazwaKlasy;
    wc.hIconSm = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
    if (!RegisterClassExA(&wc)) {
        PolishMessageBox(NULL, "Błąd rejestracji klasy okna", "Błąd", MB_OK | MB_ICONWARNING);
        return 1;
    }

    hwnd = CreateWindowExA(WS_EX_CLIENTEDGE, NazwaKlasy, "Zenobar FTDI", WS_OVERLAPPED, CW_USEDEFAULT,
                           CW_USEDEFAULT, 100, 100, NULL, NULL, hInstance, NULL);
    if (hwnd == NULL) {
        PolishMessageBox(NULL, "Błąd utworzenia głównego okna programu", "Błąd", MB_OK | MB_ICONWARNING);
        return 1;
    }

    hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_APP));

    // With no main window nothing would ever post the quit request, so the
    // message loop below would wait for ever: report it and end instead.
    // The wide form keeps the template's texts (stored in UTF-16) as they
    // are; the ANSI form would pass them through the system's code page,
    // which drops the Polish letters on a Windows of another language.
    if (DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDD_MAIN), hwnd, DlgProc_Main, 0) == -1) {
        PolishMessageBox(NULL, "Błąd utworzenia głównego okna programu", "Błąd", MB_OK | MB_ICONWARNING);
        return 1;
    }

    while (GetMessageA(&Komunikat, NULL, 0, 0)) {
        TranslateMessage(&Komunikat);
        DispatchMessageA(&Komunikat);
    }
    return (int)Komunikat.wParam;
}
