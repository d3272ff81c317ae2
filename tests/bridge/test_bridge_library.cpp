// The bridge libraries on their own, through Wine's serial ports to the lock
// model on a Linux pseudo-terminal: the port list and its chip IDs, the line
// settings the lock feels, every byte both ways, time-outs, a line that
// hangs up, a port already open, and the calls a COM port cannot do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge_target.h"
#include "d2xx.h"
#include "lock_model.h"
#include "qt_driver.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr FT_STATUS kNotSupported = 17;
constexpr ULONG kUnknownDevice = 3;
constexpr unsigned long kNoChipIdStatus = 4;

struct Api {
#define ENTRY(name) PtrTo##name name = nullptr;
    ENTRY(GetDeviceInfoList) ENTRY(GetDeviceInfoDetail) ENTRY(CreateDeviceInfoList) ENTRY(ListDevices)
    ENTRY(Write) ENTRY(Read) ENTRY(Open) ENTRY(OpenEx) ENTRY(Close) ENTRY(ResetDevice) ENTRY(Purge)
    ENTRY(SetTimeouts) ENTRY(GetQueueStatus) ENTRY(SetDtr) ENTRY(ClrDtr) ENTRY(SetRts) ENTRY(ClrRts)
    ENTRY(GetModemStatus) ENTRY(SetChars) ENTRY(SetLatencyTimer) ENTRY(GetLatencyTimer)
    ENTRY(SetDataCharacteristics) ENTRY(SetFlowControl) ENTRY(SetBreakOn) ENTRY(SetBreakOff) ENTRY(ResetPort)
    ENTRY(GetDeviceInfo) ENTRY(EE_UASize) ENTRY(EE_UARead) ENTRY(EE_UAWrite) ENTRY(SetBitMode) ENTRY(GetBitMode)
    ENTRY(SetEventNotification) ENTRY(GetStatus) ENTRY(GetEventStatus) ENTRY(SetBaudRate)
#undef ENTRY
    PtrToFTID_GetDeviceChipID chipId = nullptr;
};

std::string TestName()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

DWORD Since(DWORD start)
{
    return GetTickCount() - start;
}

// The COM names SERIALCOMM lists, as the system keeps them.
std::vector<std::string> SerialCommPorts()
{
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; i++) {
        char name[256], data[64];
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, (BYTE *)data, &dataSize) != ERROR_SUCCESS)
            break;
        data[dataSize] = '\0';
        names.push_back(data);
    }
    RegCloseKey(key);
    return names;
}

class BridgeLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(qtd::FindTestPort(&port, &why)) << why;
        d2xx = LoadLibraryA(qtd::ToWinePath(bridgetest::BridgeLibrary("FTD2XX.dll")).c_str());
        // Our chip-ID library, as beside the program: it reads through the bridge.
        chipid = LoadLibraryA(qtd::ToWinePath(qtd::ChipIdLibrary()).c_str());
        ASSERT_NE(d2xx, nullptr) << bridgetest::BridgeLibrary("FTD2XX.dll");
        ASSERT_NE(chipid, nullptr) << qtd::ChipIdLibrary();
#define ENTRY(name)                                                                                          \
    api.name = reinterpret_cast<PtrTo##name>(reinterpret_cast<void *>(GetProcAddress(d2xx, "FT_" #name))); \
    ASSERT_NE(api.name, nullptr) << "FT_" #name;
        ENTRY(GetDeviceInfoList) ENTRY(GetDeviceInfoDetail) ENTRY(CreateDeviceInfoList) ENTRY(ListDevices)
        ENTRY(Write) ENTRY(Read) ENTRY(Open) ENTRY(OpenEx) ENTRY(Close) ENTRY(ResetDevice) ENTRY(Purge)
        ENTRY(SetTimeouts) ENTRY(GetQueueStatus) ENTRY(SetDtr) ENTRY(ClrDtr) ENTRY(SetRts) ENTRY(ClrRts)
        ENTRY(GetModemStatus) ENTRY(SetChars) ENTRY(SetLatencyTimer) ENTRY(GetLatencyTimer)
        ENTRY(SetDataCharacteristics) ENTRY(SetFlowControl) ENTRY(SetBreakOn) ENTRY(SetBreakOff) ENTRY(ResetPort)
        ENTRY(GetDeviceInfo) ENTRY(EE_UASize) ENTRY(EE_UARead) ENTRY(EE_UAWrite) ENTRY(SetBitMode) ENTRY(GetBitMode)
        ENTRY(SetEventNotification) ENTRY(GetStatus) ENTRY(GetEventStatus) ENTRY(SetBaudRate)
#undef ENTRY
        api.chipId = reinterpret_cast<PtrToFTID_GetDeviceChipID>(
            reinterpret_cast<void *>(GetProcAddress(chipid, "FTID_GetDeviceChipID")));
        ASSERT_NE(api.chipId, nullptr);
    }

    void TearDown() override
    {
        for (FT_HANDLE h : opened)
            api.Close(h);
        model.Stop();
        if (d2xx)
            FreeLibrary(d2xx);
        if (chipid)
            FreeLibrary(chipid);
    }

    void StartLock(const Bytes &table, const qtd::LockModelOptions &options = {})
    {
        ASSERT_TRUE(model.Start(qtd::WorkDirFor(TestName() + "-lock"), port, table, options)) << model.Error();
    }

    std::vector<FT_DEVICE_LIST_INFO_NODE> Nodes()
    {
        DWORD count = 0;
        EXPECT_EQ(api.CreateDeviceInfoList(&count), FT_OK);
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes(count + 1);
        DWORD written = count;
        EXPECT_EQ(api.GetDeviceInfoList(nodes.data(), &written), FT_OK);
        EXPECT_EQ(written, count);
        nodes.resize(count);
        return nodes;
    }

    int TestPortIndex()
    {
        std::vector<FT_DEVICE_LIST_INFO_NODE> nodes = Nodes();
        for (size_t i = 0; i < nodes.size(); i++) {
            if (port.name == nodes[i].SerialNumber)
                return (int)i;
        }
        return -1;
    }

    // Opens the test port as the program does: at 9600 baud, with the
    // program's time-outs (1.5 s a read, 1 s a write).
    FT_HANDLE OpenTestPort(ULONG readMs = 1500, ULONG writeMs = 1000)
    {
        int index = TestPortIndex();
        EXPECT_GE(index, 0) << port.name << " is not listed";
        FT_HANDLE h = nullptr;
        if (index < 0 || api.Open(index, &h) != FT_OK) {
            ADD_FAILURE() << "cannot open " << port.name;
            return nullptr;
        }
        opened.push_back(h);
        EXPECT_EQ(api.SetBaudRate(h, 9600), FT_OK);
        EXPECT_EQ(api.SetTimeouts(h, readMs, writeMs), FT_OK);
        EXPECT_EQ(api.Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
        return h;
    }

    void Close(FT_HANDLE h)
    {
        EXPECT_EQ(api.Close(h), FT_OK);
        opened.erase(std::remove(opened.begin(), opened.end(), h), opened.end());
    }

    // The status of a one-byte write; a write that took nothing within its
    // time-out counts as a failure (FT_OTHER_ERROR), as the program counts it.
    FT_STATUS WriteByte(FT_HANDLE h, unsigned char byte)
    {
        DWORD written = 0xFFFF;
        FT_STATUS st = api.Write(h, &byte, 1, &written);
        return st == FT_OK && written != 1 ? FT_OTHER_ERROR : st;
    }

    // The program's read: "R", then one byte per call until one brings none.
    Bytes ReadTable(FT_HANDLE h)
    {
        Bytes got;
        EXPECT_EQ(WriteByte(h, 'R'), FT_OK);
        for (int k = 0; k < 250; k++) {
            unsigned char byte = 0;
            DWORD n = 0;
            if (api.Read(h, &byte, 1, &n) != FT_OK || n == 0)
                break;
            got.push_back(byte);
        }
        return got;
    }

    // The program's write: "W", its 500 ms pause, then one byte per call.
    void WriteTable(FT_HANDLE h, const Bytes &table)
    {
        ASSERT_EQ(WriteByte(h, 'W'), FT_OK);
        Sleep(500);
        for (unsigned char byte : table)
            ASSERT_EQ(WriteByte(h, byte), FT_OK);
    }

    qtd::TestPort port;
    qtd::LockModel model;
    HMODULE d2xx = nullptr, chipid = nullptr;
    Api api;
    std::vector<FT_HANDLE> opened;
};

// ---------------------------------------------------------------- the list

TEST_F(BridgeLibrary, ListsEveryPortInNumberOrderWithoutChipIds)
{
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes = Nodes();
    ASSERT_FALSE(nodes.empty());
    std::vector<std::string> listed;
    int last = 0;
    for (const FT_DEVICE_LIST_INFO_NODE &node : nodes) {
        std::string serial(node.SerialNumber, strnlen(node.SerialNumber, sizeof node.SerialNumber));
        SCOPED_TRACE(serial);
        ASSERT_EQ(serial.compare(0, 3, "COM"), 0);
        int number = std::atoi(serial.c_str() + 3);
        EXPECT_GT(number, last) << "not in port-number order";
        last = number;
        listed.push_back(serial);
        EXPECT_EQ(node.Type, kUnknownDevice);
        EXPECT_EQ(node.ID, 0u);
        EXPECT_EQ(node.Flags, 0u) << "no port is open";
        EXPECT_EQ(node.ftHandle, nullptr);
        EXPECT_LT(strnlen(node.Description, sizeof node.Description), sizeof node.Description);
        EXPECT_GT(strnlen(node.Description, sizeof node.Description), 0u);
    }
    for (const std::string &name : SerialCommPorts())
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " of SERIALCOMM is missing";

    // The test port is described by the Linux device Wine maps it to.
    int index = TestPortIndex();
    ASSERT_GE(index, 0) << port.name << " is not listed";
    EXPECT_TRUE(bridgetest::DescribesTestPort(nodes[index].Description, port.linkPath))
        << nodes[index].Description << " for " << port.linkPath;

    // The chip-ID library has no FT_ReadEE to read an ID with: none for any
    // port, said plainly, and no crash.
    for (DWORD i = 0; i <= nodes.size(); i++) {
        unsigned long id = 0xDEADBEEF;
        EXPECT_EQ(api.chipId(i, &id), kNoChipIdStatus) << i;
        EXPECT_EQ(id, 0u) << "a made-up chip ID for " << (i < listed.size() ? listed[i] : "a port past the list");
    }
    EXPECT_EQ(api.chipId(0, nullptr), FTID_PASSED_NULL_POINTER);

    // The driver's other listing calls tell the same.
    DWORD number = 0;
    EXPECT_EQ(api.ListDevices(&number, nullptr, 0x80000000), FT_OK);
    EXPECT_EQ(number, nodes.size());
    char name[64] = {};
    EXPECT_EQ(api.ListDevices((PVOID)(uintptr_t)index, name, 0x40000000 | 1), FT_OK);
    EXPECT_EQ(std::string(name), port.name);
    DWORD flags = 9, type = 9, chip = 9, location = 9;
    char serial[16] = {}, description[64] = {};
    FT_HANDLE handle = (FT_HANDLE)1;
    EXPECT_EQ(api.GetDeviceInfoDetail(index, &flags, &type, &chip, &location, serial, description, &handle), FT_OK);
    EXPECT_EQ(std::string(serial), port.name);
    EXPECT_TRUE(bridgetest::DescribesTestPort(description, port.linkPath)) << description << " for " << port.linkPath;
    EXPECT_EQ(type, kUnknownDevice);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(handle, nullptr);
    // A COM port's location is its number, in every listing.
    const DWORD portNumber = (DWORD)std::atoi(port.name.c_str() + 3);
    EXPECT_EQ(location, portNumber);
    EXPECT_EQ(nodes[index].LocId, portNumber);
    DWORD listedLocation = 0;
    EXPECT_EQ(api.ListDevices((PVOID)(uintptr_t)index, &listedLocation, 0x40000000 | 4), FT_OK);
    EXPECT_EQ(listedLocation, portNumber);
    EXPECT_EQ(api.GetDeviceInfoDetail((DWORD)nodes.size(), &flags, &type, &chip, &location, serial, description,
                                      &handle),
              FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(api.Open((int)nodes.size(), &handle), FT_DEVICE_NOT_FOUND);
}

// COM13 is mapped to a link in a folder whose name alone nearly fills the
// description field (scripts/register-test-port): its row keeps the end of
// the path, the link's own name, whatever the checkout's folder.
TEST_F(BridgeLibrary, ALongDevicePathKeepsItsEnd)
{
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes = Nodes();
    auto com13 = std::find_if(nodes.begin(), nodes.end(),
                              [](const FT_DEVICE_LIST_INFO_NODE &node) { return std::string(node.SerialNumber) == "COM13"; });
    ASSERT_NE(com13, nodes.end()) << "COM13 is not listed";
    EXPECT_EQ(std::string(com13->Description), ".../qt52804-long-path-lock");
}

// The Linux launcher names the ports it mapped in QT52804_BRIDGE_PORTS: of
// those, only the ones whose device is there now are listed, in port-number
// order, so that a cable plugged in while the program runs is on the next
// list and one pulled out leaves it; "none" lists none. Without the list,
// every port the system knows is listed, its device there or not (COM13's
// link leads nowhere), as on Windows.
TEST_F(BridgeLibrary, NamedPortsOnlyWhenTheListIsGivenAndTheirDeviceIsThere)
{
    const size_t all = Nodes().size();
    ASSERT_GE(all, 2u);
    auto listed = [&](const char *list) {
        SetEnvironmentVariableA("QT52804_BRIDGE_PORTS", list);
        std::vector<std::string> names;
        for (const FT_DEVICE_LIST_INFO_NODE &node : Nodes())
            names.push_back(node.SerialNumber);
        return names;
    };
    const std::vector<std::string> none, com12 = {"COM12"};
    // No device on either port yet.
    EXPECT_EQ(listed("COM13,com12"), none);

    // Plugged in: the lock model's terminal is COM12's device.
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(5)));
    const struct {
        const char *list;
        std::vector<std::string> listed;
    } cases[] = {
        {"COM13,com12", com12},
        {"COM12 COM99", com12},
        {"COM13", none},
        {"none", none},
    };
    for (const auto &c : cases)
        EXPECT_EQ(listed(c.list), c.listed) << c.list;

    // Open here: still listed, as open, and it still reads.
    SetEnvironmentVariableA("QT52804_BRIDGE_PORTS", "COM12,COM13");
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].Flags & 1, 1u);
    EXPECT_EQ(ReadTable(h), bridgetest::Table(5));
    Close(h);

    // Pulled out: gone from the next list; plugged in again: back.
    ASSERT_TRUE(model.Stop()) << model.LogText();
    EXPECT_EQ(listed("COM12,COM13"), none);
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(6)));
    EXPECT_EQ(listed("COM12,COM13"), com12);

    SetEnvironmentVariableA("QT52804_BRIDGE_PORTS", nullptr);
    EXPECT_EQ(Nodes().size(), all);
}

// ---------------------------------------------------------------- the line

// What the lock records at a command: the terminal's settings.
std::string SettingsAt(const qtd::LockModel &model, unsigned char command)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "TERMIOS 0x%02X ", command);
    std::vector<std::string> seen = model.EventsStartingWith(prefix);
    return seen.empty() ? std::string() : seen.back();
}

TEST_F(BridgeLibrary, EveryByteCrossesUnchangedBothWaysOnA9600Baud8N1RawLine)
{
    const Bytes table = bridgetest::Table(0), other = bridgetest::Table(1);
    ASSERT_NO_FATAL_FAILURE(StartLock(table));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);

    DWORD start = GetTickCount();
    EXPECT_EQ(ReadTable(h), table);
    // The answer comes at the line's pace: 251 bytes of 1.04 ms, and never sooner.
    EXPECT_GE(Since(start), 250u) << "the lock answered faster than 9600 baud";
    std::string settings = SettingsAt(model, 'R');
    EXPECT_NE(settings.find("speed=9600/9600 bits=8 parity=none stop=1 flow=none raw=yes"), std::string::npos)
        << settings << "\n" << model.LogText();

    ASSERT_NO_FATAL_FAILURE(WriteTable(h, other));
    ASSERT_TRUE(model.WaitForEvent("LOCK accepted 250 bytes", 5000)) << model.LogText();
    EXPECT_EQ(model.Memory(), other);
    EXPECT_TRUE(model.EventsStartingWith("LOCK ignored").empty()) << model.LogText();
    settings = SettingsAt(model, 'W');
    EXPECT_NE(settings.find("speed=9600/9600 bits=8 parity=none stop=1 flow=none raw=yes"), std::string::npos)
        << settings;
    // The lock keeps what it took.
    EXPECT_EQ(ReadTable(h), other);
}

// What the line's settings calls change is what the lock feels: a rate or a
// format not its own garbles the command and the lock stays silent; flow
// control eats the lock's XON and XOFF bytes. (A pseudo-terminal always
// carries 8 bits without parity, so those two cannot be tried here.)
enum class Answer { Whole, None, Spoiled };

struct LineCase {
    const char *name;
    std::function<FT_STATUS(const Api &, FT_HANDLE)> change;
    const char *settings;   // part of the lock's record of the line
    Answer answer;
};

std::ostream &operator<<(std::ostream &out, const LineCase &c)
{
    return out << c.name;
}

const LineCase kLineCases[] = {
    {"AtOpening", [](const Api &, FT_HANDLE) { return FT_OK; },
     "speed=9600/9600 bits=8 parity=none stop=1 flow=none raw=yes", Answer::Whole},
    {"Baud19200", [](const Api &api, FT_HANDLE h) { return api.SetBaudRate(h, 19200); }, "speed=19200/19200",
     Answer::None},
    {"Baud4800", [](const Api &api, FT_HANDLE h) { return api.SetBaudRate(h, 4800); }, "speed=4800/4800",
     Answer::None},
    {"TwoStopBits", [](const Api &api, FT_HANDLE h) { return api.SetDataCharacteristics(h, 8, 2, 0); },
     "bits=8 parity=none stop=2", Answer::None},
    {"XonXoff", [](const Api &api, FT_HANDLE h) { return api.SetFlowControl(h, 0x0400, 0x11, 0x13); },
     "flow=xon/xoff raw=no", Answer::Spoiled},
    {"BackToNoFlowControl",
     [](const Api &api, FT_HANDLE h) {
         FT_STATUS st = api.SetFlowControl(h, 0x0400, 0x11, 0x13);
         return st == FT_OK ? api.SetFlowControl(h, 0x0000, 0, 0) : st;
     },
     "speed=9600/9600 bits=8 parity=none stop=1 flow=none raw=yes", Answer::Whole},
};

class LineSettings : public BridgeLibrary, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineSettings, ReachTheLine)
{
    const LineCase &c = GetParam();
    const Bytes table = bridgetest::Table(2);
    ASSERT_NO_FATAL_FAILURE(StartLock(table));
    FT_HANDLE h = OpenTestPort(300, 1000);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(c.change(api, h), FT_OK);
    Bytes got = ReadTable(h);
    std::string settings = SettingsAt(model, 'R');
    EXPECT_NE(settings.find(c.settings), std::string::npos) << settings;
    switch (c.answer) {
    case Answer::Whole:
        EXPECT_EQ(got, table);
        break;
    case Answer::None:
        EXPECT_TRUE(got.empty()) << "the lock answered a garbled command";
        break;
    case Answer::Spoiled:
        EXPECT_FALSE(got.empty());
        EXPECT_NE(got, table) << "flow control left the table whole";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, LineSettings, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase> &info) { return info.param.name; });

TEST_F(BridgeLibrary, BadLineSettingsAreRefusedAndChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(3)));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(api.SetDataCharacteristics(h, 6, 0, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(api.SetDataCharacteristics(h, 8, 1, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(api.SetDataCharacteristics(h, 8, 0, 5), FT_INVALID_PARAMETER);
    EXPECT_EQ(api.SetFlowControl(h, 0x0300, 0x11, 0x13), FT_INVALID_PARAMETER);
    EXPECT_EQ(ReadTable(h), bridgetest::Table(3));
    EXPECT_NE(SettingsAt(model, 'R').find("speed=9600/9600 bits=8 parity=none stop=1 flow=none raw=yes"),
              std::string::npos)
        << SettingsAt(model, 'R');
}

// The lock needs 400 ms after "W" before it takes data: bytes sent sooner
// are lost, and its table stays as it was. (The program waits 500 ms.)
TEST_F(BridgeLibrary, DataSentTooSoonAfterTheWriteCommandIsIgnored)
{
    const Bytes table = bridgetest::Table(13);
    ASSERT_NO_FATAL_FAILURE(StartLock(table));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WriteByte(h, 'W'), FT_OK);
    for (unsigned char byte : bridgetest::Table(14))
        ASSERT_EQ(WriteByte(h, byte), FT_OK);
    ASSERT_TRUE(qtd::WaitUntil([&] { return model.EventsStartingWith("GOT ").size() == 251; }, 5000))
        << model.LogText();
    EXPECT_EQ(model.EventsStartingWith("LOCK ignored").size(), 250u) << model.LogText();
    EXPECT_TRUE(model.EventsStartingWith("LOCK accepted").empty());
    EXPECT_EQ(model.Memory(), table);
}

// ---------------------------------------------------------------- time-outs

TEST_F(BridgeLibrary, ReadsEndWhenAllBytesCameOrTheTimeRanOut)
{
    const Bytes table = bridgetest::Table(4);
    qtd::LockModelOptions shortAnswer;
    shortAnswer.answer = "first:100";
    ASSERT_NO_FATAL_FAILURE(StartLock(table, shortAnswer));
    FT_HANDLE h = OpenTestPort(800, 1000);
    ASSERT_NE(h, nullptr);

    // All 100 bytes the lock sends in one call, then the time runs out.
    ASSERT_EQ(WriteByte(h, 'R'), FT_OK);
    Bytes got(250);
    DWORD n = 0;
    DWORD start = GetTickCount();
    EXPECT_EQ(api.Read(h, got.data(), 250, &n), FT_OK);
    DWORD spent = Since(start);
    ASSERT_EQ(n, 100u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 100), Bytes(table.begin(), table.begin() + 100));
    EXPECT_GE(spent, 750u) << "the read did not wait its time";
    EXPECT_LT(spent, 3000u);

    // A quiet line: no byte after the time-out, and no failure.
    start = GetTickCount();
    EXPECT_EQ(api.Read(h, got.data(), 1, &n), FT_OK);
    spent = Since(start);
    EXPECT_EQ(n, 0u);
    EXPECT_GE(spent, 750u);
    EXPECT_LT(spent, 3000u);

    // Bytes already waiting come at once, whatever the time-out.
    ASSERT_EQ(WriteByte(h, 'R'), FT_OK);
    DWORD queued = 0;
    ASSERT_TRUE(qtd::WaitUntil([&] { return api.GetQueueStatus(h, &queued) == FT_OK && queued == 100; }, 3000))
        << queued << " bytes queued";
    start = GetTickCount();
    EXPECT_EQ(api.Read(h, got.data(), 100, &n), FT_OK);
    EXPECT_EQ(n, 100u);
    EXPECT_LT(Since(start), 500u);
}

// ---------------------------------------------------------------- a line that hangs up

TEST_F(BridgeLibrary, ALineThatHangsUpInAReadFailsSoonAndStaysFailed)
{
    const Bytes table = bridgetest::Table(5);
    qtd::LockModelOptions options;
    options.hangupAfterAnswer = 50;
    ASSERT_NO_FATAL_FAILURE(StartLock(table, options));
    // A long time-out: the port's loss must show well before it runs out.
    FT_HANDLE h = OpenTestPort(4000, 1000);
    ASSERT_NE(h, nullptr);

    ASSERT_EQ(WriteByte(h, 'R'), FT_OK);
    Bytes got(50);
    DWORD n = 0;
    EXPECT_EQ(api.Read(h, got.data(), 50, &n), FT_OK);
    EXPECT_EQ(n, 50u);
    EXPECT_EQ(got, Bytes(table.begin(), table.begin() + 50));
    unsigned char byte = 0;
    DWORD start = GetTickCount();
    EXPECT_EQ(api.Read(h, &byte, 1, &n), FT_IO_ERROR) << "a hung-up line taken for a quiet one";
    EXPECT_EQ(n, 0u);
    EXPECT_LT(Since(start), 3000u) << "the loss showed only when the time-out ran out";
    ASSERT_TRUE(model.WaitForEvent("HANGUP", 1000)) << model.LogText();

    // Every later call fails at once, until the port is closed.
    DWORD written = 0;
    start = GetTickCount();
    EXPECT_EQ(api.Read(h, &byte, 1, &n), FT_IO_ERROR);
    EXPECT_EQ(api.Write(h, &byte, 1, &written), FT_IO_ERROR);
    EXPECT_EQ(api.GetQueueStatus(h, &n), FT_IO_ERROR);
    EXPECT_EQ(api.SetBaudRate(h, 9600), FT_IO_ERROR);
    EXPECT_EQ(api.Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_IO_ERROR);
    EXPECT_LT(Since(start), 500u);
    Close(h);
    EXPECT_EQ(api.Close(h), FT_INVALID_HANDLE);
}

TEST_F(BridgeLibrary, AReadWithoutTimeOutEndsWhenTheLineHangsUp)
{
    qtd::LockModelOptions options;
    options.hangupAfterAnswer = 10;
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(6), options));
    FT_HANDLE h = OpenTestPort(0, 0);   // the driver's default: wait for all bytes
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WriteByte(h, 'R'), FT_OK);
    Bytes got(250);
    DWORD n = 0;
    DWORD start = GetTickCount();
    EXPECT_EQ(api.Read(h, got.data(), 250, &n), FT_IO_ERROR);
    EXPECT_EQ(n, 10u);
    EXPECT_LT(Since(start), 5000u);
}

TEST_F(BridgeLibrary, ALineThatHangsUpBeforeTheDataFailsTheWrite)
{
    const Bytes table = bridgetest::Table(7);
    qtd::LockModelOptions options;
    options.hangupOnWrite = true;
    ASSERT_NO_FATAL_FAILURE(StartLock(table, options));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WriteByte(h, 'W'), FT_OK);
    ASSERT_TRUE(model.WaitForEvent("HANGUP", 3000)) << model.LogText();
    DWORD start = GetTickCount();
    EXPECT_EQ(WriteByte(h, table[0]), FT_IO_ERROR);
    EXPECT_LT(Since(start), 2500u);
    EXPECT_EQ(model.Memory(), table);
}

// ---------------------------------------------------------------- a port in use

TEST_F(BridgeLibrary, APortIsOpenedOnceAndShowsAsOpenMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(8)));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    int index = TestPortIndex();
    ASSERT_GE(index, 0);
    std::vector<FT_DEVICE_LIST_INFO_NODE> nodes = Nodes();
    EXPECT_EQ(nodes[index].Flags & 1, 1u);
    EXPECT_EQ(nodes[index].ftHandle, h);

    FT_HANDLE second = nullptr;
    EXPECT_EQ(api.Open(index, &second), FT_DEVICE_NOT_OPENED);
    char name[16];
    lstrcpynA(name, port.name.c_str(), sizeof name);
    EXPECT_EQ(api.OpenEx(name, 1, &second), FT_DEVICE_NOT_OPENED);
    const PVOID location = (PVOID)(uintptr_t)nodes[index].LocId;
    EXPECT_EQ(api.OpenEx(location, 4, &second), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(second, nullptr);

    Close(h);
    EXPECT_EQ(Nodes()[index].Flags & 1, 0u);
    // Opened again by its location (the number of its port), then by name.
    ASSERT_EQ(api.OpenEx(location, 4, &second), FT_OK) << "closed, yet it cannot be opened again";
    EXPECT_EQ(Nodes()[index].ftHandle, second);
    Close(second);
    EXPECT_EQ(api.OpenEx((PVOID)(uintptr_t)9999, 4, &second), FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(api.OpenEx(name, 1, &second), FT_OK) << "closed, yet it cannot be opened again";
    opened.push_back(second);
    EXPECT_EQ(api.SetBaudRate(second, 9600), FT_OK);
    EXPECT_EQ(api.SetTimeouts(second, 1500, 1000), FT_OK);
    EXPECT_EQ(ReadTable(second), bridgetest::Table(8));
}

// The system keeps the port's name when its device is gone (a cable
// unplugged under Wine; a driver that keeps its name on Windows): listed,
// but the open fails, and leaves the port free for a later try.
TEST_F(BridgeLibrary, APortWhoseDeviceIsGoneFailsToOpen)
{
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(12)));
    ASSERT_TRUE(model.Stop()) << model.LogText();
    int index = TestPortIndex();
    ASSERT_GE(index, 0) << port.name << " is not listed";
    FT_HANDLE h = nullptr;
    EXPECT_EQ(api.Open(index, &h), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(Nodes()[index].Flags & 1, 0u) << "a failed open left the port taken";

    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(12)));
    h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ReadTable(h), bridgetest::Table(12));
}

// ---------------------------------------------------------------- what a COM port cannot do

struct CallCase {
    const char *name;
    std::function<FT_STATUS(const Api &, FT_HANDLE)> call;
    FT_STATUS onTheModelsLine;   // a pseudo-terminal: no modem lines, no USB chip
};

std::ostream &operator<<(std::ostream &out, const CallCase &c)
{
    return out << c.name;
}

const CallCase kCallCases[] = {
    {"ResetDevice", [](const Api &a, FT_HANDLE h) { return a.ResetDevice(h); }, kNotSupported},
    {"ResetPort", [](const Api &a, FT_HANDLE h) { return a.ResetPort(h); }, kNotSupported},
    {"SetLatencyTimer", [](const Api &a, FT_HANDLE h) { return a.SetLatencyTimer(h, 2); }, kNotSupported},
    {"GetLatencyTimer", [](const Api &a, FT_HANDLE h) { UCHAR v = 0; return a.GetLatencyTimer(h, &v); }, kNotSupported},
    {"EE_UASize", [](const Api &a, FT_HANDLE h) { DWORD v = 0; return a.EE_UASize(h, &v); }, kNotSupported},
    {"EE_UARead", [](const Api &a, FT_HANDLE h) { UCHAR b[8]; DWORD v = 0; return a.EE_UARead(h, b, 8, &v); }, kNotSupported},
    {"EE_UAWrite", [](const Api &a, FT_HANDLE h) { UCHAR b[8] = {}; return a.EE_UAWrite(h, b, 8); }, kNotSupported},
    {"SetBitMode", [](const Api &a, FT_HANDLE h) { return a.SetBitMode(h, 0xFF, 1); }, kNotSupported},
    {"GetBitMode", [](const Api &a, FT_HANDLE h) { UCHAR v = 0; return a.GetBitMode(h, &v); }, kNotSupported},
    {"SetEventNotification", [](const Api &a, FT_HANDLE h) { return a.SetEventNotification(h, 1, nullptr); }, kNotSupported},
    {"GetEventStatus", [](const Api &a, FT_HANDLE h) { DWORD v = 0; return a.GetEventStatus(h, &v); }, kNotSupported},
    {"SetDtr", [](const Api &a, FT_HANDLE h) { return a.SetDtr(h); }, kNotSupported},
    {"ClrDtr", [](const Api &a, FT_HANDLE h) { return a.ClrDtr(h); }, kNotSupported},
    {"SetRts", [](const Api &a, FT_HANDLE h) { return a.SetRts(h); }, kNotSupported},
    {"ClrRts", [](const Api &a, FT_HANDLE h) { return a.ClrRts(h); }, kNotSupported},
    {"GetModemStatus", [](const Api &a, FT_HANDLE h) { ULONG v = 0; return a.GetModemStatus(h, &v); }, kNotSupported},
    {"GetQueueStatus", [](const Api &a, FT_HANDLE h) { DWORD v = 9; return a.GetQueueStatus(h, &v); }, FT_OK},
    {"GetStatus", [](const Api &a, FT_HANDLE h) { DWORD r, t, e; return a.GetStatus(h, &r, &t, &e); }, FT_OK},
    {"SetChars", [](const Api &a, FT_HANDLE h) { return a.SetChars(h, 0x7E, 1, 0, 0); }, FT_OK},
    {"GetDeviceInfo", [](const Api &a, FT_HANDLE h) { FT_DEVICE t; DWORD id; char s[16], d[64]; return a.GetDeviceInfo(h, &t, &id, s, d, nullptr); }, FT_OK},
    {"Purge", [](const Api &a, FT_HANDLE h) { return a.Purge(h, 3); }, FT_OK},
    {"SetTimeouts", [](const Api &a, FT_HANDLE h) { return a.SetTimeouts(h, 1500, 1000); }, FT_OK},
};

class OtherCalls : public BridgeLibrary, public ::testing::WithParamInterface<CallCase> {};

// Answered for an open port as the port can, a "not supported" where it
// cannot; "invalid handle" for a handle that is not open; and the line
// still works afterwards.
TEST_P(OtherCalls, AnswerHonestlyAndLeaveTheLineWorking)
{
    const CallCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(9)));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(c.call(api, h), c.onTheModelsLine);
    EXPECT_EQ(c.call(api, (FT_HANDLE)(uintptr_t)0x7777), FT_INVALID_HANDLE);
    EXPECT_EQ(c.call(api, nullptr), FT_INVALID_HANDLE);
    EXPECT_EQ(ReadTable(h), bridgetest::Table(9));
}

INSTANTIATE_TEST_SUITE_P(Calls, OtherCalls, ::testing::ValuesIn(kCallCases),
                         [](const ::testing::TestParamInfo<CallCase> &info) { return info.param.name; });

// A break where the port can send one; a pseudo-terminal cannot, and Wine
// answers that with success or an error by version. Either way the line
// goes on working.
TEST_F(BridgeLibrary, ABreakNeverSpoilsTheLine)
{
    ASSERT_NO_FATAL_FAILURE(StartLock(bridgetest::Table(10)));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    FT_STATUS on = api.SetBreakOn(h);
    Sleep(100);
    FT_STATUS off = api.SetBreakOff(h);
    EXPECT_TRUE(on == FT_OK || on == kNotSupported) << on;
    EXPECT_TRUE(off == FT_OK || off == kNotSupported) << off;
    EXPECT_EQ(on, off);
    EXPECT_EQ(ReadTable(h), bridgetest::Table(10));
}

TEST_F(BridgeLibrary, DetailsOfAnOpenPortAndQueueCounts)
{
    const Bytes table = bridgetest::Table(11);
    ASSERT_NO_FATAL_FAILURE(StartLock(table));
    FT_HANDLE h = OpenTestPort();
    ASSERT_NE(h, nullptr);
    FT_DEVICE type = 99;
    DWORD id = 99;
    char serial[16] = {}, description[64] = {};
    EXPECT_EQ(api.GetDeviceInfo(h, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, kUnknownDevice);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(std::string(serial), port.name);
    EXPECT_TRUE(bridgetest::DescribesTestPort(description, port.linkPath)) << description << " for " << port.linkPath;

    ASSERT_EQ(WriteByte(h, 'R'), FT_OK);
    DWORD rx = 0, tx = 9, events = 9;
    ASSERT_TRUE(qtd::WaitUntil([&] { return api.GetStatus(h, &rx, &tx, &events) == FT_OK && rx == 250; }, 3000)) << rx;
    EXPECT_EQ(events, 0u);
    EXPECT_EQ(api.Purge(h, FT_PURGE_RX), FT_OK);
    EXPECT_EQ(api.GetQueueStatus(h, &rx), FT_OK);
    EXPECT_EQ(rx, 0u);
}

}  // namespace
