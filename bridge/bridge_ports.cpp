// The COM ports present, as the system lists them. Windows keeps every
// serial port's device name and COM name in SERIALCOMM; Wine writes the ports
// it maps there too, when its wineserver starts. The DOS device names catch
// a port whose driver left SERIALCOMM alone.
#include "bridge.h"
#include "port_text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

namespace {

// A port with no name the system gives it.
const char PLAIN_DESCRIPTION[] = "Port szeregowy";
// The driver's description field: 64 bytes with the closing zero.
const size_t DESCRIPTION_ROOM = 63;

// QT52804_BRIDGE_PORTS, when set, names the only ports to list (the Linux
// launcher names those it mapped: under Wine every /dev/ttyS* of the
// kernel is a COM port too, with nothing on it).
void keep_named_ports(std::map<unsigned, ComPort> &ports) {
    char list[1024];
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableA("QT52804_BRIDGE_PORTS", list, sizeof list);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return;
    std::set<unsigned> named = bridge_port_numbers(n < sizeof list ? std::string(list, n) : std::string());
    for (auto it = ports.begin(); it != ports.end();)
        it = named.count(it->first) ? std::next(it) : ports.erase(it);
}

// 7 for "COM7" (any case), 0 for anything else.
unsigned port_number(const char *name) {
    if (_strnicmp(name, "COM", 3) != 0 || !name[3]) return 0;
    unsigned n = 0;
    for (const char *c = name + 3; *c; ++c) {
        if (*c < '0' || *c > '9' || n > 999) return 0;
        n = n * 10 + (unsigned)(*c - '0');
    }
    return n;
}

void from_serialcomm(std::map<unsigned, ComPort> &ports) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        char name[256], data[64];
        DWORD name_size = sizeof name, data_size = sizeof data - 1, type = 0;
        LONG r = RegEnumValueA(key, i, name, &name_size, nullptr, &type, (BYTE *)data, &data_size);
        if (r == ERROR_MORE_DATA) continue;
        if (r != ERROR_SUCCESS) break;
        if (type != REG_SZ) continue;
        data[data_size] = '\0';
        unsigned n = port_number(data);
        if (n) ports[n].number = n;
    }
    RegCloseKey(key);
}

void from_dos_devices(std::map<unsigned, ComPort> &ports) {
    std::vector<char> names(65536);
    for (;;) {
        DWORD n = QueryDosDeviceA(nullptr, names.data(), (DWORD)names.size());
        if (n) {
            names.resize(n);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= (1u << 24)) return;
        names.resize(names.size() * 2);
    }
    names.push_back('\0');
    for (const char *p = names.data(); *p; p += strlen(p) + 1) {
        unsigned n = port_number(p);
        if (n) ports[n].number = n;
    }
}

// Windows: SetupAPI's friendly names of the ports ("USB Serial Port (COM7)").
// Loaded only here, so that programs that never list pay nothing for it.
void friendly_names(std::map<unsigned, ComPort> &ports) {
    typedef void *HDEVINFO_;
    struct DevInfoData {
        DWORD cbSize;
        GUID ClassGuid;
        DWORD DevInst;
        ULONG_PTR Reserved;
    };
    typedef HDEVINFO_(WINAPI * GetClassDevs)(const GUID *, PCSTR, HWND, DWORD);
    typedef BOOL(WINAPI * EnumDeviceInfo)(HDEVINFO_, DWORD, DevInfoData *);
    typedef HKEY(WINAPI * OpenDevRegKey)(HDEVINFO_, DevInfoData *, DWORD, DWORD, DWORD, REGSAM);
    typedef BOOL(WINAPI * GetRegistryProperty)(HDEVINFO_, DevInfoData *, DWORD, PDWORD, PBYTE, DWORD, PDWORD);
    typedef BOOL(WINAPI * DestroyList)(HDEVINFO_);
    const GUID PORTS_CLASS = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    const DWORD DIGCF_PRESENT_ = 0x2, DICS_FLAG_GLOBAL_ = 0x1, DIREG_DEV_ = 0x1, SPDRP_FRIENDLYNAME_ = 0xC;

    HMODULE setupapi = LoadLibraryExA("setupapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!setupapi) setupapi = LoadLibraryA("setupapi.dll");
    if (!setupapi) return;
    auto get_class_devs = (GetClassDevs)(void *)GetProcAddress(setupapi, "SetupDiGetClassDevsA");
    auto enum_info = (EnumDeviceInfo)(void *)GetProcAddress(setupapi, "SetupDiEnumDeviceInfo");
    auto open_key = (OpenDevRegKey)(void *)GetProcAddress(setupapi, "SetupDiOpenDevRegKey");
    auto get_property = (GetRegistryProperty)(void *)GetProcAddress(setupapi, "SetupDiGetDeviceRegistryPropertyA");
    auto destroy = (DestroyList)(void *)GetProcAddress(setupapi, "SetupDiDestroyDeviceInfoList");
    if (get_class_devs && enum_info && open_key && get_property && destroy) {
        HDEVINFO_ set = get_class_devs(&PORTS_CLASS, nullptr, nullptr, DIGCF_PRESENT_);
        if (set != INVALID_HANDLE_VALUE) {
            DevInfoData info = {sizeof info, {}, 0, 0};
            for (DWORD i = 0; enum_info(set, i, &info); ++i) {
                HKEY key = open_key(set, &info, DICS_FLAG_GLOBAL_, 0, DIREG_DEV_, KEY_QUERY_VALUE);
                if (key == INVALID_HANDLE_VALUE) continue;
                char name[32] = {};
                DWORD size = sizeof name - 1, type = 0;
                bool named = RegQueryValueExA(key, "PortName", nullptr, &type, (BYTE *)name, &size) == ERROR_SUCCESS &&
                             type == REG_SZ;
                RegCloseKey(key);
                unsigned n = named ? port_number(name) : 0;
                auto it = ports.find(n);
                if (it == ports.end()) continue;
                char friendly[256] = {};
                if (get_property(set, &info, SPDRP_FRIENDLYNAME_, nullptr, (BYTE *)friendly, sizeof friendly - 1, nullptr))
                    it->second.description = friendly;
            }
            destroy(set);
        }
    }
    FreeLibrary(setupapi);
}

// Wine: the Linux device a port was mapped to in Wine's own settings
// (HKLM\Software\Wine\Ports, "COM7" = "/dev/ttyUSB0"). Ports that Wine maps
// by itself are not named there. A path too long for the description field
// keeps its end, the part that tells ports apart.
void wine_device_names(std::map<unsigned, ComPort> &ports) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    for (auto &entry : ports) {
        ComPort &port = entry.second;
        if (!port.description.empty()) continue;
        char path[256] = {};
        DWORD size = sizeof path - 1, type = 0;
        if (RegQueryValueExA(key, port.name.c_str(), nullptr, &type, (BYTE *)path, &size) == ERROR_SUCCESS &&
            type == REG_SZ && path[0])
            port.description = bridge_short_device_path(path, DESCRIPTION_ROOM);
    }
    RegCloseKey(key);
}

}  // namespace

std::vector<ComPort> bridge_list_ports() {
    std::map<unsigned, ComPort> ports;   // ordered by port number
    from_serialcomm(ports);
    from_dos_devices(ports);
    keep_named_ports(ports);
    for (auto &entry : ports) entry.second.name = "COM" + std::to_string(entry.first);
    if (!ports.empty()) {
        friendly_names(ports);
        wine_device_names(ports);
        for (auto &entry : ports)
            if (entry.second.description.empty()) entry.second.description = PLAIN_DESCRIPTION;
    }
    std::vector<ComPort> list;
    for (auto &entry : ports) list.push_back(entry.second);
    return list;
}

std::string bridge_device_path(const ComPort &port) { return "\\\\.\\" + port.name; }

std::string bridge_in_use_name(const ComPort &port) { return "Local\\qt52804-bridge-" + port.name; }

bool bridge_port_in_use(const ComPort &port) {
    HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, bridge_in_use_name(port).c_str());
    if (!marker) return GetLastError() == ERROR_ACCESS_DENIED;   // another user's program holds it
    CloseHandle(marker);
    return true;
}
