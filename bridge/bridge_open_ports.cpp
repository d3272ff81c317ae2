// The ports this library has open, by handle, and the device list that the
// driver's index calls refer to.
#include "bridge.h"

#include <map>

namespace {

CRITICAL_SECTION g_lock;
std::map<uintptr_t, OpenPort *> g_ports;
uintptr_t g_next_handle = 1;
std::vector<ComPort> g_list;
bool g_listed = false;

}  // namespace

void bridge_init_state() { InitializeCriticalSection(&g_lock); }

void bridge_lock() { EnterCriticalSection(&g_lock); }
void bridge_unlock() { LeaveCriticalSection(&g_lock); }

OpenPort *bridge_port(FT_HANDLE h) {
    auto it = g_ports.find((uintptr_t)h);
    return it == g_ports.end() ? nullptr : it->second;
}

uintptr_t bridge_add_port(OpenPort *port) {
    port->handle = g_next_handle++;
    g_ports[port->handle] = port;
    return port->handle;
}

void bridge_remove_port(OpenPort *port) { g_ports.erase(port->handle); }

OpenPort *bridge_port_on(unsigned number) {
    for (auto &entry : g_ports)
        if (entry.second->port.number == number) return entry.second;
    return nullptr;
}

std::vector<ComPort> &bridge_device_list() {
    if (!g_listed) bridge_refresh_device_list();
    return g_list;
}

void bridge_refresh_device_list() {
    g_list = bridge_list_ports();
    g_listed = true;
}

bool bridge_port_alive(OpenPort &port) {
    if (port.gone) return false;
    DWORD errors = 0;
    COMSTAT status;
    // Under Wine a vanished terminal reads as a quiet line; this call is
    // what fails then (ERROR_NOT_READY), as it does on Windows for a
    // pulled adapter.
    if (!ClearCommError(port.file, &errors, &status)) port.gone = true;
    return !port.gone;
}

FT_STATUS bridge_failure(OpenPort &port, FT_STATUS otherwise) {
    return bridge_port_alive(port) ? otherwise : FT_IO_ERROR;
}

void bridge_close_all() {
    BridgeLock lock;
    for (auto &entry : g_ports) {
        CloseHandle(entry.second->file);
        if (entry.second->in_use) CloseHandle(entry.second->in_use);
        delete entry.second;
    }
    g_ports.clear();
}
