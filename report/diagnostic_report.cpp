#include "diagnostic_report.h"

#include <windows.h>

#include "file_replace.h"
#include "report_gather.h"
#include "report_text.h"
#include "shell_folder.h"

const wchar_t REPORT_FILE_NAME[] = L"qt52804-raport.txt";

ReportOutcome WriteDiagnosticReport(const wchar_t *path)
{
    ReportFacts facts;
    GatherReportFacts(&facts);
    ReportText text = {NULL, 0, 0, false};
    bool formatted = FormatReport(facts, &text);
    FreeReportFacts(&facts);
    if (!formatted) {
        FreeReportText(&text);
        return REPORT_WRITE_FAILED;
    }
    // Written as the key files are: a report that cannot be completed
    // leaves the file that was there as it was, and no part of itself.
    bool ok = ReplaceFileWhole(path, text.bytes, text.size);
    FreeReportText(&text);
    return ok ? REPORT_WRITTEN : REPORT_WRITE_FAILED;
}

bool DesktopReportPath(wchar_t *path, size_t room)
{
    wchar_t desktop[MAX_PATH];
    if (!ShellFolderPath(SHELL_FOLDER_DESKTOP, desktop))
        return false;
    size_t desktopLength = (size_t)lstrlenW(desktop);
    size_t nameLength = sizeof(REPORT_FILE_NAME) / sizeof(wchar_t) - 1;
    if (desktopLength + 1 + nameLength + 1 > room)
        return false;
    lstrcpyW(path, desktop);
    path[desktopLength] = L'\\';
    lstrcpyW(path + desktopLength + 1, REPORT_FILE_NAME);
    return true;
}
