// The simulated interfaces: state shared by all calls of one library, the
// state lock, and the timing of bytes coming back from the line.
#include "sim.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

static CRITICAL_SECTION g_cs;
static SimState g_state;

void sim_attach(HINSTANCE module) {
    InitializeCriticalSection(&g_cs);
    sim_time_init(module);
}

void sim_enter() {
    EnterCriticalSection(&g_cs);
    sim_settle_locks();
}
void sim_leave() { LeaveCriticalSection(&g_cs); }

Port *sim_new_ports(size_t count) {
    Port *ports = (Port *)malloc((count ? count : 1) * sizeof(Port));
    for (size_t i = 0; ports && i < count; ++i) new (&ports[i]) Port;
    return ports;
}

void sim_free_ports(Port *ports) { free(ports); }

void sim_fresh_port(Port &p, int64_t now) {
    Lock kept = p.lock;
    unsigned char ua[sizeof p.user_area];
    memcpy(ua, p.user_area, sizeof ua);
    // What had arrived in the chip went with the old handle; what the lock is
    // still sending (the newest bytes) arrives after the open.
    size_t on_way = 0;
    while (on_way < p.rx.count && rx_at(p.rx, p.rx.count - 1 - on_way).arrive > now) ++on_way;
    RxByte *coming = on_way ? (RxByte *)malloc(on_way * sizeof(RxByte)) : nullptr;
    for (size_t i = 0; coming && i < on_way; ++i) coming[i] = rx_at(p.rx, p.rx.count - on_way + i);
    // Built in place: a Port is too large for a copy on the stack.
    new (&p) Port;
    p.lock = kept;
    memcpy(p.user_area, ua, sizeof ua);
    for (size_t i = 0; coming && i < on_way; ++i) rx_push(p.rx, coming[i]);
    if (on_way && !coming) sim_trace("SIM no memory: %u bytes on their way lost", (unsigned)on_way);
    free(coming);
}

void sim_settle_locks() {
    SimState &s = g_state;
    if (!s.loaded) return;
    int64_t now = sim_now_us();
    for (size_t i = 0; i < s.port_count; ++i) lock_settle(s.ports[i].lock, now);
}

SimState &sim_state() {
    SimState &s = g_state;
    if (s.loaded) return s;
    s.loaded = true;
    scenario_load(s.sc);
    if (s.sc.found)
        sim_trace("SIM %s read %s: %u interfaces", sim_module_name(), s.sc.path, (unsigned)s.sc.device_count);
    else
        sim_trace("SIM %s found no scenario %s: no interface attached", sim_module_name(), s.sc.path);
    scenario_trace_problems(s.sc);
    s.ports = sim_new_ports(s.sc.device_count);
    s.port_count = s.ports ? s.sc.device_count : 0;
    for (size_t i = 0; i < s.port_count; ++i) {
        s.ports[i].latency_ms = s.sc.latency_ms;
        lock_setup(s.ports[i].lock, s.sc.devices[i]);
    }
    return s;
}

Port *sim_port(FT_HANDLE h) {
    SimState &s = sim_state();
    for (size_t i = 0; i < s.port_count; ++i) {
        Port &p = s.ports[i];
        if (p.open && p.handle == (uintptr_t)h && h) return &p;
    }
    return nullptr;
}

static uint32_t fnv_lower(uint32_t hash, const char *text) {
    for (const char *c = text; *c; ++c) hash = (hash ^ (unsigned char)tolower((unsigned char)*c)) * 16777619u;
    return hash;
}

HANDLE sim_claim_interface(const DeviceConf &d) {
    // Named after the scenario, the serial number and the place on the bus,
    // so that programs sharing a scenario share its interfaces, and two
    // cables with one serial number (copied cables) are two interfaces.
    char location[16];
    snprintf(location, sizeof location, "|%08lx", (unsigned long)d.location);
    uint32_t hash = fnv_lower(fnv_lower(fnv_lower(fnv_lower(2166136261u, sim_state().sc.path), "|"), d.serial),
                              location);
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
    for (size_t i = 0; i < g_state.port_count; ++i) sim_release_interface(g_state.ports[i]);
}

bool rx_push(RxQueue &q, const RxByte &b) {
    if (q.count == SIM_RX_QUEUE) return false;
    q.bytes[(q.first + q.count++) % SIM_RX_QUEUE] = b;
    return true;
}

const RxByte &rx_at(const RxQueue &q, size_t i) { return q.bytes[(q.first + i) % SIM_RX_QUEUE]; }
RxByte &rx_at(RxQueue &q, size_t i) { return q.bytes[(q.first + i) % SIM_RX_QUEUE]; }
const RxByte &rx_front(const RxQueue &q) { return rx_at(q, 0); }

void rx_pop(RxQueue &q) {
    if (!q.count) return;
    q.first = (q.first + 1) % SIM_RX_QUEUE;
    --q.count;
}

void rx_clear(RxQueue &q) {
    q.first = 0;
    q.count = 0;
}

int64_t sim_byte_time_us(const Port &p) {
    return p.baud ? (int64_t)p.bits * 1000000 / p.baud : 0;
}

int64_t sim_table_line_us(const Port &p) {
    return p.baud ? (int64_t)LOCK_TABLE_SIZE * p.bits * 1000000 / p.baud : 0;
}

// The chip hands received bytes to the PC in packets: when the latency timer
// runs out, or at once when 62 bytes are waiting.
static int64_t packet_boundary(const Port &p, int64_t t) {
    int64_t lat = (int64_t)p.latency_ms * 1000;
    int64_t since = t - p.t_open;
    if (since <= 0) return p.t_open;
    return p.t_open + (since + lat - 1) / lat * lat;
}

void sim_assign_packets(Port &p, size_t from) {
    if (sim_state().sc.fast) {
        for (size_t k = from; k < p.rx.count; ++k) rx_at(p.rx, k).avail = rx_at(p.rx, k).arrive;
        return;
    }
    size_t pending = from;   // the first byte still waiting in the chip
    auto hand_over = [&](size_t end, int64_t at) {
        for (size_t k = pending; k < end; ++k) rx_at(p.rx, k).avail = at;
        pending = end;
    };
    for (size_t k = from; k < p.rx.count; ++k) {
        int64_t boundary = pending < k ? packet_boundary(p, rx_at(p.rx, pending).arrive) : 0;
        if (pending < k && rx_at(p.rx, k).arrive > boundary) hand_over(k, boundary);
        if (k + 1 - pending == 62) hand_over(k + 1, rx_at(p.rx, k).arrive);
    }
    if (pending < p.rx.count) hand_over(p.rx.count, packet_boundary(p, rx_at(p.rx, pending).arrive));
}

void sim_schedule_answer(Port &p, const unsigned char *data, int count, int64_t t_cmd) {
    if (count <= 0) return;
    size_t lost = 0, from = p.rx.count;
    // A trickling lock sends byte i of its answer i gaps after the first.
    const int64_t gap = p.lock.trickle_us;
    const int64_t bt = sim_state().sc.fast ? 0 : sim_byte_time_us(p);
    const int64_t spacing = gap > bt ? gap : bt;
    // The lock finishes an answer it has begun before it begins the next.
    const int64_t start = t_cmd > p.lock.tx_free ? t_cmd : p.lock.tx_free;
    const int pause_after = p.lock.answer_pauses_after;
    for (int i = 0; i < count; ++i) {
        int64_t sent = start + i * spacing + (pause_after && i >= pause_after ? p.lock.pause_us : 0);
        if (!rx_push(p.rx, {data[i], sent, sent + bt, 0})) ++lost;
        p.lock.tx_free = sent + bt;
    }
    sim_assign_packets(p, from);
    if (lost) sim_trace("SIM receive queue full: %u bytes lost", (unsigned)lost);
}

int sim_stop_answer(Port &p, int64_t now) {
    int dropped = 0;
    while (p.rx.count && rx_at(p.rx, p.rx.count - 1).sent > now) {
        --p.rx.count;
        ++dropped;
    }
    if (p.lock.tx_free > now) {
        // Only the byte on the line, if any, is still to come.
        int64_t last = p.rx.count ? rx_at(p.rx, p.rx.count - 1).arrive : 0;
        p.lock.tx_free = last > now ? last : now;
    }
    // Bytes that were to go in one packet with the dropped ones go by themselves.
    size_t from = 0;
    while (from < p.rx.count && rx_at(p.rx, from).avail <= now) ++from;
    sim_assign_packets(p, from);
    return dropped;
}

DWORD sim_rx_ready(const Port &p, int64_t now) {
    DWORD n = 0;
    for (size_t i = 0; i < p.rx.count; ++i) {
        if (rx_at(p.rx, i).avail > now) break;
        ++n;
    }
    return n;
}

int sim_answer_of_command(const Port &p, long command) {
    SimState &s = sim_state();
    size_t index = (size_t)(&p - s.ports);
    if (index >= s.sc.device_count) return -1;
    const auto &answers = s.sc.devices[index].answer_of_command;
    for (int i = answers.count - 1; i >= 0; --i)
        if (answers.command[i] == command) return answers.bytes[i];
    return -1;
}
