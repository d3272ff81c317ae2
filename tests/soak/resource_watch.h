// Watches another process's resources over a long run: handles, GDI and
// USER objects, windows, private bytes and threads, sampled from outside.
// Some of the system's answers are stubs under Wine (they always say 0); a
// counter whose every sample is 0 is reported as not measured, never as
// "no leak".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace watch {

enum Counter {
    HANDLES,        // the process's handles, less those of Wine's own dialog leak below
    GDI_OBJECTS,
    USER_OBJECTS,
    WINDOWS,
    PRIVATE_BYTES,
    THREADS,
    // Wine's file dialog opens the registry key ...\ComDlg32\LastVisitedMRU
    // at each dialog and never closes it: the dialog's leak, not the program's
    // (the program opens no registry key itself; the shell's look-up of
    // Documents before each write closes the keys it reads, and the handle
    // count, judged, would show it otherwise). Counted apart, not judged.
    DIALOG_MRU_KEYS,
    COUNTER_COUNT
};

struct CounterInfo {
    const char *name;       // CSV column and report name
    const char *source;     // how it is measured
    long long bound;        // growth after the warm-up that still counts as no leak; -1: not judged
    const char *whyBound;   // one line on why that bound
};
const CounterInfo &Info(Counter counter);

struct Sample {
    int cycle = 0;
    double seconds = 0;               // since the run began
    long long value[COUNTER_COUNT] = {};
};

// Samples a process (its handle needs PROCESS_QUERY_INFORMATION and VM_READ).
Sample Take(HANDLE process, DWORD pid, int cycle, double seconds);

struct Verdict {
    bool measured = false;   // some sample was not 0
    long long first = 0, last = 0, highest = 0;
    long long baseline = 0;  // the first sample at or after the warm-up
    long long growth = 0;    // highest after the warm-up, less the baseline
    bool leak = false;       // growth beyond the counter's bound
};

// Judges one counter over the samples; samples before `warmUpCycle` only
// count for first/highest.
Verdict Judge(const std::vector<Sample> &samples, Counter counter, int warmUpCycle);

// "cycle,seconds,handles,..." and one line per sample.
std::string Csv(const std::vector<Sample> &samples);

}  // namespace watch
