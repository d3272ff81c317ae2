// The COM ports' text rules (comports/port_text.h) in the forms of the C++
// library, for the tests, which compare whole texts and sets (the bridge
// itself works in buffers).
#pragma once

#include <cstring>
#include <set>
#include <string>

#include "port_text.h"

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
