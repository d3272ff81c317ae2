// Any file may be picked in the open dialog: decoding must never read or
// write out of bounds, and whatever table it gives must survive a save and a
// load unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoded_key_file.h"

static const std::size_t CELLS = 251;

static void Check(bool condition)
{
    if (!condition)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The loader reads no more than this; the decoder gets exactly what the loader gets.
    std::size_t loaded = size < KeyFileBytesNeeded(CELLS) ? size : KeyFileBytesNeeded(CELLS);
    unsigned char *file = static_cast<unsigned char *>(std::malloc(loaded ? loaded : 1));
    std::memcpy(file, data, loaded);

    unsigned char cells[CELLS + 1];
    cells[CELLS] = 0xA5; // guard: the decoder must stop at the limit
    std::memset(cells, 0x5A, CELLS);
    std::size_t produced = DecodeKeyFile(file, loaded, cells, CELLS);
    Check(produced <= CELLS && produced <= loaded);
    Check(cells[CELLS] == 0xA5);
    // Reading the whole input gives the same table as reading the loader's prefix.
    unsigned char whole[CELLS];
    std::memset(whole, 0x5A, CELLS);
    Check(DecodeKeyFile(data, size, whole, CELLS) == produced);
    Check(std::memcmp(whole, cells, CELLS) == 0);

    // Saving the table and loading it again gives the same cells.
    auto saved = EncodeKeyFile(cells, produced);
    Check(saved.size() >= produced && saved.size() <= 2 * produced);
    unsigned char again[CELLS];
    std::memset(again, 0x5A, CELLS);
    Check(DecodeKeyFile(saved.data(), saved.size(), again, CELLS) == produced);
    Check(std::memcmp(again, cells, CELLS) == 0);

    std::free(file);
    return 0;
}
