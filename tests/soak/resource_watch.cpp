#include "resource_watch.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace watch {

namespace {

// Bounds: a long run may settle a little higher than its warm-up (caches of
// the file dialogs, the heap's free lists), but a leak of one object per
// cycle passes these within a few dozen cycles.
const CounterInfo kInfo[COUNTER_COUNT] = {
    {"handles", "GetProcessHandleCount, else the system's handle table; less the dialog's MRU keys", 20,
     "a few handles come and go with each dialog; one leaked per cycle passes 20 within 20 cycles"},
    {"gdi_objects", "GetGuiResources(GR_GDIOBJECTS)", 20,
     "the view and the dialogs make and free their brushes and fonts; one leaked per cycle passes 20 within 20 cycles"},
    {"user_objects", "GetGuiResources(GR_USEROBJECTS)", 20,
     "windows, menus and icons of the dialogs come and go; one leaked per cycle passes 20 within 20 cycles"},
    {"windows", "top-level and child windows of the process (EnumWindows)", 0,
     "between cycles only the main window and its controls exist: any window more is left over"},
    {"private_bytes", "GetProcessMemoryInfo PrivateUsage, else PagefileUsage", 4 << 20,
     "the heap and the file dialogs' caches may settle up to a few MB above the warm-up; 4 KB a cycle passes 4 MB within 1,000 cycles"},
    {"threads", "thread snapshot (CreateToolhelp32Snapshot)", 1,
     "the program runs one thread; the system may keep one helper thread of a dialog"},
    {"dialog_mru_keys", "handles to ...\\ComDlg32\\LastVisitedMRU (NtQueryObject on a duplicate)", -1,
     "Wine's file dialog leaks one such key handle per dialog; shown, not judged"},
};

// Wine answers GetProcessHandleCount with 0; its system handle table is real.
struct ExtendedHandle {
    PVOID object;
    ULONG_PTR process;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTraceIndex;
    USHORT typeIndex;
    ULONG attributes;
    ULONG reserved;
};
struct ExtendedHandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    ExtendedHandle handles[1];
};
const ULONG kSystemExtendedHandleInformation = 64;
const NTSTATUS kInfoLengthMismatch = (NTSTATUS)0xC0000004;

typedef NTSTATUS(NTAPI *QuerySystemFunction)(ULONG, PVOID, ULONG, PULONG);
typedef NTSTATUS(NTAPI *QueryObjectFunction)(HANDLE, ULONG, PVOID, ULONG, PULONG);

FARPROC NtFunction(const char *name)
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), name);
}

// The values of the process's handles in the system's handle table.
std::vector<HANDLE> HandlesFromSystemTable(DWORD pid)
{
    std::vector<HANDLE> handles;
    static QuerySystemFunction query =
        reinterpret_cast<QuerySystemFunction>(reinterpret_cast<void (*)(void)>(NtFunction("NtQuerySystemInformation")));
    if (!query)
        return handles;
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    NTSTATUS status;
    while ((status = query(kSystemExtendedHandleInformation, buffer.data(), (ULONG)buffer.size(), &needed)) ==
               kInfoLengthMismatch &&
           buffer.size() < (64u << 20))
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return handles;
    const ExtendedHandleTable *table = reinterpret_cast<const ExtendedHandleTable *>(buffer.data());
    for (ULONG_PTR i = 0; i < table->count; i++) {
        if (table->handles[i].process == pid)
            handles.push_back(reinterpret_cast<HANDLE>(table->handles[i].handle));
    }
    return handles;
}

// How many of the process's handles are keys ending in ComDlg32\LastVisitedMRU.
long long DialogMruKeys(HANDLE process, DWORD pid)
{
    static QueryObjectFunction queryObject =
        reinterpret_cast<QueryObjectFunction>(reinterpret_cast<void (*)(void)>(NtFunction("NtQueryObject")));
    const ULONG kObjectNameInformation = 1;
    if (!queryObject)
        return 0;
    static const wchar_t kKey[] = L"\\ComDlg32\\LastVisitedMRU";
    const size_t keyLength = sizeof(kKey) / sizeof(kKey[0]) - 1;
    long long count = 0;
    for (HANDLE handle : HandlesFromSystemTable(pid)) {
        HANDLE copy = nullptr;
        if (!DuplicateHandle(process, handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            continue;
        alignas(8) char buffer[2048];
        ULONG length = 0;
        if (queryObject(copy, kObjectNameInformation, buffer, sizeof buffer, &length) == 0) {
            const UNICODE_STRING *name = reinterpret_cast<const UNICODE_STRING *>(buffer);
            size_t chars = name->Length / sizeof(wchar_t);
            if (chars >= keyLength && _wcsnicmp(name->Buffer + chars - keyLength, kKey, keyLength) == 0)
                count++;
        }
        CloseHandle(copy);
    }
    return count;
}

long long Handles(HANDLE process, DWORD pid)
{
    DWORD count = 0;
    if (GetProcessHandleCount(process, &count) && count > 0)
        return count;
    return HandlesFromSystemTable(pid).size();
}

struct WindowCount {
    DWORD pid;
    long long count;
};

BOOL CALLBACK CountChild(HWND, LPARAM param)
{
    reinterpret_cast<WindowCount *>(param)->count++;
    return TRUE;
}

BOOL CALLBACK CountTopWindow(HWND window, LPARAM param)
{
    WindowCount *windows = reinterpret_cast<WindowCount *>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == windows->pid) {
        windows->count++;
        EnumChildWindows(window, CountChild, param);
    }
    return TRUE;
}

long long Windows(DWORD pid)
{
    WindowCount windows = {pid, 0};
    EnumWindows(CountTopWindow, reinterpret_cast<LPARAM>(&windows));
    return windows.count;
}

long long PrivateBytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory), sizeof(memory)))
        return 0;
    // Wine leaves PrivateUsage at 0; its PagefileUsage is the committed private memory.
    return memory.PrivateUsage ? (long long)memory.PrivateUsage : (long long)memory.PagefileUsage;
}

long long Threads(DWORD pid)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    long long count = 0;
    if (Thread32First(snapshot, &entry)) {
        do
            count += entry.th32OwnerProcessID == pid;
        while (Thread32Next(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

const CounterInfo &Info(Counter counter)
{
    return kInfo[counter];
}

Sample Take(HANDLE process, DWORD pid, int cycle, double seconds)
{
    Sample sample;
    sample.cycle = cycle;
    sample.seconds = seconds;
    sample.value[DIALOG_MRU_KEYS] = DialogMruKeys(process, pid);
    sample.value[HANDLES] = Handles(process, pid) - sample.value[DIALOG_MRU_KEYS];
    sample.value[GDI_OBJECTS] = GetGuiResources(process, GR_GDIOBJECTS);
    sample.value[USER_OBJECTS] = GetGuiResources(process, GR_USEROBJECTS);
    sample.value[WINDOWS] = Windows(pid);
    sample.value[PRIVATE_BYTES] = PrivateBytes(process);
    sample.value[THREADS] = Threads(pid);
    return sample;
}

Verdict Judge(const std::vector<Sample> &samples, Counter counter, int warmUpCycle)
{
    Verdict verdict;
    bool baselineSet = false;
    for (size_t i = 0; i < samples.size(); i++) {
        long long value = samples[i].value[counter];
        if (value != 0)
            verdict.measured = true;
        if (i == 0)
            verdict.first = verdict.highest = value;
        verdict.highest = std::max(verdict.highest, value);
        verdict.last = value;
        if (samples[i].cycle < warmUpCycle)
            continue;
        if (!baselineSet) {
            verdict.baseline = value;
            baselineSet = true;
        }
        verdict.growth = std::max(verdict.growth, value - verdict.baseline);
    }
    verdict.leak = verdict.measured && baselineSet && kInfo[counter].bound >= 0 && verdict.growth > kInfo[counter].bound;
    return verdict;
}

std::string Csv(const std::vector<Sample> &samples)
{
    std::string text = "cycle,seconds";
    for (int c = 0; c < COUNTER_COUNT; c++)
        text += std::string(",") + kInfo[c].name;
    text += "\n";
    for (const Sample &sample : samples) {
        char line[64];
        std::snprintf(line, sizeof line, "%d,%.1f", sample.cycle, sample.seconds);
        text += line;
        for (int c = 0; c < COUNTER_COUNT; c++)
            text += "," + std::to_string(sample.value[c]);
        text += "\n";
    }
    return text;
}

}  // namespace watch
