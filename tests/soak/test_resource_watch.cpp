// The resource watch must catch a leak: a program that keeps one window,
// brush, event, thread and block of memory per cycle is flagged on every
// counter the system lets us measure, and the same program freeing them is
// flagged on none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qt_driver.h"
#include "resource_watch.h"

namespace {

// The tests judge a separate program from outside: Watch() starts it, drives it one window message
// at a time and samples its counters between messages, then watch::Judge turns the samples into a
// verdict per counter. Cycles run from 0 to 80 inclusive with a sample at every tenth, so a full
// run gives 80 / 10 + 1 = 9 samples.
const int kCycles = 80;
const int kSampleEvery = 10;
const int kWarmUp = 10;

std::vector<watch::Sample> Watch(bool leak)
{
    std::vector<watch::Sample> samples;
    std::string exe = qtd::ToWinePath(LEAKY_WINDOW_EXE);
    std::string command = "\"" + exe + "\"" + (leak ? " leak" : "");
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessA takes the command line through a non-const pointer, so it gets a writable
    // copy with its own terminating zero.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        ADD_FAILURE() << "cannot start " << exe;
        return samples;
    }
    HWND window = nullptr;
    // The window appears some time after CreateProcessA returns, hence the polling. If it never
    // does, the loop below is skipped, the process is still ended, and the caller gets an empty
    // list.
    qtd::WaitUntil([&] { return (window = FindWindowA("QtLeakyWindow", nullptr)) != nullptr; });
    EXPECT_NE(window, nullptr) << "the leaky program shows no window";
    for (int cycle = 0; window && cycle <= kCycles; cycle++) {
        // Sampling comes before the message, so the sample for cycle n shows the program after n
        // messages, and cycle 0 is the state before the first.
        if (cycle % kSampleEvery == 0)
            samples.push_back(watch::Take(info.hProcess, info.dwProcessId, cycle, 0));
        DWORD_PTR result = 0;
        // The call returns only once the window has handled the message or the wait fails, so the
        // next sample does not race with the work. The 5 second limit keeps a hung program from
        // blocking the test.
        EXPECT_TRUE(SendMessageTimeoutA(window, WM_APP, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) << cycle;
    }
    TerminateProcess(info.hProcess, 0);
    // TerminateProcess does not wait for the end. A later Watch() finds its window by class name
    // alone, so this process should be gone first.
    WaitForSingleObject(info.hProcess, 5000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return samples;
}

// Counters that Wine and Windows both answer for another process.
const watch::Counter kAlwaysMeasured[] = {watch::HANDLES, watch::WINDOWS, watch::PRIVATE_BYTES, watch::THREADS};

}  // namespace

TEST(ResourceWatch, CatchesAPlantedLeakOnEveryMeasuredCounter)
{
    std::vector<watch::Sample> samples = Watch(true);
    ASSERT_EQ(samples.size(), (size_t)(kCycles / kSampleEvery + 1));
    for (int c = 0; c < watch::COUNTER_COUNT; c++) {
        watch::Counter counter = (watch::Counter)c;
        if (watch::Info(counter).bound < 0)
            continue; // shown, never judged
        watch::Verdict verdict = watch::Judge(samples, counter, kWarmUp);
        std::printf("leaking: %-14s measured=%d first=%lld last=%lld growth=%lld leak=%d\n", watch::Info(counter).name,
                    verdict.measured, verdict.first, verdict.last, verdict.growth, verdict.leak);
        if (verdict.measured)
            EXPECT_TRUE(verdict.leak) << watch::Info(counter).name << " grew by " << verdict.growth;
        else
            std::printf("  %s: not measured here (the system answers 0)\n", watch::Info(counter).name);
    }
    // The loop above lets unmeasured counters pass, so without this check a run that measured
    // nothing would succeed.
    for (watch::Counter counter : kAlwaysMeasured)
        EXPECT_TRUE(watch::Judge(samples, counter, kWarmUp).measured) << watch::Info(counter).name;
}

TEST(ResourceWatch, FlagsNothingWhenEverythingIsFreed)
{
    std::vector<watch::Sample> samples = Watch(false);
    ASSERT_EQ(samples.size(), (size_t)(kCycles / kSampleEvery + 1));
    for (int c = 0; c < watch::COUNTER_COUNT; c++) {
        watch::Counter counter = (watch::Counter)c;
        watch::Verdict verdict = watch::Judge(samples, counter, kWarmUp);
        std::printf("freeing: %-14s measured=%d first=%lld last=%lld growth=%lld\n", watch::Info(counter).name,
                    verdict.measured, verdict.first, verdict.last, verdict.growth);
        EXPECT_FALSE(verdict.leak) << watch::Info(counter).name << " grew by " << verdict.growth;
    }
    for (watch::Counter counter : kAlwaysMeasured)
        EXPECT_TRUE(watch::Judge(samples, counter, kWarmUp).measured) << watch::Info(counter).name;
}

TEST(ResourceWatch, JudgesGrowthAfterTheWarmUpAgainstTheBound)
{
    auto samples = [](std::vector<long long> handles) {
        std::vector<watch::Sample> list;
        for (size_t i = 0; i < handles.size(); i++) {
            watch::Sample s;
            // Five values land on cycles 0, 50, 100, 150 and 200.
            s.cycle = (int)i * 50;
            s.value[watch::HANDLES] = handles[i];
            list.push_back(s);
        }
        return list;
    };
    // Expected growth is the highest value from cycle 50 on, less the value at cycle 50: 96 - 90 =
    // 6 is tolerated, while 120 - 90 = 30 is a leak even though the count returns to 90.
    struct Case {
        const char *name;
        std::vector<long long> handles;
        bool measured, leak;
        long long growth;
    } cases[] = {
        {"steady after a warm-up climb", {40, 90, 95, 92, 96}, true, false, 6},
        {"one more per cycle", {40, 90, 140, 190, 240}, true, true, 150},
        {"a bump that comes back counts at its height", {40, 90, 120, 91, 90}, true, true, 30},
        {"always zero: not measured", {0, 0, 0, 0, 0}, false, false, 0},
    };
    for (const Case &c : cases) {
        watch::Verdict verdict = watch::Judge(samples(c.handles), watch::HANDLES, 50);
        EXPECT_EQ(verdict.measured, c.measured) << c.name;
        EXPECT_EQ(verdict.leak, c.leak) << c.name;
        EXPECT_EQ(verdict.growth, c.growth) << c.name;
        // First and last span the whole list, warm-up included: 40 here, not the 90 that growth
        // starts from.
        EXPECT_EQ(verdict.first, c.handles.front()) << c.name;
        EXPECT_EQ(verdict.last, c.handles.back()) << c.name;
    }
}
