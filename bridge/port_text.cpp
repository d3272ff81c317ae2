#include "port_text.h"

std::string bridge_short_device_path(const std::string &path, size_t room) {
    static const std::string shortened = "...";
    if (path.size() <= room) return path;
    if (room <= shortened.size()) return path.substr(path.size() - room);
    std::string tail = path.substr(path.size() - (room - shortened.size()));
    size_t slash = tail.find('/');
    if (slash != std::string::npos) tail.erase(0, slash);
    return shortened + tail;
}

std::set<unsigned> bridge_port_numbers(const std::string &list) {
    std::set<unsigned> numbers;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find_first_of(",; \t", at);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(at, end - at);
        at = end + 1;
        if (item.size() < 4 || item.size() > 6) continue;   // COM1 to COM999
        if ((item[0] | 0x20) != 'c' || (item[1] | 0x20) != 'o' || (item[2] | 0x20) != 'm') continue;
        unsigned n = 0;
        bool digits = true;
        for (size_t i = 3; i < item.size(); ++i) {
            if (item[i] < '0' || item[i] > '9') digits = false;
            n = n * 10 + (unsigned)(item[i] - '0');
        }
        if (digits && n > 0) numbers.insert(n);
    }
    return numbers;
}
