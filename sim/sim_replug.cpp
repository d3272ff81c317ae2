// Interfaces plugged in and out during a run. A real driver enumerates the
// bus afresh at every listing; we read the scenario's interfaces and faults
// again when its file has changed. An interface still there (same serial)
// keeps its port, open handle and lock; an open one that went away leaves a
// handle that fails until it is closed.
#include "sim.h"

#include <cstdlib>
#include <cstring>

namespace {

bool file_changed(const Scenario &sc) {
    FileStamp now = file_stamp(sc.path);
    return !(now == sc.stamp);
}

// Remembers a handle whose interface went away while it was open.
void add_unplugged(SimState &s, uintptr_t handle) {
    if (s.unplugged_count == s.unplugged_room) {
        size_t room = s.unplugged_room ? 2 * s.unplugged_room : 8;
        uintptr_t *grown = (uintptr_t *)realloc(s.unplugged, room * sizeof(uintptr_t));
        if (!grown) return;   // the handle then fails as an unknown one
        s.unplugged = grown;
        s.unplugged_room = room;
    }
    s.unplugged[s.unplugged_count++] = handle;
}

// Where `h` is among the unplugged handles, or -1.
long unplugged_index(const SimState &s, FT_HANDLE h) {
    for (size_t i = 0; h && i < s.unplugged_count; ++i)
        if (s.unplugged[i] == (uintptr_t)h) return (long)i;
    return -1;
}

}  // namespace

SimState &sim_rescan() {
    SimState &s = sim_state();
    if (!file_changed(s.sc)) return s;
    Scenario fresh;
    memcpy(fresh.path, s.sc.path, sizeof fresh.path);
    scenario_read(fresh);
    if (fresh.found)
        sim_trace("SIM %s re-read %s: %u interfaces", sim_module_name(), fresh.path, (unsigned)fresh.device_count);
    else
        sim_trace("SIM %s re-read %s: no such file, no interface attached", sim_module_name(), fresh.path);
    scenario_trace_problems(fresh);

    Port *ports = sim_new_ports(fresh.device_count);
    bool *kept = (bool *)calloc(s.port_count ? s.port_count : 1, sizeof(bool));
    if (!ports || !kept) {
        // No memory for the new list: the interfaces stay as they were.
        sim_free_ports(ports);
        free(kept);
        scenario_free(fresh);
        return s;
    }
    for (size_t i = 0; i < fresh.device_count; ++i) {
        const DeviceConf &d = fresh.devices[i];
        size_t j = 0;
        while (j < s.port_count && (kept[j] || strcmp(s.sc.devices[j].serial, d.serial) != 0)) ++j;
        if (j < s.port_count) {
            kept[j] = true;
            ports[i] = s.ports[j];
            if (strcmp(s.sc.devices[j].lock_path, d.lock_path) == 0) {
                // The same lock keeps what it holds; how it answers is the scenario's.
                lock_configure(ports[i].lock, d);
                continue;
            }
            // Another lock on the same interface.
            lock_disturb(ports[i].lock, sim_now_us(), "another lock on the line");
            ports[i].lock = Lock();
            lock_setup(ports[i].lock, d);
            lock_reset_session(ports[i].lock);
        } else {
            ports[i].latency_ms = s.sc.latency_ms;
            lock_setup(ports[i].lock, d);
        }
    }
    for (size_t j = 0; j < s.port_count; ++j) {
        if (!kept[j]) lock_disturb(s.ports[j].lock, sim_now_us(), "unplugged");
        if (!kept[j] && s.ports[j].open) {
            add_unplugged(s, s.ports[j].handle);
            sim_release_interface(s.ports[j]);   // gone from this program too
        }
    }
    free(kept);
    sim_free_ports(s.ports);
    s.ports = ports;
    s.port_count = fresh.device_count;
    // The latency stays as first read: it belongs to the open interfaces.
    // The timing follows the file, so that a run can go on at real timing.
    s.sc.fast = fresh.fast;
    s.sc.found = fresh.found;
    s.sc.stamp = fresh.stamp;
    scenario_free(s.sc);
    s.sc.devices = fresh.devices;
    s.sc.device_count = fresh.device_count;
    s.sc.faults = fresh.faults;
    s.sc.problems = fresh.problems;
    return s;
}

FT_STATUS sim_no_port(FT_HANDLE h) {
    return unplugged_index(sim_state(), h) >= 0 ? FT_IO_ERROR : FT_INVALID_HANDLE;
}

bool sim_close_unplugged(FT_HANDLE h) {
    SimState &s = sim_state();
    long at = unplugged_index(s, h);
    if (at < 0) return false;
    memmove(&s.unplugged[at], &s.unplugged[at + 1], (s.unplugged_count - at - 1) * sizeof(uintptr_t));
    --s.unplugged_count;
    return true;
}

void sim_unplug(SimState &s, size_t index) {
    if (index >= s.port_count) return;
    Port &gone = s.ports[index];
    sim_trace("SIM interface %s at location 0x%04lX pulled out", s.sc.devices[index].serial,
              (unsigned long)s.sc.devices[index].location);
    lock_disturb(gone.lock, sim_now_us(), "unplugged");
    if (gone.open) {
        add_unplugged(s, gone.handle);
        sim_release_interface(gone);
    }
    // The ones after it move up one place, as the driver lists the bus.
    for (size_t i = index; i + 1 < s.port_count; ++i) {
        s.ports[i] = s.ports[i + 1];
        s.sc.devices[i] = s.sc.devices[i + 1];
    }
    --s.port_count;
    --s.sc.device_count;
}

void sim_unplug_before_open(SimState &s) {
    long index = s.sc.faults.unplug_before_open;
    if (index < 0) return;
    s.sc.faults.unplug_before_open = -1;   // once: the cable stays out
    sim_unplug(s, (size_t)index);
}
