// The diagnostic report a locksmith can send when something is wrong: what
// the program, the system, the two libraries and the interfaces say, and how
// the last exchange with the lock ended. Never a key, nor any part or sum of
// one. Nothing here asks or shows anything: the caller says how it ended.
#pragma once

#include <cstddef>

enum ReportOutcome {
    REPORT_WRITTEN,
    REPORT_WRITE_FAILED, // the report could not be written whole; a file of that name is kept as it was
};

// The report's file name, offered by the save dialog and used on the desktop.
extern const wchar_t REPORT_FILE_NAME[];

// Gathers the facts now and writes the report to `path` (UTF-8).
ReportOutcome WriteDiagnosticReport(const wchar_t *path);

// The user's desktop and REPORT_FILE_NAME in it, into `path` (`room`
// characters); false when the desktop is unknown or the name too long.
bool DesktopReportPath(wchar_t *path, size_t room);
