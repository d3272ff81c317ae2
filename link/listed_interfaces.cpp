#include "listed_interfaces.h"

#include <cstdlib>
#include <cstring>

static RowIdentity *listedRows;
static DWORD listedCount;

OpenWay OpenWayOf(const RowIdentity *rows, DWORD count, DWORD row)
{
    const RowIdentity &chosen = rows[row];
    bool serialNamesIt = chosen.serial[0] != '\0';
    for (DWORD i = 0; serialNamesIt && i < count; i++) {
        if (i != row && std::strcmp(rows[i].serial, chosen.serial) == 0)
            serialNamesIt = false;
    }
    if (serialNamesIt)
        return OPEN_BY_SERIAL;
    if (chosen.location != 0)
        return OPEN_BY_LOCATION;
    return OPEN_BY_POSITION;
}

void ForgetListedInterfaces()
{
    std::free(listedRows);
    listedRows = NULL;
    listedCount = 0;
}

bool KeepListedInterfaces(DWORD count)
{
    ForgetListedInterfaces();
    listedRows = static_cast<RowIdentity *>(std::calloc(count ? count : 1, sizeof(RowIdentity)));
    if (listedRows == NULL)
        return false;
    listedCount = count;
    return true;
}

void SetListedInterface(DWORD row, const char *serialField, DWORD location)
{
    if (row >= listedCount)
        return;
    // The driver's field need not end with a zero byte: 16 characters at most.
    std::memcpy(listedRows[row].serial, serialField, 16);
    listedRows[row].serial[16] = '\0';
    listedRows[row].location = location;
}

bool ListedInterfaceAt(DWORD row, RowIdentity *listed, OpenWay *way)
{
    if (row >= listedCount)
        return false;
    *listed = listedRows[row];
    *way = OpenWayOf(listedRows, listedCount, row);
    return true;
}
