// The simulated interfaces: state shared by all calls of one library, the
// state lock, and the timing of bytes coming back from the line.
#include "sim.h"

#include <cctype>
#include <cstdio>

static CRITICAL_SECTION g_cs;
static SimState g_state;

void sim_attach(HINSTANCE module) {
    InitializeCriticalSection(&g_cs);
    sim_time_init(module);
}

void sim_enter() { EnterCriticalSection(&g_cs); }
void sim_leave() { LeaveCriticalSection(&g_cs); }

SimState &sim_state() {
    SimState &s = g_state;
    if (s.loaded) return s;
    s.loaded = true;
    scenario_load(s.sc);
    if (s.sc.found)
        sim_trace("SIM %s read %s: %u interfaces", sim_module_name(), s.sc.path.c_str(), (unsigned)s.sc.devices.size());
    else
        sim_trace("SIM %s found no scenario %s: no interface attached", sim_module_name(), s.sc.path.c_str());
    for (const std::string &p : s.sc.problems) sim_trace("SIM scenario %s", p.c_str());
    s.ports.resize(s.sc.devices.size());
    for (size_t i = 0; i < s.ports.size(); ++i) {
        s.ports[i].latency_ms = s.sc.latency_ms;
        lock_setup(s.ports[i].lock, s.sc.devices[i]);
    }
    return s;
}

Port *sim_port(FT_HANDLE h) {
    SimState &s = sim_state();
    for (Port &p : s.ports)
        if (p.open && p.handle == (uintptr_t)h && h) return &p;
    return nullptr;
}

HANDLE sim_claim_interface(const std::string &serial) {
    // Named after the scenario and the serial number, so that programs
    // sharing a scenario share its interfaces.
    std::string key = sim_state().sc.path + "|" + serial;
    uint32_t hash = 2166136261u;
    for (char c : key) hash = (hash ^ (unsigned char)tolower((unsigned char)c)) * 16777619u;
    char name[64];
    snprintf(name, sizeof name, "Local\\qt52804-sim-interface-%08x", (unsigned)hash);
    HANDLE claim = CreateMutexA(nullptr, FALSE, name);
    if (claim && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claim);
        return nullptr;
    }
    return claim;
}

void sim_release_interface(Port &p) {
    if (p.claim) CloseHandle(p.claim);
    p.claim = nullptr;
}

void sim_release_all() {
    for (Port &p : g_state.ports) sim_release_interface(p);
}

int64_t sim_byte_time_us(const Port &p) {
    return p.baud ? (int64_t)p.bits * 1000000 / p.baud : 0;
}

// The chip hands received bytes to the PC in packets: when the latency timer
// runs out, or at once when 62 bytes are waiting.
static int64_t packet_boundary(const Port &p, int64_t t) {
    int64_t lat = (int64_t)p.latency_ms * 1000;
    int64_t since = t - p.t_open;
    if (since <= 0) return p.t_open;
    return p.t_open + (since + lat - 1) / lat * lat;
}

void sim_schedule_answer(Port &p, const unsigned char *data, int count, int64_t t_cmd) {
    if (count <= 0) return;
    if (sim_state().sc.fast) {
        for (int i = 0; i < count; ++i) p.rx.push_back({data[i], t_cmd, t_cmd});
        return;
    }
    int64_t bt = sim_byte_time_us(p);
    int64_t start = t_cmd > p.lock.tx_free ? t_cmd : p.lock.tx_free;
    size_t first = p.rx.size();
    size_t pending = first;   // first byte still waiting in the chip
    for (int i = 0; i < count; ++i) {
        int64_t arrive = start + (i + 1) * bt;
        if (pending < p.rx.size() && arrive > packet_boundary(p, p.rx[pending].arrive)) {
            int64_t flush = packet_boundary(p, p.rx[pending].arrive);
            for (size_t k = pending; k < p.rx.size(); ++k) p.rx[k].avail = flush;
            pending = p.rx.size();
        }
        p.rx.push_back({data[i], arrive, 0});
        if (p.rx.size() - pending == 62) {
            for (size_t k = pending; k < p.rx.size(); ++k) p.rx[k].avail = arrive;
            pending = p.rx.size();
        }
    }
    if (pending < p.rx.size()) {
        int64_t flush = packet_boundary(p, p.rx[pending].arrive);
        for (size_t k = pending; k < p.rx.size(); ++k) p.rx[k].avail = flush;
    }
    p.lock.tx_free = start + count * bt;
}

DWORD sim_rx_ready(const Port &p, int64_t now) {
    DWORD n = 0;
    for (const RxByte &b : p.rx) {
        if (b.avail > now) break;
        ++n;
    }
    return n;
}
