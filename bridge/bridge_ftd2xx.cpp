// The driver calls the lock exchanges need, on a COM port: the device list,
// open and close, baud rate, break, time-outs, purge, write and read.
#include "bridge.h"

#include <cstdio>
#include <cstring>

#define BRIDGE_API extern "C" FT_STATUS WINAPI
#define H(h) (unsigned long long)(uintptr_t)(h)

namespace {

// A read waits for its bytes in slices of at most this length, asking
// between them whether the port is still there: under Wine a vanished
// terminal reads as a quiet line, so without slices a read without time-out
// would wait for ever and one with a long time-out would notice late.
const DWORD WAIT_SLICE_MS = 500;

// Short texts of the trace, each in a buffer of the caller's.
typedef char TraceText[32];

// ", error=N" for a failed system call, nothing otherwise.
const char *error_text(DWORD error, TraceText &text) {
    text[0] = '\0';
    if (error) snprintf(text, sizeof text, ", error=%lu", error);
    return text;
}

// What tells a failed read or write apart in the trace: the system's error,
// or that the port is gone although the call itself did not fail.
const char *gone_text(const OpenPort *p, FT_STATUS st, DWORD error, TraceText &text) {
    if (error) return error_text(error, text);
    return p && st == FT_IO_ERROR ? ", port gone" : "";
}

// A count the call wrote back, or "-" when it wrote none.
const char *count_text(bool written, DWORD n, TraceText &text) {
    if (!written) return "-";
    snprintf(text, sizeof text, "%lu", n);
    return text;
}

void copy_field(char *field, size_t size, const char *text) {
    // Always ends with a zero byte: callers may print the field as text.
    memset(field, 0, size);
    size_t length = strlen(text);
    memcpy(field, text, length < size - 1 ? length : size - 1);
}

void fill_node(FT_DEVICE_LIST_INFO_NODE &node, const ComPort &port) {
    memset(&node, 0, sizeof node);
    OpenPort *mine = bridge_port_on(port.number);
    node.Flags = mine || bridge_port_in_use(port) ? 1 : 0;   // the driver's "opened" flag
    node.Type = BRIDGE_DEVICE_UNKNOWN;
    node.LocId = port.number;   // a COM port's place: its number, as stable as a USB location
    copy_field(node.SerialNumber, sizeof node.SerialNumber, port.name);
    copy_field(node.Description, sizeof node.Description, port.description);
    node.ftHandle = mine ? (FT_HANDLE)mine->handle : nullptr;
}

// The line as the lock needs it and the driver leaves it on opening: 9600
// baud, 8 data bits, no parity, 1 stop bit, every byte passed as it is (no
// flow control, no character replaced or dropped, errors do not stop I/O).
bool set_line_defaults(HANDLE file) {
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(file, &dcb)) return false;
    dcb.BaudRate = CBR_9600;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return SetCommState(file, &dcb) != 0;
}

// One ReadFile returns when all the bytes it asks for came or after
// `wait_ms`; a write after the write time-out. Set only when it changes.
bool set_waits(OpenPort &p, DWORD wait_ms, bool write_changed = false) {
    if (p.read_wait_ms == wait_ms && !write_changed) return true;
    COMMTIMEOUTS t = {0, 0, wait_ms, 0, p.write_timeout_ms};
    if (!SetCommTimeouts(p.file, &t)) return false;
    p.read_wait_ms = wait_ms;
    return true;
}

// The first slice of a read with this time-out.
DWORD first_slice(ULONG read_timeout_ms) {
    return read_timeout_ms && read_timeout_ms < WAIT_SLICE_MS ? read_timeout_ms : WAIT_SLICE_MS;
}

FT_STATUS open_port(const ComPort &port, FT_HANDLE *h, DWORD *error) {
    *error = 0;
    if (bridge_port_on(port.number)) return FT_DEVICE_NOT_OPENED;   // the driver opens a device once
    // Windows refuses a second open of a COM port, Wine does not: a marker
    // that lives as long as our handle tells another program using the
    // bridge that the port is taken.
    char in_use_name[64];
    bridge_in_use_name(port, in_use_name);
    HANDLE in_use = CreateMutexA(nullptr, FALSE, in_use_name);
    DWORD marker_error = GetLastError();
    if (in_use && marker_error == ERROR_ALREADY_EXISTS) {
        CloseHandle(in_use);
        *error = ERROR_ALREADY_EXISTS;
        return FT_DEVICE_NOT_OPENED;
    }
    if (!in_use && marker_error == ERROR_ACCESS_DENIED) {   // another user's program holds it
        *error = marker_error;
        return FT_DEVICE_NOT_OPENED;
    }
    OpenPort *p = bridge_new_port(port);
    if (!p) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        if (in_use) CloseHandle(in_use);
        return FT_DEVICE_NOT_OPENED;
    }
    p->in_use = in_use;
    char path[32];
    bridge_device_path(port, path);
    p->file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (p->file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();   // 5: in use, 2: gone
        bridge_delete_port(p);
        return FT_DEVICE_NOT_OPENED;
    }
    if (!set_line_defaults(p->file) || !set_waits(*p, first_slice(0), true)) {
        *error = GetLastError();
        bridge_delete_port(p);
        return FT_DEVICE_NOT_OPENED;
    }
    PurgeComm(p->file, PURGE_RXCLEAR | PURGE_TXCLEAR);
    *h = (FT_HANDLE)bridge_add_port(p);
    return FT_OK;
}

// The open port of a handle, looked up under the lock; the call itself runs
// without it, as a read may wait for a second.
OpenPort *find_port(FT_HANDLE h) {
    BridgeLock lock;
    return bridge_port(h);
}

FT_STATUS no_port_or(OpenPort *p, FT_STATUS otherwise) {
    if (!p) return FT_INVALID_HANDLE;
    if (p->gone) return FT_IO_ERROR;
    return otherwise;
}

}  // namespace

BRIDGE_API FT_CreateDeviceInfoList(LPDWORD n) {
    BridgeLock lock;
    FT_STATUS st = FT_OK;
    if (!n) st = FT_INVALID_PARAMETER;
    else {
        bridge_refresh_device_list();   // the ports are looked up afresh, as the driver scans the bus
        *n = (DWORD)bridge_device_list().count;
    }
    TraceText count;
    bridge_trace("FT_CreateDeviceInfoList(count=%s) = %lu", count_text(st == FT_OK, n ? *n : 0, count), st);
    return st;
}

BRIDGE_API FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE *nodes, LPDWORD n) {
    BridgeLock lock;
    FT_STATUS st = FT_OK;
    if (!nodes || !n) st = FT_INVALID_PARAMETER;
    else {
        // Only as many nodes as the caller has room for; then the count.
        const PortList &list = bridge_device_list();
        for (size_t i = 0; i < list.count && i < *n; ++i) fill_node(nodes[i], list.ports[i]);
        *n = (DWORD)list.count;
    }
    TraceText count;
    bridge_trace("FT_GetDeviceInfoList(count=%s) = %lu", count_text(st == FT_OK, n ? *n : 0, count), st);
    return st;
}

BRIDGE_API FT_Open(int index, FT_HANDLE *h) {
    BridgeLock lock;
    FT_STATUS st;
    DWORD error = 0;
    const char *name = "-";
    const PortList &list = bridge_device_list();
    if (!h) st = FT_INVALID_PARAMETER;
    else if (index < 0 || (size_t)index >= list.count) st = FT_DEVICE_NOT_FOUND;
    else {
        name = list.ports[index].name;
        st = open_port(list.ports[index], h, &error);
    }
    TraceText text;
    if (st == FT_OK) bridge_trace("FT_Open(index=%d, port=%s, handle=%llu) = 0", index, name, H(*h));
    else bridge_trace("FT_Open(index=%d, port=%s, handle=-%s) = %lu", index, name, error_text(error, text), st);
    return st;
}

// Opening by serial number ("COM7"), by description or by location (a COM
// port's location is its number, 7 for COM7).
BRIDGE_API FT_OpenEx(PVOID arg, DWORD flags, FT_HANDLE *h) {
    const DWORD BY_SERIAL = 1, BY_DESCRIPTION = 2, BY_LOCATION = 4;
    BridgeLock lock;
    FT_STATUS st = FT_DEVICE_NOT_FOUND;
    DWORD error = 0;
    if (!h) st = FT_INVALID_PARAMETER;
    else if (!(flags & (BY_SERIAL | BY_DESCRIPTION | BY_LOCATION))) st = BRIDGE_NOT_SUPPORTED;
    else if (arg || (flags & BY_LOCATION)) {
        char wanted[65] = "";
        if (!(flags & BY_LOCATION)) {
            size_t length = strnlen((const char *)arg, 64);
            memcpy(wanted, arg, length);
            wanted[length] = '\0';
        }
        PortList ports = bridge_list_ports();
        for (size_t i = 0; i < ports.count; ++i) {
            const ComPort &port = ports.ports[i];
            const char *field = (flags & BY_DESCRIPTION) ? port.description : port.name;
            bool match = (flags & BY_LOCATION) ? (DWORD)(uintptr_t)arg == port.number : lstrcmpiA(field, wanted) == 0;
            if (match) {
                st = open_port(port, h, &error);
                break;
            }
        }
        bridge_free_ports(ports);
    }
    TraceText text;
    if (st == FT_OK) bridge_trace("FT_OpenEx(flags=%lu, handle=%llu) = 0", flags, H(*h));
    else bridge_trace("FT_OpenEx(flags=%lu, handle=-%s) = %lu", flags, error_text(error, text), st);
    return st;
}

BRIDGE_API FT_Close(FT_HANDLE h) {
    OpenPort *p;
    {
        BridgeLock lock;
        p = bridge_port(h);
        if (p) bridge_remove_port(p);
    }
    FT_STATUS st = p ? FT_OK : FT_INVALID_HANDLE;
    if (p) bridge_delete_port(p);
    bridge_trace("FT_Close(handle=%llu) = %lu", H(h), st);
    return st;
}

BRIDGE_API FT_SetBaudRate(FT_HANDLE h, ULONG baud) {
    OpenPort *p = find_port(h);
    FT_STATUS st = no_port_or(p, FT_OK);
    DWORD error = 0;
    if (st == FT_OK) {
        DCB dcb;
        memset(&dcb, 0, sizeof dcb);
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(p->file, &dcb)) {
            error = GetLastError();
            st = bridge_failure(*p, FT_IO_ERROR);
        } else {
            dcb.BaudRate = baud;
            if (!SetCommState(p->file, &dcb)) {
                error = GetLastError();
                st = bridge_failure(*p, error == ERROR_INVALID_PARAMETER ? FT_INVALID_BAUD_RATE : FT_IO_ERROR);
            }
        }
    }
    TraceText text;
    bridge_trace("FT_SetBaudRate(handle=%llu, baud=%lu%s) = %lu", H(h), baud, error_text(error, text), st);
    return st;
}

// A break only where the port can send one: a pseudo-terminal, for one,
// cannot (Wine then answers with success or with an error, by version).
// `set_break` is SetCommBreak or ClearCommBreak, `name` the call traced.
static FT_STATUS line_break(FT_HANDLE h, BOOL(WINAPI *set_break)(HANDLE), const char *name) {
    OpenPort *p = find_port(h);
    FT_STATUS st = no_port_or(p, FT_OK);
    DWORD error = 0;
    if (st == FT_OK && !set_break(p->file)) {
        error = GetLastError();
        st = bridge_failure(*p, BRIDGE_NOT_SUPPORTED);
    }
    TraceText text;
    bridge_trace("%s(handle=%llu%s) = %lu", name, H(h), error_text(error, text), st);
    return st;
}

BRIDGE_API FT_SetBreakOn(FT_HANDLE h) { return line_break(h, SetCommBreak, "FT_SetBreakOn"); }
BRIDGE_API FT_SetBreakOff(FT_HANDLE h) { return line_break(h, ClearCommBreak, "FT_SetBreakOff"); }

// The driver's time-outs: a read returns when all bytes came or when the
// time ran out, a write likewise; 0 means no time-out.
BRIDGE_API FT_SetTimeouts(FT_HANDLE h, ULONG read_ms, ULONG write_ms) {
    OpenPort *p = find_port(h);
    FT_STATUS st = no_port_or(p, FT_OK);
    DWORD error = 0;
    if (st == FT_OK) {
        ULONG old_read = p->read_timeout_ms, old_write = p->write_timeout_ms;
        p->read_timeout_ms = read_ms;
        p->write_timeout_ms = write_ms;
        if (!set_waits(*p, first_slice(read_ms), true)) {
            error = GetLastError();
            p->read_timeout_ms = old_read;
            p->write_timeout_ms = old_write;
            st = bridge_failure(*p, FT_IO_ERROR);
        }
    }
    TraceText text;
    bridge_trace("FT_SetTimeouts(handle=%llu, read=%lu, write=%lu%s) = %lu", H(h), read_ms, write_ms, error_text(error, text), st);
    return st;
}

BRIDGE_API FT_Purge(FT_HANDLE h, ULONG mask) {
    OpenPort *p = find_port(h);
    FT_STATUS st = no_port_or(p, FT_OK);
    DWORD error = 0;
    DWORD flags = ((mask & FT_PURGE_RX) ? PURGE_RXCLEAR : 0) | ((mask & FT_PURGE_TX) ? PURGE_TXCLEAR : 0);
    if (st == FT_OK && flags && !PurgeComm(p->file, flags)) {
        error = GetLastError();
        st = bridge_failure(*p, FT_IO_ERROR);
    }
    if (st == FT_OK) p->command_next = true;
    TraceText text;
    bridge_trace("FT_Purge(handle=%llu, mask=%lu%s) = %lu", H(h), mask, error_text(error, text), st);
    return st;
}

// ", command=0x52" for the command byte of an exchange, nothing for any
// other byte (-1): every other byte that crosses the line, either way,
// belongs to the lock's key table, which a trace a user may send anyone
// never holds.
static const char *command_text(int command, TraceText &text) {
    text[0] = '\0';
    if (command >= 0) snprintf(text, sizeof text, ", command=0x%02X", (unsigned)command);
    return text;
}

BRIDGE_API FT_Write(FT_HANDLE h, LPVOID buffer, DWORD count, LPDWORD written) {
    OpenPort *p = find_port(h);
    FT_STATUS st = no_port_or(p, FT_OK);
    DWORD done = 0, error = 0;
    if (st == FT_OK && (!buffer || !written)) st = FT_INVALID_PARAMETER;
    if (st == FT_OK && count > 0) {
        if (!WriteFile(p->file, buffer, count, &done, nullptr)) {
            // Under Wine a terminal whose other end is gone fails with
            // ERROR_NOT_READY; Windows has its own errors for a pulled adapter.
            error = GetLastError();
            st = bridge_failure(*p, FT_IO_ERROR);
        } else if (done < count && !bridge_port_alive(*p)) {
            st = FT_IO_ERROR;
        }
        // Otherwise fewer bytes than asked: the write time-out ran out, as the driver reports it.
    }
    if (written) *written = done;
    // The first byte written since a purge is the exchange's command.
    int command = -1;
    if (p && buffer && count > 0) {
        if (p->command_next) command = *(const unsigned char *)buffer;
        p->command_next = false;
    }
    TraceText shown, text;
    bridge_trace("FT_Write(handle=%llu, count=%lu%s, written=%lu%s) = %lu", H(h), count,
                 command_text(command, shown), done, gone_text(p, st, error, text), st);
    return st;
}

BRIDGE_API FT_Read(FT_HANDLE h, LPVOID buffer, DWORD count, LPDWORD got) {
    OpenPort *p = find_port(h);
    FT_STATUS st = no_port_or(p, FT_OK);
    DWORD n = 0, error = 0;
    if (got) *got = 0;
    if (st == FT_OK && (!buffer || !got)) st = FT_INVALID_PARAMETER;
    if (st == FT_OK) {
        unsigned char *data = (unsigned char *)buffer;
        DWORD start = GetTickCount();
        while (n < count) {
            DWORD wait = WAIT_SLICE_MS;
            if (p->read_timeout_ms) {
                DWORD spent = GetTickCount() - start;
                if (spent >= p->read_timeout_ms) break;   // the time ran out
                if (p->read_timeout_ms - spent < wait) wait = p->read_timeout_ms - spent;
            }
            DWORD part = 0;
            if (!set_waits(*p, wait) || !ReadFile(p->file, data + n, count - n, &part, nullptr)) {
                error = GetLastError();
                st = bridge_failure(*p, FT_IO_ERROR);
                break;
            }
            n += part;
            // Fewer bytes than asked: a quiet line, or a port that is gone.
            if (n < count && !bridge_port_alive(*p)) {
                st = FT_IO_ERROR;
                break;
            }
        }
        *got = n;
    }
    TraceText text;
    bridge_trace("FT_Read(handle=%llu, count=%lu, got=%lu%s) = %lu", H(h), count, n, gone_text(p, st, error, text), st);
    return st;
}

BRIDGE_SAME_TYPE_AS_PROGRAM(CreateDeviceInfoList);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetDeviceInfoList);
BRIDGE_SAME_TYPE_AS_PROGRAM(Open);
BRIDGE_SAME_TYPE_AS_PROGRAM(OpenEx);
BRIDGE_SAME_TYPE_AS_PROGRAM(Close);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetBaudRate);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetBreakOn);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetBreakOff);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetTimeouts);
BRIDGE_SAME_TYPE_AS_PROGRAM(Purge);
BRIDGE_SAME_TYPE_AS_PROGRAM(Write);
BRIDGE_SAME_TYPE_AS_PROGRAM(Read);
