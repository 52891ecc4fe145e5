// Packed RGB (three bytes a pixel, red first) from the control's BGRx pixels, for encoders that
// take no fourth byte. One row at a time; rows of the frame's buffer are written whole.
#pragma once

#include <cstddef>
#include <cstdint>

// Packs pixels BGRx words (0x00RRGGBB on this little-endian machine) into exactly 3 * pixels
// bytes at to.
void PackRgbRow(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels);

// The two ways, so that tests can hold one against the other. The vector one returns false
// without packing when the processor lacks SSSE3.
void PackRgbRowScalar(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels);
bool PackRgbRowVector(const std::uint32_t* from, std::uint8_t* to, std::size_t pixels);
