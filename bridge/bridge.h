// Internal declarations of the bridge library FTD2XX.dll, which drives COM
// ports through the Win32 serial API instead of the USB chip.
#pragma once

#include "com_ports.h"
#include "d2xx.h"
#include "stand_in_trace.h"

#include <cstddef>
#include <type_traits>

// ---- the ports listed to the program (bridge_present_ports.cpp)
// The named ports (com_ports.h); with QT52804_BRIDGE_PORTS set, only those whose
// device is there now (the port is open, or it opens).
PortList bridge_list_ports();

// ---- open ports (bridge_open_ports.cpp)
struct OpenPort {
    uintptr_t handle;             // what the caller holds: 1, 2, 3... never reused
    ComPort port;
    HANDLE file;
    HANDLE in_use;                // held while open: tells other programs the port is taken
    ULONG read_timeout_ms;        // 0: a read waits until all bytes came, as the driver's default
    ULONG write_timeout_ms;
    DWORD read_wait_ms;           // the wait of one ReadFile as the system has it now (0: not set)
    bool gone;                    // the port vanished (cable pulled): every call fails until closed
    bool command_next;            // purged since the last write: the next byte written is a command
    OpenPort *next;               // the next open port of this library
};

void bridge_lock();
void bridge_unlock();
struct BridgeLock {
    BridgeLock() { bridge_lock(); }
    ~BridgeLock() { bridge_unlock(); }
};

// The open port of a handle, or null. Call with the bridge lock held; the
// port stays valid until FT_Close of its handle.
OpenPort *bridge_port(FT_HANDLE h);
// A new open port on `port` (its file not yet opened), or null without memory.
OpenPort *bridge_new_port(const ComPort &port);
// Closes what the port holds and frees it; it must not be in the list.
void bridge_delete_port(OpenPort *port);
uintptr_t bridge_add_port(OpenPort *port);   // returns its handle
void bridge_remove_port(OpenPort *port);
// The open port of a handle in this process on this COM port, or null.
OpenPort *bridge_port_on(unsigned number);

// The list the driver's index calls refer to: the one the last
// FT_CreateDeviceInfoList made, or a fresh one if there was none yet.
const PortList &bridge_device_list();
void bridge_refresh_device_list();

// A failed system call on an open port: FT_IO_ERROR when the port is gone
// (it then stays gone), else `otherwise`.
FT_STATUS bridge_failure(OpenPort &port, FT_STATUS otherwise);
// Whether the system still answers for the port.
bool bridge_port_alive(OpenPort &port);

// ---- trace (bridge_trace.cpp)
// One line per call to the file named by QT52804_BRIDGE_TRACE, in the
// simulator's form: "<ms since process start> FT_Read(...) = 0", after a
// first line that says what the trace holds. Of the bytes read and written
// only the first one written after a purge shows ("command=0x52"): every
// other is a byte of the lock's key table. A line holds at most
// BRIDGE_TRACE_LINE - 1 characters; the rest is cut.
const size_t BRIDGE_TRACE_LINE = 1024;
void bridge_trace_init(HINSTANCE module);
bool bridge_tracing();
void bridge_trace(const char *fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
void bridge_trace_close();

// Driver values the bridge answers with, beyond those of d2xx.h.
constexpr FT_STATUS BRIDGE_NOT_SUPPORTED = 17;   // the driver's "not supported"
// The device type of a node whose chip is not known.
constexpr ULONG BRIDGE_DEVICE_UNKNOWN = 3;      // the driver's "unknown device"

// Each export has the very type the program's entry-point variable has; on
// i686 that includes the stdcall convention, so a lost WINAPI fails the build.
#define BRIDGE_SAME_TYPE_AS_PROGRAM(name) \
    static_assert(std::is_same<decltype(&FT_##name), PtrTo##name>::value, "FT_" #name " differs from PtrTo" #name)
