// The clock both stand-in libraries share and the call trace they append to.
#include "sim.h"

#include <cstdarg>
#include <cstdio>

static LARGE_INTEGER g_freq, g_qpc0;
static int64_t g_process_us;   // time since process start when this library was loaded
static char g_module_name[MAX_PATH] = "sim";
static HINSTANCE g_module;
static CRITICAL_SECTION g_trace_lock;   // a slim lock would need Vista; the demo runs on XP
static HANDLE g_trace_file = INVALID_HANDLE_VALUE;
static std::string g_trace_path;

static int64_t filetime_us(const FILETIME &f) {
    return (int64_t)(((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime) / 10;
}

void sim_time_init(HINSTANCE module) {
    g_module = module;
    InitializeCriticalSection(&g_trace_lock);
    QueryPerformanceFrequency(&g_freq);
    QueryPerformanceCounter(&g_qpc0);
    // Trace times count from process start, so the lines of both libraries
    // compare directly, whichever was loaded first.
    FILETIME created, ended, kernel, user, now;
    g_process_us = 0;
    if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        GetSystemTimeAsFileTime(&now);
        int64_t d = filetime_us(now) - filetime_us(created);
        if (d >= 0 && d < 86400LL * 1000000) g_process_us = d;
    }
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    if (n > 0 && n < sizeof path) {
        const char *base = path;
        for (const char *c = path; *c; ++c)
            if (*c == '\\' || *c == '/') base = c + 1;
        lstrcpynA(g_module_name, base, sizeof g_module_name);
    }
}

int64_t sim_now_us() {
    LARGE_INTEGER q;
    QueryPerformanceCounter(&q);
    int64_t d = q.QuadPart - g_qpc0.QuadPart;
    return d / g_freq.QuadPart * 1000000 + d % g_freq.QuadPart * 1000000 / g_freq.QuadPart;
}

void sim_sleep_until_us(int64_t t) {
    // Sleep in whole milliseconds, then yield for the last fraction.
    for (;;) {
        int64_t left = t - sim_now_us();
        if (left <= 0) return;
        if (left >= 1500) Sleep((DWORD)(left / 1000 - (left >= 3000 ? 1 : 0)));
        else Sleep(0);
    }
}

const char *sim_module_name() { return g_module_name; }

std::string sim_module_dir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(g_module, path, sizeof path);
    if (n == 0 || n >= sizeof path) return "";
    std::string s(path, n);
    size_t cut = s.find_last_of("\\/");
    return cut == std::string::npos ? "" : s.substr(0, cut + 1);
}

std::string sim_env(const char *name) {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return (n > 0 && n < sizeof buf) ? std::string(buf, n) : std::string();
}

std::string sim_windows_path(const std::string &path) {
    if (path.empty() || path[0] != '/') return path;
    std::string w = "Z:" + path;
    for (char &c : w)
        if (c == '/') c = '\\';
    return w;
}

std::string sim_hex_bytes(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

void sim_trace(const char *fmt, ...) {
    std::string path = sim_windows_path(sim_env("QT52804_SIM_TRACE"));
    if (path.empty()) return;
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int len = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string body(len > 0 ? len : 0, '\0');
    if (len > 0) vsnprintf(&body[0], len + 1, fmt, ap2);
    va_end(ap2);
    std::string line = std::to_string((g_process_us + sim_now_us()) / 1000) + " " + body + "\n";
    // The file stays open between lines: opening it costs a few tenths of a
    // millisecond under Wine, and a line per data byte would then stretch
    // the simulated line's timing. Each line is still written at once, with
    // append-only access, so both libraries' lines interleave in order and a
    // crash loses nothing already traced. A new path (another test's trace)
    // or a failed write opens the file again.
    EnterCriticalSection(&g_trace_lock);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (g_trace_file == INVALID_HANDLE_VALUE || g_trace_path != path) {
            if (g_trace_file != INVALID_HANDLE_VALUE) CloseHandle(g_trace_file);
            g_trace_path = path;
            g_trace_file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (g_trace_file == INVALID_HANDLE_VALUE) {
                if (GetLastError() != ERROR_SHARING_VIOLATION) break;
                Sleep(1);
                continue;
            }
        }
        DWORD done = 0;
        if (WriteFile(g_trace_file, line.data(), (DWORD)line.size(), &done, nullptr) && done == line.size()) break;
        CloseHandle(g_trace_file);
        g_trace_file = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&g_trace_lock);
}

void sim_trace_close() {
    EnterCriticalSection(&g_trace_lock);
    if (g_trace_file != INVALID_HANDLE_VALUE) CloseHandle(g_trace_file);
    g_trace_file = INVALID_HANDLE_VALUE;
    g_trace_path.clear();
    LeaveCriticalSection(&g_trace_lock);
}
