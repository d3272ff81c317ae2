// The FTDIChip-ID of an FT232R or FT245R from the two EEPROM words the chip
// keeps it in, and back. Pure arithmetic, no system calls: our chip-ID
// library reads the words, the simulated interfaces make them.
#pragma once

#include <stdint.h>

// Word offsets of the chip-ID words in the chip's EEPROM (FT_ReadEE).
const uint32_t kChipIdWordHigh = 0x43;
const uint32_t kChipIdWordLow = 0x44;

// A word's low byte is the first byte the chip sends, as FT_ReadEE returns it.
uint32_t ChipIdFromEepromWords(uint16_t wordHigh, uint16_t wordLow);
// The two words whose chip ID is `chipId`: the inverse of the above.
void EepromWordsForChipId(uint32_t chipId, uint16_t *wordHigh, uint16_t *wordLow);
