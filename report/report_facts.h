// What the diagnostic report says, as plain data: report_gather collects it
// from the system and the lock link, report_text turns it into text. No
// field holds, or is computed from, a byte of the key table.
#pragma once

#include <windows.h>

#include <cstddef>

#include "interface_details.h"
#include "lock_exchange.h"

const size_t REPORT_PATH_ROOM = 1024;  // characters of a path, with its zero
const int REPORT_MAX_MISSING = 40;     // more than any library is expected to have

// A file's version resource: its fixed version and two of its strings.
struct VersionFacts {
    bool found;
    WORD fileVersion[4];      // e.g. 1, 0, 0, 0
    wchar_t versionText[64];  // its "FileVersion" string; empty when it has none
    wchar_t company[128];     // its "CompanyName" string; empty when it has none
};

struct ProgramFacts {
    VersionFacts version;       // of the program file itself
    const char *architecture;   // "x64" or "x86"
    int onWow64;                // a 32-bit program on 64-bit Windows: 1, 0, or -1 when unknown
    bool windowsKnown;          // RtlGetVersion answered
    DWORD windowsMajor, windowsMinor, windowsBuild;
    wchar_t servicePack[128];   // its szCSDVersion; empty when none
    char wineVersion[64];       // wine_get_version; empty where there is no Wine
    char wineHost[128];         // the system Wine runs on (wine_get_host_version); empty when unknown
    UINT ansiCodePage;
    UINT oemCodePage;
    int dpi;                    // of the screen, 0 when unknown
};

enum LibraryOwner {
    OWNER_NOT_TOLD,   // not asked (FTD2XX.dll), or no file to ask
    OWNER_OURS,       // its version resource names our program as its maker
    OWNER_OTHER,
};

struct LibraryFacts {
    const char *fileName;           // "FTD2XX.dll", "FTChipID.dll"
    bool loaded;
    wchar_t path[REPORT_PATH_ROOM]; // the file actually loaded
    VersionFacts version;
    int missingCount;               // expected exports it lacks
    const char *missing[REPORT_MAX_MISSING];
    LibraryOwner owner;
};

struct PortFacts {
    char name[16];              // "COM3"
    wchar_t description[256];   // what the system calls it
};

// Where the copies of locks' tables go, and how many there are: never
// their names' times nor anything in them.
struct CopiesFacts {
    bool folderKnown;                 // the copies folder could be named
    wchar_t folder[REPORT_PATH_ROOM];
    int files;                        // files in it; -1 when the folder is not there (yet)
};

struct ReportFacts {
    ProgramFacts program;
    LibraryFacts driver;        // FTD2XX.dll
    LibraryFacts chipId;        // FTChipID.dll
    ListingSummary listing;
    const InterfaceDetails *interfaces;   // listing.count of them, or fewer when memory ran out
    size_t interfaceCount;
    const PortFacts *ports;
    size_t portCount;
    ExchangeRecord exchange;
    CopiesFacts copies;
};
