// Internal declarations shared by the stand-in libraries' sources: the
// clock, the trace, the scenario, the lock and the simulated interfaces.
#pragma once

#include "d2xx.h"
#include "lock_core.h"
#include "stand_in_trace.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Paths the simulator keeps, in UTF-8 (stand_in_trace.h): a scenario named
// in the environment (up to 1023 bytes, and "Z:" in front of a Unix one) or
// beside the library, and the lock files named in it.
const size_t SIM_PATH_SIZE = 1040;

// ---- clock and trace (sim_trace.cpp)
void sim_time_init(HINSTANCE module);
int64_t sim_now_us();                       // since this library was loaded
void sim_sleep_until_us(int64_t t);         // call without holding the state lock
void sim_trace(const char *fmt, ...) __attribute__((format(gnu_printf, 1, 2)));
void sim_trace_close();                     // closes the trace file kept open between lines
// The text printf would make, in memory of its own (the caller frees it);
// null without memory.
char *sim_vformat(const char *fmt, va_list ap);
bool sim_tracing();                         // whether lines are written at all
// The variable's value in UTF-8; false (and "") when it is unset or does not fit.
bool sim_env(const char *name, char *value, size_t size);
// "/a/b" -> "Z:\a\b"; false (and "") when it does not fit.
bool sim_windows_path(const char *path, char *out, size_t size);
const char *sim_module_name();              // "FTD2XX.dll"
// " by FTChipID.dll" for a call made by another library than the program
// (return_address: the caller's, __builtin_return_address(0) in the export);
// "" for the program's own calls.
typedef char SimCaller[MAX_PATH + 8];
const char *sim_called_by(void *return_address, SimCaller &by);
// Folder of this library in UTF-8, ending with '\'; false (and "") when unknown.
bool sim_module_dir(char *out, size_t size);

// ---- scenario (sim_scenario.cpp)
enum AnswerMode { ANSWER_FULL, ANSWER_FIRST, ANSWER_SILENT };

struct DeviceConf {
    char serial[16 + 1] = {};         // as many characters as the driver's fields hold
    char description[64 + 1] = {};
    DWORD type = FT_DEVICE_232R;      // the driver's device type
    DWORD chip_id = 0;                // kept in the EEPROM words 0x43 and 0x44
    long chip_id_status = 0;          // non-zero: FT_ReadEE fails with it
    char lock_path[SIM_PATH_SIZE] = {};   // empty: nothing on the line
    AnswerMode answer = ANSWER_FULL;
    int answer_count = 250;
    bool needs_break = false;
    int write_guard_ms = 0;
    bool reread_lock_file = false;    // the lock reads its table file again at every R
    bool keeps_own_table = false;     // the lock takes a written table but keeps its own
    int trickle_ms = 0;               // the lock sends its answer one byte every N ms (0: at line pace)
    int store_ms = 0;                 // the lock stores a whole table this long after its line time (0: at once)
    int pause_after = 0;              // an answer pauses after this byte (0: never)...
    int pause_ms = 0;                 // ...for this long...
    int pause_answers = 1;            // ...in this many answers of the lock's life (0: in every one)
    DWORD location = 0;               // where it sits on the bus (the driver's LocId); set when listed
    // The answer to the N-th command byte since the interface was opened,
    // where answer.N sets one: bytes of its table (250, 0 or the first K).
    struct { int count = 0; long command[16]; int bytes[16]; } answer_of_command;
};

// Statuses by index or byte number, in the order of the numbers; a number
// set again takes the later status.
const int SIM_MAX_FAULTS = 64;
struct FaultTable {
    int count = 0;
    long number[SIM_MAX_FAULTS];
    long status[SIM_MAX_FAULTS];
};
bool fault_set(FaultTable &table, long number, long status);   // false when the table is full
// The status for `number`, or -1.
long fault_at(const FaultTable &table, long number);
// The status of the lowest number in before+1 .. before+count, or -1.
long fault_in_range(const FaultTable &table, long before, long count);

struct Faults {                       // -1: no fault
    long create_list = -1, list_count = -1, node_list = -1, node_list_count = -1, baud = -1, command = -1;
    FaultTable open, write, read;     // index or byte number -> status
    FaultTable nth_command;           // the N-th command byte since the open -> status
    long unplug_before_open = -1;     // the interface at this index is pulled out at the program's next open
    long unplug_at_read = -1;         // the open interface is pulled out at the FT_Read of this byte
    // The same two for the answer to one command byte since the open: read.C.N
    // (its number C * 1000 + N), and unplug_at_read.C (C -> the byte).
    FaultTable read_of_command, unplug_of_command;
    long break_on = -1;               // FT_SetBreakOn fails with this status, and no break goes out
};

// What tells a changed scenario file: its size and last-write time.
struct FileStamp {
    bool exists = false;
    uint64_t size = 0, written = 0;
    bool operator==(const FileStamp &o) const { return exists == o.exists && size == o.size && written == o.written; }
};
FileStamp file_stamp(const char *path);

struct Scenario {
    char path[SIM_PATH_SIZE] = {};    // Windows form; empty if none was found
    bool found = false;
    FileStamp stamp;                  // of the file as it was read
    int latency_ms = 16;
    bool fast = false;
    DeviceConf *devices = nullptr;    // device_count of them, in memory of their own
    size_t device_count = 0;
    Faults faults;
    char *problems = nullptr;         // one "line N: ..." per line, in memory of its own; null: none
};

// `text` (its zero byte at `size`) is taken apart in place.
void scenario_parse(char *text, size_t size, const char *dir, Scenario &s);
void scenario_load(Scenario &s);       // finds the file, then reads it
void scenario_read(Scenario &s);       // reads the file at s.path
void scenario_free(Scenario &s);       // its devices and problems; the rest stays
// Traces each problem as "SIM scenario line N: ...".
void scenario_trace_problems(const Scenario &s);

// ---- the lock (lock_core.cpp, with its file and trace in sim_lock.cpp)
struct Lock : LockCore {
    bool present = false;
    char path[SIM_PATH_SIZE] = {};
    bool reread_file = false;
    AnswerMode answer = ANSWER_FULL;
    int64_t trickle_us = 0;           // from one byte of its answer to the next; 0: at line pace
    int64_t tx_free = 0;              // the lock's own line is busy until then, whatever the handle does
    int64_t store_us = 0;             // storing a whole table takes this long after its line time; 0: at once
};

void lock_setup(Lock &lock, const DeviceConf &conf);      // a new lock, its table read from its file
void lock_configure(Lock &lock, const DeviceConf &conf);  // how it answers, from the scenario
void lock_reset_session(Lock &lock);
// The break begins; `answer_dropped` bytes of the lock's answer will not be sent.
void lock_break_begins(Lock &lock, int answer_dropped);
void lock_break(Lock &lock, int64_t duration_us);
// A table the lock was storing is kept once storing has ended by `now`...
void lock_settle(Lock &lock, int64_t now);
// ...and lost when `cause` ("FT_Close", "FT_Purge"...) touches the line sooner.
void lock_disturb(Lock &lock, int64_t now, const char *cause);
// One byte has fully arrived at the lock at time t. Returns how many bytes of
// its table the lock starts sending back (at t), 0 for none. `storing`: how
// long storing a table this byte completes takes (lock_core.h).
int lock_receive(Lock &lock, unsigned char byte, int64_t t, ULONG baud, bool line_in_break, const LockStoring &storing);

// ---- simulated interfaces (sim_state.cpp)
struct RxByte {
    unsigned char value;
    int64_t sent;                     // started on the lock's line
    int64_t arrive;                   // complete in the chip
    int64_t avail;                    // handed to the PC in a packet
};

// Bytes on their way from the lock to the PC, oldest first: what the
// driver holds for a reader, and what is still on the line. A real driver
// keeps a few kilobytes; bytes beyond this are lost, as the chip loses them.
const size_t SIM_RX_QUEUE = 4096;
struct RxQueue {
    size_t first = 0, count = 0;      // the oldest byte's slot, how many
    RxByte bytes[SIM_RX_QUEUE];
};
bool rx_push(RxQueue &q, const RxByte &b);     // false when full
const RxByte &rx_front(const RxQueue &q);
const RxByte &rx_at(const RxQueue &q, size_t i);
RxByte &rx_at(RxQueue &q, size_t i);
void rx_pop(RxQueue &q);
void rx_clear(RxQueue &q);

struct Port {
    bool open = false;
    uintptr_t handle = 0;
    int64_t t_open = 0;
    ULONG baud = 0;                   // 0: never set, no data moves
    int bits = 10;                    // per byte on the wire, 8N1
    int latency_ms = 16;
    bool timeouts_set = false;
    ULONG read_timeout = 0, write_timeout = 0;
    bool break_on = false;
    int64_t break_start = 0;
    int64_t line_free = 0;            // our transmitter is busy until then
    RxQueue rx;
    bool after_purge = true;          // the next write carries the command byte
    long commands_sent = 0;           // command bytes that went out since the open
    long data_written = 0;            // data bytes written since the command
    long bytes_read = 0;              // bytes read since the command
    UCHAR bit_mode = 0;
    unsigned char user_area[64] = {};
    Lock lock;
    HANDLE claim = nullptr;           // marks the interface as this program's while open
};

struct SimState {
    bool loaded = false;
    Scenario sc;
    // One per device of the scenario, in memory of their own; rebuilt when
    // the list is read again: look ports up by handle after sim_leave().
    Port *ports = nullptr;
    size_t port_count = 0;
    uintptr_t *unplugged = nullptr;   // handles still open on interfaces that went away
    size_t unplugged_count = 0, unplugged_room = 0;
    uintptr_t next_handle = 1;
};

// `count` ports as a new interface has them, in memory of their own; null
// when memory runs out. Each Port is large (its receive queue).
Port *sim_new_ports(size_t count);
void sim_free_ports(Port *ports);
// A port as at an open at `now`: everything afresh but its lock, its user
// area and the bytes the lock is still sending (they arrive after the open).
void sim_fresh_port(Port &p, int64_t now);
// Opens the interface at an index; shared by FT_Open and FT_OpenEx (`call`).
FT_STATUS sim_open_index(long index, FT_HANDLE *h, const char *call);
// Every lock whose storing has ended keeps its table (lock_settle); each
// call does this first, with the state lock taken.
void sim_settle_locks();

void sim_attach(HINSTANCE module);
// Both take the state lock; sim_state() loads the scenario on first use.
void sim_enter();
void sim_leave();
SimState &sim_state();
Port *sim_port(FT_HANDLE h);          // the open interface, or null
// An interface is open in one program at a time, as with the real driver:
// a named object marks it taken. Null when another program has it.
HANDLE sim_claim_interface(const DeviceConf &d);
void sim_release_interface(Port &p);
void sim_release_all();                // the library is unloaded

// ---- interfaces plugged in and out (sim_replug.cpp)
// Reads the scenario's interfaces and faults again if its file changed since
// it was read, as a bus enumeration would find them. Takes no lock itself.
SimState &sim_rescan();
// The status for a handle without an open interface: FT_IO_ERROR if its
// interface was unplugged while it was open, FT_INVALID_HANDLE otherwise.
FT_STATUS sim_no_port(FT_HANDLE h);
// FT_Close of a handle whose interface was unplugged; false if it is not one.
bool sim_close_unplugged(FT_HANDLE h);
// Pulls the interface at `index` out, as a cable pulled from the bus: the
// ones after it move up one place, and a handle open on it fails from now on.
void sim_unplug(SimState &s, size_t index);
// Pulls out the interface the scenario's `unplug_before_open` names, once;
// called at the program's own opens (not the chip-ID library's).
void sim_unplug_before_open(SimState &s);
int64_t sim_byte_time_us(const Port &p);
// The line time of a whole table, 250 bytes, in either timing.
int64_t sim_table_line_us(const Port &p);
// The lock sends `count` bytes after a command that reached it at t_cmd, once
// its earlier answer is out, pausing where the lock said (answer_pauses_after).
void sim_schedule_answer(Port &p, const unsigned char *data, int count, int64_t t_cmd);
// Sets when the bytes from index `from` of the receive queue are handed to
// the PC: in packets, as the chip hands them (at once under fast timing).
void sim_assign_packets(Port &p, size_t from);
// A break begins at `now`: the lock stops sending. Drops the bytes of its
// answer that had not started on its line; returns how many.
int sim_stop_answer(Port &p, int64_t now);
DWORD sim_rx_ready(const Port &p, int64_t now);
// Bytes of its table the lock answers the `command`-th command byte since
// the open with, where the scenario's answer.N sets it; -1 otherwise.
int sim_answer_of_command(const Port &p, long command);

struct SimLock {
    SimLock() { sim_enter(); }
    ~SimLock() { sim_leave(); }
};

const ULONG SIM_DEVICE_ID = 0x04036001;   // vendor and product ID
const DWORD SIM_USER_AREA_SIZE = 64;
// A word of the interface's EEPROM: its chip ID at 0x43 and 0x44, erased elsewhere.
WORD sim_eeprom_word(const DeviceConf &d, DWORD offset);
