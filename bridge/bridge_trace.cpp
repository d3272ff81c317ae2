// The bridge's call trace: off unless QT52804_BRIDGE_TRACE names a file. It
// helps find out what a real adapter did, and the tests and the benchmark
// read it. Same form as the simulator's trace, so the same tools read both.
#include "bridge.h"

#include <cstdarg>
#include <cstdio>

namespace {

LARGE_INTEGER g_freq, g_qpc0;
int64_t g_process_us;   // time since process start when this library was loaded
CRITICAL_SECTION g_trace_lock;   // not a slim lock: those are missing before Vista
HANDLE g_file = INVALID_HANDLE_VALUE;
std::string g_path;

int64_t filetime_us(const FILETIME &f) { return (int64_t)(((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime) / 10; }

int64_t now_us() {
    LARGE_INTEGER q;
    QueryPerformanceCounter(&q);
    int64_t d = q.QuadPart - g_qpc0.QuadPart;
    return d / g_freq.QuadPart * 1000000 + d % g_freq.QuadPart * 1000000 / g_freq.QuadPart;
}

// The trace file as a Windows path ("/a/b" is "Z:\a\b" under Wine); "" when off.
std::string trace_path() {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA("QT52804_BRIDGE_TRACE", buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return "";
    std::string path(buf, n);
    if (path[0] == '/') {
        path = "Z:" + path;
        for (char &c : path)
            if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace

void bridge_trace_init(HINSTANCE) {
    InitializeCriticalSection(&g_trace_lock);
    QueryPerformanceFrequency(&g_freq);
    QueryPerformanceCounter(&g_qpc0);
    // Times count from process start, so both libraries' lines compare.
    FILETIME created, ended, kernel, user, now;
    if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        GetSystemTimeAsFileTime(&now);
        int64_t d = filetime_us(now) - filetime_us(created);
        if (d >= 0 && d < 86400LL * 1000000) g_process_us = d;
    }
}

bool bridge_tracing() { return GetEnvironmentVariableA("QT52804_BRIDGE_TRACE", nullptr, 0) > 0; }

std::string bridge_hex_bytes(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

void bridge_trace(const char *fmt, ...) {
    std::string path = trace_path();
    if (path.empty()) return;
    char body[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(body, sizeof body, fmt, ap);
    va_end(ap);
    std::string line = std::to_string((g_process_us + now_us()) / 1000) + " " + body + "\n";
    // Kept open between lines (opening costs a few tenths of a millisecond
    // under Wine); each line is written at once, append-only, so the lines
    // of both libraries interleave in order.
    EnterCriticalSection(&g_trace_lock);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (g_file == INVALID_HANDLE_VALUE || g_path != path) {
            if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
            g_path = path;
            g_file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (g_file == INVALID_HANDLE_VALUE) {
                if (GetLastError() != ERROR_SHARING_VIOLATION) break;
                Sleep(1);
                continue;
            }
        }
        DWORD done = 0;
        if (WriteFile(g_file, line.data(), (DWORD)line.size(), &done, nullptr) && done == line.size()) break;
        CloseHandle(g_file);
        g_file = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&g_trace_lock);
}

void bridge_trace_close() {
    EnterCriticalSection(&g_trace_lock);
    if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
    g_path.clear();
    LeaveCriticalSection(&g_trace_lock);
}
