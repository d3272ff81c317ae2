// The ports the bridge lists to the program: with QT52804_BRIDGE_PORTS set,
// only those it names whose device is there now.
#include "bridge.h"

#include <cstdio>

namespace {

// Whether a device is on the port now: it is open here or in another
// program using the bridge, or it opens. The Linux launcher maps the usual
// names of USB-serial devices to COM ports ahead of time, so that a cable
// plugged in while the program runs is on the next list; Wine keeps such a
// port whether or not its device is there, and a device the user may not
// open is of no use either.
bool port_present(const ComPort &port) {
    {
        BridgeLock lock;
        if (bridge_port_on(port.number)) return true;
    }
    if (bridge_port_in_use(port)) return true;
    char path[32];
    bridge_device_path(port, path);
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Wine opens a mapped port whose device is missing (or not the user's
    // to open); only a call that reaches the device tells.
    DCB line = {};
    line.DCBlength = sizeof line;
    bool answers = GetCommState(file, &line) != 0;
    CloseHandle(file);
    return answers;
}

}  // namespace

PortList bridge_list_ports() {
    bool named = false;
    PortList list = bridge_list_named_ports(&named);
    if (!named) return list;
    size_t kept = 0;
    for (size_t i = 0; i < list.count; ++i)
        if (port_present(list.ports[i])) list.ports[kept++] = list.ports[i];
    list.count = kept;
    return list;
}
