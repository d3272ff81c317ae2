// The command line that asks for a diagnostic report instead of the main
// window: qt52804.exe /raport [PLIK]. Read by the system's rules for
// program arguments (quotes group blanks, backslashes before a quote escape
// it), without shell32, which would load with every start of the program.
#pragma once

#include <cstddef>

enum ReportRequest {
    REPORT_NOT_ASKED,     // no /raport: the program starts as always
    REPORT_TO_FILE,       // /raport PLIK: the file's name is in `path`
    REPORT_TO_DESKTOP,    // /raport alone: to qt52804-raport.txt on the user's desktop
    REPORT_PATH_TOO_LONG, // the name given does not fit `room`
};

// The first argument that is /raport (any case) asks for the report; the
// argument after it, if any, names its file.
ReportRequest ParseReportRequest(const wchar_t *commandLine, wchar_t *path, size_t room);
