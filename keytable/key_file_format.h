// The key file's byte format: the table's cells 0..250 in order, each 0x0A
// stored as 0x0D 0x0A. Reading turns 0x0D 0x0A back into 0x0A; any other
// 0x0D stays itself, and 0x1A is an ordinary data byte. Files of the earlier
// 250-cell format load the same way (they simply end one cell sooner).
#pragma once

#include <cstddef>

// Longest file that can matter when loading `cells` cells: every cell a 0x0A.
constexpr std::size_t KeyFileBytesNeeded(std::size_t cells) { return 2 * cells; }

// Writes the file bytes that store `count` cells into `fileBytes`, which has
// room for `room` bytes, KeyFileBytesNeeded(count) being always enough;
// stops before a cell that would not fit. Returns how many bytes it wrote.
std::size_t EncodeKeyFile(const unsigned char *cells, std::size_t count, unsigned char *fileBytes, std::size_t room);

// Decodes file bytes into at most maxCells data bytes at `cells`; returns how
// many were produced. Cells past that number are not touched.
std::size_t DecodeKeyFile(const unsigned char *fileBytes, std::size_t fileSize, unsigned char *cells,
                          std::size_t maxCells);
