// What the scenario sets for one command byte alone, counted since the
// interface was opened: the lock's answer to it (answer.N), a failed read
// of one of its bytes (read.C.N), the cable pulled in its answer
// (unplug_at_read.C); and a break the driver refuses (break).
#include "sim_fixture.h"

static std::string lock_with(const std::string &device, const std::string &faults) {
    return "timing = fast\n[device]\nserial = C1\nlock = keys.bin\n" + device + "[faults]\n" + faults;
}

// Sends "R" after a purge (a command byte) and reads the answer one byte
// at a time; `status` gets the first failed read's status (FT_OK for none).
static Bytes ask(SimTest &t, FT_HANDLE h, FT_STATUS *status) {
    t.api.purge(h, 3);
    EXPECT_EQ(t.write_byte(h, 'R'), (FT_STATUS)FT_OK);
    Bytes got;
    *status = FT_OK;
    for (int i = 0; i < 250; i++) {
        unsigned char b = 0;
        DWORD n = 0;
        FT_STATUS st = t.api.read(h, &b, 1, &n);
        if (st != FT_OK) {
            *status = st;
            break;
        }
        if (n == 0) break;
        got.push_back(b);
    }
    return got;
}

TEST_F(SimTest, OneCommandByteOfTheOpenIsSetApart) {
    struct Case {
        const char *name, *device, *faults;
        size_t bytes[3];          // answered to the 1st, 2nd and 3rd command byte
        FT_STATUS status[3];      // how the reads of each answer ended
    };
    const Case cases[] = {
        {"the third answer silent", "answer.3 = silent\n", "", {250, 250, 0}, {FT_OK, FT_OK, FT_OK}},
        {"the second answer short", "answer.2 = first 100\n", "", {250, 100, 250}, {FT_OK, FT_OK, FT_OK}},
        {"answer.N over answer", "answer = first 7\nanswer.1 = full\n", "", {250, 7, 7}, {FT_OK, FT_OK, FT_OK}},
        {"byte 57 of the third answer fails", "", "read.3.57 = 4\n", {250, 250, 56}, {FT_OK, FT_OK, 4}},
        {"the cable pulled at byte 40 of the second", "", "unplug_at_read.2 = 40\n", {250, 39, 0},
         {FT_OK, 4, 4}},
    };
    const Bytes table = pattern(9);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("keys.bin", table);
        load(lock_with(c.device, c.faults));
        FT_HANDLE h = open_ready(0, 0, 100);
        for (int command = 0; command < 3; command++) {
            SCOPED_TRACE("command " + std::to_string(command + 1));
            FT_STATUS status = FT_OK;
            Bytes got = command < 2 || c.status[1] == FT_OK ? ask(*this, h, &status) : Bytes();
            if (command == 2 && c.status[1] != FT_OK) {
                // Every call on a pulled cable fails.
                unsigned char b;
                DWORD n;
                status = api.read(h, &b, 1, &n);
            }
            EXPECT_EQ(got, Bytes(table.begin(), table.begin() + c.bytes[command]));
            EXPECT_EQ(status, c.status[command]);
        }
        api.close(h);
        unload();
        DeleteFileA((dir + "trace.txt").c_str());
    }
    // Counted since the open: a new open starts again at 1.
    write_file("keys.bin", table);
    load(lock_with("answer.1 = silent\n", ""));
    for (int open = 0; open < 2; open++) {
        FT_HANDLE h = open_ready(0, 0, 100);
        FT_STATUS status;
        EXPECT_TRUE(ask(*this, h, &status).empty()) << "open " << open;
        EXPECT_EQ(ask(*this, h, &status), table) << "open " << open;
        api.close(h);
    }
}

TEST_F(SimTest, ABreakTheDriverRefusesNeverReachesTheLock) {
    write_file("keys.bin", pattern(2));
    load("timing = fast\n[device]\nserial = B1\nlock = keys.bin\nneeds_break = yes\n[faults]\nbreak = 4\n");
    FT_HANDLE h = open_ready(0, 0, 100);
    EXPECT_EQ(api.break_on(h), (FT_STATUS)4);
    Sleep(110);
    EXPECT_EQ(api.break_off(h), (FT_STATUS)FT_OK);
    FT_STATUS status;
    EXPECT_TRUE(ask(*this, h, &status).empty()) << "a lock that waits for a break answered without one";
    EXPECT_EQ(count_lines_with("LOCK saw a break"), 0);
    EXPECT_EQ(count_lines_with("FT_SetBreakOn(handle=1) = 4"), 1);
}

TEST_F(SimTest, BadKeysOfOneCommandAreTracedWithTheirLines) {
    load("[device]\nserial = X1\nanswer.0 = silent\nanswer.2 = some\n[faults]\nread.0.5 = 4\nread.2.x = 4\n"
         "unplug_at_read.3 = 0\n");
    DWORD count = 0;
    ASSERT_EQ(api.create_list(&count), (FT_STATUS)FT_OK);
    EXPECT_EQ(count, 1u) << "the [device] still counts";
    EXPECT_EQ(count_lines_with("SIM scenario line 3: bad number in key answer.0"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario line 4: bad value for answer.2: some"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario line 6: bad number in key read.0.5"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario line 7: bad number in key read.2.x"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario line 8: bad value for unplug_at_read.3: 0"), 1);
    EXPECT_EQ(count_lines_with("SIM scenario"), 5);
}
