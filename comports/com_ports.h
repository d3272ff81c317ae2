// The COM ports present, as the system lists them: the serial-port bridge
// offers them to the program, and the program's diagnostic report lists them.
#pragma once

#include <cstddef>

// COM1 to COM9999: the numbers a port name can carry here.
const unsigned BRIDGE_MAX_PORT_NUMBER = 9999;

struct ComPort {
    unsigned number;              // 7 for COM7
    char name[16];                // "COM7"
    char description[256];        // what the system calls it, or a plain description
};

// Ports in port-number order, in memory of their own (bridge_free_ports).
struct PortList {
    ComPort *ports;
    size_t count;
};

// The ports in port-number order: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM and the
// DOS device names (QueryDosDevice) together, each with its description.
// With QT52804_BRIDGE_PORTS set, only the ports it names (*named: whether it
// is set). An empty list when memory runs out.
PortList bridge_list_named_ports(bool *named);
// Every port the system lists, whatever QT52804_BRIDGE_PORTS names
// (the program's diagnostic report lists them).
PortList bridge_list_system_ports();
void bridge_free_ports(PortList &list);
// "\\.\COM7": the only form of the name that also opens COM10 and above.
void bridge_device_path(const ComPort &port, char (&path)[32]);
// Name of the object that marks a port as taken by a program using the bridge.
void bridge_in_use_name(const ComPort &port, char (&name)[64]);
// Whether a program using the bridge has the port open.
bool bridge_port_in_use(const ComPort &port);
