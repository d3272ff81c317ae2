#include "interface_list.h"

#include <cstdio>
#include <cstdlib>

#include "FTCHIPIDMODULE.h"
#include "FTD2XXMODULE.h"
#include "listed_interfaces.h"
#include "store_time.h"

ListSummary ListInterfaceRows(const RowReceiver &receiver)
{
    ListSummary summary = {LIST_OK, 0};
    // The chip-ID library opens every interface it reads: not while the lock
    // stores a table just written.
    WaitUntilTableStored();
    // Rows of an earlier listing name nothing any more.
    ForgetListedInterfaces();
    DWORD count = 0;
    ftStatus = ft_CreateDeviceInfoList(&count);
    if (ftStatus != FT_OK) {
        summary.outcome = LIST_DETECTION_FAILED;
        return summary;
    }
    summary.detected = count;
    if (count == 0) {
        summary.outcome = LIST_NONE;
        return summary;
    }

    DWORD allocated = count;
    FT_DEVICE_LIST_INFO_NODE *nodes =
        static_cast<FT_DEVICE_LIST_INFO_NODE *>(std::calloc(allocated, sizeof(FT_DEVICE_LIST_INFO_NODE)));
    if (nodes != NULL)
        ftStatus = ft_GetDeviceInfoList(nodes, &count);
    if (nodes == NULL || ftStatus != FT_OK) {
        std::free(nodes);
        summary.outcome = LIST_NODES_FAILED;
        return summary;
    }

    // The driver may write back another count: never read past what was allocated.
    DWORD rows = count < allocated ? count : allocated;
    if (!KeepListedInterfaces(rows)) {
        std::free(nodes);
        summary.outcome = LIST_NODES_FAILED;
        return summary;
    }
    for (DWORD i = 0; i < rows; i++) {
        SetListedInterface(i, nodes[i].SerialNumber, nodes[i].LocId);
        // A failed query must not show the previous device's ID.
        unsigned long chipId = 0;
        ftid_GetDeviceChipID(i, &chipId);
        // The fields need not end with a zero byte: read each only within its size.
        char row[128];
        std::snprintf(row, sizeof(row), "SN: %.16s: %.64s, ID: %08lX", nodes[i].SerialNumber,
                      nodes[i].Description, chipId);
        receiver.rowListed(row, receiver.context);
    }
    std::free(nodes);
    return summary;
}
