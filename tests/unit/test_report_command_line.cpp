// The command line that asks for a diagnostic report, read as the system
// reads a program's arguments.
#include <gtest/gtest.h>

#include <string>

#include "report_command_line.h"

namespace {

struct CommandCase {
    const wchar_t *commandLine;
    ReportRequest request;
    const wchar_t *path;
};

const CommandCase kCases[] = {
    {L"qt52804.exe", REPORT_NOT_ASKED, L""},
    {L"\"C:\\Program Files\\QT52804\\qt52804.exe\"", REPORT_NOT_ASKED, L""},
    {L"qt52804.exe /raport raport.txt", REPORT_TO_FILE, L"raport.txt"},
    {L"qt52804.exe /RAPORT raport.txt", REPORT_TO_FILE, L"raport.txt"},
    {L"\"C:\\Program Files\\QT52804\\qt52804.exe\" /raport \"C:\\Users\\Jan Nowak\\Pulpit\\r.txt\"", REPORT_TO_FILE,
     L"C:\\Users\\Jan Nowak\\Pulpit\\r.txt"},
    {L"qt52804.exe  \t/raport\t  C:\\r\\a.txt  ", REPORT_TO_FILE, L"C:\\r\\a.txt"},
    {L"qt52804.exe /raport", REPORT_TO_DESKTOP, L""},
    {L"qt52804.exe /raport   ", REPORT_TO_DESKTOP, L""},
    {L"qt52804.exe inne /raport r.txt", REPORT_TO_FILE, L"r.txt"},
    {L"qt52804.exe /raporty r.txt", REPORT_NOT_ASKED, L""},
    {L"qt52804.exe raport r.txt", REPORT_NOT_ASKED, L""},
    {L"qt52804.exe \"/raport\" r.txt", REPORT_TO_FILE, L"r.txt"},
    // The program's own name is read to its closing quote, escapes and all.
    {L"\"C:\\a\\\" /raport r.txt", REPORT_TO_FILE, L"r.txt"},
    // Backslashes escape a quote only: 2n and a quote are n and a quote mark.
    {L"x.exe /raport \"a\\\"b.txt\"", REPORT_TO_FILE, L"a\"b.txt"},
    {L"x.exe /raport \"C:\\dir\\\\\"", REPORT_TO_FILE, L"C:\\dir\\"},
    {L"x.exe /raport a\"\" b", REPORT_TO_FILE, L"a"},
    {L"x.exe /raport \"Polskie \x0105\x0119\".txt", REPORT_TO_FILE, L"Polskie \x0105\x0119.txt"},
};

TEST(ReportCommandLine, ReadsTheSwitchAndTheFileAsTheSystemSplitsArguments)
{
    for (const CommandCase &c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.commandLine)));
        wchar_t path[64] = L"unchanged";
        EXPECT_EQ(ParseReportRequest(c.commandLine, path, 64), c.request);
        EXPECT_EQ(std::wstring(path), std::wstring(c.path));
    }
}

TEST(ReportCommandLine, PathLongerThanItsRoomIsRefusedNotCut)
{
    std::wstring line = L"qt52804.exe /raport " + std::wstring(63, L'a');
    wchar_t path[64];
    EXPECT_EQ(ParseReportRequest(line.c_str(), path, 64), REPORT_TO_FILE);
    EXPECT_EQ(std::wstring(path), std::wstring(63, L'a'));
    line += L"b";
    EXPECT_EQ(ParseReportRequest(line.c_str(), path, 64), REPORT_PATH_TOO_LONG);
    EXPECT_EQ(ParseReportRequest(nullptr, path, 64), REPORT_NOT_ASKED);
}

}  // namespace
