// The driver's other calls. Those a COM port can answer are mapped onto the
// serial API; the rest answer as the driver does for a device that cannot do
// it: "not supported", never a made-up success.
#include "bridge.h"
#include "stand_in_list.h"

#include <cstring>

#define BRIDGE_API extern "C" FT_STATUS WINAPI
#define H(h) (unsigned long long)(uintptr_t)(h)

namespace {

const DWORD BY_DESCRIPTION = 2, BY_LOCATION = 4;
const USHORT FLOW_NONE = 0x0000, FLOW_RTS_CTS = 0x0100, FLOW_DTR_DSR = 0x0200, FLOW_XON_XOFF = 0x0400;
const UCHAR STOP_BITS_1 = 0, STOP_BITS_2 = 2;

OpenPort *find_port(FT_HANDLE h) {
    BridgeLock lock;
    return bridge_port(h);
}

FT_STATUS check(OpenPort *p) {
    if (!p) return FT_INVALID_HANDLE;
    return p->gone ? FT_IO_ERROR : FT_OK;
}

// A call a COM port cannot do: "not supported" for an open port.
FT_STATUS unsupported(FT_HANDLE h, const char *name) {
    FT_STATUS st = check(find_port(h));
    if (st == FT_OK) st = BRIDGE_NOT_SUPPORTED;
    bridge_trace("%s(handle=%llu) = %lu", name, H(h), st);
    return st;
}

// Changes the line settings with `change`; false from it means bad arguments.
template <typename Change>
FT_STATUS change_line(OpenPort *p, Change change) {
    FT_STATUS st = check(p);
    if (st != FT_OK) return st;
    DCB dcb;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(p->file, &dcb)) return bridge_failure(*p, FT_IO_ERROR);
    if (!change(dcb)) return FT_INVALID_PARAMETER;
    if (!SetCommState(p->file, &dcb))
        return bridge_failure(*p, GetLastError() == ERROR_INVALID_PARAMETER ? FT_INVALID_PARAMETER : FT_IO_ERROR);
    return FT_OK;
}

// DTR and RTS: a pseudo-terminal has no such lines (the system says so with error 50).
FT_STATUS modem_line(FT_HANDLE h, DWORD function, const char *name) {
    OpenPort *p = find_port(h);
    FT_STATUS st = check(p);
    if (st == FT_OK && !EscapeCommFunction(p->file, function)) st = bridge_failure(*p, BRIDGE_NOT_SUPPORTED);
    bridge_trace("%s(handle=%llu) = %lu", name, H(h), st);
    return st;
}

}  // namespace

BRIDGE_API FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id, LPDWORD loc, LPVOID serial,
                                  LPVOID description, FT_HANDLE *handle) {
    BridgeLock lock;
    const PortList &list = bridge_device_list();
    FT_STATUS st = FT_OK;
    if (index >= list.count) st = FT_DEVICE_NOT_FOUND;
    else {
        const ComPort &port = list.ports[index];
        OpenPort *mine = bridge_port_on(port.number);
        if (flags) *flags = mine || bridge_port_in_use(port) ? 1 : 0;   // the driver's "opened" flag
        if (type) *type = BRIDGE_DEVICE_UNKNOWN;
        if (id) *id = 0;
        if (loc) *loc = port.number;
        stand_in_copy_text(serial, 16, port.name);
        stand_in_copy_text(description, 64, port.description);
        if (handle) *handle = mine ? (FT_HANDLE)mine->handle : nullptr;
    }
    bridge_trace("FT_GetDeviceInfoDetail(index=%lu) = %lu", index, st);
    return st;
}

// The number of ports, or a port's name or description by index or for all.
BRIDGE_API FT_ListDevices(PVOID arg1, PVOID arg2, DWORD flags) {
    PortList ports = bridge_list_ports();
    FT_STATUS st = FT_OK;
    DWORD n = (DWORD)ports.count;
    auto field = [&](size_t i) -> const char * {
        return (flags & BY_DESCRIPTION) ? ports.ports[i].description : ports.ports[i].name;
    };
    // A COM port's location is its number.
    if (flags & LIST_NUMBER_ONLY) {
        st = stand_in_list_count(arg1, n);
    } else if (flags & LIST_BY_INDEX) {
        DWORD index;
        st = stand_in_list_index(arg1, arg2, n, &index);
        if (st == FT_OK && (flags & BY_LOCATION)) *(DWORD *)arg2 = ports.ports[index].number;
        else if (st == FT_OK) stand_in_copy_text(arg2, 64, field(index));
    } else if (flags & LIST_ALL) {
        char **names = (char **)arg1;
        if (!names || !arg2) st = FT_INVALID_PARAMETER;
        else if (flags & BY_LOCATION) {
            for (DWORD i = 0; i < n; ++i) ((DWORD *)arg1)[i] = ports.ports[i].number;
            *(DWORD *)arg2 = n;
        } else {
            // The caller's array ends with a null pointer after the last name it has room for.
            for (DWORD i = 0; i < n && names[i]; ++i) stand_in_copy_text(names[i], 64, field(i));
            *(DWORD *)arg2 = n;
        }
    } else {
        st = FT_INVALID_PARAMETER;
    }
    bridge_free_ports(ports);
    bridge_trace("FT_ListDevices(flags=0x%08lX) = %lu", flags, st);
    return st;
}

BRIDGE_API FT_SetDtr(FT_HANDLE h) { return modem_line(h, SETDTR, "FT_SetDtr"); }
BRIDGE_API FT_ClrDtr(FT_HANDLE h) { return modem_line(h, CLRDTR, "FT_ClrDtr"); }
BRIDGE_API FT_SetRts(FT_HANDLE h) { return modem_line(h, SETRTS, "FT_SetRts"); }
BRIDGE_API FT_ClrRts(FT_HANDLE h) { return modem_line(h, CLRRTS, "FT_ClrRts"); }

// Resetting the USB device or port, the latency timer, the EEPROM's user
// area, bit modes and event notification belong to the USB chip.
BRIDGE_API FT_ResetDevice(FT_HANDLE h) { return unsupported(h, "FT_ResetDevice"); }
BRIDGE_API FT_ResetPort(FT_HANDLE h) { return unsupported(h, "FT_ResetPort"); }
BRIDGE_API FT_SetLatencyTimer(FT_HANDLE h, UCHAR) { return unsupported(h, "FT_SetLatencyTimer"); }
BRIDGE_API FT_GetLatencyTimer(FT_HANDLE h, PUCHAR) { return unsupported(h, "FT_GetLatencyTimer"); }
BRIDGE_API FT_EE_UASize(FT_HANDLE h, LPDWORD) { return unsupported(h, "FT_EE_UASize"); }
BRIDGE_API FT_EE_UARead(FT_HANDLE h, PUCHAR, DWORD, LPDWORD) { return unsupported(h, "FT_EE_UARead"); }
BRIDGE_API FT_EE_UAWrite(FT_HANDLE h, PUCHAR, DWORD) { return unsupported(h, "FT_EE_UAWrite"); }
BRIDGE_API FT_SetBitMode(FT_HANDLE h, UCHAR, UCHAR) { return unsupported(h, "FT_SetBitMode"); }
BRIDGE_API FT_GetBitMode(FT_HANDLE h, PUCHAR) { return unsupported(h, "FT_GetBitMode"); }
BRIDGE_API FT_SetEventNotification(FT_HANDLE h, DWORD, PVOID) { return unsupported(h, "FT_SetEventNotification"); }
BRIDGE_API FT_GetEventStatus(FT_HANDLE h, DWORD *) { return unsupported(h, "FT_GetEventStatus"); }

BRIDGE_API FT_GetQueueStatus(FT_HANDLE h, DWORD *rx) {
    OpenPort *p = find_port(h);
    FT_STATUS st = check(p);
    DWORD errors = 0;
    COMSTAT status = {};
    if (st == FT_OK && !rx) st = FT_INVALID_PARAMETER;
    if (st == FT_OK && !ClearCommError(p->file, &errors, &status)) st = bridge_failure(*p, FT_IO_ERROR);
    if (st == FT_OK) *rx = status.cbInQue;
    bridge_trace("FT_GetQueueStatus(handle=%llu, rx=%lu) = %lu", H(h), (unsigned long)status.cbInQue, st);
    return st;
}

BRIDGE_API FT_GetStatus(FT_HANDLE h, DWORD *rx, DWORD *tx, DWORD *events) {
    OpenPort *p = find_port(h);
    FT_STATUS st = check(p);
    DWORD errors = 0;
    COMSTAT status = {};
    if (st == FT_OK && (!rx || !tx || !events)) st = FT_INVALID_PARAMETER;
    if (st == FT_OK && !ClearCommError(p->file, &errors, &status)) st = bridge_failure(*p, FT_IO_ERROR);
    if (st == FT_OK) {
        *rx = status.cbInQue;
        *tx = status.cbOutQue;
        *events = 0;   // no event notification on a COM port
    }
    bridge_trace("FT_GetStatus(handle=%llu, rx=%lu, tx=%lu) = %lu", H(h), (unsigned long)status.cbInQue,
                 (unsigned long)status.cbOutQue, st);
    return st;
}

// Modem status in the low byte (CTS, DSR, RI, DCD: the same bits as the
// system's), line status in the next (overrun, parity, framing, break).
BRIDGE_API FT_GetModemStatus(FT_HANDLE h, ULONG *status) {
    OpenPort *p = find_port(h);
    FT_STATUS st = check(p);
    DWORD modem = 0, errors = 0;
    COMSTAT comstat;
    if (st == FT_OK && !status) st = FT_INVALID_PARAMETER;
    if (st == FT_OK && !GetCommModemStatus(p->file, &modem)) st = bridge_failure(*p, BRIDGE_NOT_SUPPORTED);
    if (st == FT_OK && !ClearCommError(p->file, &errors, &comstat)) st = bridge_failure(*p, FT_IO_ERROR);
    if (st == FT_OK) {
        ULONG line = ((errors & CE_OVERRUN) ? 0x02 : 0) | ((errors & CE_RXPARITY) ? 0x04 : 0) |
                     ((errors & CE_FRAME) ? 0x08 : 0) | ((errors & CE_BREAK) ? 0x10 : 0);
        *status = (modem & 0xF0) | (line << 8);
    }
    bridge_trace("FT_GetModemStatus(handle=%llu) = %lu", H(h), st);
    return st;
}

BRIDGE_API FT_SetChars(FT_HANDLE h, UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on) {
    FT_STATUS st = change_line(find_port(h), [&](DCB &dcb) {
        dcb.EvtChar = (char)(event_on ? event : 0);
        dcb.ErrorChar = (char)error;
        dcb.fErrorChar = error_on ? TRUE : FALSE;
        return true;
    });
    bridge_trace("FT_SetChars(handle=%llu, event=0x%02X/%u, error=0x%02X/%u) = %lu", H(h), event, event_on, error,
                 error_on, st);
    return st;
}

BRIDGE_API FT_SetDataCharacteristics(FT_HANDLE h, UCHAR word, UCHAR stop, UCHAR parity) {
    FT_STATUS st = change_line(find_port(h), [&](DCB &dcb) {
        if ((word != 7 && word != 8) || (stop != STOP_BITS_1 && stop != STOP_BITS_2) || parity > 4) return false;
        dcb.ByteSize = word;
        dcb.StopBits = stop == STOP_BITS_2 ? TWOSTOPBITS : ONESTOPBIT;
        dcb.Parity = parity;   // none, odd, even, mark, space: the same numbers as the system's
        dcb.fParity = parity ? TRUE : FALSE;
        return true;
    });
    bridge_trace("FT_SetDataCharacteristics(handle=%llu, word=%u, stop=%u, parity=%u) = %lu", H(h), word, stop, parity,
                 st);
    return st;
}

BRIDGE_API FT_SetFlowControl(FT_HANDLE h, USHORT flow, UCHAR xon, UCHAR xoff) {
    FT_STATUS st = change_line(find_port(h), [&](DCB &dcb) {
        if (flow != FLOW_NONE && flow != FLOW_RTS_CTS && flow != FLOW_DTR_DSR && flow != FLOW_XON_XOFF) return false;
        dcb.fOutxCtsFlow = flow == FLOW_RTS_CTS;
        dcb.fRtsControl = flow == FLOW_RTS_CTS ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutxDsrFlow = flow == FLOW_DTR_DSR;
        dcb.fDtrControl = flow == FLOW_DTR_DSR ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
        dcb.fOutX = dcb.fInX = flow == FLOW_XON_XOFF;
        dcb.XonChar = (char)xon;
        dcb.XoffChar = (char)xoff;
        return true;
    });
    bridge_trace("FT_SetFlowControl(handle=%llu, flow=0x%04X, xon=0x%02X, xoff=0x%02X) = %lu", H(h), flow, xon, xoff, st);
    return st;
}

BRIDGE_API FT_GetDeviceInfo(FT_HANDLE h, FT_DEVICE *type, LPDWORD id, PCHAR serial, PCHAR description, LPVOID) {
    OpenPort *p = find_port(h);
    FT_STATUS st = check(p);
    if (st == FT_OK) {
        if (type) *type = BRIDGE_DEVICE_UNKNOWN;
        if (id) *id = 0;
        stand_in_copy_text(serial, 16, p->port.name);
        stand_in_copy_text(description, 64, p->port.description);
    }
    bridge_trace("FT_GetDeviceInfo(handle=%llu) = %lu", H(h), st);
    return st;
}

BRIDGE_SAME_TYPE_AS_PROGRAM(GetDeviceInfoDetail);
BRIDGE_SAME_TYPE_AS_PROGRAM(ListDevices);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetDtr);
BRIDGE_SAME_TYPE_AS_PROGRAM(ClrDtr);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetRts);
BRIDGE_SAME_TYPE_AS_PROGRAM(ClrRts);
BRIDGE_SAME_TYPE_AS_PROGRAM(ResetDevice);
BRIDGE_SAME_TYPE_AS_PROGRAM(ResetPort);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetLatencyTimer);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetLatencyTimer);
BRIDGE_SAME_TYPE_AS_PROGRAM(EE_UASize);
BRIDGE_SAME_TYPE_AS_PROGRAM(EE_UARead);
BRIDGE_SAME_TYPE_AS_PROGRAM(EE_UAWrite);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetBitMode);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetBitMode);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetEventNotification);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetEventStatus);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetQueueStatus);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetStatus);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetModemStatus);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetChars);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetDataCharacteristics);
BRIDGE_SAME_TYPE_AS_PROGRAM(SetFlowControl);
BRIDGE_SAME_TYPE_AS_PROGRAM(GetDeviceInfo);
