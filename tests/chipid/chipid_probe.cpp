// A program that uses FTChipID.dll alone, as another caller than ours may:
// it loads the chip-ID library from its own folder, asks one chip ID and
// writes "<status> <id> <driver still loaded: 0 or 1>" to a file.
// Usage: chipid_probe <index> <result file>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "d2xx.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    HMODULE library = LoadLibraryA("FTChipID.dll");
    if (library == NULL)
        return 3;
    PtrToFTID_GetDeviceChipID query = reinterpret_cast<PtrToFTID_GetDeviceChipID>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(library, "FTID_GetDeviceChipID")));
    if (query == NULL)
        return 4;
    unsigned long id = 0x5A5A5A5A;
    FTID_STATUS status = query(std::strtoul(argv[1], NULL, 10), &id);
    int driverLoaded = GetModuleHandleA("FTD2XX.dll") != NULL;
    FILE *out = std::fopen(argv[2], "wb");
    if (out == NULL)
        return 5;
    std::fprintf(out, "%lu %08lX %d\n", status, id, driverLoaded);
    std::fclose(out);
    return 0;
}
