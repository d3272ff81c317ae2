// The bridge's pure text rules, without system calls: how a port's Linux
// device path is fitted into the driver's 64-byte description field, and
// which ports a list such as "COM3,COM12" names.
#pragma once

#include <cstddef>
#include <set>
#include <string>

// A path longer than `room` characters keeps its end, which tells ports
// apart (/dev/serial/by-id/usb-FTDI_..._A50285BI-if00-port0, ttyUSB0),
// from a '/' on where the last name fits whole, behind "..." that marks it
// as shortened.
std::string bridge_short_device_path(const std::string &path, size_t room);

// The COM port numbers a list names: "COM3,COM12" (commas, semicolons or
// blanks between, any case); anything else, such as "none", names none.
std::set<unsigned> bridge_port_numbers(const std::string &list);
