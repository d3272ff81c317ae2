// The driver library's other calls: the utility binds them but does not need
// them for the lock. They check the handle, answer plausibly and are traced.
#include "sim.h"

#include <cstdio>
#include <cstring>

#include "chip_id_words.h"
#include "stand_in_list.h"

#define SIM_API extern "C" FT_STATUS WINAPI
#define H(h) (unsigned long long)(uintptr_t)(h)

const DWORD OPEN_BY_SERIAL = 1, OPEN_BY_DESCRIPTION = 2, OPEN_BY_LOCATION = 4;

static DWORD location_of(const SimState &s, size_t index) { return s.sc.devices[index].location; }

SIM_API FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id, LPDWORD loc, LPVOID serial,
                               LPVOID description, FT_HANDLE *handle) {
    SimCaller by;
    sim_called_by(__builtin_return_address(0), by);
    SimLock lock;
    SimState &s = sim_state();
    FT_STATUS st = FT_OK;
    if (index >= s.port_count) st = FT_DEVICE_NOT_FOUND;
    else {
        const Port &p = s.ports[index];
        if (flags) *flags = p.open ? 1 : 0;
        if (type) *type = s.sc.devices[index].type;
        if (id) *id = SIM_DEVICE_ID;
        if (loc) *loc = location_of(s, index);
        stand_in_copy_text(serial, 16, s.sc.devices[index].serial);
        stand_in_copy_text(description, 64, s.sc.devices[index].description);
        if (handle) *handle = p.open ? (FT_HANDLE)p.handle : nullptr;
    }
    sim_trace("FT_GetDeviceInfoDetail(index=%lu) = %lu%s", index, st, by);
    return st;
}

static const char *field_of(const SimState &s, size_t i, DWORD flags) {
    if (flags & OPEN_BY_DESCRIPTION) return s.sc.devices[i].description;
    return s.sc.devices[i].serial;
}

SIM_API FT_ListDevices(PVOID arg1, PVOID arg2, DWORD flags) {
    SimLock lock;
    SimState &s = sim_state();
    FT_STATUS st = FT_OK;
    DWORD n = (DWORD)s.port_count;
    if (flags & LIST_NUMBER_ONLY) {
        st = stand_in_list_count(arg1, n);
    } else if (flags & LIST_BY_INDEX) {
        DWORD index;
        st = stand_in_list_index(arg1, arg2, n, &index);
        if (st == FT_OK && (flags & OPEN_BY_LOCATION)) *(DWORD *)arg2 = location_of(s, index);
        else if (st == FT_OK) stand_in_copy_text(arg2, 64, field_of(s, index, flags));
    } else if (flags & LIST_ALL) {
        char **names = (char **)arg1;
        if (!names || !arg2) st = FT_INVALID_PARAMETER;
        else {
            for (DWORD i = 0; i < n; ++i) {
                if (flags & OPEN_BY_LOCATION) ((DWORD *)arg1)[i] = location_of(s, i);
                else stand_in_copy_text(names[i], 64, field_of(s, i, flags));
            }
            *(DWORD *)arg2 = n;
        }
    } else {
        st = FT_INVALID_PARAMETER;
    }
    sim_trace("FT_ListDevices(flags=0x%08lX) = %lu", flags, st);
    return st;
}

SIM_API FT_OpenEx(PVOID arg, DWORD flags, FT_HANDLE *h) {
    SimCaller by;
    sim_called_by(__builtin_return_address(0), by);
    SimLock lock;
    SimState &s = sim_state();
    if (!by[0]) sim_unplug_before_open(s);
    long index = -1;
    size_t wanted = arg && !(flags & OPEN_BY_LOCATION) ? strnlen((const char *)arg, 64) : 0;
    for (size_t i = 0; arg && i < s.port_count; ++i) {
        const char *field = field_of(s, i, flags);
        bool match = (flags & OPEN_BY_LOCATION) ? (DWORD)(uintptr_t)arg == location_of(s, i)
                                                : strlen(field) == wanted && memcmp(field, arg, wanted) == 0;
        if (match) {
            index = (long)i;
            break;
        }
    }
    FT_STATUS st = index < 0 ? (FT_STATUS)FT_DEVICE_NOT_FOUND : sim_open_index(index, h, "FT_OpenEx");
    // What was asked for, and which interface of the list it named.
    char asked[96];
    if (!arg) snprintf(asked, sizeof asked, "flags=%lu, arg=null", flags);
    else if (flags & OPEN_BY_LOCATION) snprintf(asked, sizeof asked, "location=0x%04lX", (unsigned long)(uintptr_t)arg);
    else snprintf(asked, sizeof asked, "%s=%.64s", (flags & OPEN_BY_DESCRIPTION) ? "description" : "serial",
                  (const char *)arg);
    char named[32] = "";
    if (index >= 0) snprintf(named, sizeof named, ", index=%ld", index);
    if (st == FT_OK) sim_trace("FT_OpenEx(%s%s, handle=%llu) = 0%s", asked, named, H(*h), by);
    else sim_trace("FT_OpenEx(%s%s, handle=-) = %lu%s", asked, named, st, by);
    return st;
}

// A call that only needs an open handle.
static FT_STATUS plain(FT_HANDLE h, const char *name) {
    SimLock lock;
    FT_STATUS st = sim_port(h) ? FT_OK : sim_no_port(h);
    sim_trace("%s(handle=%llu) = %lu", name, H(h), st);
    return st;
}

SIM_API FT_SetDtr(FT_HANDLE h) { return plain(h, "FT_SetDtr"); }
SIM_API FT_ClrDtr(FT_HANDLE h) { return plain(h, "FT_ClrDtr"); }
SIM_API FT_SetRts(FT_HANDLE h) { return plain(h, "FT_SetRts"); }
SIM_API FT_ClrRts(FT_HANDLE h) { return plain(h, "FT_ClrRts"); }

static FT_STATUS reset(FT_HANDLE h, const char *name) {
    SimLock lock;
    Port *p = sim_port(h);
    if (p) {
        rx_clear(p->rx);
        p->after_purge = true;
    }
    FT_STATUS st = p ? FT_OK : sim_no_port(h);
    sim_trace("%s(handle=%llu) = %lu", name, H(h), st);
    return st;
}

SIM_API FT_ResetDevice(FT_HANDLE h) { return reset(h, "FT_ResetDevice"); }
SIM_API FT_ResetPort(FT_HANDLE h) { return reset(h, "FT_ResetPort"); }

SIM_API FT_GetQueueStatus(FT_HANDLE h, DWORD *rx) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : !rx ? FT_INVALID_PARAMETER : FT_OK;
    DWORD n = st == FT_OK ? sim_rx_ready(*p, sim_now_us()) : 0;
    if (st == FT_OK) *rx = n;
    sim_trace("FT_GetQueueStatus(handle=%llu, rx=%lu) = %lu", H(h), n, st);
    return st;
}

SIM_API FT_GetStatus(FT_HANDLE h, DWORD *rx, DWORD *tx, DWORD *events) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : (!rx || !tx || !events) ? FT_INVALID_PARAMETER : FT_OK;
    DWORD n = st == FT_OK ? sim_rx_ready(*p, sim_now_us()) : 0;
    if (st == FT_OK) {
        *rx = n;
        *tx = 0;
        *events = 0;
    }
    sim_trace("FT_GetStatus(handle=%llu, rx=%lu, tx=0) = %lu", H(h), n, st);
    return st;
}

SIM_API FT_GetModemStatus(FT_HANDLE h, ULONG *status) {
    SimLock lock;
    FT_STATUS st = !sim_port(h) ? sim_no_port(h) : !status ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) *status = 0x30;   // CTS and DSR up: the lock powers the lines
    sim_trace("FT_GetModemStatus(handle=%llu) = %lu", H(h), st);
    return st;
}

SIM_API FT_SetChars(FT_HANDLE h, UCHAR event, UCHAR event_on, UCHAR error, UCHAR error_on) {
    SimLock lock;
    FT_STATUS st = sim_port(h) ? FT_OK : sim_no_port(h);
    sim_trace("FT_SetChars(handle=%llu, event=0x%02X/%u, error=0x%02X/%u) = %lu", H(h), event, event_on, error, error_on, st);
    return st;
}

SIM_API FT_SetLatencyTimer(FT_HANDLE h, UCHAR ms) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : ms < 2 ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) p->latency_ms = ms;
    sim_trace("FT_SetLatencyTimer(handle=%llu, ms=%u) = %lu", H(h), ms, st);
    return st;
}

SIM_API FT_GetLatencyTimer(FT_HANDLE h, PUCHAR ms) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : !ms ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) *ms = (UCHAR)p->latency_ms;
    sim_trace("FT_GetLatencyTimer(handle=%llu, ms=%d) = %lu", H(h), st == FT_OK ? p->latency_ms : -1, st);
    return st;
}

SIM_API FT_SetDataCharacteristics(FT_HANDLE h, UCHAR word, UCHAR stop, UCHAR parity) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : ((word != 7 && word != 8) || (stop != 0 && stop != 2) || parity > 4) ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) p->bits = 1 + word + (parity ? 1 : 0) + (stop ? 2 : 1);
    sim_trace("FT_SetDataCharacteristics(handle=%llu, word=%u, stop=%u, parity=%u) = %lu", H(h), word, stop, parity, st);
    return st;
}

SIM_API FT_SetFlowControl(FT_HANDLE h, USHORT flow, UCHAR xon, UCHAR xoff) {
    SimLock lock;
    FT_STATUS st = sim_port(h) ? FT_OK : sim_no_port(h);
    sim_trace("FT_SetFlowControl(handle=%llu, flow=0x%04X, xon=0x%02X, xoff=0x%02X) = %lu", H(h), flow, xon, xoff, st);
    return st;
}

SIM_API FT_GetDeviceInfo(FT_HANDLE h, FT_DEVICE *type, LPDWORD id, PCHAR serial, PCHAR description, LPVOID) {
    SimCaller by;
    sim_called_by(__builtin_return_address(0), by);
    SimLock lock;
    SimState &s = sim_state();
    Port *p = sim_port(h);
    FT_STATUS st = p ? FT_OK : sim_no_port(h);
    if (p) {
        size_t i = p - &s.ports[0];
        if (type) *type = s.sc.devices[i].type;
        if (id) *id = SIM_DEVICE_ID;
        stand_in_copy_text(serial, 16, s.sc.devices[i].serial);
        stand_in_copy_text(description, 64, s.sc.devices[i].description);
    }
    sim_trace("FT_GetDeviceInfo(handle=%llu) = %lu%s", H(h), st, by);
    return st;
}

WORD sim_eeprom_word(const DeviceConf &d, DWORD offset) {
    uint16_t high = 0, low = 0;
    EepromWordsForChipId(d.chip_id, &high, &low);
    if (offset == kChipIdWordHigh) return high;
    if (offset == kChipIdWordLow) return low;
    return 0xFFFF;   // an erased word
}

// Not bound by the program: our chip-ID library reads the chip ID with it.
SIM_API FT_ReadEE(FT_HANDLE h, DWORD offset, LPWORD value) {
    SimCaller by;
    sim_called_by(__builtin_return_address(0), by);
    SimLock lock;
    SimState &s = sim_state();
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : !value ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) {
        const DeviceConf &d = s.sc.devices[p - &s.ports[0]];
        if (d.chip_id_status) st = d.chip_id_status;
        else *value = sim_eeprom_word(d, offset);
    }
    char shown[8] = "-";
    if (st == FT_OK) snprintf(shown, sizeof shown, "0x%04X", *value);
    sim_trace("FT_ReadEE(handle=%llu, offset=0x%02lX, value=%s) = %lu%s", H(h), offset, shown, st, by);
    return st;
}

SIM_API FT_EE_UASize(FT_HANDLE h, LPDWORD size) {
    SimLock lock;
    FT_STATUS st = !sim_port(h) ? sim_no_port(h) : !size ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) *size = SIM_USER_AREA_SIZE;
    sim_trace("FT_EE_UASize(handle=%llu, size=%lu) = %lu", H(h), st == FT_OK ? SIM_USER_AREA_SIZE : 0, st);
    return st;
}

SIM_API FT_EE_UARead(FT_HANDLE h, PUCHAR data, DWORD len, LPDWORD got) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : (!data || !got) ? FT_INVALID_PARAMETER : FT_OK;
    DWORD n = len < SIM_USER_AREA_SIZE ? len : SIM_USER_AREA_SIZE;
    if (st == FT_OK) {
        memcpy(data, p->user_area, n);
        *got = n;
    }
    sim_trace("FT_EE_UARead(handle=%llu, count=%lu, got=%lu) = %lu", H(h), len, st == FT_OK ? n : 0, st);
    return st;
}

SIM_API FT_EE_UAWrite(FT_HANDLE h, PUCHAR data, DWORD len) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = !p ? sim_no_port(h) : (!data || len > SIM_USER_AREA_SIZE) ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) memcpy(p->user_area, data, len);
    sim_trace("FT_EE_UAWrite(handle=%llu, count=%lu) = %lu", H(h), len, st);
    return st;
}

SIM_API FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) {
    SimLock lock;
    Port *p = sim_port(h);
    if (p) p->bit_mode = mode;
    FT_STATUS st = p ? FT_OK : sim_no_port(h);
    sim_trace("FT_SetBitMode(handle=%llu, mask=0x%02X, mode=0x%02X) = %lu", H(h), mask, mode, st);
    return st;
}

SIM_API FT_GetBitMode(FT_HANDLE h, PUCHAR pins) {
    SimLock lock;
    FT_STATUS st = !sim_port(h) ? sim_no_port(h) : !pins ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) *pins = 0xFF;   // idle lines sit high
    sim_trace("FT_GetBitMode(handle=%llu) = %lu", H(h), st);
    return st;
}

SIM_API FT_SetEventNotification(FT_HANDLE h, DWORD mask, PVOID) {
    SimLock lock;
    FT_STATUS st = sim_port(h) ? FT_OK : sim_no_port(h);
    sim_trace("FT_SetEventNotification(handle=%llu, mask=0x%lX) = %lu", H(h), mask, st);
    return st;
}

SIM_API FT_GetEventStatus(FT_HANDLE h, DWORD *events) {
    SimLock lock;
    FT_STATUS st = !sim_port(h) ? sim_no_port(h) : !events ? FT_INVALID_PARAMETER : FT_OK;
    if (st == FT_OK) *events = 0;
    sim_trace("FT_GetEventStatus(handle=%llu) = %lu", H(h), st);
    return st;
}

// Every export above has the published type, calling convention included.
#include "d2xx_exports_check.h"
