#include "key_file_format.h"

std::size_t EncodeKeyFile(const unsigned char *cells, std::size_t count, unsigned char *fileBytes, std::size_t room)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; i++) {
        if (cells[i] == 0x0A) {
            if (room - written < 2)
                break;
            fileBytes[written++] = 0x0D;
        } else if (room - written < 1) {
            break;
        }
        fileBytes[written++] = cells[i];
    }
    return written;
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
