// The driver's interface rows (link/interface_list.h) gathered in memory,
// for the tests, which compare whole lists (the program itself puts each
// row straight into its list box).
#pragma once

#include <string>
#include <vector>

#include "interface_list.h"

struct InterfaceList {
    ListOutcome outcome;
    DWORD detected;                // how many interfaces FT_CreateDeviceInfoList reported
    std::vector<std::string> rows; // one per interface, in the driver's order
};

inline InterfaceList ListInterfaces()
{
    InterfaceList list = {LIST_OK, 0, {}};
    const RowReceiver keep = {[](const char *row, void *rows) {
                                  static_cast<std::vector<std::string> *>(rows)->push_back(row);
                              },
                              &list.rows};
    ListSummary summary = ListInterfaceRows(keep);
    list.outcome = summary.outcome;
    list.detected = summary.detected;
    return list;
}
