// The simulated libraries' clock, trace and environment, on the stand-ins'
// shared clock and trace (stand_in_trace.h).
#include "sim.h"

#include <cstdarg>
#include <cstdio>

static char g_module_name[MAX_PATH] = "sim";
static HINSTANCE g_module;
static StandInTrace g_trace;

void sim_time_init(HINSTANCE module) {
    g_module = module;
    stand_in_clock_init();
    stand_in_trace_init(g_trace, "QT52804_SIM_TRACE");
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    if (n > 0 && n < sizeof path) {
        const char *base = path;
        for (const char *c = path; *c; ++c)
            if (*c == '\\' || *c == '/') base = c + 1;
        lstrcpynA(g_module_name, base, sizeof g_module_name);
    }
}

int64_t sim_now_us() { return stand_in_now_us(); }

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

std::string sim_called_by(void *return_address) {
    HMODULE caller = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)return_address, &caller) ||
        caller == GetModuleHandleA(nullptr))
        return "";
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(caller, path, sizeof path);
    if (n == 0 || n >= sizeof path) return "";
    const char *base = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/') base = c + 1;
    return std::string(" by ") + base;
}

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

std::string sim_windows_path(const std::string &path) { return stand_in_windows_path(path); }

std::string sim_hex_bytes(const unsigned char *p, size_t n) { return stand_in_hex_bytes(p, n); }

void sim_trace(const char *fmt, ...) {
    if (!stand_in_tracing(g_trace)) return;
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int len = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string body(len > 0 ? len : 0, '\0');
    if (len > 0) vsnprintf(&body[0], len + 1, fmt, ap2);
    va_end(ap2);
    stand_in_trace_line(g_trace, body);
}

void sim_trace_close() { stand_in_trace_close(g_trace); }
