#include "stand_in_trace.h"

#include <cstdio>

static LARGE_INTEGER g_freq, g_qpc0;
static int64_t g_process_us;   // the process's age when this library was loaded

static int64_t filetime_us(const FILETIME &f) {
    return (int64_t)(((uint64_t)f.dwHighDateTime << 32) | f.dwLowDateTime) / 10;
}

void stand_in_clock_init() {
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
}

int64_t stand_in_now_us() {
    LARGE_INTEGER q;
    QueryPerformanceCounter(&q);
    int64_t d = q.QuadPart - g_qpc0.QuadPart;
    return d / g_freq.QuadPart * 1000000 + d % g_freq.QuadPart * 1000000 / g_freq.QuadPart;
}

std::string stand_in_windows_path(const std::string &path) {
    if (path.empty() || path[0] != '/') return path;
    std::string w = "Z:" + path;
    for (char &c : w)
        if (c == '/') c = '\\';
    return w;
}

std::string stand_in_hex_bytes(const unsigned char *p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

void stand_in_trace_init(StandInTrace &trace, const char *variable) {
    trace.variable = variable;
    InitializeCriticalSection(&trace.lock);
    trace.file = INVALID_HANDLE_VALUE;
}

static std::string trace_path(const StandInTrace &trace) {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(trace.variable, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? stand_in_windows_path(std::string(buf, n)) : std::string();
}

bool stand_in_tracing(const StandInTrace &trace) {
    return GetEnvironmentVariableA(trace.variable, nullptr, 0) > 0;
}

void stand_in_trace_line(StandInTrace &trace, const std::string &text) {
    std::string path = trace_path(trace);
    if (path.empty()) return;
    std::string line = std::to_string((g_process_us + stand_in_now_us()) / 1000) + " " + text + "\n";
    // A new path (another test's trace) or a failed write opens the file again.
    EnterCriticalSection(&trace.lock);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (trace.file == INVALID_HANDLE_VALUE || trace.path != path) {
            if (trace.file != INVALID_HANDLE_VALUE) CloseHandle(trace.file);
            trace.path = path;
            trace.file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (trace.file == INVALID_HANDLE_VALUE) {
                if (GetLastError() != ERROR_SHARING_VIOLATION) break;
                Sleep(1);
                continue;
            }
        }
        DWORD done = 0;
        if (WriteFile(trace.file, line.data(), (DWORD)line.size(), &done, nullptr) && done == line.size()) break;
        CloseHandle(trace.file);
        trace.file = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&trace.lock);
}

void stand_in_trace_close(StandInTrace &trace) {
    EnterCriticalSection(&trace.lock);
    if (trace.file != INVALID_HANDLE_VALUE) CloseHandle(trace.file);
    trace.file = INVALID_HANDLE_VALUE;
    trace.path.clear();
    LeaveCriticalSection(&trace.lock);
}
