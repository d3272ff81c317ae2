// Time on the performance counter, for the bounds of the exchanges and the
// lock's store time.
#pragma once

#include <windows.h>

inline LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Microseconds since `start`. Whole seconds apart: with a counter of some
// GHz, ticks times a million would overflow within an hour (the question
// after a write may stay open that long).
inline LONGLONG MicrosecondsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const LONGLONG ticks = Now().QuadPart - start.QuadPart;
    return ticks / frequency.QuadPart * 1000000 + ticks % frequency.QuadPart * 1000000 / frequency.QuadPart;
}
