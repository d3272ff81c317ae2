// The bridge's call trace: off unless QT52804_BRIDGE_TRACE names a file. It
// helps find out what a real adapter did, and the tests and the benchmark
// read it. Same form as the simulator's trace, so the same tools read both.
// A user may be asked to send it: it never holds a byte of a key table
// (of the data only the command byte after a purge), and its first line
// says so.
#include "bridge.h"

#include <cstdarg>
#include <cstdio>

namespace {

StandInTrace g_trace;

const char HEADER[] = "# QT52804-WH bridge trace: calls, counts, statuses, times and port errors; of the data only "
                      "the command byte written after a purge, never a byte of a key table nor anything computed "
                      "from one";

}  // namespace

void bridge_trace_init(HINSTANCE) {
    stand_in_clock_init();
    stand_in_trace_init(g_trace, "QT52804_BRIDGE_TRACE", HEADER);
}

bool bridge_tracing() { return stand_in_tracing(g_trace); }

void bridge_trace(const char *fmt, ...) {
    if (!stand_in_tracing(g_trace)) return;
    char body[BRIDGE_TRACE_LINE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(body, sizeof body, fmt, ap);
    va_end(ap);
    stand_in_trace_line(g_trace, body);
}

void bridge_trace_close() { stand_in_trace_close(g_trace); }
