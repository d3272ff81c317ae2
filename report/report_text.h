// The diagnostic report as text, made from its facts and nothing else, so
// that the same facts always give the same bytes. UTF-8 with a byte-order
// mark (the Notepad of older Windows reads a file without one as ANSI) and
// CRLF line ends; "[section]" lines, then one fact a line, "klucz: wartość";
// for each interface also one line of tokens for support scripts:
//   SN=<serial> TYP=<type> EE43=HHHH EE44=HHHH ID_BIBLIOTEKI=HHHHHHHH ID_EEPROM=HHHHHHHH ZGODNE=tak|nie
#pragma once

#include <cstddef>

#include "report_facts.h"

struct ReportText {
    char *bytes;      // UTF-8, not zero-terminated
    size_t size;
    size_t room;
    bool outOfMemory; // something could not be added
};

// Fills an empty ReportText (all zero); false when memory ran out.
bool FormatReport(const ReportFacts &facts, ReportText *text);
void FreeReportText(ReportText *text);
