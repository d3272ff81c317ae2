// The COM ports' pure text rules, without system calls: how a port's Linux
// device path is fitted into the driver's 64-byte description field, and
// which ports a list such as "COM3,COM12" names.
#pragma once

#include <cstddef>

// A path longer than `room` characters keeps its end, which tells ports
// apart (/dev/serial/by-id/usb-FTDI_..._A50285BI-if00-port0, ttyUSB0),
// from a '/' on where the last name fits whole, behind "..." that marks it
// as shortened. `shown` has room + 1 bytes.
void bridge_fit_device_path(const char *path, size_t room, char *shown);

// The COM ports a list names, COM1 to COM999: "COM3,COM12" (commas,
// semicolons or blanks between, any case); anything else, such as "none",
// names none. Sets named[n] for each port n it names, n <= highest.
void bridge_mark_named_ports(const char *list, bool *named, unsigned highest);
