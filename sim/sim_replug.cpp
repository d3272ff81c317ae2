// Interfaces plugged in and out during a run. A real driver enumerates the
// bus afresh at every listing; we read the scenario's interfaces and faults
// again when its file has changed. An interface still there (same serial)
// keeps its port, open handle and lock; an open one that went away leaves a
// handle that fails until it is closed.
#include "sim.h"

#include <algorithm>

SimState &sim_rescan() {
    SimState &s = sim_state();
    if (file_stamp(s.sc.path) == s.sc.stamp) return s;
    Scenario fresh;
    fresh.path = s.sc.path;
    scenario_read(fresh);
    if (fresh.found)
        sim_trace("SIM %s re-read %s: %u interfaces", sim_module_name(), fresh.path.c_str(), (unsigned)fresh.devices.size());
    else
        sim_trace("SIM %s re-read %s: no such file, no interface attached", sim_module_name(), fresh.path.c_str());
    for (const std::string &p : fresh.problems) sim_trace("SIM scenario %s", p.c_str());

    std::vector<Port> ports(fresh.devices.size());
    std::vector<bool> kept(s.ports.size(), false);
    for (size_t i = 0; i < fresh.devices.size(); ++i) {
        const DeviceConf &d = fresh.devices[i];
        size_t j = 0;
        while (j < s.ports.size() && (kept[j] || s.sc.devices[j].serial != d.serial)) ++j;
        if (j < s.ports.size()) {
            kept[j] = true;
            ports[i] = s.ports[j];
            if (s.sc.devices[j].lock_path == d.lock_path) {
                // The same lock keeps what it holds; how it answers is the scenario's.
                lock_configure(ports[i].lock, d);
                continue;
            }
            // Another lock on the same interface.
            ports[i].lock = Lock();
            lock_setup(ports[i].lock, d);
            lock_reset_session(ports[i].lock);
        } else {
            ports[i].latency_ms = s.sc.latency_ms;
            lock_setup(ports[i].lock, d);
        }
    }
    for (size_t j = 0; j < s.ports.size(); ++j) {
        if (!kept[j] && s.ports[j].open) {
            s.unplugged.push_back(s.ports[j].handle);
            sim_release_interface(s.ports[j]);   // gone from this program too
        }
    }
    s.ports.swap(ports);
    // The latency stays as first read: it belongs to the open interfaces.
    // The timing follows the file, so that a run can go on at real timing.
    s.sc.fast = fresh.fast;
    s.sc.found = fresh.found;
    s.sc.stamp = fresh.stamp;
    s.sc.devices.swap(fresh.devices);
    s.sc.faults = fresh.faults;
    s.sc.problems.swap(fresh.problems);
    return s;
}

FT_STATUS sim_no_port(FT_HANDLE h) {
    const std::vector<uintptr_t> &u = sim_state().unplugged;
    return h && std::find(u.begin(), u.end(), (uintptr_t)h) != u.end() ? FT_IO_ERROR : FT_INVALID_HANDLE;
}

bool sim_close_unplugged(FT_HANDLE h) {
    std::vector<uintptr_t> &u = sim_state().unplugged;
    auto it = std::find(u.begin(), u.end(), (uintptr_t)h);
    if (!h || it == u.end()) return false;
    u.erase(it);
    return true;
}
