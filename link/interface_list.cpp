#include "interface_list.h"

#include <cstdio>
#include <cstdlib>

#include "FTCHIPIDMODULE.h"
#include "FTD2XXMODULE.h"

InterfaceList ListInterfaces()
{
    InterfaceList list = {LIST_OK, 0, {}};
    DWORD count = 0;
    ftStatus = ft_CreateDeviceInfoList(&count);
    if (ftStatus != FT_OK) {
        list.outcome = LIST_DETECTION_FAILED;
        return list;
    }
    list.detected = count;
    if (count == 0) {
        list.outcome = LIST_NONE;
        return list;
    }

    DWORD allocated = count;
    FT_DEVICE_LIST_INFO_NODE *nodes =
        static_cast<FT_DEVICE_LIST_INFO_NODE *>(std::calloc(allocated, sizeof(FT_DEVICE_LIST_INFO_NODE)));
    if (nodes != NULL)
        ftStatus = ft_GetDeviceInfoList(nodes, &count);
    if (nodes == NULL || ftStatus != FT_OK) {
        std::free(nodes);
        list.outcome = LIST_NODES_FAILED;
        return list;
    }

    // The driver may write back another count: never read past what was allocated.
    for (DWORD i = 0; i < count && i < allocated; i++) {
        // A failed query must not show the previous device's ID.
        unsigned long chipId = 0;
        ftid_GetDeviceChipID(i, &chipId);
        // The fields need not end with a zero byte: read each only within its size.
        char row[128];
        std::snprintf(row, sizeof(row), "SN: %.16s: %.64s, ID: %08lX", nodes[i].SerialNumber,
                      nodes[i].Description, chipId);
        list.rows.push_back(row);
    }
    std::free(nodes);
    return list;
}
