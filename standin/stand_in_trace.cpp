#include "stand_in_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool stand_in_windows_path(const char *path, char *out, size_t size) {
    bool unix_path = path[0] == '/';
    size_t length = strlen(path) + (unix_path ? 2 : 0);
    if (size == 0) return false;
    out[0] = '\0';
    if (length >= size) return false;
    if (!unix_path) {
        memcpy(out, path, length + 1);
        return true;
    }
    out[0] = 'Z';
    out[1] = ':';
    for (size_t i = 2; i <= length; ++i) out[i] = path[i - 2] == '/' ? '\\' : path[i - 2];
    return true;
}

bool stand_in_env(const char *name, char *value, size_t size) {
    wchar_t wideName[64], wide[1024];
    if (size == 0) return false;
    value[0] = '\0';
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName, 64)) return false;
    DWORD n = GetEnvironmentVariableW(wideName, wide, 1024);
    if (n == 0 || n >= 1024) return false;
    if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, value, (int)size, nullptr, nullptr)) {
        value[0] = '\0';
        return false;
    }
    return true;
}

bool stand_in_wide_path(const char *path, wchar_t *out, size_t room) {
    if (room == 0) return false;
    if (MultiByteToWideChar(CP_UTF8, 0, path, -1, out, (int)room)) return true;
    out[0] = L'\0';
    return false;
}

bool stand_in_module_path(HMODULE module, char *out, size_t size) {
    wchar_t wide[MAX_PATH];
    if (size == 0) return false;
    out[0] = '\0';
    DWORD n = GetModuleFileNameW(module, wide, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, (int)size, nullptr, nullptr)) return true;
    out[0] = '\0';
    return false;
}

FILE *stand_in_open(const char *path, const wchar_t *mode) {
    wchar_t wide[STAND_IN_PATH_SIZE];
    return path[0] && stand_in_wide_path(path, wide, STAND_IN_PATH_SIZE) ? _wfopen(wide, mode) : nullptr;
}

void stand_in_hex_bytes(const unsigned char *p, size_t n, char *out, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    size_t at = 0;
    if (size == 0) return;
    for (size_t i = 0; i < n; ++i) {
        size_t need = i ? 3 : 2;
        if (at + need >= size) break;
        if (i) out[at++] = ' ';
        out[at++] = digits[p[i] >> 4];
        out[at++] = digits[p[i] & 0x0F];
    }
    out[at] = '\0';
}

void stand_in_trace_init(StandInTrace &trace, const char *variable, const char *header) {
    trace.variable = variable;
    trace.header = header;
    InitializeCriticalSection(&trace.lock);
    trace.file = INVALID_HANDLE_VALUE;
    trace.path[0] = '\0';
}

// The trace file's Windows path, or false when the variable names none.
static bool trace_path(const StandInTrace &trace, char (&path)[STAND_IN_PATH_SIZE]) {
    char buf[1024 * 3];   // 1023 UTF-16 characters at most 3 UTF-8 bytes each
    return stand_in_env(trace.variable, buf, sizeof buf) && stand_in_windows_path(buf, path, sizeof path);
}

bool stand_in_tracing(const StandInTrace &trace) {
    return GetEnvironmentVariableA(trace.variable, nullptr, 0) > 0;
}

void stand_in_trace_line(StandInTrace &trace, const char *text) {
    char path[STAND_IN_PATH_SIZE];
    if (!trace_path(trace, path)) return;
    // The whole line goes out in one write: lines of several threads and
    // libraries never mix.
    size_t size = strlen(text) + 32;
    char *line = (char *)malloc(size);
    if (!line) return;
    int length = snprintf(line, size, "%lld %s\n", (long long)((g_process_us + stand_in_now_us()) / 1000), text);
    // A new path (another test's trace) or a failed write opens the file again.
    EnterCriticalSection(&trace.lock);
    for (int attempt = 0; length > 0 && attempt < 50; ++attempt) {
        if (trace.file == INVALID_HANDLE_VALUE || strcmp(trace.path, path) != 0) {
            if (trace.file != INVALID_HANDLE_VALUE) CloseHandle(trace.file);
            memcpy(trace.path, path, sizeof trace.path);
            wchar_t wide[STAND_IN_PATH_SIZE];
            trace.file = stand_in_wide_path(path, wide, STAND_IN_PATH_SIZE)
                             ? CreateFileW(wide, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                             : INVALID_HANDLE_VALUE;
            if (trace.file == INVALID_HANDLE_VALUE) {
                if (GetLastError() != ERROR_SHARING_VIOLATION) break;
                Sleep(1);
                continue;
            }
            // A file someone reads on its own: what it holds, said first.
            LARGE_INTEGER size;
            if (trace.header && GetFileSizeEx(trace.file, &size) && size.QuadPart == 0) {
                DWORD done = 0;
                WriteFile(trace.file, trace.header, (DWORD)strlen(trace.header), &done, nullptr);
                WriteFile(trace.file, "\n", 1, &done, nullptr);
            }
        }
        DWORD done = 0;
        if (WriteFile(trace.file, line, (DWORD)length, &done, nullptr) && done == (DWORD)length) break;
        CloseHandle(trace.file);
        trace.file = INVALID_HANDLE_VALUE;
    }
    LeaveCriticalSection(&trace.lock);
    free(line);
}

void stand_in_trace_close(StandInTrace &trace) {
    EnterCriticalSection(&trace.lock);
    if (trace.file != INVALID_HANDLE_VALUE) CloseHandle(trace.file);
    trace.file = INVALID_HANDLE_VALUE;
    trace.path[0] = '\0';
    LeaveCriticalSection(&trace.lock);
}
