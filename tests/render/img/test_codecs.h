#pragma once
// Small in-memory encoders (libpng, libjpeg) and a bare libjpeg decode, for
// building test images and their expected samples.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Resource.h"

namespace ImgTest {

using Bytes = std::vector<uint8_t>;

struct PngParams {
    int width = 1;
    int height = 1;
    int colorType = 2; // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    // Raw samples, rows packed (bit depth 8: one byte per sample; 16: two
    // bytes big-endian; under 8: packed as in the file).
    Bytes samples;
    // Palette as RGB triples, and tRNS alpha values (palette) or one grey /
    // RGB value given as 16-bit samples (other colour types).
    Bytes palette;
    Bytes trnsAlpha;
    std::vector<uint16_t> trnsColor;
};

Bytes encodePNG(const PngParams& params);

// RGB (components 3) or grey (components 1) samples, rows packed.
Bytes encodeJPEG(int width, int height, int components, const Bytes& samples, int quality = 95,
                 bool progressive = false);

// What libjpeg alone makes of the bytes, as RGB samples; empty on error.
Bytes decodeJPEGtoRGB(const Bytes& jpeg, int* width = nullptr, int* height = nullptr);

Core::Ref<Core::Resource> makeResource(const std::string& name, const Bytes& data);

} // namespace ImgTest
