// The driver library's calls the utility relies on: the device list, open
// and close, line settings, break, purge, write and read.
#include "sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define SIM_API extern "C" FT_STATUS WINAPI

// A count the call wrote back, or "-" when it wrote none.
typedef char CountText[16];
static const char *count_text(bool written, DWORD n, CountText &text) {
    if (!written) return "-";
    snprintf(text, sizeof text, "%lu", n);
    return text;
}

static void copy_field(char *dst, size_t size, const char *src) {
    // A value of exactly the field's size has no terminating zero, as on the chip.
    memset(dst, 0, size);
    size_t length = strlen(src);
    memcpy(dst, src, length < size ? length : size);
}

static void fill_node(FT_DEVICE_LIST_INFO_NODE &node, const Port &p, const DeviceConf &d) {
    memset(&node, 0, sizeof node);
    node.Flags = p.open ? 1 : 0;
    node.Type = d.type;
    node.ID = SIM_DEVICE_ID;
    node.LocId = d.location;
    copy_field(node.SerialNumber, sizeof node.SerialNumber, d.serial);
    copy_field(node.Description, sizeof node.Description, d.description);
    node.ftHandle = p.open ? (FT_HANDLE)p.handle : nullptr;
}

SIM_API FT_CreateDeviceInfoList(LPDWORD n) {
    SimCaller by;
    sim_called_by(__builtin_return_address(0), by);
    SimLock lock;
    SimState &s = sim_rescan();   // the bus is enumerated afresh
    FT_STATUS st = FT_OK;
    if (s.sc.faults.create_list >= 0) st = s.sc.faults.create_list;
    else if (!n) st = FT_INVALID_PARAMETER;
    else *n = s.sc.faults.list_count >= 0 ? (DWORD)s.sc.faults.list_count : (DWORD)s.port_count;
    CountText count;
    sim_trace("FT_CreateDeviceInfoList(count=%s) = %lu%s", count_text(st == FT_OK, n ? *n : 0, count), st, by);
    return st;
}

SIM_API FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE *nodes, LPDWORD n) {
    SimLock lock;
    SimState &s = sim_state();
    FT_STATUS st = FT_OK;
    if (s.sc.faults.node_list >= 0) st = s.sc.faults.node_list;
    else if (!nodes || !n) st = FT_INVALID_PARAMETER;
    else {
        // Only as many nodes as the caller said it has room for.
        DWORD room = *n;
        for (size_t i = 0; i < s.port_count && i < room; ++i) fill_node(nodes[i], s.ports[i], s.sc.devices[i]);
        *n = s.sc.faults.node_list_count >= 0 ? (DWORD)s.sc.faults.node_list_count : (DWORD)s.port_count;
    }
    CountText count;
    sim_trace("FT_GetDeviceInfoList(count=%s) = %lu", count_text(st == FT_OK, n ? *n : 0, count), st);
    return st;
}

FT_STATUS sim_open_index(long index, FT_HANDLE *h, const char *call) {
    SimState &s = sim_state();
    if (!h) return FT_INVALID_PARAMETER;
    if (index < 0 || (size_t)index >= s.port_count) return FT_DEVICE_NOT_FOUND;
    long fault = fault_at(s.sc.faults.open, index);
    if (fault >= 0) return fault;
    Port &p = s.ports[index];
    if (p.open) return FT_DEVICE_NOT_OPENED;
    HANDLE claim = sim_claim_interface(s.sc.devices[index]);
    if (!claim) return FT_DEVICE_NOT_OPENED;   // open in another program
    int64_t now = sim_now_us();
    lock_disturb(p.lock, now, call);
    sim_fresh_port(p, now);
    lock_reset_session(p.lock);
    p.open = true;
    p.claim = claim;
    p.handle = s.next_handle++;
    p.t_open = now;
    p.latency_ms = s.sc.latency_ms;
    sim_assign_packets(p, 0);   // the lock's bytes still on their way, in this open's packets
    *h = (FT_HANDLE)p.handle;
    return FT_OK;
}

SIM_API FT_Open(int index, FT_HANDLE *h) {
    SimCaller by;
    sim_called_by(__builtin_return_address(0), by);
    SimLock lock;
    if (!by[0]) sim_unplug_before_open(sim_state());
    FT_STATUS st = sim_open_index(index, h, "FT_Open");
    if (st == FT_OK) sim_trace("FT_Open(index=%d, handle=%llu) = 0%s", index, (unsigned long long)(uintptr_t)*h, by);
    else sim_trace("FT_Open(index=%d, handle=-) = %lu%s", index, st, by);
    return st;
}

SIM_API FT_Close(FT_HANDLE h) {
    SimCaller by;
    sim_called_by(__builtin_return_address(0), by);
    SimLock lock;
    Port *p = sim_port(h);
    if (p) {
        lock_disturb(p->lock, sim_now_us(), "FT_Close");
        p->open = false;
        sim_release_interface(*p);
    }
    FT_STATUS st = p || sim_close_unplugged(h) ? FT_OK : FT_INVALID_HANDLE;
    sim_trace("FT_Close(handle=%llu) = %lu%s", (unsigned long long)(uintptr_t)h, st, by);
    return st;
}

SIM_API FT_SetBaudRate(FT_HANDLE h, ULONG baud) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = FT_OK;
    if (!p) st = sim_no_port(h);
    else if (sim_state().sc.faults.baud >= 0) st = sim_state().sc.faults.baud;
    else if (baud < 183 || baud > 3000000) st = FT_INVALID_BAUD_RATE;
    else p->baud = baud;
    sim_trace("FT_SetBaudRate(handle=%llu, baud=%lu) = %lu", (unsigned long long)(uintptr_t)h, baud, st);
    return st;
}

SIM_API FT_SetBreakOn(FT_HANDLE h) {
    SimLock lock;
    Port *p = sim_port(h);
    long refused = sim_state().sc.faults.break_on;
    if (p && refused >= 0) {
        sim_trace("FT_SetBreakOn(handle=%llu) = %ld", (unsigned long long)(uintptr_t)h, refused);
        return (FT_STATUS)refused;
    }
    if (p && !p->break_on) {
        p->break_on = true;
        p->break_start = sim_now_us();
        // Any break resets the lock: it stops sending and storing.
        lock_disturb(p->lock, p->break_start, "FT_SetBreakOn");
        lock_break_begins(p->lock, sim_stop_answer(*p, p->break_start));
    }
    FT_STATUS st = p ? FT_OK : sim_no_port(h);
    sim_trace("FT_SetBreakOn(handle=%llu) = %lu", (unsigned long long)(uintptr_t)h, st);
    return st;
}

SIM_API FT_SetBreakOff(FT_HANDLE h) {
    SimLock lock;
    Port *p = sim_port(h);
    FT_STATUS st = p ? FT_OK : sim_no_port(h);
    sim_trace("FT_SetBreakOff(handle=%llu) = %lu", (unsigned long long)(uintptr_t)h, st);
    if (p && p->break_on) {
        p->break_on = false;
        lock_break(p->lock, sim_now_us() - p->break_start);
    }
    return st;
}

SIM_API FT_SetTimeouts(FT_HANDLE h, ULONG read_ms, ULONG write_ms) {
    SimLock lock;
    Port *p = sim_port(h);
    if (p) {
        p->timeouts_set = true;
        p->read_timeout = read_ms;
        p->write_timeout = write_ms;
    }
    FT_STATUS st = p ? FT_OK : sim_no_port(h);
    sim_trace("FT_SetTimeouts(handle=%llu, read=%lu, write=%lu) = %lu", (unsigned long long)(uintptr_t)h, read_ms, write_ms, st);
    return st;
}

SIM_API FT_Purge(FT_HANDLE h, ULONG mask) {
    SimLock lock;
    Port *p = sim_port(h);
    if (p) {
        lock_disturb(p->lock, sim_now_us(), "FT_Purge");
        if (mask & FT_PURGE_RX) {
            // What is in the chip goes; what is still on the wire arrives later.
            int64_t now = sim_now_us();
            while (p->rx.count && rx_front(p->rx).arrive <= now) rx_pop(p->rx);
        }
        p->after_purge = true;
    }
    FT_STATUS st = p ? FT_OK : sim_no_port(h);
    sim_trace("FT_Purge(handle=%llu, mask=%lu) = %lu", (unsigned long long)(uintptr_t)h, mask, st);
    return st;
}

// ", byte=0x52" or ", bytes=52 01 FF", in memory of its own (free it); null
// for nothing to show or no memory.
static char *data_text(const unsigned char *data, DWORD count, DWORD shown) {
    if (shown == 0 || !sim_tracing()) return nullptr;
    const char *lead = count == 1 && shown == 1 ? ", byte=0x" : ", bytes=";
    size_t at = strlen(lead);
    char *text = (char *)malloc(at + STAND_IN_HEX_SIZE(shown));
    if (!text) return nullptr;
    memcpy(text, lead, at);
    stand_in_hex_bytes(data, shown, text + at, STAND_IN_HEX_SIZE(shown));
    return text;
}

SIM_API FT_Write(FT_HANDLE h, LPVOID buffer, DWORD count, LPDWORD written) {
    sim_enter();
    Port *p = sim_port(h);
    const unsigned char *data = (const unsigned char *)buffer;
    FT_STATUS st = FT_OK;
    const Faults &faults = sim_state().sc.faults;
    if (written) *written = 0;
    if (!p) st = sim_no_port(h);
    else if (!buffer || !written) st = FT_INVALID_PARAMETER;
    else if (p->baud == 0) st = FT_IO_ERROR;   // no baud rate set: nothing moves
    else if (count > 0) {
        long fault = !p->after_purge ? fault_in_range(faults.write, p->data_written, count)
                     : faults.command >= 0 ? faults.command
                                           : fault_at(faults.nth_command, p->commands_sent + 1);
        if (fault >= 0) st = fault;
    }
    bool wrote_command = false;
    if (st == FT_OK && count > 0) {
        if (p->after_purge) {
            wrote_command = true;
            p->after_purge = false;
            p->commands_sent++;
            p->data_written = count - 1;
            p->bytes_read = 0;
        } else {
            p->data_written += count;
        }
        // The bytes go out back to back. Like the chip's transmitter, which
        // takes the next byte while the last one is still shifted out, the
        // call returns once its last byte has started on the line, so a
        // caller that writes byte after byte keeps the line busy.
        int64_t now = sim_now_us(), bt = sim_state().sc.fast ? 0 : sim_byte_time_us(*p);
        int64_t start = now > p->line_free ? now : p->line_free;
        p->line_free = start + count * bt;
        int64_t end = p->line_free - bt;
        sim_leave();
        sim_sleep_until_us(end);
        sim_enter();
        p = sim_port(h);
        // A whole table completed by this call is stored from the call's
        // return (`end`, its last byte's start on the line), after the line
        // time of the table, whatever the timing.
        LockStoring storing = {end, 0};
        if (p && p->lock.store_us > 0) storing.end = end + sim_table_line_us(*p) + p->lock.store_us;
        // A command byte whose answer the scenario sets apart (answer.N).
        int command_answer = p && wrote_command ? sim_answer_of_command(*p, p->commands_sent) : -1;
        for (DWORD i = 0; p && i < count; ++i) {
            int64_t t = start + (i + 1) * bt;
            int usual = p->lock.answer_count;
            if (i == 0 && command_answer >= 0) p->lock.answer_count = command_answer;
            int answer = lock_receive(p->lock, data[i], t, p->baud, p->break_on, storing);
            p->lock.answer_count = usual;
            sim_schedule_answer(*p, p->lock.table, answer, t);
        }
        *written = count;
    }
    char *shown = buffer ? data_text(data, count, count) : nullptr;
    sim_trace("FT_Write(handle=%llu, count=%lu%s, written=%lu) = %lu", (unsigned long long)(uintptr_t)h, count,
              shown ? shown : "", written ? *written : 0, st);
    free(shown);
    sim_leave();
    return st;
}

SIM_API FT_Read(FT_HANDLE h, LPVOID buffer, DWORD count, LPDWORD got) {
    sim_enter();
    Port *p = sim_port(h);
    unsigned char *data = (unsigned char *)buffer;
    FT_STATUS st = FT_OK;
    DWORD n = 0;
    if (got) *got = 0;
    if (!p) st = sim_no_port(h);
    else if (!buffer || !got) st = FT_INVALID_PARAMETER;
    else if (p->baud == 0) st = FT_IO_ERROR;
    else {
        SimState &s = sim_state();
        long fault = fault_in_range(s.sc.faults.read, p->bytes_read, count);
        if (fault < 0)
            fault = fault_in_range(s.sc.faults.read_of_command, p->commands_sent * 1000 + p->bytes_read, count);
        if (fault >= 0) st = fault;
        long pulled = s.sc.faults.unplug_at_read;
        long pulled_in_command = fault_at(s.sc.faults.unplug_of_command, p->commands_sent);
        if ((pulled > p->bytes_read && pulled <= p->bytes_read + (long)count) ||
            (pulled_in_command > p->bytes_read && pulled_in_command <= p->bytes_read + (long)count)) {
            // The cable comes out: this read fails, and so does every later
            // call on the handle but FT_Close.
            sim_unplug(s, (size_t)(p - s.ports));
            p = nullptr;
            st = FT_IO_ERROR;
        }
    }
    if (st == FT_OK) {
        int64_t start = sim_now_us();
        bool blocking = !p->timeouts_set || p->read_timeout == 0;
        int64_t limit_ms = p->read_timeout;
        if (blocking) {
            // Real hardware waits for ever; we give up after a cap and say so.
            char cap[1024];
            limit_ms = sim_env("QT52804_SIM_BLOCK_CAP_MS", cap, sizeof cap) ? atol(cap) : 30000;
        }
        int64_t deadline = start + limit_ms * 1000;
        for (;;) {
            int64_t now = sim_now_us();
            while (n < count && p->rx.count && rx_front(p->rx).avail <= now) {
                data[n++] = rx_front(p->rx).value;
                rx_pop(p->rx);
            }
            if (n == count || now >= deadline) break;
            int64_t next = p->rx.count ? rx_front(p->rx).avail : deadline;
            sim_leave();
            sim_sleep_until_us(next < deadline ? next : deadline);
            sim_enter();
            p = sim_port(h);
            if (!p) {
                st = FT_IO_ERROR;   // closed under our feet
                break;
            }
        }
        if (p) p->bytes_read += n;
        if (st == FT_OK && n < count && blocking) sim_trace("BLOCKED-WITHOUT-TIMEOUT");
        *got = n;
    }
    char *shown = data_text(data, count, n);
    sim_trace("FT_Read(handle=%llu, count=%lu, got=%lu%s) = %lu", (unsigned long long)(uintptr_t)h, count, n,
              shown ? shown : "", st);
    free(shown);
    sim_leave();
    return st;
}

// Every export above has the published type, calling convention included.
#include "d2xx_exports_check.h"
