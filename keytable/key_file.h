// Reading and writing key files on disk. The bytes are read and written in
// binary around the key-file format functions, so a file is the same on every
// system. Nothing here asks the user anything or shows anything: each call
// says what happened and the caller reports it.
#pragma once

#include <cstddef>

#include "key_table.h"

// A key file holds at most the key table's cells 0..250, and at least cells
// 0..249 (the earlier format, which lacks the last byte of key 50).
const std::size_t KEY_FILE_MAX_CELLS = TABLE_CELLS;
const std::size_t KEY_FILE_MIN_CELLS = LOCK_TABLE_BYTES;

enum KeyFileOutcome {
    KEY_FILE_OK,
    KEY_FILE_OPEN_FAILED,  // the file cannot be opened (load) or the target cannot be written (save)
    KEY_FILE_READ_FAILED,  // the file opened but reading it failed; no cell was changed
    KEY_FILE_TOO_LONG,     // the file holds more data than the table has cells: not a key file; no cell was changed
    KEY_FILE_TOO_SHORT,    // the file holds fewer cells than any key file (empty, cut off): no cell was changed
    KEY_FILE_WRITE_FAILED, // the new file could not be written whole; an earlier file is kept as it was
};

// Paths are UTF-16, so that any name the system accepts works, whatever its
// ANSI code page lacks.

// Loads the data bytes of a key file into `maxCells` cells at most (never
// more than KEY_FILE_MAX_CELLS); the cells change only when the whole file
// was read, fits and holds at least KEY_FILE_MIN_CELLS cells, and then only
// as many as the file holds (*loaded says how many).
KeyFileOutcome LoadKeyFile(const wchar_t *path, unsigned char *cells, std::size_t maxCells, std::size_t *loaded);

// Saves `count` cells (at most KEY_FILE_MAX_CELLS). The bytes go to a
// temporary file beside the target, which takes the target's place only once
// every byte is on disk.
KeyFileOutcome SaveKeyFile(const wchar_t *path, const unsigned char *cells, std::size_t count);

// As SaveKeyFile, but only under a name that no file has yet: where one
// has it, nothing is written, *nameTaken is true and the outcome is
// KEY_FILE_OPEN_FAILED.
KeyFileOutcome SaveNewKeyFile(const wchar_t *path, const unsigned char *cells, std::size_t count, bool *nameTaken);
