// Our FTChipID.dll over the simulated FTD2XX.dll: the chip ID of every R chip,
// 0 with an error status for anything else, every interface left as it was
// found, and FTD2XX.dll looked for only where the program looks for it.
#include "sim_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The ending of a trace line for a driver call made by the chip-ID library; the test's own calls
// are told apart by lacking it. LeftOpenByChipId and the exact-line counts match it character for
// character, leading space included.
const char kByChipId[] = " by FTChipID.dll";

// Interface 4 cannot be opened.
const char kInterfaces[] =
    "timing = fast\n"
    "[device]\nserial = R0\nchip_id = 0x00AB12CD\nlock = keys.bin\n"
    "[device]\nserial = H1\ntype = 6\nchip_id = 0x11111111\n"
    "[device]\nserial = R2\nchip_id = 0x22222222\nchip_id_fails = yes\n"
    "[device]\nserial = R3\nchip_id = 0xFFFFFFFF\n"
    "[device]\nserial = R4\nchip_id = 0x44\n"
    "[faults]\nopen.4 = 3\n";

// One query by index with the status it must return and the value its output variable must hold
// afterwards. In the failing rows that value is 0, so an error has to clear the caller's variable.
struct ChipIdCase {
    const char *name;
    unsigned long index;
    FTID_STATUS status;
    unsigned long id;
};

// The indexes follow the order of the [device] sections in kInterfaces, so a device added or moved
// there shifts these rows. Index 5 is one past the last of the five devices.
const ChipIdCase kChipIds[] = {
    {"an FT232R", 0, FTID_SUCCESS, 0x00AB12CD},
    {"another chip type (FT2232H) has no chip ID", 1, FTID_DEVICE_NOT_FOUND, 0},
    {"its EEPROM cannot be read", 2, FTID_IO_ERROR, 0},
    {"an ID of all ones", 3, FTID_SUCCESS, 0xFFFFFFFF},
    {"it cannot be opened", 4, FTID_DEVICE_NOT_OPENED, 0},
    {"no such index", 5, FTID_DEVICE_NOT_FOUND, 0},
};

bool EndsWith(const std::string &text, const std::string &end)
{
    // The size test has to come first: for a text shorter than the ending the subtraction would
    // wrap around, and compare would throw for a start beyond the text.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The handles the chip-ID library opened and did not close again.
std::vector<std::string> LeftOpenByChipId(const std::vector<std::string> &bodies)
{
    // Replays the trace: a successful open adds its handle, a successful close takes it out, and
    // what remains was never closed.
    std::vector<std::string> open;
    for (const std::string &line : bodies) {
        // Calls that failed change nothing about what is open, and calls without the library's
        // mark are the test's own, so both are passed over.
        if (!EndsWith(line, std::string(") = 0") + kByChipId))
            continue;
        size_t at = line.find("handle=");
        if (at == std::string::npos)
            continue;
        // 7 is the length of "handle=". From "FT_Open(index=0, handle=1) = 0 by FTChipID.dll" this
        // cuts out "1", ending at the comma or bracket that follows the number.
        std::string handle = line.substr(at + 7, line.find_first_of(",)", at) - at - 7);
        // After an erase the next element slides into the gap, so i-- makes the loop look at that
        // place again. At i = 0 it wraps around and the loop's i++ brings it back to 0.
        if (line.compare(0, 8, "FT_Open(") == 0)
            open.push_back(handle);
        else if (line.compare(0, 9, "FT_Close(") == 0)
            for (size_t i = 0; i < open.size(); i++)
                if (open[i] == handle)
                    open.erase(open.begin() + i--);
    }
    return open;
}

TEST_F(SimTest, ChipIdOfEachInterfaceAndNothingLeftOpen)
{
    write_file("keys.bin", pattern(0x30));
    load(kInterfaces);
    for (const ChipIdCase &c : kChipIds) {
        SCOPED_TRACE(c.name);
        unsigned long id = 0x5A5A5A5A;   // a value from before must not survive
        EXPECT_EQ(api.chip_id(c.index, &id), c.status);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(LeftOpenByChipId(trace_bodies()), std::vector<std::string>());
    }
    // Index 0 is a readable chip, so the missing output pointer is the only possible reason for
    // the error.
    EXPECT_EQ(api.chip_id(0, nullptr), FTID_PASSED_NULL_POINTER);
    // Shows that the library's calls do reach the trace with the expected ending. Without this,
    // the empty lists above would also come from an ending that never matches.
    EXPECT_GE(count_lines_with(std::string("FT_Open(index=0, handle=1) = 0") + kByChipId), 1);
    // The text stops after the index, so an attempt with any handle or result counts. It must be
    // checked before the loop below, which opens interface 1 itself.
    EXPECT_EQ(count_lines_with("FT_Open(index=1,"), 0) << "another chip type is not even opened";
    // Every interface but the faulty one can be opened at once afterwards.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        FT_HANDLE h = nullptr;
        EXPECT_EQ(api.open(i, &h), (FT_STATUS)FT_OK) << "the chip-ID query left it open";
        EXPECT_EQ(api.close(h), (FT_STATUS)FT_OK);
    }
}

// An interface this program has open is read through its own handle: not
// opened a second time, its line settings and its lock's answer untouched.
TEST_F(SimTest, OpenInterfaceIsReadThroughItsHandleAndKeepsItsSettings)
{
    write_file("keys.bin", pattern(0x30));
    load(kInterfaces);
    FT_HANDLE h = open_ready(0);
    ASSERT_EQ(api.set_latency(h, 2), (FT_STATUS)FT_OK);
    // Taken after the program's own open, so that any further open can only come from the queries
    // below.
    const int opensBefore = count_lines_with("FT_Open(");

    unsigned long id = 0;
    EXPECT_EQ(api.chip_id(0, &id), FTID_SUCCESS);
    EXPECT_EQ(id, 0x00AB12CDu);
    // Cleared so that the second query has to deliver the ID itself and cannot pass on the first
    // one's result.
    id = 0;
    EXPECT_EQ(api.chip_id_of_handle(h, &id), FTID_SUCCESS);
    EXPECT_EQ(id, 0x00AB12CDu);
    EXPECT_EQ(count_lines_with("FT_Open("), opensBefore) << "opened a second time";
    EXPECT_EQ(count_lines_with("FT_Close("), 0) << "the program's handle was closed";
    // One read for each of the two queries, both through handle 1, the one the program holds.
    EXPECT_EQ(count_lines_with(std::string("FT_ReadEE(handle=1, offset=0x43, value=0x37CC) = 0") + kByChipId), 2);

    UCHAR latency = 0;
    EXPECT_EQ(api.get_latency(h, &latency), (FT_STATUS)FT_OK);
    EXPECT_EQ(latency, 2) << "a line setting changed";
    ASSERT_EQ(api.purge(h, 3), (FT_STATUS)FT_OK);
    ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
    // The expected bytes are the table written to keys.bin above, so the simulated lock still
    // answers in full after the queries.
    EXPECT_EQ(read_singles(h, 250), pattern(0x30)) << "the lock no longer answers as before";
}

TEST_F(SimTest, ChipIdFromAHandle)
{
    load(kInterfaces);
    FT_HANDLE other = nullptr;
    // This handle is valid, which separates "no chip ID on this chip type" from "not a handle" in
    // the cases below.
    ASSERT_EQ(api.open(1, &other), (FT_STATUS)FT_OK);
    struct Case {
        const char *name;
        FT_HANDLE handle;
        FTID_STATUS status;
    } const cases[] = {
        {"another chip type", other, FTID_DEVICE_NOT_FOUND},
        {"not a handle", reinterpret_cast<FT_HANDLE>(99), FTID_INVALID_HANDLE},
        {"no handle", nullptr, FTID_INVALID_HANDLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long id = 0x5A5A5A5A;
        EXPECT_EQ(api.chip_id_of_handle(c.handle, &id), c.status);
        EXPECT_EQ(id, 0u);
    }
    EXPECT_EQ(api.chip_id_of_handle(other, nullptr), FTID_PASSED_NULL_POINTER);
}

// ---------------------------------------------------------------- where FTD2XX.dll comes from

std::string ReadText(const std::string &path)
{
    // Stays empty when the file cannot be opened, so the caller's comparison fails with a readable
    // difference.
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

std::wstring WindowsPath(std::string path)
{
    // Wine shows the Unix root as drive Z:, so "/b/probe.exe" becomes "Z:\b\probe.exe". A path
    // that does not start with a slash only has its slashes turned.
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    std::wstring wide;
    for (char c : path)
        wide += c == '/' ? L'\\' : (wchar_t)(unsigned char)c;   // the build's paths are ASCII
    return wide;
}

std::wstring Wide(const std::string &ascii)
{
    // Widens byte by byte, which gives the right characters for ASCII only.
    return std::wstring(ascii.begin(), ascii.end());
}

struct SearchCase {
    const char *name;
    const wchar_t *programFolder;   // in the test's folder
    bool driverBesideProgram;
    bool driverInCurrentFolder;   // also named in PATH
    const char *result;           // status, chip ID, driver still loaded after the call
};

// The results are the line the probe prints. It presets its ID to 5A5A5A5A, so 00000000 in the
// failing rows shows that the library cleared it.
const SearchCase kSearches[] = {
    {"beside the program: used, and released after the call", L"program", true, false, "0 00AB12CD 0"},
    // Polish and Cyrillic letters, which no one ANSI code page holds.
    {"beside a program in a folder of any name", L"program \u0105\u0119 \u0416", true, false, "0 00AB12CD 0"},
    {"only in the current folder and PATH: never loaded", L"program", false, true, "4 00000000 0"},
    {"nowhere: an error, no crash", L"program", false, false, "4 00000000 0"},
};

// A program that loads only the chip-ID library: the library finds the
// driver by itself, in the program's folder or the system folder only.
TEST_F(SimTest, DriverLibraryIsLookedForWhereTheProgramLooks)
{
    write_file("keys.bin", pattern(0x30));
    // The -1 leaves out the string's terminating zero byte, which does not belong in the scenario
    // file.
    write_file("test.scenario", Bytes(kInterfaces, kInterfaces + sizeof kInterfaces - 1));
    // The probe gets its scenario this way: it is started without an environment block of its own
    // and so inherits this one, changed PATH included.
    SetEnvironmentVariableA("QT52804_SIM", (dir + "test.scenario").c_str());
    const std::wstring folder = Wide(dir), current = folder + L"current\\";
    wchar_t oldPath[4096] = L"";
    GetEnvironmentVariableW(L"PATH", oldPath, sizeof oldPath / sizeof oldPath[0]);
    SetEnvironmentVariableW(L"PATH", (current + L";" + oldPath).c_str());
    for (const SearchCase &c : kSearches) {
        SCOPED_TRACE(c.name);
        const std::wstring program = folder + c.programFolder + L"\\";
        // CreateDirectoryW fails for a folder that exists, so each case depends on the clean-up at
        // the end of the one before.
        for (const std::wstring &where : {program, current})
            ASSERT_TRUE(CreateDirectoryW(where.c_str(), nullptr));
        ASSERT_TRUE(CopyFileW(WindowsPath(CHIPID_PROBE_EXE).c_str(), (program + L"probe.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((folder + L"FTChipID.dll").c_str(), (program + L"FTChipID.dll").c_str(), FALSE));
        if (c.driverBesideProgram) {
            ASSERT_TRUE(CopyFileW((folder + L"FTD2XX.dll").c_str(), (program + L"FTD2XX.dll").c_str(), FALSE));
        }
        if (c.driverInCurrentFolder) {
            ASSERT_TRUE(CopyFileW((folder + L"FTD2XX.dll").c_str(), (current + L"FTD2XX.dll").c_str(), FALSE));
        }
        // Removes the trace of the previous case, so that the count of driver calls below covers
        // this run alone.
        DeleteFileA((dir + "trace.txt").c_str());

        // The quotes are needed because a program folder in kSearches has spaces in its name.
        std::wstring command = L"\"" + program + L"probe.exe\" 0 \"" + folder + L"result.txt\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        // CreateProcessW may write into the command line, so it gets the string's own buffer. The
        // folder passed here is what makes `current` the probe's current folder.
        ASSERT_TRUE(CreateProcessW(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, current.c_str(), &startup, &process));
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // The probe returns 2 to 5 when it stops early, so a failure here tells which of its steps
        // went wrong.
        ASSERT_EQ(code, 0u);
        EXPECT_EQ(ReadText(dir + "result.txt"), std::string(c.result) + "\n");
        if (!c.driverBesideProgram) {
            EXPECT_EQ(count_lines_with("FT_"), 0) << "the planted driver library was loaded";
        }
        // RemoveDirectoryW takes only an empty folder, so the files go first. Deleting a file that
        // this case never copied simply fails and does no harm.
        for (const std::wstring &where : {program, current}) {
            for (const wchar_t *name : {L"probe.exe", L"FTChipID.dll", L"FTD2XX.dll"})
                DeleteFileW((where + name).c_str());
            EXPECT_TRUE(RemoveDirectoryW(where.c_str()));
        }
        // A probe that wrote nothing in the next case must not be judged by this result.
        DeleteFileA((dir + "result.txt").c_str());
    }
    SetEnvironmentVariableW(L"PATH", oldPath);
}

}  // namespace
