// The simulated libraries' clock, trace and environment, on the stand-ins'
// shared clock and trace (stand_in_trace.h).
#include "sim.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static char g_module_name[MAX_PATH] = "sim";
static HINSTANCE g_module;
static StandInTrace g_trace;

void sim_time_init(HINSTANCE module) {
    g_module = module;
    stand_in_clock_init();
    stand_in_trace_init(g_trace, "QT52804_SIM_TRACE");
    char path[MAX_PATH * 3];
    if (stand_in_module_path(module, path, sizeof path)) {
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

const char *sim_called_by(void *return_address, SimCaller &by) {
    by[0] = '\0';
    HMODULE caller = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCSTR)return_address, &caller) ||
        caller == GetModuleHandleA(nullptr))
        return by;
    char path[MAX_PATH * 3];
    if (!stand_in_module_path(caller, path, sizeof path)) return by;
    const char *base = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/') base = c + 1;
    snprintf(by, sizeof by, " by %s", base);
    return by;
}

bool sim_module_dir(char *out, size_t size) {
    out[0] = '\0';
    char path[MAX_PATH * 3];
    if (!stand_in_module_path(g_module, path, sizeof path)) return false;
    size_t cut = strlen(path);
    while (cut > 0 && path[cut - 1] != '\\' && path[cut - 1] != '/') --cut;
    if (cut == 0 || cut >= size) return false;
    memcpy(out, path, cut);
    out[cut] = '\0';
    return true;
}

bool sim_env(const char *name, char *value, size_t size) { return stand_in_env(name, value, size); }

bool sim_windows_path(const char *path, char *out, size_t size) { return stand_in_windows_path(path, out, size); }

char *sim_vformat(const char *fmt, va_list ap) {
    va_list measure;
    va_copy(measure, ap);
    int len = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    char *text = len >= 0 ? (char *)malloc((size_t)len + 1) : nullptr;
    if (text) vsnprintf(text, (size_t)len + 1, fmt, ap);
    return text;
}

void sim_trace(const char *fmt, ...) {
    if (!stand_in_tracing(g_trace)) return;
    va_list ap;
    va_start(ap, fmt);
    // A line as long as it comes: a read of many bytes shows every one.
    char *body = sim_vformat(fmt, ap);
    va_end(ap);
    if (body) {
        stand_in_trace_line(g_trace, body);
        free(body);
    }
}

void sim_trace_close() { stand_in_trace_close(g_trace); }

bool sim_tracing() { return stand_in_tracing(g_trace); }
