// The ports this library has open, by handle, and the device list that the
// driver's index calls refer to.
#include "bridge.h"

#include <cstdlib>

namespace {

CRITICAL_SECTION g_lock;
OpenPort *g_ports;             // the open ports, newest first
uintptr_t g_next_handle = 1;
PortList g_list;
bool g_listed = false;

}  // namespace

void bridge_init_state() { InitializeCriticalSection(&g_lock); }

void bridge_lock() { EnterCriticalSection(&g_lock); }
void bridge_unlock() { LeaveCriticalSection(&g_lock); }

OpenPort *bridge_port(FT_HANDLE h) {
    for (OpenPort *p = g_ports; p; p = p->next)
        if (p->handle == (uintptr_t)h) return p;
    return nullptr;
}

OpenPort *bridge_new_port(const ComPort &port) {
    OpenPort *p = (OpenPort *)calloc(1, sizeof(OpenPort));
    if (!p) return nullptr;
    p->port = port;
    p->file = INVALID_HANDLE_VALUE;
    return p;
}

void bridge_delete_port(OpenPort *port) {
    if (port->file != INVALID_HANDLE_VALUE) CloseHandle(port->file);
    if (port->in_use) CloseHandle(port->in_use);
    free(port);
}

uintptr_t bridge_add_port(OpenPort *port) {
    port->handle = g_next_handle++;
    port->next = g_ports;
    g_ports = port;
    return port->handle;
}

void bridge_remove_port(OpenPort *port) {
    for (OpenPort **link = &g_ports; *link; link = &(*link)->next) {
        if (*link == port) {
            *link = port->next;
            port->next = nullptr;
            return;
        }
    }
}

OpenPort *bridge_port_on(unsigned number) {
    for (OpenPort *p = g_ports; p; p = p->next)
        if (p->port.number == number) return p;
    return nullptr;
}

const PortList &bridge_device_list() {
    if (!g_listed) bridge_refresh_device_list();
    return g_list;
}

void bridge_refresh_device_list() {
    bridge_free_ports(g_list);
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
    while (g_ports) {
        OpenPort *p = g_ports;
        g_ports = p->next;
        bridge_delete_port(p);
    }
    bridge_free_ports(g_list);
    g_listed = false;
}
