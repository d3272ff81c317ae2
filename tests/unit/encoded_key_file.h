// The key file's bytes (keytable/key_file_format.h) in a vector, for the
// tests, which compare whole files (the program itself encodes into a
// buffer of the key table's size).
#pragma once

#include <cstddef>
#include <vector>

#include "key_file_format.h"

inline std::vector<unsigned char> EncodeKeyFile(const unsigned char *cells, std::size_t count)
{
    std::vector<unsigned char> bytes(KeyFileBytesNeeded(count));
    bytes.resize(EncodeKeyFile(cells, count, bytes.data(), bytes.size()));
    return bytes;
}
