// The bridge's pure text rules, without system calls: how a port's Linux
// device path is fitted into the driver's 64-byte description field, and
// which ports a list such as "COM3,COM12" names.
#pragma once

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

// A path longer than `room` characters keeps its end, which tells ports
// apart (/dev/serial/by-id/usb-FTDI_..._A50285BI-if00-port0, ttyUSB0),
// from a '/' on where the last name fits whole, behind "..." that marks it
// as shortened. `shown` has room + 1 bytes.
void bridge_fit_device_path(const char *path, size_t room, char *shown);

// The COM ports a list names, COM1 to COM999: "COM3,COM12" (commas,
// semicolons or blanks between, any case); anything else, such as "none",
// names none. Sets named[n] for each port n it names, n <= highest.
void bridge_mark_named_ports(const char *list, bool *named, unsigned highest);

// The same rules in the forms of the C++ library, for callers that compare
// whole texts and sets (the bridge itself works in buffers).
inline std::string bridge_short_device_path(const std::string &path, size_t room) {
    std::string shown(room + 1, '\0');
    bridge_fit_device_path(path.c_str(), room, &shown[0]);
    shown.resize(std::strlen(shown.c_str()));
    return shown;
}

inline std::set<unsigned> bridge_port_numbers(const std::string &list) {
    const unsigned highest = 999;
    bool named[highest + 1] = {};
    bridge_mark_named_ports(list.c_str(), named, highest);
    std::set<unsigned> numbers;
    for (unsigned n = 1; n <= highest; ++n)
        if (named[n]) numbers.insert(n);
    return numbers;
}
