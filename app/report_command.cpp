#include "report_command.h"

#include "file_dialogs.h"
#include "polish_text.h"
#include "resource.h"
#include "store_wait.h"
#include "window_state.h"
#include "../link/FTCHIPIDMODULE.h"
#include "../link/FTD2XXMODULE.h"
#include "../report/diagnostic_report.h"
#include "../report/report_command_line.h"

static const char MENU_ITEM[] = "Raport diagnostyczny...";
static const char REPORT_CAPTION[] = "QT52804-WH";
// The report's path follows on a line of its own.
static const char WRITTEN_TO[] = "Raport diagnostyczny zapisano w pliku:\n";

// Room for a report's path: longer than MAX_PATH, as the system allows.
static const size_t PATH_ROOM = 1024;

void AddReportToSystemMenu(HWND mainWindow)
{
    HMENU menu = GetSystemMenu(mainWindow, FALSE);
    if (menu == NULL)
        return;
    wchar_t item[64];
    PolishToWide(MENU_ITEM, item, sizeof(item) / sizeof(item[0]));
    AppendMenuW(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuW(menu, MF_STRING, IDM_DIAGNOSTIC_REPORT, item);
}

// The information box: where the report went, its path on a line of its own.
static void TellWhereReportWent(HWND owner, const wchar_t *path)
{
    wchar_t text[PATH_ROOM + 64];
    int length = PolishToWide(WRITTEN_TO, text, 64);
    lstrcpynW(text + length, path, (int)PATH_ROOM);
    wchar_t caption[32];
    PolishToWide(REPORT_CAPTION, caption, sizeof(caption) / sizeof(caption[0]));
    MessageBoxW(owner, text, caption, MB_OK | MB_ICONINFORMATION);
}

// What the user is told once a report was asked for: where it went, or
// that it could not be written. `owner` is NULL where no window is open.
static void TellHowReportEnded(HWND owner, const wchar_t *path, bool written)
{
    if (written)
        TellWhereReportWent(owner, path);
    else
        ShowError(owner, "Błąd zapisu pliku");
}

void MakeReportFromMenu(HWND mainWindow)
{
    wchar_t path[PATH_ROOM];
    lstrcpyW(path, REPORT_FILE_NAME);
    if (!AskReportFileToSave(mainWindow, path, (DWORD)PATH_ROOM))
        return;
    // The report reads every interface's EEPROM: not while the lock stores
    // a table just written.
    WaitWhileLockStores();
    TellHowReportEnded(mainWindow, path, WriteDiagnosticReport(path) == REPORT_WRITTEN);
}

// Binds both libraries as at start (the report tells what each found),
// writes the report and lets them go again.
static bool WriteReportWithBoundLibraries(const wchar_t *path)
{
    LoadFTCHIPIDDLL();
    LoadFTD2XXDLL();
    ReportOutcome outcome = WriteDiagnosticReport(path);
    // As at exit: the driver first.
    if (ftModule != NULL)
        FreeLibrary(ftModule);
    if (ftidModule != NULL)
        FreeLibrary(ftidModule);
    return outcome == REPORT_WRITTEN;
}

int MakeReportIfAsked()
{
    wchar_t path[PATH_ROOM];
    ReportRequest request = ParseReportRequest(GetCommandLineW(), path, PATH_ROOM);
    if (request == REPORT_NOT_ASKED)
        return -1;
    bool written = false;
    if (request == REPORT_TO_FILE)
        written = WriteReportWithBoundLibraries(path);
    else if (request == REPORT_TO_DESKTOP && DesktopReportPath(path, PATH_ROOM))
        written = WriteReportWithBoundLibraries(path);
    // A file named on the command line is a script's or a support
    // instruction's: they read the exit code, and nothing is shown. Without
    // one, as from the Start menu, nobody would learn where the report went:
    // the boxes of the menu command say it, with no window to own them.
    if (request == REPORT_TO_DESKTOP)
        TellHowReportEnded(NULL, path, written);
    return written ? 0 : 1;
}
