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
#include <string>

// At library load: starts the clock.
void stand_in_clock_init();
int64_t stand_in_now_us();   // since the library was loaded

// "/a/b" -> "Z:\a\b" (Wine's drive of the Unix root); other paths unchanged.
std::string stand_in_windows_path(const std::string &path);
// "52 01 FF".
std::string stand_in_hex_bytes(const unsigned char *p, size_t n);

struct StandInTrace {
    const char *variable;   // names the trace file; unset: no trace
    CRITICAL_SECTION lock;  // not a slim lock: those are missing before Vista
    HANDLE file;
    std::string path;
};

void stand_in_trace_init(StandInTrace &trace, const char *variable);
bool stand_in_tracing(const StandInTrace &trace);
// Appends one line with the time in front.
void stand_in_trace_line(StandInTrace &trace, const std::string &text);
void stand_in_trace_close(StandInTrace &trace);
