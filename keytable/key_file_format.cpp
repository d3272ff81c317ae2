#include "key_file_format.h"

std::vector<unsigned char> EncodeKeyFile(const unsigned char *cells, std::size_t count)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(KeyFileBytesNeeded(count));
    for (std::size_t i = 0; i < count; i++) {
        if (cells[i] == 0x0A)
            bytes.push_back(0x0D);
        bytes.push_back(cells[i]);
    }
    return bytes;
}

std::size_t DecodeKeyFile(const unsigned char *fileBytes, std::size_t fileSize, unsigned char *cells,
                          std::size_t maxCells)
{
    std::size_t produced = 0;
    std::size_t pos = 0;
    while (produced < maxCells && pos < fileSize) {
        unsigned char byte = fileBytes[pos++];
        if (byte == 0x0D && pos < fileSize && fileBytes[pos] == 0x0A)
            byte = fileBytes[pos++];
        cells[produced++] = byte;
    }
    return produced;
}
