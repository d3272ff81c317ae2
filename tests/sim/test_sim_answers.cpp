// The lock's answers as a real lock sends them: an answer it has begun goes
// out whole whatever the handle does, a new R waits for it, only a break
// stops it; and an answer may pause after one of its bytes.
#include "sim_fixture.h"

#include <algorithm>
#include <regex>

static std::string answering_lock(const std::string &timing, const std::string &extra) {
    return "timing = " + timing + "\n[device]\nserial = A1\nlock = keys.bin\n" + extra;
}

static Bytes head(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + n); }
static Bytes tail(const Bytes &b, size_t from) { return Bytes(b.begin() + from, b.end()); }

TEST_F(SimTest, ANewReadDuringAnAnswerIsAnsweredAfterIt) {
    for (const char *timing : {"real", "fast"}) {
        SCOPED_TRACE(timing);
        write_file("keys.bin", pattern(3));
        // 100 bytes, one every 3 ms: an answer takes 0.3 s.
        load(answering_lock(timing, "answer = first 100\ntrickle_ms = 3\n"));
        FT_HANDLE h = open_ready(0, 0, 200);
        api.purge(h, 3);
        LARGE_INTEGER t0 = now_counter();
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        Sleep(50);
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        Bytes got = read_singles(h, 200);
        double took = seconds_since(t0);
        Bytes both = head(pattern(3), 100);
        both.insert(both.end(), both.begin(), both.end());
        EXPECT_EQ(got, both) << "two whole answers, one after the other";
        // The second answer begins after the first one's last byte: 200 bytes
        // one gap apart, not the second's first half at once.
        EXPECT_GE(took, 199 * 0.003 - 0.005);
        EXPECT_LT(took, 199 * 0.003 + 0.150);
        EXPECT_EQ(count_lines_with(" LOCK answers R with 100 bytes"), 2);
        unload();
        DeleteFileA((dir + "trace.txt").c_str());
    }
}

// A break stops the lock's answer (any break: also one too short to wake a
// lock that waits for one); after it, R gets a whole answer, none of the
// first one's rest.
TEST_F(SimTest, ABreakStopsTheAnswerAndTheNextReadGetsAWholeOne) {
    struct Case {
        const char *name, *timing, *extra;
        int read_first, break_ms, dropped_min, dropped_max;
    };
    const Case cases[] = {
        {"in the middle of the answer", "real", "", 10, 100, 150, 240},
        {"in a pause", "fast", "pause_after = 3\npause_ms = 600\n", 3, 100, 247, 247},
        {"a short break in a pause", "real", "pause_after = 3\npause_ms = 600\n", 3, 20, 247, 247},
    };
    const std::regex seen(R"(^\d+ LOCK saw a break of (\d+) ms( \(too short\))?: dropped (\d+) bytes of its answer$)");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA((dir + "trace.txt").c_str());
        write_file("keys.bin", pattern(4));
        load(answering_lock(c.timing, c.extra));
        FT_HANDLE h = open_ready(0, 0, 300);
        api.purge(h, 3);
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        EXPECT_EQ(read_singles(h, c.read_first), head(pattern(4), c.read_first));
        ASSERT_EQ(api.break_on(h), (FT_STATUS)FT_OK);
        Sleep(c.break_ms);
        ASSERT_EQ(api.break_off(h), (FT_STATUS)FT_OK);
        api.purge(h, 3);
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        EXPECT_EQ(read_singles(h, 250), pattern(4)) << "a whole answer from its first byte";
        EXPECT_TRUE(read_singles(h, 1).empty()) << "the first answer's rest came after all";
        int breaks = 0;
        for (const std::string &line : trace()) {
            std::smatch m;
            if (line.find(" LOCK saw a break") == std::string::npos) continue;
            ++breaks;
            ASSERT_TRUE(std::regex_match(line, m, seen)) << line;
            EXPECT_EQ(m[2].matched, c.break_ms < 100) << line;
            int dropped = std::stoi(m[3]);
            EXPECT_GE(dropped, c.dropped_min);
            EXPECT_LE(dropped, c.dropped_max);
        }
        EXPECT_EQ(breaks, 1);
        unload();
    }
}

TEST_F(SimTest, ABreakDropsAnUnfinishedTable) {
    write_file("keys.bin", pattern(5));
    load(answering_lock("fast", "write_guard_ms = 50\n"));
    FT_HANDLE h = open_ready(0, 0, 200);
    api.purge(h, 3);
    ASSERT_EQ(write_byte(h, 'W'), (FT_STATUS)FT_OK);
    Sleep(60);
    for (unsigned char b : head(pattern(6), 100)) ASSERT_EQ(write_byte(h, b), (FT_STATUS)FT_OK);
    ASSERT_EQ(api.break_on(h), (FT_STATUS)FT_OK);
    Sleep(100);
    ASSERT_EQ(api.break_off(h), (FT_STATUS)FT_OK);
    api.purge(h, 3);
    ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_singles(h, 250), pattern(5)) << "R after the break is a command again";
    EXPECT_EQ(read_file("keys.bin"), pattern(5));
    std::vector<std::string> lines = trace();
    const std::regex seen(R"(^\d+ LOCK saw a break of \d+ ms: dropped an unfinished table of 100 bytes$)");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return std::regex_match(l, seen); }), 1);
}

// Without a break the lock goes on sending over a close and a new open: what
// had come in went with the old handle, the rest comes to the new one.
TEST_F(SimTest, AnAnswerGoesOnOverACloseAndANewOpen) {
    for (const char *timing : {"real", "fast"}) {
        SCOPED_TRACE(timing);
        write_file("keys.bin", pattern(7));
        load(answering_lock(timing, "pause_after = 3\npause_ms = 500\n"));
        FT_HANDLE h = open_ready(0, 0, 200);
        api.purge(h, 3);
        ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
        Sleep(100);   // the first 3 bytes are in
        ASSERT_EQ(api.close(h), (FT_STATUS)FT_OK);
        h = open_ready(0, 0, 1000);
        unsigned char buf[250];
        DWORD n = 0;
        ASSERT_EQ(api.read(h, buf, 247, &n), (FT_STATUS)FT_OK);
        EXPECT_EQ(Bytes(buf, buf + n), tail(pattern(7), 3));
        ASSERT_EQ(api.timeouts(h, 100, 100), (FT_STATUS)FT_OK);
        EXPECT_TRUE(read_singles(h, 1).empty());
        unload();
    }
}

// pause_after = 3, pause_ms = 400: a reader that waits less than the pause
// gets 3 bytes, then the rest comes after the pause; pause_answers says how
// many answers of the lock's life pause (default 1, 0: every one).
TEST_F(SimTest, AnAnswerPausesAfterItsThirdByte) {
    struct Case { const char *timing, *count; std::vector<bool> pauses; };
    const Case cases[] = {
        {"real", "", {true, false, false}},
        {"fast", "", {true, false, false}},
        {"fast", "pause_answers = 0\n", {true, true, true}},
        {"real", "pause_answers = 2\n", {true, true, false}},
    };
    const Bytes table = pattern(8);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.timing) + " " + c.count);
        DeleteFileA((dir + "trace.txt").c_str());
        write_file("keys.bin", table);
        load(answering_lock(c.timing, std::string("pause_after = 3\npause_ms = 400\n") + c.count));
        FT_HANDLE h = open_ready(0, 0, 150);
        int paused = 0;
        for (size_t k = 0; k < c.pauses.size(); ++k) {
            SCOPED_TRACE(k + 1);
            api.purge(h, 3);
            ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
            ASSERT_EQ(read_singles(h, 3), head(table, 3));
            LARGE_INTEGER third = now_counter();
            Bytes rest;
            if (c.pauses[k]) {
                ++paused;
                EXPECT_TRUE(read_singles(h, 1).empty()) << "the 4th byte came within 150 ms";
                ASSERT_EQ(api.timeouts(h, 1000, 1000), (FT_STATUS)FT_OK);
                rest = read_singles(h, 1);
                double gap = seconds_since(third);
                EXPECT_GE(gap, 0.380);
                EXPECT_LT(gap, 0.470);
                ASSERT_EQ(api.timeouts(h, 150, 1000), (FT_STATUS)FT_OK);
            }
            Bytes more = read_singles(h, 247 - (int)rest.size());
            rest.insert(rest.end(), more.begin(), more.end());
            EXPECT_EQ(rest, tail(table, 3)) << "each byte within 150 ms of the one before";
        }
        EXPECT_EQ(count_lines_with(" LOCK answers R with 250 bytes, pausing 400 ms after byte 3"), paused);
        std::vector<std::string> bodies = trace_bodies();
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), "LOCK answers R with 250 bytes"), (int)c.pauses.size() - paused);
        EXPECT_EQ(count_lines_with("SIM scenario"), 0);
        unload();
    }
}

TEST_F(SimTest, StoringAndPausingFollowTheScenarioWhenItIsReadAgain) {
    write_file("keys.bin", pattern(1));
    load(answering_lock("fast", "write_guard_ms = 50\n"));
    FT_HANDLE h = open_ready(0, 0, 200);
    api.purge(h, 3);
    ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_singles(h, 250), pattern(1));

    replug(answering_lock("fast", "write_guard_ms = 50\nstore_ms = 300\npause_after = 3\npause_ms = 300\n"));
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    api.purge(h, 3);
    ASSERT_EQ(write_byte(h, 'R'), (FT_STATUS)FT_OK);
    EXPECT_EQ(read_singles(h, 250), head(pattern(1), 3)) << "the answer pauses now";
    Sleep(300);   // the rest of it comes in
    api.purge(h, 3);
    write_table_bytes(h, pattern(2), 60);
    EXPECT_EQ(count_lines_with(" LOCK storing 250 bytes for 560 ms"), 1);
    ASSERT_EQ(api.close(h), (FT_STATUS)FT_OK);
    EXPECT_EQ(count_lines_with(" LOCK lost the table it was storing (FT_Close)"), 1);
    EXPECT_EQ(read_file("keys.bin"), pattern(1));
}
