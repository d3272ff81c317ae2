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
#include <cstdio>

// At library load: starts the clock.
void stand_in_clock_init();
int64_t stand_in_now_us();   // since the library was loaded

// Paths and the environment's values are kept in UTF-8 and reach the system
// in their wide form, so that a folder's name may hold any letter, whatever
// the system's ANSI code page lacks.

// "/a/b" -> "Z:\a\b" (Wine's drive of the Unix root); other paths unchanged.
// False, with `out` empty, when the result does not fit in `size` bytes.
bool stand_in_windows_path(const char *path, char *out, size_t size);
// The variable's value in UTF-8; false (and "") when it is unset or does
// not fit in `size` bytes.
bool stand_in_env(const char *name, char *value, size_t size);
// A UTF-8 path in UTF-16; false (and L"") when it does not fit in `room`
// characters.
bool stand_in_wide_path(const char *path, wchar_t *out, size_t room);
// The module's file in UTF-8; false (and "") when it does not fit.
bool stand_in_module_path(HMODULE module, char *out, size_t size);
// fopen of a UTF-8 path; mode as for _wfopen (L"rb", L"wb").
FILE *stand_in_open(const char *path, const wchar_t *mode);
// "52 01 FF", cut short after a whole byte where `size` bytes do not hold it
// all. STAND_IN_HEX_SIZE(n) bytes always do.
#define STAND_IN_HEX_SIZE(n) (3 * (size_t)(n) + 1)
void stand_in_hex_bytes(const unsigned char *p, size_t n, char *out, size_t size);

// Longest Windows path of a trace file, in UTF-8: what the environment can
// name (1023 characters, each at most 3 bytes), plus "Z:".
const size_t STAND_IN_PATH_SIZE = 3 * 1024 + 2;

struct StandInTrace {
    const char *variable;   // names the trace file; unset: no trace
    const char *header;     // the first line of a new (empty) trace file; null: none
    CRITICAL_SECTION lock;  // not a slim lock: those are missing before Vista
    HANDLE file;
    char path[STAND_IN_PATH_SIZE];   // of the open file, UTF-8
};

void stand_in_trace_init(StandInTrace &trace, const char *variable, const char *header = nullptr);
bool stand_in_tracing(const StandInTrace &trace);
// Appends one line with the time in front.
void stand_in_trace_line(StandInTrace &trace, const char *text);
void stand_in_trace_close(StandInTrace &trace);
