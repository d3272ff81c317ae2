// The simulated driver library as the utility sees it, with our chip-ID
// library over it: the device list, chip IDs, the driver's rules about
// handles, where the scenario comes from, the trace.
#include "sim_fixture.h"

#include <algorithm>
#include <cstring>
#include <regex>

static const char *THREE_INTERFACES =
    "timing = fast\n"
    "[device]\n"
    "serial = FT4Q1A2B\n"
    "description = QT52804-WH USB   # a comment after a blank\n"
    "chip_id = 0x00AB12CD\n"
    "[device]\n"
    "serial = 0123456789ABCDEF\n"
    "description = 0123456789012345678901234567890123456789012345678901234567890123\n"
    "chip_id = 305419896\n"
    "[device]\n"
    "serial = X1\n"
    "description = Lock#2 bench\n"
    "chip_id = 0xDEADBEEF\n"
    "chip_id_fails = yes\n";

TEST_F(SimTest, ListsTheInterfacesOfTheScenario) {
    load(THREE_INTERFACES);
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    ASSERT_EQ(count, 3u);
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    memset(nodes, 0xCC, sizeof nodes);
    ASSERT_EQ(api.node_list(nodes, &count), (FT_STATUS)FT_OK);
    ASSERT_EQ(count, 3u);

    struct Row { const char *serial; size_t serial_len; const char *description; size_t description_len; bool id_ok; unsigned long id; };
    const Row rows[] = {
        {"FT4Q1A2B", 8, "QT52804-WH USB", 14, true, 0x00AB12CD},
        {"0123456789ABCDEF", 16, "0123456789012345678901234567890123456789012345678901234567890123", 64, true, 0x12345678},
        {"X1", 2, "Lock#2 bench", 12, false, 0},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Row &r = rows[i];
        // A value filling its field has no terminating zero.
        EXPECT_EQ(std::string(nodes[i].SerialNumber, strnlen(nodes[i].SerialNumber, 16)), r.serial);
        EXPECT_EQ(strnlen(nodes[i].SerialNumber, 16), r.serial_len);
        EXPECT_EQ(std::string(nodes[i].Description, strnlen(nodes[i].Description, 64)), r.description);
        EXPECT_EQ(strnlen(nodes[i].Description, 64), r.description_len);
        EXPECT_EQ(nodes[i].Flags, 0u);
        EXPECT_EQ(nodes[i].ftHandle, nullptr);
        unsigned long id = 0x55555555;
        FTID_STATUS st = api.chip_id(i, &id);
        if (r.id_ok) {
            EXPECT_EQ(st, 0u);
            EXPECT_EQ(id, r.id);
        } else {
            EXPECT_EQ(st, FTID_IO_ERROR) << "the EEPROM cannot be read";
            EXPECT_EQ(id, 0u) << "a failing chip-ID query gives 0, never a stale value";
        }
    }
    unsigned long id = 0x55555555;
    EXPECT_EQ(api.chip_id(3, &id), FTID_DEVICE_NOT_FOUND);
    EXPECT_EQ(id, 0u);
}

TEST_F(SimTest, NodeArrayIsWrittenOnlyUpToTheCountPassedIn) {
    load(THREE_INTERFACES);
    FT_DEVICE_LIST_INFO_NODE nodes[2];
    memset(nodes, 0xCC, sizeof nodes);
    DWORD count = 1;
    ASSERT_EQ(api.node_list(nodes, &count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 3u) << "the count written back is the number of interfaces";
    EXPECT_STREQ(nodes[0].SerialNumber, "FT4Q1A2B");
    const unsigned char *second = (const unsigned char *)&nodes[1];
    for (size_t i = 0; i < sizeof nodes[1]; ++i) ASSERT_EQ(second[i], 0xCC) << "byte " << i;
}

TEST_F(SimTest, OpenInterfaceShowsInTheList) {
    load(THREE_INTERFACES);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(api.open(1, &h), (FT_STATUS)FT_OK);
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    DWORD count = 3;
    ASSERT_EQ(api.node_list(nodes, &count), (FT_STATUS)FT_OK);
    EXPECT_EQ(nodes[0].Flags & 1, 0u);
    EXPECT_EQ(nodes[1].Flags & 1, 1u);
    EXPECT_EQ(nodes[1].ftHandle, h);
}

TEST_F(SimTest, WhereTheScenarioComesFrom) {
    struct Case { const char *name; const char *env; bool write_default; DWORD expected; };
    const Case cases[] = {
        {"no [device] section", "test.scenario", false, 0},
        {"scenario file missing", "missing.scenario", false, 0},
        {"default.scenario beside the library", nullptr, true, 1},
        {"no variable and no default.scenario", nullptr, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("test.scenario", Bytes());
        const std::string text = "latency_ms = 16\n[device]\nserial = DEF1\n";
        DeleteFileA((dir + "default.scenario").c_str());
        if (c.write_default) write_file("default.scenario", Bytes(text.begin(), text.end()));
        SetEnvironmentVariableA("QT52804_SIM", c.env ? (dir + c.env).c_str() : nullptr);
        load_libraries();
        DWORD count = 99;
        ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
        EXPECT_EQ(count, c.expected);
        FT_HANDLE h = nullptr;
        if (c.expected == 0) {
            EXPECT_EQ(api.open(0, &h), (FT_STATUS)FT_DEVICE_NOT_FOUND);
        }
        unload();
    }
}

// Unix paths as a Linux shell sets them reach the libraries under Wine.
TEST_F(SimTest, UnixPathsAreAccepted) {
    typedef char *(CDECL * ToUnix)(LPCWSTR);
    ToUnix to_unix = (ToUnix)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!to_unix) GTEST_SKIP() << "not running under Wine";
    wchar_t wdir[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, dir.c_str(), -1, wdir, MAX_PATH);
    char *unix_dir = to_unix(wdir);
    ASSERT_NE(unix_dir, nullptr);
    std::string udir = unix_dir;
    HeapFree(GetProcessHeap(), 0, unix_dir);
    if (udir.back() != '/') udir += '/';

    write_file("keys.bin", pattern(3));
    std::string text = "timing = fast\n[device]\nserial = U1\nlock = " + udir + "keys.bin\n";
    write_file("unix.scenario", Bytes(text.begin(), text.end()));
    SetEnvironmentVariableA("QT52804_SIM", (udir + "unix.scenario").c_str());
    SetEnvironmentVariableA("QT52804_SIM_TRACE", (udir + "unix-trace.txt").c_str());
    load_libraries();
    FT_HANDLE h = open_ready(0);
    ASSERT_EQ(api.purge(h, 3), (FT_STATUS)FT_OK);
    ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_singles(h, 250), pattern(3));
    EXPECT_FALSE(read_file("unix-trace.txt").empty());
}

// Calls on a handle, with Close last.
struct HandleCall { const char *name; FT_STATUS (*call)(const SimApi &, FT_HANDLE, unsigned char *, DWORD *, UCHAR *, ULONG *); };
static const HandleCall HANDLE_CALLS[] = {
    {"SetBaudRate", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.baud(h, 9600); }},
    {"SetBreakOn", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.break_on(h); }},
    {"SetBreakOff", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.break_off(h); }},
    {"SetTimeouts", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.timeouts(h, 100, 100); }},
    {"Purge", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.purge(h, 3); }},
    {"Write", [](const SimApi &x, FT_HANDLE h, unsigned char *b, DWORD *n, UCHAR *, ULONG *) { return x.write(h, b, 1, n); }},
    {"Read", [](const SimApi &x, FT_HANDLE h, unsigned char *b, DWORD *n, UCHAR *, ULONG *) { return x.read(h, b, 1, n); }},
    {"GetQueueStatus", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *n, UCHAR *, ULONG *) { return x.queue(h, n); }},
    {"SetLatencyTimer", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.set_latency(h, 16); }},
    {"GetLatencyTimer", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *l, ULONG *) { return x.get_latency(h, l); }},
    {"SetDtr", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.set_dtr(h); }},
    {"GetModemStatus", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *m) { return x.modem(h, m); }},
    {"EE_UASize", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *n, UCHAR *, ULONG *) { return x.ua_size(h, n); }},
    {"Close", [](const SimApi &x, FT_HANDLE h, unsigned char *, DWORD *, UCHAR *, ULONG *) { return x.close(h); }},
};

TEST_F(SimTest, DriverRulesAboutHandles) {
    load(THREE_INTERFACES);
    FT_HANDLE a = nullptr, b = nullptr, again = nullptr;
    ASSERT_EQ(api.open(0, &a), (FT_STATUS)FT_OK);
    EXPECT_EQ(api.open(0, &again), (FT_STATUS)FT_DEVICE_NOT_OPENED) << "already open";
    EXPECT_EQ(api.open(3, &again), (FT_STATUS)FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(api.open(-1, &again), (FT_STATUS)FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(api.open(1, &b), (FT_STATUS)FT_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(api.close(a), (FT_STATUS)FT_OK);
    EXPECT_EQ(api.close(a), (FT_STATUS)FT_INVALID_HANDLE) << "closed twice";
    ASSERT_EQ(api.open(0, &again), (FT_STATUS)FT_OK) << "free again after close";
    EXPECT_NE(again, a) << "a new handle, so the stale one stays invalid";

    // Every call on a handle that is not open is refused.
    unsigned char byte = 'R';
    DWORD n = 0;
    UCHAR latency = 0;
    ULONG modem = 0;
    for (const HandleCall &c : HANDLE_CALLS) {
        SCOPED_TRACE(c.name);
        for (FT_HANDLE bad : {a, (FT_HANDLE) nullptr, (FT_HANDLE)(uintptr_t)0x1234})
            EXPECT_EQ(c.call(api, bad, &byte, &n, &latency, &modem), (FT_STATUS)FT_INVALID_HANDLE);
        // The same call on an open interface is accepted (Close last).
        EXPECT_NE(c.call(api, b, &byte, &n, &latency, &modem), (FT_STATUS)FT_INVALID_HANDLE);
    }
}

// Interfaces plugged in and out during a run: each library reads the list
// again at its next listing (or chip-ID query) once the scenario file changed.
TEST_F(SimTest, InterfacesPluggedInAndOutDuringARun) {
    const std::string a1 = "[device]\nserial = A1\nchip_id = 0x11\nlock = a.bin\n";
    write_file("a.bin", pattern(1));
    write_file("b.bin", pattern(2));
    write_file("c.bin", pattern(3));
    load("timing = fast\n" + a1 + "[device]\nserial = B2\nchip_id = 0x22\nlock = b.bin\n");
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    ASSERT_EQ(count, 2u);
    FT_HANDLE a = open_ready(0), b = open_ready(1);
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 2u);
    unsigned long id = 0;
    EXPECT_EQ(api.chip_id(1, &id), 0u);
    EXPECT_EQ(id, 0x22u);
    EXPECT_EQ(count_lines_with(" re-read "), 0) << "an unchanged file is not read again";

    // B2 out, C3 in ahead of A1, opening C3 fails; A1's lock keeps its table
    // though its file now holds another.
    write_file("a.bin", pattern(9));
    replug("timing = fast\n[device]\nserial = C3\nchip_id = 0x33\nlock = c.bin\n" + a1 + "[faults]\nopen.0 = 3\n");
    FT_DEVICE_LIST_INFO_NODE nodes[2];
    count = 2;
    ASSERT_EQ(api.node_list(nodes, &count), (FT_STATUS)FT_OK);
    EXPECT_STREQ(nodes[1].SerialNumber, "B2") << "the list changes only with the next FT_CreateDeviceInfoList";
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(count_lines_with("SIM FTD2XX.dll re-read " + dir + "test.scenario: 2 interfaces"), 1);
    ASSERT_EQ(api.node_list(nodes, &count), (FT_STATUS)FT_OK);
    EXPECT_STREQ(nodes[0].SerialNumber, "C3");
    EXPECT_EQ(nodes[0].Flags & 1, 0u);
    EXPECT_STREQ(nodes[1].SerialNumber, "A1");
    EXPECT_EQ(nodes[1].Flags & 1, 1u);
    EXPECT_EQ(nodes[1].ftHandle, a);
    // C3 cannot be opened, so its chip ID cannot be read; A1 is open here and
    // is read through its handle.
    id = 7;
    EXPECT_EQ(api.chip_id(0, &id), FTID_DEVICE_NOT_OPENED);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(api.chip_id(1, &id), 0u);
    EXPECT_EQ(id, 0x11u);
    for (const std::string &line : trace())
        EXPECT_FALSE(line.find("FT_Open(index=1,") != std::string::npos && line.find(" by FTChipID.dll") != std::string::npos)
            << "an open interface is never opened twice: " << line;
    FT_HANDLE c = nullptr;
    EXPECT_EQ(api.open(0, &c), (FT_STATUS)FT_DEVICE_NOT_OPENED) << "the faults were read again";
    ASSERT_EQ(api.purge(a, 3), (FT_STATUS)FT_OK);
    ASSERT_EQ(write_byte(a, 'R'), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_singles(a, 250), pattern(1)) << "A1's handle and lock are as they were";

    // B2's handle fails as on an unplugged interface; it can still be closed, once.
    unsigned char byte = 'R';
    DWORD n = 0;
    UCHAR latency = 0;
    ULONG modem = 0;
    for (const HandleCall &call : HANDLE_CALLS) {
        SCOPED_TRACE(call.name);
        bool close = std::string(call.name) == "Close";
        EXPECT_EQ(call.call(api, b, &byte, &n, &latency, &modem), close ? (FT_STATUS)FT_OK : (FT_STATUS)FT_IO_ERROR);
    }
    EXPECT_EQ(count_lines_with("FT_Write(handle=2, count=1, byte=0x52, written=0) = 4"), 1);
    EXPECT_EQ(count_lines_with("FT_Read(handle=2, count=1, got=0) = 4"), 1);
    EXPECT_EQ(api.close(b), (FT_STATUS)FT_INVALID_HANDLE) << "closed twice";

    // Everything out: the file is gone.
    ASSERT_TRUE(DeleteFileA((dir + "test.scenario").c_str()));
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(count_lines_with("SIM FTD2XX.dll re-read " + dir + "test.scenario: no such file, no interface attached"), 1);
    DWORD got = 7;
    EXPECT_EQ(api.read(a, &byte, 1, &got), (FT_STATUS)FT_IO_ERROR);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(api.close(a), (FT_STATUS)FT_OK);

    // A1 plugged in again: a handle never given before, and its lock starts
    // from its file.
    replug("timing = fast\n" + a1);
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 1u);
    FT_HANDLE again = open_ready(0);
    EXPECT_EQ(again, (FT_HANDLE)3);
    ASSERT_EQ(api.purge(again, 3), (FT_STATUS)FT_OK);
    ASSERT_EQ(write_byte(again, 'R'), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_singles(again, 250), pattern(9));
    EXPECT_EQ(api.chip_id(0, &id), 0u);
    EXPECT_EQ(id, 0x11u);

    // A change of the same size shows by its time alone, to the chip-ID query
    // too: it lists the interfaces afresh.
    std::string same_size = "timing = fast\n" + a1;
    same_size.replace(same_size.find("0x11"), 4, "0x12");
    replug(same_size);
    EXPECT_EQ(api.chip_id(0, &id), 0u);
    EXPECT_EQ(id, 0x12u);
    EXPECT_EQ(count_lines_with("SIM FTD2XX.dll re-read " + dir + "test.scenario: 1 interfaces"), 2);
}

TEST_F(SimTest, NoDataMovesBeforeTheBaudRateIsSet) {
    load("timing = fast\n[device]\nserial = B1\nlock = keys.bin\n");
    FT_HANDLE h = nullptr;
    ASSERT_EQ(api.open(0, &h), (FT_STATUS)FT_OK);
    unsigned char b = 'R';
    DWORD n = 7;
    EXPECT_EQ(api.write(h, &b, 1, &n), (FT_STATUS)FT_IO_ERROR);
    EXPECT_EQ(n, 0u);
    n = 7;
    EXPECT_EQ(api.read(h, &b, 1, &n), (FT_STATUS)FT_IO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(count_lines_with("FT_Write(handle=1, count=1, byte=0x52, written=0) = 4"), 1);
    EXPECT_EQ(count_lines_with("FT_Read(handle=1, count=1, got=0) = 4"), 1);
    EXPECT_EQ(api.baud(h, 0), (FT_STATUS)FT_INVALID_BAUD_RATE);
}

// The utility's whole conversation, and the exact lines it leaves; the chip-ID
// library's calls are marked with its name.
TEST_F(SimTest, TraceFormat) {
    write_file("keys.bin", pattern(0x40));
    load("timing = fast\n"
         "[device]\nserial = S0\nchip_id = 0x00AB12CD\n"
         "[device]\nserial = S1\nchip_id = 0x1\nchip_id_fails = yes\n"
         "[device]\nserial = S2\nchip_id = 0x00C0FFEE\nlock = keys.bin\nneeds_break = yes\n");
    DWORD count = 0;
    FT_DEVICE_LIST_INFO_NODE nodes[3];
    unsigned long id;
    api.create_list(&count);
    api.node_list(nodes, &count);
    for (unsigned long i = 0; i < 3; ++i) api.chip_id(i, &id);
    FT_HANDLE h = open_ready(2, 100, 1500);
    api.purge(h, 3);
    write_byte(h, 'R');
    read_singles(h, 2);
    unsigned char three[3] = {0x57, 0x01, 0x0A}, two[2];
    DWORD n;
    api.write(h, three, 3, &n);
    api.purge(h, 3);
    write_byte(h, 'R');
    api.read(h, two, 2, &n);
    api.close(h);
    unload();

    // Each chip ID: the list made afresh, the interface's type, then its
    // EEPROM words 0x43 and 0x44 through a handle of its own, closed at once.
    const std::vector<std::string> expected = {
        "FT_CreateDeviceInfoList(count=3) = 0",
        "FT_GetDeviceInfoList(count=3) = 0",
        "FT_CreateDeviceInfoList(count=3) = 0 by FTChipID.dll",
        "FT_GetDeviceInfoDetail(index=0) = 0 by FTChipID.dll",
        "FT_Open(index=0, handle=1) = 0 by FTChipID.dll",
        "FT_ReadEE(handle=1, offset=0x43, value=0x37CC) = 0 by FTChipID.dll",
        "FT_ReadEE(handle=1, offset=0x44, value=0x70CE) = 0 by FTChipID.dll",
        "FT_Close(handle=1) = 0 by FTChipID.dll",
        "FT_CreateDeviceInfoList(count=3) = 0 by FTChipID.dll",
        "FT_GetDeviceInfoDetail(index=1) = 0 by FTChipID.dll",
        "FT_Open(index=1, handle=2) = 0 by FTChipID.dll",
        "FT_ReadEE(handle=2, offset=0x43, value=-) = 4 by FTChipID.dll",
        "FT_Close(handle=2) = 0 by FTChipID.dll",
        "FT_CreateDeviceInfoList(count=3) = 0 by FTChipID.dll",
        "FT_GetDeviceInfoDetail(index=2) = 0 by FTChipID.dll",
        "FT_Open(index=2, handle=3) = 0 by FTChipID.dll",
        "FT_ReadEE(handle=3, offset=0x43, value=0xA0CC) = 0 by FTChipID.dll",
        "FT_ReadEE(handle=3, offset=0x44, value=0xF510) = 0 by FTChipID.dll",
        "FT_Close(handle=3) = 0 by FTChipID.dll",
        "FT_Open(index=2, handle=4) = 0",
        "FT_SetBaudRate(handle=4, baud=9600) = 0",
        "FT_SetBreakOn(handle=4) = 0",
        "FT_SetBreakOff(handle=4) = 0",
        "FT_SetTimeouts(handle=4, read=1500, write=1000) = 0",
        "FT_Purge(handle=4, mask=3) = 0",
        "FT_Write(handle=4, count=1, byte=0x52, written=1) = 0",
        "FT_Read(handle=4, count=1, got=1, byte=0x40) = 0",
        "FT_Read(handle=4, count=1, got=1, byte=0x47) = 0",
        "FT_Write(handle=4, count=3, bytes=57 01 0A, written=3) = 0",
        "FT_Purge(handle=4, mask=3) = 0",
    };
    std::vector<std::string> calls;
    std::vector<std::string> lines = trace();
    const std::regex call_line(R"(^(\d+) (FT_\w+\(.*\) = \d+( by FTChipID\.dll)?)$)");
    const std::regex event_line(R"(^(\d+) (LOCK .+|SIM .+|BLOCKED-WITHOUT-TIMEOUT|DETACH FTD2XX\.dll|LOADED FTChipID\.dll)$)");
    long long previous = 0, break_on = -1, break_off = -1;
    for (const std::string &l : lines) {
        std::smatch m;
        bool is_call = std::regex_match(l, m, call_line);
        ASSERT_TRUE(is_call || std::regex_match(l, m, event_line)) << l;
        long long t = std::stoll(m[1]);
        EXPECT_GE(t + 2, previous) << "times only go forward: " << l;
        previous = t;
        if (is_call) calls.push_back(m[2]);
        if (l.find("FT_SetBreakOn") != std::string::npos) break_on = t;
        if (l.find("FT_SetBreakOff") != std::string::npos) break_off = t;
    }
    ASSERT_GE(calls.size(), expected.size() + 3);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(calls[i], expected[i]);
    EXPECT_GE(break_off - break_on, 99);
    EXPECT_LT(break_off - break_on, 250);
    // The second R went in as a table byte: the lock is still taking W.
    EXPECT_EQ(calls[calls.size() - 3], "FT_Write(handle=4, count=1, byte=0x52, written=1) = 0");
    EXPECT_EQ(calls[calls.size() - 2], "FT_Read(handle=4, count=2, got=0) = 0");
    EXPECT_EQ(calls.back(), "FT_Close(handle=4) = 0");
    EXPECT_EQ(count_lines_with("LOCK saw a break of"), 1);
    EXPECT_EQ(count_lines_with("LOCK answers R with 250 bytes"), 1);
    EXPECT_EQ(count_lines_with("LOCK takes W"), 1);
    // Unloading is traced, with the chip-ID library still loaded: it was freed second.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find(" DETACH FTD2XX.dll"), std::string::npos);
    EXPECT_NE(lines.back().find(" LOADED FTChipID.dll"), std::string::npos);
}

// A mistake in the scenario file is told in the trace with its line, and the
// rest of the file still counts.
TEST_F(SimTest, ScenarioMistakesAreTracedWithTheirLines) {
    load("[device]\nserial = OK1\n[devise]\nserial = LOST\njust words\n[device]\nserial = OK2\n"
         "trickle_ms = 60001\nkeeps_own_table = maybe\n");
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(count_lines_with("SIM scenario line 3: unknown section [devise]"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario line 5: no '=' in \"just words\""), 1);
    EXPECT_EQ(count_lines_with("SIM scenario line 8: bad value for trickle_ms: 60001"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario line 9: bad value for keeps_own_table: maybe"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario"), 4);
}

// The lock's store time and pauses: each bad value is told with its line,
// and the [device] still counts.
TEST_F(SimTest, BadStoreAndPauseSettingsAreTracedWithTheirLines) {
    struct Case { const char *line, *problem; };
    const Case cases[] = {
        {"store_ms = 60001", "bad value for store_ms: 60001"},
        {"store_ms = -1", "bad value for store_ms: -1"},
        {"store_ms = 4294967396", "bad value for store_ms: 4294967396"},   // 100 if cut to 32 bits
        {"store_ms = soon", "bad value for store_ms: soon"},
        {"pause_after = 0", "bad value for pause_after: 0"},
        {"pause_after = 250", "bad value for pause_after: 250"},
        {"pause_ms = 0", "bad value for pause_ms: 0"},
        {"pause_ms = 60001", "bad value for pause_ms: 60001"},
        {"pause_answers = 1000001", "bad value for pause_answers: 1000001"},
        {"pause_answers = many", "bad value for pause_answers: many"},
        {"pause_after = 3", "pause_after without pause_ms: answers do not pause"},
        {"pause_ms = 100", "pause_ms without pause_after: answers do not pause"},
    };
    std::string text = "timing = fast\n";
    int line = 1;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        text += "[device]\nserial = D" + std::to_string(i) + "\n" + cases[i].line + "\n";
        line += 3;
    }
    load(text);
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, sizeof cases / sizeof cases[0]);
    line = 1;
    for (const Case &c : cases) {
        line += 3;
        EXPECT_EQ(count_lines_with("SIM scenario line " + std::to_string(line) + ": " + c.problem), 1) << c.line;
    }
    EXPECT_EQ(count_lines_with("SIM scenario"), (int)(sizeof cases / sizeof cases[0]));
    // Good values, the largest and the smallest, are no problem.
    unload();
    DeleteFileA((dir + "trace.txt").c_str());
    load("[device]\nserial = G1\nstore_ms = 60000\npause_after = 249\npause_ms = 60000\npause_answers = 1000000\n"
         "[device]\nserial = G2\nstore_ms = 0\npause_after = 1\npause_ms = 1\npause_answers = 0\n");
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(count_lines_with("SIM scenario"), 0);
}

// The demo may be unpacked into any folder, such as a user's own whose name
// has letters that the system's ANSI code page lacks (Polish and Cyrillic
// ones here, which no one code page holds): the library finds its scenario
// beside itself and the lock's file named in it, and traces into a file
// there. The scenario is UTF-8; the driver hands its description over in the
// ANSI code page, as the maker's driver does.
TEST_F(SimTest, FolderOfAnyName) {
    std::wstring folder(dir.begin(), dir.end());   // the temporary folder's name is ASCII
    folder += L"demo \u0105\u0119 \u0416\\";
    const wchar_t *const files[] = {L"FTD2XX.dll", L"default.scenario", L"klucze \u0142\u0105.bin", L"\u015blad.txt"};
    // Gone at the end however the test ends, so that the fixture can remove its folder.
    struct Cleanup {
        SimTest &test;
        const std::wstring &folder;
        const wchar_t *const (&files)[4];
        ~Cleanup() {
            test.unload();
            SetEnvironmentVariableA("QT52804_SIM_TRACE", (test.dir + "trace.txt").c_str());
            for (const wchar_t *name : files) DeleteFileW((folder + name).c_str());
            RemoveDirectoryW(folder.c_str());
        }
    } cleanup{*this, folder, files};
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(std::wstring(dir.begin(), dir.end()).append(L"FTD2XX.dll").c_str(),
                          (folder + L"FTD2XX.dll").c_str(), FALSE));
    auto put = [&](const std::wstring &name, const Bytes &bytes) {
        FILE *f = _wfopen((folder + name).c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    };
    const std::string scenario = "timing = fast\n[device]\nserial = PL1\n"
                                 "description = Zamek \xC4\x85\xC4\x99\n"   // "Zamek ąę" in UTF-8
                                 "lock = klucze \xC5\x82\xC4\x85.bin\n";    // "klucze łą.bin"
    put(L"default.scenario", Bytes(scenario.begin(), scenario.end()));
    put(L"klucze \u0142\u0105.bin", pattern(9));
    const std::wstring trace = folder + L"\u015blad.txt";
    SetEnvironmentVariableA("QT52804_SIM", nullptr);
    SetEnvironmentVariableW(L"QT52804_SIM_TRACE", trace.c_str());
    load_libraries(folder);

    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    ASSERT_EQ(count, 1u) << "the scenario beside the library was not found";
    FT_DEVICE_LIST_INFO_NODE node;
    ASSERT_EQ(api.node_list(&node, &count), (FT_STATUS)FT_OK);
    char expected[64] = "";
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"Zamek \u0105\u0119", -1, expected, sizeof expected, nullptr,
                        nullptr);
    EXPECT_STREQ(node.Description, expected);
    // Where the code page lacks them, the letters come as '?' and the line is reported.
    const bool lacking = strchr(expected, '?') != nullptr;
    FT_HANDLE h = open_ready(0, 0, 200);
    api.purge(h, 3);
    write_byte(h, 'R');
    EXPECT_EQ(read_singles(h, 250), pattern(9)) << "the lock's file was not read";
    api.close(h);
    unload();   // the trace file is closed

    FILE *f = _wfopen(trace.c_str(), L"rb");
    ASSERT_NE(f, nullptr) << "no trace in the folder";
    char text[4096] = "";
    text[fread(text, 1, sizeof text - 1, f)] = '\0';
    fclose(f);
    EXPECT_NE(strstr(text, "FT_Open(index=0, handle=1) = 0"), nullptr) << text;
    EXPECT_EQ(strstr(text, "SIM scenario line 4: bad value for description") != nullptr, lacking) << text;
}

// The scenario of `make run` reads cleanly and behaves as the demo needs.
TEST_F(SimTest, ShippedDefaultScenario) {
    std::string from = std::string("Z:") + SIM_SOURCE_DIR + "/";
    for (char &c : from)
        if (c == '/') c = '\\';
    for (const char *name : {"default.scenario", "default-lock.bin"})
        ASSERT_TRUE(CopyFileA((from + name).c_str(), (dir + name).c_str(), FALSE)) << name;
    SetEnvironmentVariableA("QT52804_SIM", nullptr);
    load_libraries();
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(count_lines_with("SIM scenario"), 0) << "no problems in the file";
    FT_HANDLE h = open_ready(0, 0, 200);
    api.purge(h, 3);
    write_byte(h, 'R');
    EXPECT_TRUE(read_singles(h, 1).empty()) << "the lock wants a break first";
    api.close(h);
    h = open_ready(0, 110, 1000);
    api.purge(h, 3);
    write_byte(h, 'R');
    Bytes keys = read_singles(h, 250);
    EXPECT_EQ(keys, read_file("default-lock.bin"));
    for (unsigned char special : {0x0A, 0x0D, 0x1A})
        EXPECT_NE(std::find(keys.begin(), keys.end(), special), keys.end()) << int(special);

    // The demo's lock takes a second to store a written table, as a real one.
    api.purge(h, 3);
    LARGE_INTEGER handed = write_table_bytes(h, pattern(5), 450);
    EXPECT_EQ(count_lines_with(" LOCK storing 250 bytes for 1260 ms"), 1);
    wait_until(handed, TABLE_LINE_US + 1000000);
    api.purge(h, 3);
    write_byte(h, 'R');
    EXPECT_EQ(read_singles(h, 250), pattern(5));
    EXPECT_EQ(read_file("default-lock.bin"), pattern(5));
}
