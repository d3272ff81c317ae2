// The line and the lock on it: timing, time-outs, injected faults, the
// lock's memory and its wish for a break.
#include "sim_fixture.h"

#include <functional>

// The text ends inside the [device] section, so device_extra can add keys to this device or, as
// InjectedFaults does, open further sections. Each added line needs its own newline. Keys that
// belong to no section, such as latency_ms, have to be put in front of the result.
static std::string lock_scenario(const std::string &timing, const std::string &device_extra) {
    return "timing = " + timing + "\n[device]\nserial = L1\nchip_id = 0x1\nlock = keys.bin\n" + device_extra;
}

TEST_F(SimTest, FullReadTakesTheWireTime) {
    write_file("keys.bin", pattern(9));
    load(lock_scenario("real", "answer = full\n"));
    FT_HANDLE h = open_ready(0);
    // Mask 3 is FT_PURGE_RX and FT_PURGE_TX together, so that neither direction holds old bytes
    // when the clock starts.
    ASSERT_EQ(api.purge(h, 3), (FT_STATUS)FT_OK);
    // The clock starts before the command is written, because the R itself takes a byte time on
    // the wire: 1 command byte and 250 answer bytes make the 251 below.
    LARGE_INTEGER t0 = now_counter();
    ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
    Bytes got = read_singles(h, 250);
    double took = seconds_since(t0);
    EXPECT_EQ(got, pattern(9));
    // 251 bytes of 10 bits at 9600 baud, plus at most a packet period and some slack.
    EXPECT_GE(took, 251 * 10 / 9600.0);
    // With these numbers the read must take between 0.261 s and 0.427 s.
    EXPECT_LT(took, 251 * 10 / 9600.0 + 0.016 + 0.150);
}

TEST_F(SimTest, FastTimingHasNoWireDelay) {
    write_file("keys.bin", pattern(9));
    load(lock_scenario("fast", ""));
    FT_HANDLE h = open_ready(0);
    api.purge(h, 3);
    LARGE_INTEGER t0 = now_counter();
    write_byte(h, 'R');
    EXPECT_EQ(read_singles(h, 250), pattern(9));
    // The limit lies below the 0.261 s that the same exchange needs at 9600 baud, so a run with
    // wire timing cannot pass.
    EXPECT_LT(seconds_since(t0), 0.2);
}

TEST_F(SimTest, ReadTimeOutReturnsFewerBytes) {
    struct Case { const char *answer; DWORD expected; };
    const Case cases[] = {{"first 10", 10}, {"silent", 0}, {"first 0", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        write_file("keys.bin", pattern(1));
        load(lock_scenario("real", std::string("answer = ") + c.answer + "\n"));
        // The arguments after the device index are the length of the break, here none, and the
        // read time-out in ms.
        FT_HANDLE h = open_ready(0, 0, 300);
        api.purge(h, 3);
        write_byte(h, 'R');
        unsigned char buf[250];
        // It starts at a value no case expects, so a read that leaves the count untouched is
        // noticed, also where 0 bytes are due.
        DWORD n = 99;
        LARGE_INTEGER t0 = now_counter();
        // A time-out is not an error: the status stays FT_OK and only the count tells how much
        // came. In the first case the 10 bytes are in after a few hundredths of a second, yet the
        // read waits out its 300 ms for the other 240.
        EXPECT_EQ(api.read(h, buf, 250, &n), (FT_STATUS)FT_OK);
        double took = seconds_since(t0);
        EXPECT_EQ(n, c.expected);
        Bytes table = pattern(1);
        EXPECT_EQ(Bytes(buf, buf + n), Bytes(table.begin(), table.begin() + n));
        // 5 ms are allowed below the 300 ms time-out for clock rounding, and 150 ms above it for a
        // busy machine.
        EXPECT_GE(took, 0.295);
        EXPECT_LT(took, 0.450);
        EXPECT_EQ(count_lines_with("BLOCKED-WITHOUT-TIMEOUT"), 0);
        unload();
    }
}

// The chip hands bytes over once per latency period, not one by one.
TEST_F(SimTest, BytesArriveInLatencyPackets) {
    write_file("keys.bin", pattern(2));
    // latency_ms goes before the text of lock_scenario, since anything after it would land in the
    // [device] section.
    load("latency_ms = 50\n" + lock_scenario("real", ""));
    FT_HANDLE h = open_ready(0);
    api.purge(h, 3);
    write_byte(h, 'R');
    std::vector<DWORD> seen;
    LARGE_INTEGER t0 = now_counter();
    // The answer needs 261 ms and the last packet up to 50 ms more, 311 ms in all, so 350 ms of
    // polling sees the end of it.
    while (seconds_since(t0) < 0.35) {
        DWORD n = 0;
        ASSERT_EQ(api.queue(h, &n), (FT_STATUS)FT_OK);
        // Only changes are kept, so each entry after the first marks an arrival. A run could give
        // 0, 20, 68, 116, 164, 212, 250.
        if (seen.empty() || seen.back() != n) seen.push_back(n);
        Sleep(2);
    }
    // All 250 bytes are in after 261 ms plus one period, in at most 7 packets
    // (6 period ends within the answer, one after it). Between the first
    // and the last, each packet carries a full period: 48 bytes.
    ASSERT_GE(seen.size(), 4u);
    // Seven packets at most, plus the 0 seen before the first one.
    EXPECT_LE(seen.size(), 8u);
    EXPECT_EQ(seen.back(), 250u);
    // The step to seen[1] and the last step are left out because those packets may be partly
    // filled. In the run above the steps from 20 up to 212 are checked, each 48 bytes (50 ms at
    // 960 bytes a second); two bytes are allowed for rounding.
    for (size_t i = 2; i + 1 < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], 46u);
    UCHAR latency = 0;
    EXPECT_EQ(api.get_latency(h, &latency), (FT_STATUS)FT_OK);
    EXPECT_EQ(latency, 50);
}

TEST_F(SimTest, ReadWithoutTimeOutBlocksUpToTheCap) {
    // The cap makes a read without a time-out come back after 300 ms, so that the test itself
    // cannot hang.
    SetEnvironmentVariableA("QT52804_SIM_BLOCK_CAP_MS", "300");
    write_file("keys.bin", pattern(2));
    load(lock_scenario("fast", "answer = silent\n"));
    FT_HANDLE h = nullptr;
    // The device is opened by hand, not with open_ready, because this test must leave the read
    // time-out unset.
    ASSERT_EQ(api.open(0, &h), (FT_STATUS)FT_OK);
    ASSERT_EQ(api.baud(h, 9600), (FT_STATUS)FT_OK);
    api.purge(h, 3);
    write_byte(h, 'R');
    unsigned char b;
    DWORD n = 99;
    LARGE_INTEGER t0 = now_counter();
    EXPECT_EQ(api.read(h, &b, 1, &n), (FT_STATUS)FT_OK);
    double took = seconds_since(t0);
    EXPECT_EQ(n, 0u);
    EXPECT_GE(took, 0.295);
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(count_lines_with(" BLOCKED-WITHOUT-TIMEOUT"), 1);
}

TEST_F(SimTest, UnreadBytesStayUntilPurged) {
    write_file("keys.bin", pattern(5));
    load(lock_scenario("fast", ""));
    FT_HANDLE h = open_ready(0);
    api.purge(h, 3);
    write_byte(h, 'R');
    // 10 of the 250 bytes are taken, which leaves the 240 expected below. Asking for the queue
    // length takes none out.
    EXPECT_EQ(read_singles(h, 10).size(), 10u);
    DWORD n = 0;
    api.queue(h, &n);
    EXPECT_EQ(n, 240u);
    api.purge(h, FT_PURGE_TX);
    api.queue(h, &n);
    EXPECT_EQ(n, 240u) << "purging the sending side keeps what came in";
    api.purge(h, FT_PURGE_RX);
    api.queue(h, &n);
    EXPECT_EQ(n, 0u);
}

// Each [faults] key makes its call fail; without the key the same steps pass.
TEST_F(SimTest, InjectedFaults) {
    typedef std::function<FT_STATUS(SimTest &, FT_HANDLE)> Step;
    // status is what the step returns with the fault on; with it off, each step must return FT_OK.
    // Steps use 97 to 99 as results of their own: 99 means the call succeeded but gave the faulty
    // count, 98 that a call before the faulty one failed, 97 that the failure did not look as it
    // should.
    struct Case { const char *line; FT_STATUS status; Step step; bool step_sets_baud = false; };
    const Case cases[] = {
        {"create_list = 4", 4, [](SimTest &t, FT_HANDLE) { DWORD n; return t.api.create_list(&n); }},
        {"list_count = 0x7FFFFFFF", 99, [](SimTest &t, FT_HANDLE) {
             DWORD n = 0;
             FT_STATUS st = t.api.create_list(&n);
             // This fault leaves the status at FT_OK and falsifies only the count, so the step
             // turns that count into 99 to make it visible to the loop.
             return st == FT_OK && n == 0x7FFFFFFF ? (FT_STATUS)99 : st;
         }},
        {"node_list = 18", 18, [](SimTest &t, FT_HANDLE) {
             FT_DEVICE_LIST_INFO_NODE nodes[2];
             DWORD n = 2;
             return t.api.node_list(nodes, &n);
         }},
        {"node_list_count = 0", 99, [](SimTest &t, FT_HANDLE) {
             FT_DEVICE_LIST_INFO_NODE nodes[2];
             DWORD n = 2;
             FT_STATUS st = t.api.node_list(nodes, &n);
             return st == FT_OK && n == 0 ? (FT_STATUS)99 : st;
         }},
        {"open.1 = 3", 3, [](SimTest &t, FT_HANDLE) {
             // Index 1 is the second device of the scenario, L2. Device 0 must still open, since
             // the loop opens it before each step.
             FT_HANDLE other;
             return t.api.open(1, &other);
         }},
        {"baud = 4", 4, [](SimTest &t, FT_HANDLE h) { return t.api.baud(h, 9600); }, true},
        {"command = 4", 4, [](SimTest &t, FT_HANDLE h) {
             t.api.purge(h, 3);
             return t.write_byte(h, 'R');
         }},
        // The first command goes out, the second fails, and so does its retry after a purge.
        {"command.2 = 4", 4, [](SimTest &t, FT_HANDLE h) {
             t.api.purge(h, 3);
             if (t.write_byte(h, 'W') != FT_OK) return (FT_STATUS)98;
             t.api.purge(h, 3);
             FT_STATUS first = t.write_byte(h, 'R');
             t.api.purge(h, 3);
             // Both attempts must end alike: with the fault 4 and 4 give 4, without it FT_OK twice
             // gives FT_OK. A retry that ends differently gives 97.
             return t.write_byte(h, 'R') == first ? first : (FT_STATUS)97;
         }},
        {"write.17 = 4", 4, [](SimTest &t, FT_HANDLE h) {
             t.api.purge(h, 3);
             t.write_byte(h, 'W');
             // The fault counts data bytes and not the command: 16 bytes after the W must pass,
             // and the 17th fails. Were the W counted, byte 16 would fail and the step would
             // return 98.
             for (int i = 1; i < 17; ++i)
                 if (t.write_byte(h, (unsigned char)i) != FT_OK) return (FT_STATUS)98;
             return t.write_byte(h, 17);
         }},
        {"read.17 = 4", 4, [](SimTest &t, FT_HANDLE h) {
             t.api.purge(h, 3);
             t.write_byte(h, 'R');
             // This relies on read_singles making one read call per byte, so that 16 calls pass
             // and the next one is number 17.
             if (t.read_singles(h, 16).size() != 16) return (FT_STATUS)98;
             unsigned char b;
             DWORD n = 99;
             FT_STATUS st = t.api.read(h, &b, 1, &n);
             // A failed read must also set the count to 0; a count still at 99 gives 97.
             return st != FT_OK && n != 0 ? (FT_STATUS)97 : st;
         }},
    };
    write_file("keys.bin", pattern(4));
    for (const Case &c : cases) {
        // The run without the fault shows that the steps pass by themselves, so a failure in the
        // second run comes from the fault line.
        for (bool with_fault : {false, true}) {
            SCOPED_TRACE(std::string(c.line) + (with_fault ? " (on)" : " (off)"));
            // The added text starts a second [device], which the open.1 and node list steps need.
            // The [faults] heading stands in both runs and is just empty in the first.
            load(lock_scenario("fast", "[device]\nserial = L2\n") + "[faults]\n" + (with_fault ? c.line : "") + "\n");
            FT_HANDLE h = nullptr;
            ASSERT_EQ(api.open(0, &h), (FT_STATUS)FT_OK);
            // The baud step has to make the first baud call itself; with the fault on, a call here
            // would fail the assertion before the step ran.
            if (!c.step_sets_baud) {
                ASSERT_EQ(api.baud(h, 9600), (FT_STATUS)FT_OK);
            }
            EXPECT_EQ(c.step(*this, h), with_fault ? c.status : (FT_STATUS)FT_OK);
            unload();
        }
    }
}

// Writes a W and a table as the utility does: the data after the guard time.
static void write_table(SimTest &t, FT_HANDLE h, const Bytes &table, int pause_ms) {
    t.api.purge(h, 3);
    EXPECT_EQ(t.write_byte(h, 'W'), (FT_STATUS)FT_OK);
    // The pause must be longer than the lock's write_guard_ms, or the first data bytes are ignored
    // and the table never fills up. The tests pair 450 with 400 and 150 with 100.
    Sleep(pause_ms);
    for (unsigned char b : table) EXPECT_EQ(t.write_byte(h, b), (FT_STATUS)FT_OK);
}

static Bytes read_table(SimTest &t, FT_HANDLE h) {
    // The purge drops what is left of an earlier answer, which would otherwise come first in the
    // result. A lock that stays silent or stops early gives a shorter result, not an error, so
    // callers compare the size or the whole table. The handle needs a read time-out for that.
    t.api.purge(h, 3);
    t.write_byte(h, 'R');
    return t.read_singles(h, 250);
}

TEST_F(SimTest, LockKeepsAWrittenTable) {
    write_file("keys.bin", pattern(1));
    const std::string scenario = lock_scenario("fast", "write_guard_ms = 400\n");
    load(scenario);
    FT_HANDLE h = open_ready(0, 0, 200);
    EXPECT_EQ(read_table(*this, h), pattern(1));
    write_table(*this, h, pattern(77), 450);
    EXPECT_EQ(count_lines_with(" LOCK accepted 250 bytes"), 1);
    EXPECT_EQ(read_table(*this, h), pattern(77));
    EXPECT_EQ(read_file("keys.bin"), pattern(77)) << "the table file is rewritten";
    unload();
    // Loading the library anew drops what it held in memory, so the table read next can only come
    // from the rewritten file.
    load(scenario);
    h = open_ready(0, 0, 200);
    EXPECT_EQ(read_table(*this, h), pattern(77)) << "the lock starts from its file";
}

// A lock whose memory fails to store a table: it takes all 250 bytes and
// says so, but answers R with the table it had, and its file stays.
TEST_F(SimTest, LockThatKeepsItsOwnTableTakesAWriteButStoresNothing) {
    struct Case { const char *setting; bool stores; };
    for (const Case &c : {Case{"keeps_own_table = yes\n", false}, Case{"keeps_own_table = no\n", true}}) {
        SCOPED_TRACE(c.setting);
        write_file("keys.bin", pattern(1));
        load(lock_scenario("fast", std::string("write_guard_ms = 400\n") + c.setting));
        FT_HANDLE h = open_ready(0, 0, 200);
        // The trace goes on from case to case.
        const int kept = count_lines_with(" LOCK took 250 bytes but kept its own table");
        // Both counts are taken before the write, and only the increase is checked: exactly one of
        // the two messages must appear, once.
        const int accepted = count_lines_with(" LOCK accepted 250 bytes");
        write_table(*this, h, pattern(77), 450);
        EXPECT_EQ(count_lines_with(" LOCK took 250 bytes but kept its own table") - kept, c.stores ? 0 : 1);
        EXPECT_EQ(count_lines_with(" LOCK accepted 250 bytes") - accepted, c.stores ? 1 : 0);
        EXPECT_EQ(count_lines_with("SIM scenario"), 0);
        EXPECT_EQ(read_table(*this, h), c.stores ? pattern(77) : pattern(1));
        EXPECT_EQ(read_file("keys.bin"), c.stores ? pattern(77) : pattern(1));
        unload();
    }
}

// A trickling lock sends one byte every trickle_ms: each byte comes within
// a read time-out longer than the gap, and none comes sooner. In both
// timings (the gap is the lock's, not the wire's).
TEST_F(SimTest, TricklingLockSendsOneByteEveryGap) {
    for (const char *timing : {"real", "fast"}) {
        SCOPED_TRACE(timing);
        write_file("keys.bin", pattern(8));
        load(lock_scenario(timing, "trickle_ms = 100\n"));
        // The 150 ms time-out is longer than the 100 ms gap, so a single read always spans the
        // next byte, but shorter than two gaps.
        FT_HANDLE h = open_ready(0, 0, 150);
        api.purge(h, 3);
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        std::vector<double> arrived;
        LARGE_INTEGER t0 = now_counter();
        Bytes got;
        for (int i = 0; i < 5; ++i) {
            Bytes one = read_singles(h, 1);
            ASSERT_EQ(one.size(), 1u) << "byte " << i + 1 << " did not come within 150 ms of the one before";
            got.push_back(one[0]);
            arrived.push_back(seconds_since(t0));
        }
        const Bytes table = pattern(8);
        EXPECT_EQ(got, Bytes(table.begin(), table.begin() + 5));
        // The first byte has no predecessor and is left out. The gaps of 100 ms may vary from 80
        // to 140 ms, because the test sees a byte only when its read returns.
        for (size_t i = 1; i < arrived.size(); ++i) {
            EXPECT_GE(arrived[i] - arrived[i - 1], 0.080) << "byte " << i + 1;
            EXPECT_LT(arrived[i] - arrived[i - 1], 0.140) << "byte " << i + 1;
        }
        // A read of many bytes gets only those that came within its time-out.
        unsigned char buf[250];
        DWORD n = 99;
        // Started right after the fifth byte, the read gets one byte at 100 ms and misses the next
        // at 200 ms. Started 60 ms late, it gets two, at 40 and 140 ms.
        ASSERT_EQ(api.read(h, buf, 250, &n), (FT_STATUS)FT_OK);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 2u);
        EXPECT_EQ(count_lines_with("SIM scenario"), 0);
        unload();
    }
}

TEST_F(SimTest, LockIgnoresBytesWithinTheGuardTime) {
    write_file("keys.bin", pattern(1));
    load(lock_scenario("fast", "write_guard_ms = 400\n"));
    FT_HANDLE h = open_ready(0, 0, 200);
    api.purge(h, 3);
    write_byte(h, 'W');
    // These go out right after the W, inside the guard time. Their shared first digit lets the
    // trace search below find just them.
    for (unsigned char b : {0xA0, 0xA1, 0xA2, 0xA3, 0xA4}) write_byte(h, b);
    Sleep(450);
    for (unsigned char b : pattern(33)) write_byte(h, b);
    EXPECT_EQ(count_lines_with(" LOCK ignored byte 0xA"), 5);
    EXPECT_EQ(count_lines_with("(busy)"), 5);
    EXPECT_EQ(count_lines_with(" LOCK accepted 250 bytes"), 1);
    // The ignored bytes must not count towards the 250. If they did, the table would start with
    // 0xA0 to 0xA4 and the pattern would be shifted by five.
    EXPECT_EQ(read_table(*this, h), pattern(33));
}

TEST_F(SimTest, UnfinishedTableChangesNothing) {
    write_file("keys.bin", pattern(1));
    load(lock_scenario("fast", "write_guard_ms = 100\n"));
    FT_HANDLE h = open_ready(0, 0, 200);
    Bytes part = pattern(50);
    // One byte short of a full table, so the lock is still waiting when the handle is closed.
    part.resize(249);
    write_table(*this, h, part, 150);
    EXPECT_EQ(count_lines_with("LOCK accepted"), 0);
    // Closing must end the unfinished write. A lock still waiting for byte 250 could take the R of
    // the next read as data.
    api.close(h);
    h = open_ready(0, 0, 200);
    EXPECT_EQ(read_table(*this, h), pattern(1));
    EXPECT_EQ(read_file("keys.bin"), pattern(1));
}

TEST_F(SimTest, LockTableFileMissingOrShortReadsAsZeros) {
    struct Case { const char *name; Bytes file; };
    const Case cases[] = {{"missing", {}}, {"short", {1, 2, 3}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA((dir + "keys.bin").c_str());
        // An empty vector stands for no file at all, not for an empty file.
        if (!c.file.empty()) write_file("keys.bin", c.file);
        load(lock_scenario("fast", ""));
        FT_HANDLE h = open_ready(0, 0, 200);
        Bytes expected(250, 0);
        // The file's bytes lie over the zeros: the short file gives 1, 2, 3 and then 247 zeros.
        std::copy(c.file.begin(), c.file.end(), expected.begin());
        EXPECT_EQ(read_table(*this, h), expected);
        unload();
    }
}

TEST_F(SimTest, LockWantsABreakAfterOpen) {
    // A break_ms of 0 sends no break. With reopen the device is closed and opened once more
    // without a break, which shows that a break counts only for the opening it was sent in.
    struct Case { const char *name; const char *needs; int break_ms; bool reopen; size_t answered; };
    const Case cases[] = {
        {"no break", "yes", 0, false, 0},
        {"short break", "yes", 20, false, 0},  // far from 100 ms, even when the sleep overshoots
        {"break of 100 ms", "yes", 100, false, 250},
        {"break, then opened again", "yes", 100, true, 0},
        {"lock without the wish", "no", 0, false, 250},
    };
    write_file("keys.bin", pattern(6));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(lock_scenario("fast", std::string("needs_break = ") + c.needs + "\n"));
        FT_HANDLE h = open_ready(0, c.break_ms, 200);
        if (c.reopen) {
            api.close(h);
            h = open_ready(0, 0, 200);
        }
        EXPECT_EQ(read_table(*this, h).size(), c.answered);
        unload();
    }
}

TEST_F(SimTest, LockIgnoresAnotherBaudRate) {
    write_file("keys.bin", pattern(6));
    load(lock_scenario("fast", ""));
    FT_HANDLE h = open_ready(0, 0, 200);
    // Only the program's side changes its rate. The lock stays at 9600, so the R sent at 19200
    // gets no answer, and going back on the same handle is enough to be heard again.
    ASSERT_EQ(api.baud(h, 19200), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_table(*this, h).size(), 0u);
    ASSERT_EQ(api.baud(h, 9600), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_table(*this, h), pattern(6));
}

TEST_F(SimTest, LockReadsItsFileAgainAtEveryReadWhenAsked) {
    struct Case { const char *setting; bool follows; };
    for (const Case &c : {Case{"", false}, Case{"reread_lock_file = yes\n", true}}) {
        SCOPED_TRACE(c.follows ? "rereads" : "keeps its memory");
        write_file("keys.bin", pattern(1));
        load(lock_scenario("fast", std::string("write_guard_ms = 400\n") + c.setting));
        FT_HANDLE h = open_ready(0, 0, 200);
        EXPECT_EQ(read_table(*this, h), pattern(1));
        // Someone changes the lock's keys behind the program's back.
        write_file("keys.bin", pattern(2));
        // Without the setting the lock answers from the table it took before the file changed;
        // with it, the new file shows at the next R.
        EXPECT_EQ(read_table(*this, h), c.follows ? pattern(2) : pattern(1));
        // A written table is the lock's memory and its file either way.
        write_table(*this, h, pattern(3), 450);
        // With rereading on, this passes only if the write reached the file, as the pattern(2) put
        // there would come back otherwise.
        EXPECT_EQ(read_table(*this, h), pattern(3));
        EXPECT_EQ(read_file("keys.bin"), pattern(3));
        unload();
    }
}

TEST_F(SimTest, TimingFollowsTheScenarioWhenItIsReadAgain) {
    write_file("keys.bin", pattern(4));
    load(lock_scenario("fast", ""));
    // Purges before the clock starts, so the time covers only the command and its answer, and
    // checks the table too, so that a quick but wrong answer does not pass.
    auto timed_read = [&](FT_HANDLE h) {
        api.purge(h, 3);
        LARGE_INTEGER t0 = now_counter();
        write_byte(h, 'R');
        EXPECT_EQ(read_singles(h, 250), pattern(4));
        return seconds_since(t0);
    };
    FT_HANDLE h = open_ready(0);
    EXPECT_LT(timed_read(h), 0.2);
    // The handle stays open across the replug. The list is created again before the new timing is
    // expected, and the second timed read uses the same h.
    replug(lock_scenario("real", ""));
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_GE(timed_read(h), 251 * 10 / 9600.0) << "real line timing after the scenario said so";
}

TEST_F(SimTest, AnInterfaceIsOpenInOneProgramAtATime) {
    // A second copy of the library in another folder stands for another
    // program using the same scenario.
    std::string other = dir + "other\\";
    ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA((dir + "FTD2XX.dll").c_str(), (other + "FTD2XX.dll").c_str(), FALSE));
    write_file("keys.bin", pattern(5));
    load(lock_scenario("fast", ""));
    // Windows treats a DLL under another full path as a module of its own, with its own static
    // data. The second copy can therefore learn that the device is taken only through something
    // both modules share.
    HMODULE second = LoadLibraryA((other + "FTD2XX.dll").c_str());
    ASSERT_NE(second, nullptr);
    auto second_open = (PtrToOpen)(void *)GetProcAddress(second, "FT_Open");
    auto second_close = (PtrToClose)(void *)GetProcAddress(second, "FT_Close");
    ASSERT_TRUE(second_open && second_close);

    FT_HANDLE first = open_ready(0);
    FT_HANDLE h = nullptr;
    EXPECT_EQ(second_open(0, &h), (FT_STATUS)FT_DEVICE_NOT_OPENED) << "taken by the first";
    EXPECT_EQ(api.close(first), (FT_STATUS)FT_OK);
    EXPECT_EQ(second_open(0, &h), (FT_STATUS)FT_OK) << "free once the first closed it";
    FT_HANDLE again = nullptr;
    EXPECT_EQ(api.open(0, &again), (FT_STATUS)FT_DEVICE_NOT_OPENED) << "now taken by the second";
    EXPECT_EQ(second_close(h), (FT_STATUS)FT_OK);
    EXPECT_EQ(api.open(0, &again), (FT_STATUS)FT_OK);
    // The order matters: Windows does not delete a DLL that is still loaded, nor remove a folder
    // that is not empty.
    FreeLibrary(second);
    DeleteFileA((other + "FTD2XX.dll").c_str());
    RemoveDirectoryA(other.c_str());
}

TEST_F(SimTest, ALockKeptOnReplugAnswersAsTheNewScenarioSays) {
    write_file("keys.bin", pattern(6));
    load(lock_scenario("fast", ""));
    FT_HANDLE h = open_ready(0, 0, 200);
    // The scenario sets no write_guard_ms, so the 50 ms must outlast the default guard time; the
    // read after it shows that the table was taken.
    write_table(*this, h, pattern(7), 50);
    EXPECT_EQ(read_table(*this, h), pattern(7));
    replug(lock_scenario("fast", "answer = first 30\n"));
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    Bytes table = pattern(7);
    // pattern(7) instead of the pattern(6) first loaded shows that the written table outlived the
    // replug, and the length of 30 that the new answer key is in force.
    EXPECT_EQ(read_table(*this, h), Bytes(table.begin(), table.begin() + 30)) << "its memory, answered short";
}
