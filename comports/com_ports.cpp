// The COM ports present, as the system lists them. Windows keeps every
// serial port's device name and COM name in SERIALCOMM; Wine writes the ports
// it maps there too, when its wineserver starts. The DOS device names catch
// a port whose driver left SERIALCOMM alone.
#include "com_ports.h"

#include <windows.h>

#include "port_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A port with no name the system gives it.
const char PLAIN_DESCRIPTION[] = "Port szeregowy";
// The driver's description field: 64 bytes with the closing zero.
const size_t DESCRIPTION_ROOM = 63;

// 7 for "COM7" (any case), 0 for anything else (at most BRIDGE_MAX_PORT_NUMBER).
unsigned port_number(const char *name) {
    if (_strnicmp(name, "COM", 3) != 0 || !name[3]) return 0;
    unsigned n = 0;
    for (const char *c = name + 3; *c; ++c) {
        if (*c < '0' || *c > '9' || n > 999) return 0;
        n = n * 10 + (unsigned)(*c - '0');
    }
    return n;
}

// The port numbers found, one flag each: read in order, they come sorted.
struct PortNumbers {
    bool seen[BRIDGE_MAX_PORT_NUMBER + 1];
};

// QT52804_BRIDGE_PORTS, when set, names the only ports to list (the Linux
// launcher names those it mapped: under Wine every /dev/ttyS* of the
// kernel is a COM port too, with nothing on it). Returns whether it is set.
bool keep_named_ports(PortNumbers &numbers) {
    char list[1024];
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableA("QT52804_BRIDGE_PORTS", list, sizeof list);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (n >= sizeof list) list[0] = '\0';   // too long to read: it names none
    PortNumbers *named = (PortNumbers *)calloc(1, sizeof(PortNumbers));
    if (named) bridge_mark_named_ports(list, named->seen, BRIDGE_MAX_PORT_NUMBER);
    for (unsigned number = 1; number <= BRIDGE_MAX_PORT_NUMBER; ++number)
        numbers.seen[number] = numbers.seen[number] && named && named->seen[number];
    free(named);
    return true;
}

void from_serialcomm(PortNumbers &numbers) {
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
        if (n) numbers.seen[n] = true;
    }
    RegCloseKey(key);
}

void from_dos_devices(PortNumbers &numbers) {
    DWORD size = 65536;
    char *names = nullptr;
    DWORD n = 0;
    for (;;) {
        char *larger = (char *)realloc(names, size + 1);
        if (!larger) break;
        names = larger;
        n = QueryDosDeviceA(nullptr, names, size);
        if (n || GetLastError() != ERROR_INSUFFICIENT_BUFFER || size >= (1u << 24)) break;
        size *= 2;
    }
    if (n) {
        names[n] = '\0';   // the list ends with an empty name even if the system's did not
        for (const char *p = names; *p; p += strlen(p) + 1) {
            unsigned number = port_number(p);
            if (number) numbers.seen[number] = true;
        }
    }
    free(names);
}

ComPort *find_port(PortList &list, unsigned number) {
    for (size_t i = 0; i < list.count; ++i)
        if (list.ports[i].number == number) return &list.ports[i];
    return nullptr;
}

void copy_text(char *field, size_t size, const char *text) {
    lstrcpynA(field, text, (int)size);
}

// Windows: SetupAPI's friendly names of the ports ("USB Serial Port (COM7)").
// Loaded only here, so that programs that never list pay nothing for it.
void friendly_names(PortList &list) {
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
                ComPort *port = n ? find_port(list, n) : nullptr;
                if (!port) continue;
                char friendly[256] = {};
                if (get_property(set, &info, SPDRP_FRIENDLYNAME_, nullptr, (BYTE *)friendly, sizeof friendly - 1, nullptr))
                    copy_text(port->description, sizeof port->description, friendly);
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
void wine_device_names(PortList &list) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Wine\\Ports", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    for (size_t i = 0; i < list.count; ++i) {
        ComPort &port = list.ports[i];
        if (port.description[0]) continue;
        char path[256] = {};
        DWORD size = sizeof path - 1, type = 0;
        if (RegQueryValueExA(key, port.name, nullptr, &type, (BYTE *)path, &size) == ERROR_SUCCESS && type == REG_SZ &&
            path[0])
            bridge_fit_device_path(path, DESCRIPTION_ROOM, port.description);
    }
    RegCloseKey(key);
}

// The ports in port-number order, each with its description; only those
// QT52804_BRIDGE_PORTS names when `only_named` (*named: whether it names any).
PortList list_ports(bool only_named, bool *named) {
    PortList list = {nullptr, 0};
    PortNumbers *numbers = (PortNumbers *)calloc(1, sizeof(PortNumbers));
    if (!numbers) return list;
    from_serialcomm(*numbers);
    from_dos_devices(*numbers);
    *named = only_named && keep_named_ports(*numbers);
    size_t count = 0;
    for (unsigned n = 1; n <= BRIDGE_MAX_PORT_NUMBER; ++n)
        if (numbers->seen[n]) ++count;
    list.ports = count ? (ComPort *)calloc(count, sizeof(ComPort)) : nullptr;
    for (unsigned n = 1; list.ports && n <= BRIDGE_MAX_PORT_NUMBER; ++n) {
        if (!numbers->seen[n]) continue;
        ComPort &port = list.ports[list.count++];
        port.number = n;
        snprintf(port.name, sizeof port.name, "COM%u", n);
    }
    free(numbers);
    if (list.count) {
        friendly_names(list);
        wine_device_names(list);
        for (size_t i = 0; i < list.count; ++i)
            if (!list.ports[i].description[0])
                copy_text(list.ports[i].description, sizeof list.ports[i].description, PLAIN_DESCRIPTION);
    }
    return list;
}

}  // namespace

PortList bridge_list_named_ports(bool *named) { return list_ports(true, named); }

PortList bridge_list_system_ports() {
    bool named = false;
    return list_ports(false, &named);
}

void bridge_free_ports(PortList &list) {
    free(list.ports);
    list.ports = nullptr;
    list.count = 0;
}

void bridge_device_path(const ComPort &port, char (&path)[32]) { snprintf(path, sizeof path, "\\\\.\\%s", port.name); }

void bridge_in_use_name(const ComPort &port, char (&name)[64]) {
    snprintf(name, sizeof name, "Local\\qt52804-bridge-%s", port.name);
}

bool bridge_port_in_use(const ComPort &port) {
    char name[64];
    bridge_in_use_name(port, name);
    HANDLE marker = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (!marker) return GetLastError() == ERROR_ACCESS_DENIED;   // another user's program holds it
    CloseHandle(marker);
    return true;
}
