// Loads fresh copies of the simulator's FTD2XX.dll and our FTChipID.dll with
// a scenario written by the test, and reads back the simulator's trace.
#pragma once

#include "d2xx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

struct SimApi {
    PtrToCreateDeviceInfoList create_list;
    PtrToGetDeviceInfoList node_list;
    PtrToGetDeviceInfoDetail detail;
    PtrToFTID_GetDeviceChipID chip_id;
    PtrToFTID_GetChipIDFromHandle chip_id_of_handle;
    PtrToReadEE read_ee;
    PtrToOpen open;
    PtrToClose close;
    PtrToSetBaudRate baud;
    PtrToSetBreakOn break_on;
    PtrToSetBreakOff break_off;
    PtrToSetTimeouts timeouts;
    PtrToPurge purge;
    PtrToWrite write;
    PtrToRead read;
    PtrToGetQueueStatus queue;
    PtrToSetLatencyTimer set_latency;
    PtrToGetLatencyTimer get_latency;
    PtrToSetDtr set_dtr;
    PtrToGetModemStatus modem;
    PtrToEE_UASize ua_size;
};

class SimTest : public ::testing::Test {
public:
    std::string dir;       // Windows path of the temporary folder, ends with '\'
    SimApi api{};
    HMODULE d2xx = nullptr, chipid = nullptr;

    void SetUp() override;
    void TearDown() override;

    // Writes the scenario as test.scenario and loads both libraries with it.
    void load(const std::string &scenario);
    // Rewrites test.scenario in the middle of a run, as interfaces plugged in
    // or out, with a last-write time later than the file had (if it had one),
    // so the change shows even at the same size.
    void replug(const std::string &scenario);
    // Loads both libraries with the environment as it is; the driver
    // library from `driver_folder` (ending with '\\') when one is given.
    void load_libraries(const std::wstring &driver_folder = std::wstring());
    void unload();

    void write_file(const std::string &name, const Bytes &data);
    Bytes read_file(const std::string &name);
    std::vector<std::string> trace();
    // Trace lines without their leading time.
    std::vector<std::string> trace_bodies();
    int count_lines_with(const std::string &text);

    // FT_Open, 9600 baud, time-outs; with a break of break_ms when non-zero.
    FT_HANDLE open_ready(int index, int break_ms = 0, ULONG read_timeout = 1000);
    FT_STATUS write_byte(FT_HANDLE h, unsigned char b);
    // Reads one byte at a time as the utility does; stops at the first short read.
    Bytes read_singles(FT_HANDLE h, int count);
    // Writes "W", waits guard_ms, then the table byte by byte, as the utility
    // does (without a purge first). Returns the counter as the last FT_Write
    // returned: the table's hand-over, as the utility measures it.
    LARGE_INTEGER write_table_bytes(FT_HANDLE h, const Bytes &table, int guard_ms);
    // The time (ms) of the first trace line holding `text`, or -1.
    long long trace_time_of(const std::string &text);
};

Bytes pattern(unsigned char seed);   // a 250-byte table
double seconds_since(LARGE_INTEGER t0);
// Microseconds since t0, counted as the utility counts them.
long long micros_since(LARGE_INTEGER t0);
// Returns once `us` microseconds have passed since t0 (not sooner, and close after).
void wait_until(LARGE_INTEGER t0, long long us);
// 250 bytes of 10 bits at 9600 baud, in whole microseconds as the utility counts it.
const long long TABLE_LINE_US = 250LL * 10 * 1000000 / 9600;
LARGE_INTEGER now_counter();
