#include "sim_fixture.h"

#include <cstdio>

static std::string windows_path(const std::string &path) {
    if (path.empty() || path[0] != '/') return path;
    std::string w = "Z:" + path;
    for (char &c : w)
        if (c == '/') c = '\\';
    return w;
}

void SimTest::SetUp() {
    static int counter = 0;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    dir = std::string(temp) + "qt52804-sim-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string sources[] = {windows_path(SIM_DLL_DIR) + "\\FTD2XX.dll", windows_path(CHIPID_DLL_DIR) + "\\FTChipID.dll"};
    for (const std::string &from : sources) {
        std::string name = from.substr(from.rfind('\\') + 1);
        ASSERT_TRUE(CopyFileA(from.c_str(), (dir + name).c_str(), FALSE)) << from;
    }
    SetEnvironmentVariableA("QT52804_SIM_TRACE", (dir + "trace.txt").c_str());
    SetEnvironmentVariableA("QT52804_SIM_BLOCK_CAP_MS", nullptr);
}

void SimTest::TearDown() {
    unload();
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((dir + "*").c_str(), &fd);
    if (f != INVALID_HANDLE_VALUE) {
        do DeleteFileA((dir + fd.cFileName).c_str());
        while (FindNextFileA(f, &fd));
        FindClose(f);
    }
    RemoveDirectoryA(dir.c_str());
}

void SimTest::load(const std::string &scenario) {
    write_file("test.scenario", Bytes(scenario.begin(), scenario.end()));
    SetEnvironmentVariableA("QT52804_SIM", (dir + "test.scenario").c_str());
    load_libraries();
}

static bool last_write(const std::string &path, ULARGE_INTEGER &t) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return false;
    t.LowPart = a.ftLastWriteTime.dwLowDateTime;
    t.HighPart = a.ftLastWriteTime.dwHighDateTime;
    return true;
}

void SimTest::replug(const std::string &scenario) {
    const std::string path = dir + "test.scenario";
    ULARGE_INTEGER before, after;
    bool had = last_write(path, before);
    write_file("test.scenario", Bytes(scenario.begin(), scenario.end()));
    ASSERT_TRUE(last_write(path, after));
    if (!had || after.QuadPart > before.QuadPart) return;
    after.QuadPart = before.QuadPart + 10000000;   // one second on
    FILETIME ft = {after.LowPart, after.HighPart};
    HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &ft));
    CloseHandle(f);
}

template <typename T> static void bind(HMODULE m, const char *name, T &fn) {
    fn = (T)(void *)GetProcAddress(m, name);
    ASSERT_NE(fn, nullptr) << name;
}

void SimTest::load_libraries(const std::wstring &driver_folder) {
    unload();
    // The driver first: the chip-ID library uses the copy already loaded.
    d2xx = driver_folder.empty() ? LoadLibraryA((dir + "FTD2XX.dll").c_str())
                                 : LoadLibraryW((driver_folder + L"FTD2XX.dll").c_str());
    chipid = LoadLibraryA((dir + "FTChipID.dll").c_str());
    ASSERT_NE(d2xx, nullptr);
    ASSERT_NE(chipid, nullptr);
    bind(d2xx, "FT_CreateDeviceInfoList", api.create_list);
    bind(d2xx, "FT_GetDeviceInfoList", api.node_list);
    bind(d2xx, "FT_GetDeviceInfoDetail", api.detail);
    bind(chipid, "FTID_GetDeviceChipID", api.chip_id);
    bind(chipid, "FTID_GetChipIDFromHandle", api.chip_id_of_handle);
    bind(d2xx, "FT_ReadEE", api.read_ee);
    bind(d2xx, "FT_Open", api.open);
    bind(d2xx, "FT_Close", api.close);
    bind(d2xx, "FT_SetBaudRate", api.baud);
    bind(d2xx, "FT_SetBreakOn", api.break_on);
    bind(d2xx, "FT_SetBreakOff", api.break_off);
    bind(d2xx, "FT_SetTimeouts", api.timeouts);
    bind(d2xx, "FT_Purge", api.purge);
    bind(d2xx, "FT_Write", api.write);
    bind(d2xx, "FT_Read", api.read);
    bind(d2xx, "FT_GetQueueStatus", api.queue);
    bind(d2xx, "FT_SetLatencyTimer", api.set_latency);
    bind(d2xx, "FT_GetLatencyTimer", api.get_latency);
    bind(d2xx, "FT_SetDtr", api.set_dtr);
    bind(d2xx, "FT_GetModemStatus", api.modem);
    bind(d2xx, "FT_EE_UASize", api.ua_size);
}

void SimTest::unload() {
    if (d2xx) FreeLibrary(d2xx);
    if (chipid) FreeLibrary(chipid);
    d2xx = chipid = nullptr;
    api = SimApi{};
}

void SimTest::write_file(const std::string &name, const Bytes &data) {
    FILE *f = fopen((dir + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

Bytes SimTest::read_file(const std::string &name) {
    Bytes data;
    FILE *f = fopen((dir + name).c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = fgetc(f)) != EOF) data.push_back((unsigned char)c);
    fclose(f);
    return data;
}

std::vector<std::string> SimTest::trace() {
    std::vector<std::string> lines;
    Bytes text = read_file("trace.txt");
    std::string line;
    for (unsigned char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += (char)c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> SimTest::trace_bodies() {
    std::vector<std::string> bodies;
    for (const std::string &l : trace()) {
        size_t sp = l.find(' ');
        bodies.push_back(sp == std::string::npos ? l : l.substr(sp + 1));
    }
    return bodies;
}

int SimTest::count_lines_with(const std::string &text) {
    int n = 0;
    for (const std::string &l : trace())
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

FT_HANDLE SimTest::open_ready(int index, int break_ms, ULONG read_timeout) {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(api.open(index, &h), (FT_STATUS)FT_OK);
    EXPECT_EQ(api.baud(h, 9600), (FT_STATUS)FT_OK);
    if (break_ms) {
        EXPECT_EQ(api.break_on(h), (FT_STATUS)FT_OK);
        Sleep(break_ms);
        EXPECT_EQ(api.break_off(h), (FT_STATUS)FT_OK);
    }
    EXPECT_EQ(api.timeouts(h, read_timeout, 1000), (FT_STATUS)FT_OK);
    return h;
}

FT_STATUS SimTest::write_byte(FT_HANDLE h, unsigned char b) {
    DWORD written = 99;
    FT_STATUS st = api.write(h, &b, 1, &written);
    EXPECT_EQ(written, st == FT_OK ? 1u : 0u);
    return st;
}

Bytes SimTest::read_singles(FT_HANDLE h, int count) {
    Bytes got;
    for (int i = 0; i < count; ++i) {
        unsigned char b = 0;
        DWORD n = 0;
        if (api.read(h, &b, 1, &n) != FT_OK || n != 1) break;
        got.push_back(b);
    }
    return got;
}

LARGE_INTEGER SimTest::write_table_bytes(FT_HANDLE h, const Bytes &table, int guard_ms) {
    EXPECT_EQ(write_byte(h, 'W'), (FT_STATUS)FT_OK);
    Sleep(guard_ms);
    for (unsigned char b : table) EXPECT_EQ(write_byte(h, b), (FT_STATUS)FT_OK);
    return now_counter();
}

long long SimTest::trace_time_of(const std::string &text) {
    for (const std::string &l : trace())
        if (l.find(text) != std::string::npos) return std::stoll(l.substr(0, l.find(' ')));
    return -1;
}

Bytes pattern(unsigned char seed) {
    Bytes t(250);
    for (int i = 0; i < 250; ++i) t[i] = (unsigned char)(seed + i * 7 + (i >> 3));
    return t;
}

LARGE_INTEGER now_counter() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

long long micros_since(LARGE_INTEGER t0) {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    long long ticks = t.QuadPart - t0.QuadPart;
    return ticks / f.QuadPart * 1000000 + ticks % f.QuadPart * 1000000 / f.QuadPart;
}

void wait_until(LARGE_INTEGER t0, long long us) {
    long long left;
    while ((left = us - micros_since(t0)) > 0) Sleep(left > 3000 ? (DWORD)(left / 1000 - 2) : 0);
}

double seconds_since(LARGE_INTEGER t0) {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart - t0.QuadPart) / double(f.QuadPart);
}
