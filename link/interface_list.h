// The interfaces the driver reports, one row of text each in the driver's
// order: "SN: <serial>: <description>, ID: <chip ID as 8 hex digits>".
#pragma once

#include <windows.h>

enum ListOutcome {
    LIST_OK,
    LIST_DETECTION_FAILED, // FT_CreateDeviceInfoList failed
    LIST_NONE,             // the driver reports no interface
    LIST_NODES_FAILED,     // the driver's list could not be fetched (or not even allocated)
};

// Told each row as soon as it is made, so that it goes straight into a
// list box; the text lives only during the call.
struct RowReceiver {
    void (*rowListed)(const char *row, void *context);
    void *context;
};

struct ListSummary {
    ListOutcome outcome;
    DWORD detected; // how many interfaces FT_CreateDeviceInfoList reported
};

// Asks the driver for its list and each interface's chip ID, and hands each
// row to `receiver` in the driver's order.
ListSummary ListInterfaceRows(const RowReceiver &receiver);
