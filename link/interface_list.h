// The interfaces the driver reports, one row of text each in the driver's
// order: "SN: <serial>: <description>, ID: <chip ID as 8 hex digits>".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum ListOutcome {
    LIST_OK,
    LIST_DETECTION_FAILED, // FT_CreateDeviceInfoList failed
    LIST_NONE,             // the driver reports no interface
    LIST_NODES_FAILED,     // the driver's list could not be fetched (or not even allocated)
};

struct InterfaceList {
    ListOutcome outcome;
    DWORD detected;                // how many interfaces FT_CreateDeviceInfoList reported
    std::vector<std::string> rows; // one per interface, in the driver's order
};

// Asks the driver for its list and each interface's chip ID.
InterfaceList ListInterfaces();
