// A lock that takes its time to store a whole table (store_ms): a table is
// the lock's only once storing has ended, a line hand-over plus 250 byte
// times plus the store time after its last byte; whatever touches the line
// sooner loses it, and the lock keeps its old one.
#include "sim_fixture.h"

#include <algorithm>
#include <functional>

static const long long STORE_MS = 300;
// From the hand-over of the last byte to the end of storing.
static const long long WINDOW_US = TABLE_LINE_US + STORE_MS * 1000;

static std::string storing_lock(const std::string &timing, const std::string &extra) {
    return "timing = " + timing + "\n[device]\nserial = S1\nlock = keys.bin\nwrite_guard_ms = 50\n" + extra;
}

static const char *const STORES = "store_ms = 300\n";

// What a step leaves: the handle (null once closed).
typedef std::function<void(SimTest &, FT_HANDLE &)> Step;

static void close_handle(SimTest &t, FT_HANDLE &h) {
    EXPECT_EQ(t.api.close(h), (FT_STATUS)FT_OK);
    h = nullptr;
}

static void take_break(SimTest &t, FT_HANDLE &h) {
    EXPECT_EQ(t.api.break_on(h), (FT_STATUS)FT_OK);
    Sleep(100);
    EXPECT_EQ(t.api.break_off(h), (FT_STATUS)FT_OK);
}

// The lock holds table 1 and is given table 2; 100 ms after the hand-over
// something happens. After storing would have ended, an R tells which table
// the lock holds, and its file says the same.
TEST_F(SimTest, WhatHappensWhileTheLockStoresATable) {
    struct Case {
        const char *name, *timing, *extra;
        Step step;
        bool kept;
        const char *lost_by;   // the cause the trace names, or null: nothing lost
    };
    const Case cases[] = {
        {"R is not heard", "real", STORES, [](SimTest &t, FT_HANDLE &h) {
             EXPECT_EQ(t.write_byte(h, 'R'), (FT_STATUS)FT_OK);
             EXPECT_TRUE(t.read_singles(h, 1).empty()) << "the lock answered while storing";
             EXPECT_EQ(t.count_lines_with(" LOCK ignored byte 0x52 (storing)"), 1);
         }, true, nullptr},
        {"a call that leaves the line alone", "real", STORES, [](SimTest &t, FT_HANDLE &h) {
             DWORD n = 99;
             EXPECT_EQ(t.api.queue(h, &n), (FT_STATUS)FT_OK);
             EXPECT_EQ(n, 0u);
         }, true, nullptr},
        {"FT_Close", "real", STORES, close_handle, false, "FT_Close"},
        {"FT_Close, then FT_Open", "real", STORES, [](SimTest &t, FT_HANDLE &h) {
             close_handle(t, h);
             h = t.open_ready(0, 0, 200);
         }, false, "FT_Close"},
        {"FT_Purge", "real", STORES, [](SimTest &t, FT_HANDLE &h) { EXPECT_EQ(t.api.purge(h, 3), (FT_STATUS)FT_OK); },
         false, "FT_Purge"},
        {"a break", "real", STORES, take_break, false, "FT_SetBreakOn"},
        // Under fast timing the line time still counts: 100 ms is within it.
        {"FT_Close, fast timing", "fast", STORES, close_handle, false, "FT_Close"},
        {"FT_Close, a lock that stores at once", "fast", "", close_handle, true, nullptr},
        {"FT_Close, a lock that keeps its own table", "real", "store_ms = 300\nkeeps_own_table = yes\n", close_handle,
         false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA((dir + "trace.txt").c_str());
        write_file("keys.bin", pattern(1));
        load(storing_lock(c.timing, c.extra));
        FT_HANDLE h = open_ready(0, 0, 200);
        api.purge(h, 3);
        LARGE_INTEGER handed = write_table_bytes(h, pattern(2), 60);
        const bool stores = std::string(c.extra).find("store_ms") != std::string::npos &&
                            std::string(c.extra).find("keeps_own_table") == std::string::npos;
        EXPECT_EQ(count_lines_with(" LOCK storing 250 bytes for 560 ms"), stores ? 1 : 0);
        wait_until(handed, 100000);
        ASSERT_LT(micros_since(handed), WINDOW_US - 100000) << "the step came too late to test anything";
        c.step(*this, h);
        wait_until(handed, WINDOW_US + 50000);
        if (!h) h = open_ready(0, 0, 200);
        api.purge(h, 3);
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        EXPECT_EQ(read_singles(h, 250), c.kept ? pattern(2) : pattern(1));
        EXPECT_EQ(read_file("keys.bin"), c.kept ? pattern(2) : pattern(1));
        EXPECT_EQ(count_lines_with(" LOCK accepted 250 bytes"), c.kept ? 1 : 0);
        EXPECT_EQ(count_lines_with(" LOCK lost the table it was storing"), c.lost_by ? 1 : 0);
        if (c.lost_by) {
            EXPECT_EQ(count_lines_with(std::string(" LOCK lost the table it was storing (") + c.lost_by + ")"), 1);
        }
        if (!stores && c.kept) {
            // Today's lock, word for word.
            std::vector<std::string> bodies = trace_bodies();
            EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "LOCK accepted 250 bytes"), 1);
        }
        EXPECT_EQ(count_lines_with("SIM scenario"), 0);
        unload();
    }
}

// The lock has the table from the end of storing on; the simulator notices at
// the first call at or after it (or when it is unloaded), and says so then.
TEST_F(SimTest, AStoredTableIsKeptFromTheEndOfStoring) {
    struct Case {
        const char *name, *timing;
        long long at_us;     // when the step comes, after the hand-over
        Step step;
        bool unloads;
    };
    const Case cases[] = {
        {"FT_GetQueueStatus later", "real", WINDOW_US + 150000, [](SimTest &t, FT_HANDLE &h) {
             DWORD n;
             EXPECT_EQ(t.api.queue(h, &n), (FT_STATUS)FT_OK);
         }, false},
        {"the list made later", "fast", WINDOW_US + 150000, [](SimTest &t, FT_HANDLE &) {
             DWORD n;
             EXPECT_EQ(t.api.create_list(&n), (FT_STATUS)FT_OK);
         }, false},
        {"FreeLibrary later", "real", WINDOW_US + 150000, [](SimTest &t, FT_HANDLE &) { t.unload(); }, true},
        // Exactly at the end, measured from the hand-over as the utility measures it.
        {"FT_Close at the end", "real", WINDOW_US, close_handle, false},
        {"FT_Purge at the end", "fast", WINDOW_US, [](SimTest &t, FT_HANDLE &h) { EXPECT_EQ(t.api.purge(h, 3), (FT_STATUS)FT_OK); },
         false},
        {"a break at the end", "real", WINDOW_US, take_break, false},
        {"R at the end", "fast", WINDOW_US, [](SimTest &t, FT_HANDLE &h) {
             EXPECT_EQ(t.write_byte(h, 'R'), (FT_STATUS)FT_OK);
             EXPECT_EQ(t.read_singles(h, 250), pattern(2)) << "R at the end of storing is heard";
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA((dir + "trace.txt").c_str());
        write_file("keys.bin", pattern(1));
        load(storing_lock(c.timing, STORES));
        FT_HANDLE h = open_ready(0, 0, 200);
        api.purge(h, 3);
        LARGE_INTEGER handed = write_table_bytes(h, pattern(2), 60);
        wait_until(handed, c.at_us);
        if (c.at_us > WINDOW_US) {
            // Nothing has happened since storing ended: the file is still the old one.
            EXPECT_EQ(read_file("keys.bin"), pattern(1));
            EXPECT_EQ(count_lines_with(" LOCK accepted"), 0);
        }
        c.step(*this, h);
        EXPECT_EQ(read_file("keys.bin"), pattern(2));
        EXPECT_EQ(count_lines_with(" LOCK lost"), 0);
        EXPECT_EQ(count_lines_with(" LOCK ignored"), 0);
        EXPECT_EQ(count_lines_with(" LOCK accepted 250 bytes (stored in 560 ms)"), 1);
        // The line carries the time it was noticed.
        long long began = trace_time_of(" LOCK storing 250 bytes for 560 ms");
        long long accepted = trace_time_of(" LOCK accepted 250 bytes");
        ASSERT_GE(began, 0);
        EXPECT_GE(accepted - began, (c.at_us - 2000) / 1000);
        if (c.unloads) {
            std::vector<std::string> lines = trace();
            ASSERT_GE(lines.size(), 3u);
            EXPECT_NE(lines[lines.size() - 3].find(" LOCK accepted 250 bytes"), std::string::npos) << "settled before DETACH";
            continue;
        }
        if (!h) h = open_ready(0, 0, 200);
        api.purge(h, 3);
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        EXPECT_EQ(read_singles(h, 250), pattern(2));
        unload();
    }
}
