// The lock link without any window: the binding, the listing and opening of
// interfaces and both exchanges with the lock, run against the simulated
// interface and lock. Each case says what the caller is told.
#include "sim_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FTCHIPIDMODULE.h"
#include "FTD2XXMODULE.h"
#include "chip_id_words.h"
#include "interface_details.h"
#include "interface_rows.h"
#include "listed_interfaces.h"
#include "lock_exchange.h"
#include "open_device.h"
#include "store_time.h"

namespace {

const unsigned char UNTOUCHED = 0xEE;

// A lock as the locksmith meets it: it wakes up only after a break and
// needs time after "W" before it takes data. No wire delays (fast timing).
std::string LockScenario(const std::string &device = "", const std::string &faults = "")
{
    std::string s = "timing = fast\n[device]\nserial = FT4Q1A2B\ndescription = QT52804-WH USB\n"
                    "chip_id = 0x00AB12CD\nlock = lock.bin\nneeds_break = yes\nwrite_guard_ms = 400\n" +
                    device;
    if (!faults.empty())
        s += "[faults]\n" + faults;
    return s;
}

// What a read told its observer, and whether each byte was already in its
// cell when the observer heard of it.
struct SeenByObserver {
    const unsigned char *cells = nullptr;
    int answerBegins = 0;
    Bytes bytes;
    bool everyByteStoredFirst = true;
};

void OnAnswerBegins(void *context)
{
    static_cast<SeenByObserver *>(context)->answerBegins++;
}

void OnByteArrived(unsigned char value, void *context)
{
    SeenByObserver *seen = static_cast<SeenByObserver *>(context);
    if (seen->cells[seen->bytes.size()] != value)
        seen->everyByteStoredFirst = false;
    seen->bytes.push_back(value);
}

class LockLinkTest : public SimTest {
public:
    // Binds both libraries as the program does, from the folder of the
    // test's program, with the scenario in place.
    void Bind(const std::string &scenario)
    {
        write_file("test.scenario", Bytes(scenario.begin(), scenario.end()));
        SetEnvironmentVariableA("QT52804_SIM", (dir + "test.scenario").c_str());
        ASSERT_EQ(LoadFTCHIPIDDLL(), 1);
        ASSERT_EQ(LoadFTD2XXDLL(), 1);
    }

    void OpenFirst()
    {
        iDevice = 0;
        ASSERT_EQ(OpenDevice(LOCK_BAUD_RATE), 0);
        ASSERT_EQ(DeviceIsOpen, 1);
    }

    void TearDown() override
    {
        CloseDevice();
        ForgetListedInterfaces();
        // Unloading resets the stand-ins, so the next case starts afresh.
        if (ftModule)
            FreeLibrary(ftModule);
        if (ftidModule)
            FreeLibrary(ftidModule);
        ftModule = ftidModule = nullptr;
        SimTest::TearDown();
    }

    // Between the cases of a table: the libraries unloaded, a new folder.
    void StartAfresh()
    {
        TearDown();
        SetUp();
    }

    ExchangeResult Read(Bytes &cells, SeenByObserver &seen)
    {
        cells.assign(250, UNTOUCHED);
        seen.cells = cells.data();
        ReadObserver observer = {OnAnswerBegins, OnByteArrived, &seen};
        return ReadLockTable(cells.data(), observer);
    }
};

const char *OutcomeName(ExchangeOutcome outcome)
{
    switch (outcome) {
    case EXCHANGE_DONE: return "done";
    case EXCHANGE_NO_DEVICE: return "no device";
    case EXCHANGE_COMMAND_FAILED: return "command failed";
    case EXCHANGE_READ_FAILED: return "read failed";
    case EXCHANGE_LOCK_SILENT: return "lock silent";
    case EXCHANGE_WRITE_FAILED: return "write failed";
    case EXCHANGE_ANSWER_TOO_SLOW: return "answer too slow";
    }
    return "?";
}

} // namespace

TEST_F(LockLinkTest, ReadOutcomes)
{
    struct Case {
        const char *name;
        std::string device, faults;
        ExchangeOutcome outcome;
        int bytes;
        int answerBegins; // the view is emptied only once "R" has gone out
        int stillOpen;    // a failed read of an interface that still answers leaves it open
    };
    const Case cases[] = {
        {"whole answer", "", "", EXCHANGE_DONE, 250, 1, 1},
        {"short answer", "answer = first 100\n", "", EXCHANGE_LOCK_SILENT, 100, 1, 1},
        {"silent lock", "answer = silent\n", "", EXCHANGE_LOCK_SILENT, 0, 1, 1},
        {"interface fails at byte 123", "", "read.123 = 4\n", EXCHANGE_READ_FAILED, 122, 1, 1},
        {"interface fails at the last byte", "", "read.250 = 4\n", EXCHANGE_READ_FAILED, 249, 1, 1},
        {"cable pulled at byte 40", "", "unplug_at_read = 40\n", EXCHANGE_READ_FAILED, 39, 1, 0},
        {"command byte fails", "", "command = 4\n", EXCHANGE_COMMAND_FAILED, 0, 0, 1},
    };
    const Bytes table = pattern(0x31);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lock.bin", table);
        Bind(LockScenario(c.device, c.faults));
        OpenFirst();

        Bytes cells;
        SeenByObserver seen;
        LARGE_INTEGER start = now_counter();
        ExchangeResult result = Read(cells, seen);
        EXPECT_LT(seconds_since(start), 5.0) << "a silent lock ends the read within its time-out";

        EXPECT_STREQ(OutcomeName(result.outcome), OutcomeName(c.outcome));
        EXPECT_EQ(result.bytes, c.bytes);
        EXPECT_EQ(seen.answerBegins, c.answerBegins);
        EXPECT_EQ(seen.bytes, Bytes(table.begin(), table.begin() + c.bytes)) << "bytes in arrival order";
        EXPECT_TRUE(seen.everyByteStoredFirst);
        EXPECT_EQ(Bytes(cells.begin(), cells.begin() + c.bytes), Bytes(table.begin(), table.begin() + c.bytes));
        EXPECT_EQ(Bytes(cells.begin() + c.bytes, cells.end()), Bytes(250 - c.bytes, UNTOUCHED))
            << "cells past the last byte keep what they held";
        EXPECT_EQ(count_lines_with("BLOCKED-WITHOUT-TIMEOUT"), 0);
        // Whether the interface still answers is asked only after a failure;
        // a pulled one is closed, and its handle is never used again. On
        // one still there, the lock whose answer was given up on is woken
        // afresh (a second break after the open's, then both queues purged);
        // after a command that did not go out there is no answer to drop.
        EXPECT_EQ(DeviceIsOpen, c.stillOpen);
        EXPECT_EQ(result.interfaceClosed, c.stillOpen == 0);
        EXPECT_EQ(count_lines_with("FT_GetQueueStatus"), c.outcome == EXCHANGE_DONE ? 0 : 1);
        EXPECT_EQ(count_lines_with("FT_Close(handle=1) = 0"), 1 - c.stillOpen);
        const bool woken = c.stillOpen && c.outcome != EXCHANGE_DONE && c.outcome != EXCHANGE_COMMAND_FAILED;
        EXPECT_EQ(count_lines_with("FT_SetBreakOn(handle=1)"), woken ? 2 : 1);
        if (woken) {
            std::vector<std::string> calls = trace_bodies();
            ASSERT_GE(calls.size(), 4u);
            EXPECT_EQ(calls[calls.size() - 1], "FT_Purge(handle=1, mask=3) = 0");
        }
        StartAfresh();
    }
}

TEST_F(LockLinkTest, WriteOutcomes)
{
    struct Case {
        const char *name;
        std::string faults;
        ExchangeOutcome outcome;
        int bytes;
        int stillOpen; // a write cut short after "W" leaves the lock waiting: closed
    };
    const Case cases[] = {
        {"whole table", "", EXCHANGE_DONE, 250, 1},
        {"interface fails at byte 1", "write.1 = 4\n", EXCHANGE_WRITE_FAILED, 0, 0},
        {"interface fails at byte 137", "write.137 = 4\n", EXCHANGE_WRITE_FAILED, 136, 0},
        {"interface fails at the last byte", "write.250 = 4\n", EXCHANGE_WRITE_FAILED, 249, 0},
        // The driver may have sent the "W" it did not take: cut short before the data.
        {"command byte fails", "command = 4\n", EXCHANGE_WRITE_FAILED, 0, 0},
    };
    const Bytes before = pattern(0x10), table = pattern(0x77);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lock.bin", before);
        Bind(LockScenario("", c.faults));
        OpenFirst();

        ExchangeResult result = WriteLockTable(table.data());
        EXPECT_STREQ(OutcomeName(result.outcome), OutcomeName(c.outcome));
        EXPECT_EQ(result.bytes, c.bytes);
        // The lock keeps a new table only when all 250 bytes came after its pause.
        EXPECT_EQ(read_file("lock.bin"), c.outcome == EXCHANGE_DONE ? table : before);
        EXPECT_EQ(count_lines_with("(busy)"), 0) << "no data byte before the lock was ready";
        EXPECT_EQ(DeviceIsOpen, c.stillOpen);
        EXPECT_EQ(result.interfaceClosed, c.stillOpen == 0);
        EXPECT_EQ(count_lines_with("FT_Close(handle=1) = 0"), 1 - c.stillOpen);
        if (!c.stillOpen) {
            // Closed at once: the failed byte is the last call on the handle.
            std::vector<std::string> calls = trace_bodies();
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls.back(), "FT_Close(handle=1) = 0");
            EXPECT_NE(calls[calls.size() - 2].find("FT_Write("), std::string::npos) << calls[calls.size() - 2];
        }
        StartAfresh();
    }
}

// The time of a trace line ("<ms> <call>").
static long TraceMs(const std::string &line)
{
    return std::atol(line.c_str());
}

// A lock that trickles its answer, each byte well within the 1.5 s a byte
// may take, would hold a read for minutes: the whole answer gets 5 s from
// "R". The last reads wait only as long as is left, so none runs past it.
// A read back is bounded the same way.
TEST_F(LockLinkTest, AWholeAnswerEndsFiveSecondsAfterR)
{
    for (bool readBack : {false, true}) {
        SCOPED_TRACE(readBack ? "read back" : "read");
        write_file("lock.bin", pattern(0x31));
        Bind(LockScenario("trickle_ms = 1200\n"));
        OpenFirst();
        Bytes cells;
        SeenByObserver seen;
        LARGE_INTEGER start = now_counter();
        ExchangeResult result;
        if (readBack) {
            cells.assign(250, UNTOUCHED);
            result = ReadLockTableAside(EXCHANGE_READ_BACK, cells.data());
        } else {
            result = Read(cells, seen);
        }
        double took = seconds_since(start);
        EXPECT_STREQ(OutcomeName(result.outcome), "answer too slow");
        // Bytes at 0, 1.2, 2.4, 3.6 and 4.8 s.
        EXPECT_EQ(result.bytes, 5);
        const Bytes table = pattern(0x31);
        EXPECT_EQ(Bytes(cells.begin(), cells.begin() + 5), Bytes(table.begin(), table.begin() + 5));
        EXPECT_GE(took, 4.9);
        EXPECT_LT(took, 5.5);

        std::vector<std::string> lines = trace();
        long commandMs = -1, lastReadMs = -1;
        std::vector<std::string> shortened;
        for (const std::string &line : lines) {
            if (line.find("FT_Write(handle=1, count=1, byte=0x52") != std::string::npos)
                commandMs = TraceMs(line);
            if (line.find(" FT_Read(") != std::string::npos)
                lastReadMs = TraceMs(line);
            if (commandMs >= 0 && line.find(" FT_SetTimeouts(") != std::string::npos)
                shortened.push_back(line);
        }
        ASSERT_GE(commandMs, 0);
        EXPECT_LE(lastReadMs - commandMs, 5000 + 30) << "a read ran past the 5 s";
        EXPECT_GE(lastReadMs - commandMs, 4900);
        // Only the last 1.5 s cut the wait for a byte, each time to what was left.
        ASSERT_FALSE(shortened.empty());
        for (const std::string &line : shortened) {
            long readMs = std::atol(line.c_str() + line.find("read=") + 5);
            EXPECT_LT(readMs, 1500) << line;
            EXPECT_GE(TraceMs(line) - commandMs, 3500 - 30) << line;
            EXPECT_LE(TraceMs(line) - commandMs + readMs, 5000 + 30) << line;
        }
        EXPECT_EQ(count_lines_with("BLOCKED-WITHOUT-TIMEOUT"), 0);
        StartAfresh();
    }
}

// Whatever follows a whole write (its check, a comparison, a read, another write) sends
// its command only once the lock has stored the table: 1 s after the last
// data byte can have left the interface, its hand-over plus the 260 ms a
// whole table takes on the line at 9600 baud. Time the caller took counts.
// A check gets what the lock holds: the new table, or, from a lock that
// kept its own, the old one.
TEST_F(LockLinkTest, AnExchangeAfterAWriteWaitsForTheLockToStoreTheTable)
{
    enum Next { READ_BACK, COMPARE, READ, WRITE };
    struct Case {
        const char *name;
        Next next;
        DWORD callerTookMs;
        std::string device;
        bool stored;
    };
    const Case cases[] = {
        {"check asked at once", READ_BACK, 0, "", true},
        {"check asked after 700 ms", READ_BACK, 700, "", true},
        {"check asked after 1.5 s: no more waiting", READ_BACK, 1500, "", true},
        {"check of a lock that keeps its own table", READ_BACK, 0, "keeps_own_table = yes\n", false},
        {"comparison at once", COMPARE, 0, "", true},
        {"read at once", READ, 0, "", true},
        {"read after 700 ms", READ, 700, "", true},
        {"another write at once", WRITE, 0, "", true},
    };
    const long kStoredAfterMs = 1000 + 260;
    const Bytes before = pattern(0x10), table = pattern(0x77), second = pattern(0x5A);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lock.bin", before);
        Bind(LockScenario(c.device));
        OpenFirst();
        ASSERT_STREQ(OutcomeName(WriteLockTable(table.data()).outcome), "done");
        Sleep(c.callerTookMs);
        Bytes cells(250, UNTOUCHED);
        SeenByObserver seen;
        LARGE_INTEGER asked = now_counter();
        ExchangeResult result = c.next == READ_BACK ? ReadLockTableAside(EXCHANGE_READ_BACK, cells.data())
                                : c.next == COMPARE ? ReadLockTableAside(EXCHANGE_COMPARE, cells.data())
                                : c.next == READ    ? Read(cells, seen)
                                                    : WriteLockTable(second.data());
        double took = seconds_since(asked);
        EXPECT_STREQ(OutcomeName(result.outcome), "done");
        EXPECT_EQ(result.bytes, 250);
        if (c.next == WRITE) {
            EXPECT_EQ(count_lines_with("(busy)"), 0) << "no byte of the second write was lost";
            EXPECT_EQ(read_file("lock.bin"), second);
        } else {
            EXPECT_EQ(cells, c.stored ? table : before);
        }

        // The write's last data byte is the 251st FT_Write, the next
        // exchange's command the 252nd.
        std::vector<std::string> writes;
        for (const std::string &line : trace())
            if (line.find(" FT_Write(") != std::string::npos)
                writes.push_back(line);
        ASSERT_GE(writes.size(), 1u + 250u + 1u);
        const std::string &command = writes[251];
        ASSERT_NE(command.find(c.next == WRITE ? "byte=0x57" : "byte=0x52"), std::string::npos) << command;
        long commandMs = TraceMs(command), lastDataMs = TraceMs(writes[250]);
        EXPECT_GE(commandMs - lastDataMs, kStoredAfterMs) << "the lock gets its time to store the table";
        EXPECT_LT(commandMs - lastDataMs, std::max<long>(kStoredAfterMs, (long)c.callerTookMs) + 150)
            << "no more waiting than that";
        if (c.next != WRITE) {
            EXPECT_LT(took, (std::max<double>(kStoredAfterMs, c.callerTookMs) - c.callerTookMs) / 1000.0 + 0.4);
        }
        if (c.next == READ_BACK || c.next == COMPARE) {
            const ExchangeRecord &record = LastLockExchange();
            EXPECT_EQ(record.kind, c.next == READ_BACK ? EXCHANGE_READ_BACK : EXCHANGE_COMPARE);
            EXPECT_EQ(record.bytes, 250);
        }
        StartAfresh();
    }
}

// After a whole write, nothing touches the interface until the lock has
// stored the table (1 s after its last byte can have left the interface):
// not a close, not an open (a new choice closes the old interface first),
// not a listing (the chip-ID library opens every interface it reads), not
// a wake. A lock that loses a table to any of them meanwhile keeps it.
TEST_F(LockLinkTest, AfterAWriteNothingTouchesTheInterfaceUntilTheLockHasStored)
{
    enum Next { CLOSE, OPEN_AGAIN, LIST, LIST_DETAILS, WAKE };
    struct Case {
        const char *name;
        Next next;
        const char *firstCall;   // the first call that touches the interface afterwards
    };
    const Case cases[] = {
        {"closed at once", CLOSE, "FT_Close("},
        {"opened again at once", OPEN_AGAIN, "FT_Close("},
        {"listed at once", LIST, "FT_CreateDeviceInfoList("},
        {"listed for the report at once", LIST_DETAILS, "FT_CreateDeviceInfoList("},
        {"woken at once", WAKE, "FT_SetBreakOn("},
    };
    const long kStoredAfterMs = 1000 + 260;
    const Bytes before = pattern(0x10), table = pattern(0x77);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lock.bin", before);
        Bind(LockScenario("store_ms = 1000\n"));
        OpenFirst();
        ASSERT_STREQ(OutcomeName(WriteLockTable(table.data()).outcome), "done");
        EXPECT_GT(StoreTimeLeftMs(), 1000u);
        switch (c.next) {
        case CLOSE: CloseDevice(); break;
        case OPEN_AGAIN: ASSERT_EQ(OpenDevice(LOCK_BAUD_RATE), 0); break;
        case LIST: EXPECT_EQ(ListInterfaces().rows.size(), 1u); break;
        case LIST_DETAILS: {
            const InterfaceDetailsReceiver ignore = {[](const InterfaceDetails &, void *) {}, nullptr};
            ListInterfaceDetails(ignore);
            break;
        }
        case WAKE: EXPECT_TRUE(WakeLockAfresh()); break;
        }
        EXPECT_EQ(StoreTimeLeftMs(), 0u);
        std::vector<std::string> lines = trace();
        long lastDataMs = -1, touchedMs = -1;
        int writes = 0;
        for (const std::string &line : lines) {
            if (line.find(" FT_Write(") != std::string::npos && ++writes == 251)
                lastDataMs = TraceMs(line);
            if (lastDataMs >= 0 && touchedMs < 0 && line.find(c.firstCall) != std::string::npos)
                touchedMs = TraceMs(line);
        }
        ASSERT_GE(lastDataMs, 0);
        ASSERT_GE(touchedMs, 0) << c.firstCall;
        EXPECT_GE(touchedMs - lastDataMs, kStoredAfterMs) << "touched while the lock stores the table";
        EXPECT_LT(touchedMs - lastDataMs, kStoredAfterMs + 200) << "no more waiting than that";
        CloseDevice();
        EXPECT_EQ(read_file("lock.bin"), table) << "the lock lost the table";
        EXPECT_EQ(count_lines_with("LOCK lost"), 0);
        StartAfresh();
    }
}

// A lock that pauses in the middle of its answer for longer than a byte may
// take: the read gives up, and the lock is woken afresh before the caller
// hears of it, so that the next read gets a whole answer of its own, not the
// first answer's tail. Where the wake cannot be sent, the interface is closed.
TEST_F(LockLinkTest, AnAnswerGivenUpOnIsNotTakenAsTheNextOne)
{
    const Bytes table = pattern(0x31);
    write_file("lock.bin", table);
    Bind(LockScenario("pause_after = 3\npause_ms = 4000\n"));
    OpenFirst();
    Bytes cells;
    SeenByObserver seen;
    ExchangeResult first = Read(cells, seen);
    EXPECT_STREQ(OutcomeName(first.outcome), "lock silent");
    EXPECT_EQ(first.bytes, 3);
    EXPECT_FALSE(first.interfaceClosed);
    EXPECT_EQ(DeviceIsOpen, 1);
    SeenByObserver again;
    ExchangeResult second = Read(cells, again);
    EXPECT_STREQ(OutcomeName(second.outcome), "done");
    EXPECT_EQ(cells, table) << "the second answer is the lock's table in its order";
    StartAfresh();

    // A break that cannot be sent: the lock cannot be woken, so the
    // interface is closed rather than asked again.
    write_file("lock.bin", table);
    Bind(LockScenario("answer = first 7\n", "break = 4\n"));
    iDevice = 0;
    ASSERT_EQ(OpenDevice(LOCK_BAUD_RATE), 0) << "the open ignores its break's status";
    ExchangeResult cut = Read(cells, seen);
    EXPECT_STREQ(OutcomeName(cut.outcome), "lock silent");
    EXPECT_TRUE(cut.interfaceClosed);
    EXPECT_EQ(DeviceIsOpen, 0);
}

TEST_F(LockLinkTest, NothingMovesWithoutAUsableDevice)
{
    struct Case {
        const char *name;
        bool openThenUnplug;
        ExchangeOutcome outcome;
    };
    const Case cases[] = {
        {"no device open: no driver call at all", false, EXCHANGE_NO_DEVICE},
        {"interface unplugged after it was opened", true, EXCHANGE_COMMAND_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lock.bin", pattern(0x40));
        Bind(LockScenario());
        if (c.openThenUnplug) {
            OpenFirst();
            replug("timing = fast\n");
            DWORD count = 99;
            ASSERT_EQ(ft_CreateDeviceInfoList(&count), FT_OK); // the bus is looked at again
            ASSERT_EQ(count, 0u);
        }
        Bytes cells;
        SeenByObserver seen;
        ExchangeResult read = Read(cells, seen);
        ExchangeResult write = WriteLockTable(pattern(2).data());
        Bytes readBackCells(250, UNTOUCHED);
        ExchangeResult readBack = ReadLockTableAside(EXCHANGE_READ_BACK, readBackCells.data());
        // The first exchange finds an unplugged interface gone and closes
        // it: the others make no driver call.
        EXPECT_STREQ(OutcomeName(read.outcome), OutcomeName(c.outcome));
        EXPECT_STREQ(OutcomeName(write.outcome), "no device");
        EXPECT_STREQ(OutcomeName(readBack.outcome), "no device");
        EXPECT_EQ(DeviceIsOpen, 0);
        EXPECT_EQ(seen.answerBegins, 0);
        EXPECT_EQ(cells, Bytes(250, UNTOUCHED));
        EXPECT_EQ(readBackCells, Bytes(250, UNTOUCHED));
        EXPECT_EQ(read_file("lock.bin"), pattern(0x40));
        if (!c.openThenUnplug) {
            EXPECT_EQ(count_lines_with("FT_"), 0);
        }
        StartAfresh();
    }
}

TEST_F(LockLinkTest, ListOutcomes)
{
    const std::string two = "[device]\nserial = FT4Q1A2B\ndescription = QT52804-WH USB\nchip_id = 0x00AB12CD\n"
                            "[device]\nserial = 0123456789ABCDEF\ndescription = Bench\nchip_id = 0x12\n"
                            "chip_id_fails = yes\n";
    const std::vector<std::string> twoRows = {"SN: FT4Q1A2B: QT52804-WH USB, ID: 00AB12CD",
                                              "SN: 0123456789ABCDEF: Bench, ID: 00000000"};
    struct Case {
        const char *name;
        std::string scenario;
        ListOutcome outcome;
        DWORD detected;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"two interfaces, one chip ID query fails", two, LIST_OK, 2, twoRows},
        {"nothing attached", "", LIST_NONE, 0, {}},
        {"detection fails", two + "[faults]\ncreate_list = 4\n", LIST_DETECTION_FAILED, 0, {}},
        {"list fails", two + "[faults]\nnode_list = 4\n", LIST_NODES_FAILED, 2, {}},
        {"more interfaces than memory holds", two + "[faults]\nlist_count = 0x7FFFFFFF\n", LIST_NODES_FAILED,
         0x7FFFFFFF, {}},
        {"list comes back empty", two + "[faults]\nnode_list_count = 0\n", LIST_OK, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bind("timing = fast\n" + c.scenario);
        InterfaceList list = ListInterfaces();
        EXPECT_EQ(list.outcome, c.outcome);
        EXPECT_EQ(list.detected, c.detected);
        EXPECT_EQ(list.rows, c.rows);
        StartAfresh();
    }
}

TEST_F(LockLinkTest, OpeningOutcomes)
{
    struct Case {
        const char *name;
        std::string faults;
        int result;
        int open;
    };
    const Case cases[] = {
        {"opens", "", 0, 1},
        {"open fails", "open.0 = 3\n", -1, 0},
        {"baud rate fails", "baud = 4\n", -3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bind(LockScenario("", c.faults));
        iDevice = 0;
        EXPECT_EQ(OpenDevice(LOCK_BAUD_RATE), c.result);
        EXPECT_EQ(DeviceIsOpen, c.open);
        EXPECT_EQ(count_lines_with("FT_SetBreakOn"), c.result == 0 ? 1 : 0);
        StartAfresh();
    }
}

// The chosen row's interface is opened by what the row shows: its serial
// number, or where another row shows the same one (copied cables) or none
// at all, its place on the bus; by its place in the list only where the
// driver gave neither, or has no FT_OpenEx. A cable pulled between the
// listing and the choice moves the ones after it up one place: opening
// then fails, and no other interface is opened in its stead.
TEST_F(LockLinkTest, OpeningTheInterfaceTheRowNames)
{
    struct Case {
        const char *name;
        std::string devices, faults;
        DWORD row;
        bool withoutOpenEx;
        int result;
        const char *openLine; // the program's open call as traced ("handle=N": any handle)
    };
    auto device = [](const std::string &serial, const std::string &more = "") {
        return "[device]\n" + (serial.empty() ? "" : "serial = " + serial + "\n") + "description = QT52804-WH USB\n" + more;
    };
    const Case cases[] = {
        {"serial numbers of their own", device("FTAAAA01") + device("FTBBBB02"), "", 1, false, 0,
         "FT_OpenEx(serial=FTBBBB02, index=1, handle=N) = 0"},
        {"a serial number of all 16 characters", device("0123456789ABCDEF"), "", 0, false, 0,
         "FT_OpenEx(serial=0123456789ABCDEF, index=0, handle=N) = 0"},
        {"copied cables: one serial number twice", device("FTCOPY01") + device("FTCOPY01"), "", 1, false, 0,
         "FT_OpenEx(location=0x0221, index=1, handle=N) = 0"},
        {"no serial number", device("FTAAAA01") + device(""), "", 1, false, 0,
         "FT_OpenEx(location=0x0221, index=1, handle=N) = 0"},
        {"neither serial number nor location", device("FTAAAA01") + device("", "location = 0\n"), "", 1, false, 0,
         "FT_Open(index=1, handle=N) = 0"},
        {"a driver without FT_OpenEx", device("FTAAAA01") + device("FTBBBB02"), "", 1, true, 0,
         "FT_Open(index=1, handle=N) = 0"},
        {"the chosen cable pulled before the choice", device("FTAAAA01") + device("FTBBBB02"),
         "unplug_before_open = 0\n", 0, false, -1, "FT_OpenEx(serial=FTAAAA01, handle=-) = 2"},
        {"the chosen copied cable pulled before the choice", device("FTCOPY01") + device("FTCOPY01"),
         "unplug_before_open = 0\n", 0, false, -1, "FT_OpenEx(location=0x0211, handle=-) = 2"},
        {"another cable pulled: the chosen one moved up", device("FTAAAA01") + device("FTBBBB02"),
         "unplug_before_open = 0\n", 1, false, 0, "FT_OpenEx(serial=FTBBBB02, index=0, handle=N) = 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bind("timing = fast\n" + c.devices + (c.faults.empty() ? "" : "[faults]\n" + c.faults));
        InterfaceList list = ListInterfaces();
        ASSERT_EQ(list.outcome, LIST_OK);
        if (c.withoutOpenEx)
            ft_OpenEx = nullptr;
        iDevice = c.row;
        EXPECT_EQ(OpenDevice(LOCK_BAUD_RATE), c.result);
        EXPECT_EQ(DeviceIsOpen, c.result == 0 ? 1 : 0);
        std::vector<std::string> opens;
        for (const std::string &line : trace_bodies())
            if ((line.rfind("FT_Open(", 0) == 0 || line.rfind("FT_OpenEx(", 0) == 0) &&
                line.find(" by FTChipID.dll") == std::string::npos) {
                // The chip-ID library's opens while listing took the first handles.
                size_t handle = line.find("handle=") + 7, end = line.find(')', handle);
                std::string masked = line;
                if (masked.compare(handle, 1, "-") != 0)
                    masked.replace(handle, end - handle, "N");
                opens.push_back(masked);
            }
        ASSERT_EQ(opens.size(), 1u) << "one open, of the chosen interface only";
        EXPECT_EQ(opens[0], c.openLine);
        StartAfresh();
    }
}

TEST_F(LockLinkTest, OpeningWakesTheLockAndClosesAnEarlierDevice)
{
    write_file("lock.bin", pattern(5));
    Bind(LockScenario());
    OpenFirst();
    OpenFirst();
    std::vector<std::string> calls;
    for (const std::string &line : trace_bodies())
        if (line.rfind("FT_", 0) == 0 || line.rfind("LOCK saw", 0) == 0)
            calls.push_back(line.substr(0, line.find('(')));
    const std::vector<std::string> expected = {"FT_Open", "FT_SetBaudRate", "FT_SetBreakOn", "FT_SetBreakOff",
                                               "LOCK saw a break of", "FT_Close",
                                               "FT_Open", "FT_SetBaudRate", "FT_SetBreakOn", "FT_SetBreakOff",
                                               "LOCK saw a break of"};
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); i++)
        EXPECT_EQ(calls[i].substr(0, expected[i].size()), expected[i]) << i;
    EXPECT_EQ(count_lines_with("(too short)"), 0) << "the break lasts the lock's 100 ms";
    EXPECT_EQ(count_lines_with("FT_SetBaudRate(handle=2, baud=9600) = 0"), 1);
}

// ---------------------------------------------------------------- what the diagnostic report learns

namespace {

// Minutes since midnight and seconds, to compare local times of one test.
long SecondsOfDay(const SYSTEMTIME &t)
{
    return t.wHour * 3600L + t.wMinute * 60L + t.wSecond;
}

void KeepDetails(const InterfaceDetails &details, void *context)
{
    static_cast<std::vector<InterfaceDetails> *>(context)->push_back(details);
}

std::vector<InterfaceDetails> AllDetails(ListingSummary *summary)
{
    std::vector<InterfaceDetails> all;
    const InterfaceDetailsReceiver keep = {KeepDetails, &all};
    *summary = ListInterfaceDetails(keep);
    return all;
}

} // namespace

// The last exchange is recorded as its caller was told: kind, outcome and
// bytes, when it was asked for, and the longest driver call for one byte.
TEST_F(LockLinkTest, LastExchangeIsRecordedAsItsCallerWasTold)
{
    struct Case {
        const char *name;
        ExchangeKind kind;
        bool open;
        std::string device, faults;
        DWORD longestAtLeastMs, longestBelowMs;
    };
    const Case cases[] = {
        {"whole read", EXCHANGE_READ, true, "", "", 0, 1000},
        {"a lock that stops: its last read waits out the time-out", EXCHANGE_READ, true, "answer = first 100\n", "",
         1400, 3000},
        {"read fails at byte 123", EXCHANGE_READ, true, "", "read.123 = 4\n", 0, 1000},
        {"whole write", EXCHANGE_WRITE, true, "", "", 0, 1000},
        {"write fails at byte 137", EXCHANGE_WRITE, true, "", "write.137 = 4\n", 0, 1000},
        {"command byte fails", EXCHANGE_WRITE, true, "", "command = 4\n", 0, 1},
        {"no device open", EXCHANGE_READ, false, "", "", 0, 1},
        {"whole read back", EXCHANGE_READ_BACK, true, "", "", 0, 1000},
        {"read back from a lock that stops", EXCHANGE_READ_BACK, true, "answer = first 7\n", "", 1400, 3000},
        {"whole comparison", EXCHANGE_COMPARE, true, "", "", 0, 1000},
        {"comparison with a silent lock", EXCHANGE_COMPARE, true, "answer = silent\n", "", 1400, 3000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("lock.bin", pattern(0x31));
        Bind(LockScenario(c.device, c.faults));
        if (c.open)
            OpenFirst();
        SYSTEMTIME before, after;
        GetLocalTime(&before);
        ExchangeResult result;
        if (c.kind == EXCHANGE_WRITE) {
            result = WriteLockTable(pattern(0x77).data());
        } else if (c.kind == EXCHANGE_READ_BACK || c.kind == EXCHANGE_COMPARE) {
            Bytes cells(250);
            result = ReadLockTableAside(c.kind, cells.data());
        } else {
            Bytes cells;
            SeenByObserver seen;
            result = Read(cells, seen);
        }
        GetLocalTime(&after);
        const ExchangeRecord &record = LastLockExchange();
        EXPECT_TRUE(record.made);
        EXPECT_EQ(record.kind, c.kind);
        EXPECT_STREQ(OutcomeName(record.outcome), OutcomeName(result.outcome));
        EXPECT_EQ(record.bytes, result.bytes);
        EXPECT_GE(SecondsOfDay(record.startedAt), SecondsOfDay(before));
        EXPECT_LE(SecondsOfDay(record.startedAt), SecondsOfDay(after));
        EXPECT_GE(record.longestByteWaitUs, c.longestAtLeastMs * 1000);
        EXPECT_LT(record.longestByteWaitUs, c.longestBelowMs * 1000);
        StartAfresh();
    }
}

// Every interface of the driver's list with its chip-ID words, read by the
// chip-ID library's rules: one the program has open through its handle,
// another opened, read and closed, one without a chip ID not opened at all.
TEST_F(LockLinkTest, InterfaceDetailsFollowTheChipIdLibrarysRules)
{
    write_file("lock.bin", pattern(0x31));
    Bind("timing = fast\n"
         "[device]\nserial = R0\ndescription = QT52804-WH USB\nchip_id = 0x00AB12CD\nlock = lock.bin\n"
         "[device]\nserial = H1\ntype = 6\nchip_id = 0x11111111\n"
         "[device]\nserial = R2\nchip_id = 0x22222222\nchip_id_fails = yes\n"
         "[device]\nserial = R3\nchip_id = 0x33333333\n");
    OpenFirst();
    const int opensBefore = count_lines_with("FT_Open(");
    ListingSummary summary;
    std::vector<InterfaceDetails> all = AllDetails(&summary);
    EXPECT_EQ(summary.outcome, LISTING_OK);
    EXPECT_TRUE(summary.canReadEeprom);
    ASSERT_EQ(summary.count, 4u);
    ASSERT_EQ(all.size(), 4u);

    struct Expected {
        const char *serial;
        DWORD flags, type;
        EepromWords eeprom;
        FTID_STATUS eepromStatus;
        uint32_t chipId;   // the words' ID, and the library's answer
        FTID_STATUS libraryStatus;
    } const expected[] = {
        {"R0", FT_FLAGS_OPENED, 5, EEPROM_WORDS_READ, FTID_SUCCESS, 0x00AB12CD, FTID_SUCCESS},
        {"H1", 0, 6, EEPROM_WORDS_NONE, FTID_SUCCESS, 0, FTID_DEVICE_NOT_FOUND},
        {"R2", 0, 5, EEPROM_WORDS_FAILED, FTID_IO_ERROR, 0, FTID_IO_ERROR},
        {"R3", 0, 5, EEPROM_WORDS_READ, FTID_SUCCESS, 0x33333333, FTID_SUCCESS},
    };
    for (size_t i = 0; i < all.size(); i++) {
        SCOPED_TRACE(expected[i].serial);
        const InterfaceDetails &d = all[i];
        EXPECT_EQ(d.index, i);
        EXPECT_EQ(d.detailStatus, (FT_STATUS)FT_OK);
        EXPECT_STREQ(d.serial, expected[i].serial);
        EXPECT_EQ(d.flags & FT_FLAGS_OPENED, expected[i].flags);
        EXPECT_EQ(d.type, expected[i].type);
        EXPECT_EQ(d.eeprom, expected[i].eeprom);
        if (d.eeprom != EEPROM_WORDS_NONE) {
            EXPECT_EQ(d.eepromStatus, expected[i].eepromStatus);
        }
        if (d.eeprom == EEPROM_WORDS_READ) {
            EXPECT_EQ(ChipIdFromEepromWords(d.word43, d.word44), expected[i].chipId);
        }
        EXPECT_TRUE(d.libraryAsked);
        EXPECT_EQ(d.libraryStatus, expected[i].libraryStatus);
        EXPECT_EQ(d.libraryChipId, expected[i].chipId);
    }
    // The program's own opens: R2 and R3, each closed again; R0 read through handle 1.
    std::vector<std::string> programOpens, programCloses;
    for (const std::string &line : trace_bodies()) {
        if (line.find(" by ") != std::string::npos)
            continue;
        if (line.rfind("FT_Open(", 0) == 0)
            programOpens.push_back(line);
        if (line.rfind("FT_Close(", 0) == 0)
            programCloses.push_back(line);
    }
    ASSERT_EQ(programOpens.size(), (size_t)opensBefore + 2) << "R2 and R3 only";
    EXPECT_EQ(programOpens[opensBefore].substr(0, 16), "FT_Open(index=2,");
    EXPECT_EQ(programOpens[opensBefore + 1].substr(0, 16), "FT_Open(index=3,");
    EXPECT_EQ(programCloses.size(), 2u) << "each interface opened for the words is closed again";
    EXPECT_EQ(count_lines_with("FT_ReadEE(handle=1, offset=0x43, value=0x37CC) = 0"), 2)
        << "R0 read through the program's handle, by the report and by the chip-ID library";
    EXPECT_EQ(DeviceIsOpen, 1);
    Bytes cells;
    SeenByObserver seen;
    EXPECT_STREQ(OutcomeName(Read(cells, seen).outcome), "done") << "the open interface still reads its lock";
}

// A driver without FT_ReadEE (as the serial-port bridge): nothing is
// opened for words it cannot read; the list is told all the same.
TEST_F(LockLinkTest, InterfaceDetailsWithADriverWithoutReadEE)
{
    std::string variant = "Z:" + std::string(SIM_VARIANTS_DIR) + "/ftd2xx_no_FT_ReadEE/FTD2XX.dll";
    for (char &c : variant)
        if (c == '/')
            c = '\\';
    ASSERT_TRUE(CopyFileA(variant.c_str(), (dir + "FTD2XX.dll").c_str(), FALSE)) << variant;
    // The binding takes the driver beside the test's program; this one is
    // loaded as the driver in its place (the listing works with ftModule,
    // and the chip-ID library with the driver the process has loaded).
    const std::string scenario = "timing = fast\n[device]\nserial = R0\nchip_id = 0x00AB12CD\n";
    write_file("test.scenario", Bytes(scenario.begin(), scenario.end()));
    SetEnvironmentVariableA("QT52804_SIM", (dir + "test.scenario").c_str());
    ftModule = LoadLibraryA((dir + "FTD2XX.dll").c_str());
    ASSERT_NE(ftModule, nullptr);
    ASSERT_EQ(LoadFTCHIPIDDLL(), 1);
    ListingSummary summary;
    std::vector<InterfaceDetails> all = AllDetails(&summary);
    EXPECT_EQ(summary.outcome, LISTING_OK);
    EXPECT_FALSE(summary.canReadEeprom);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].eeprom, EEPROM_WORDS_NONE);
    EXPECT_STREQ(all[0].serial, "R0");
    EXPECT_EQ(count_lines_with("FT_Open("), 0);
}
