// The bridge's text rules: a long Linux device path fitted into the
// description field keeps the end that tells ports apart; a list of COM
// ports names the ports to list.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "port_text_in_strings.h"

namespace {

// Runs two text helpers against tables of cases: bridge_short_device_path, which cuts a path to a
// given room, and bridge_port_numbers, which turns a list into a set of numbers. SCOPED_TRACE
// names the row in a failure.
struct PathCase {
    const char *name;
    std::string path;
    size_t room;
    std::string shown;
};

// A path of 62 characters fits a room of 62 uncut. With a room of 30, keeping /test-port as well
// would make 31 characters. In the last row three dots and the name's last 60 characters fill all
// 63.
const PathCase kPaths[] = {
    {"a short path as it is", "/dev/ttyUSB0", 63, "/dev/ttyUSB0"},
    {"a path that just fits", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 62,
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"},
    {"from a folder boundary on", "/home/user/very/long/folder/test-port/qt52804-test-lock", 30,
     ".../qt52804-test-lock"},
    {"a checkout in a deep folder",
     "/tmp/home/locksmith/projects/service-tools-for-the-workshop/lock-programming-utilities/qt52804/build/"
     "test-port/qt52804-test-lock",
     63, ".../qt52804/build/test-port/qt52804-test-lock"},
    {"a last name longer than the room: its end", "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_"
     "Controller_D-if00-port0", 63, "...-Prolific_Technology_Inc._USB-Serial_Controller_D-if00-port0"},
};

TEST(BridgePortText, LongDevicePathKeepsItsEnd)
{
    for (const PathCase &c : kPaths) {
        SCOPED_TRACE(c.name);
        std::string shown = bridge_short_device_path(c.path, c.room);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), c.room);
    }
}

TEST(BridgePortText, PortListNamesComPortsOnly)
{
    // Letter case and separators do not matter, and com5 with COM5 gives a single 5. The bad names
    // in the last row are dropped without hiding COM7.
    const struct {
        const char *list;
        std::set<unsigned> ports;
    } cases[] = {
        {"COM3,COM12", {3, 12}},
        {"com5; COM1  COM5", {1, 5}},
        {"none", {}},
        {"", {}},
        {"COM0,COMx,COM1234,LPT1,COM7,COM", {7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(bridge_port_numbers(c.list), c.ports);
    }
}

}  // namespace
