#include "chip_id_words.h"

namespace {

// Where each bit of a byte goes: bit 0 to bit 1, bit 1 to 6, 2 to 0, 3 to 7,
// 4 to 3, 5 to 4, 6 to 2 and 7 to 5.
const unsigned char kBitGoesTo[8] = {1, 6, 0, 7, 3, 4, 2, 5};
const uint32_t kChipIdMask = 0xA5F0F7D1;

unsigned ShuffleByte(unsigned byte)
{
    unsigned out = 0;
    for (unsigned bit = 0; bit < 8; bit++)
        if (byte & (1u << bit))
            out |= 1u << kBitGoesTo[bit];
    return out;
}

unsigned UnshuffleByte(unsigned byte)
{
    unsigned out = 0;
    for (unsigned bit = 0; bit < 8; bit++)
        if (byte & (1u << kBitGoesTo[bit]))
            out |= 1u << bit;
    return out;
}

uint32_t EachByte(uint32_t value, unsigned (*change)(unsigned))
{
    uint32_t out = 0;
    for (unsigned shift = 0; shift < 32; shift += 8)
        out |= static_cast<uint32_t>(change((value >> shift) & 0xFF)) << shift;
    return out;
}

uint16_t SwapBytes(uint16_t word)
{
    return static_cast<uint16_t>((word >> 8) | (word << 8));
}

}  // namespace

uint32_t ChipIdFromEepromWords(uint16_t wordHigh, uint16_t wordLow)
{
    uint32_t value = static_cast<uint32_t>(SwapBytes(wordHigh)) << 16 | SwapBytes(wordLow);
    return EachByte(value, ShuffleByte) ^ kChipIdMask;
}

void EepromWordsForChipId(uint32_t chipId, uint16_t *wordHigh, uint16_t *wordLow)
{
    uint32_t value = EachByte(chipId ^ kChipIdMask, UnshuffleByte);
    *wordHigh = SwapBytes(static_cast<uint16_t>(value >> 16));
    *wordLow = SwapBytes(static_cast<uint16_t>(value & 0xFFFF));
}
