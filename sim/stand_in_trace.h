// What both kinds of stand-in libraries (the simulated interfaces here and
// the serial-port bridge in bridge/) share: their clock and their call trace.
// A trace line is "<ms since the process started> <text>", appended to the
// file an environment variable names; the file is kept open between lines
// (opening it costs a few tenths of a millisecond under Wine) and each line
// is written whole, append-only, so that the lines of both libraries of a
// pair interleave in order and a crash loses nothing already traced.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// At library load: starts the clock.
void stand_in_clock_init();
int64_t stand_in_now_us();   // since the library was loaded

// "/a/b" -> "Z:\a\b" (Wine's drive of the Unix root); other paths unchanged.
// False, with `out` empty, when the result does not fit in `size` bytes.
bool stand_in_windows_path(const char *path, char *out, size_t size);
// "52 01 FF", cut short after a whole byte where `size` bytes do not hold it
// all. STAND_IN_HEX_SIZE(n) bytes always do.
#define STAND_IN_HEX_SIZE(n) (3 * (size_t)(n) + 1)
void stand_in_hex_bytes(const unsigned char *p, size_t n, char *out, size_t size);

// Longest Windows path of a trace file: what the environment can name, plus "Z:".
const size_t STAND_IN_PATH_SIZE = 1024 + 2;

struct StandInTrace {
    const char *variable;   // names the trace file; unset: no trace
    CRITICAL_SECTION lock;  // not a slim lock: those are missing before Vista
    HANDLE file;
    char path[STAND_IN_PATH_SIZE];   // of the open file
};

void stand_in_trace_init(StandInTrace &trace, const char *variable);
bool stand_in_tracing(const StandInTrace &trace);
// Appends one line with the time in front.
void stand_in_trace_line(StandInTrace &trace, const char *text);
void stand_in_trace_close(StandInTrace &trace);
