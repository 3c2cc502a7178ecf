#pragma once
// Conversion of decoded sample groups (RGB, or RGBA from PNG) into the packed
// pixels of a target format, a row at a time. Shared by the JPEG and PNG loaders.

#include <cstdint>

namespace Img {

enum class SampleSource { JPEG, PNG };

// Converts `count` sample groups of `channels` bytes (3, or 4 with alpha) from
// `in` into pixels of `format`, writing the first at `out` and each next one
// `step` pixels further on. Formats outside 0 ... 10 write nothing.
void convertSamples(SampleSource source, const uint8_t* in, int channels, int count, int format,
                    uint8_t* out, int step);

} // namespace Img
