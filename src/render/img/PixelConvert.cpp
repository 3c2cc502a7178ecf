/*
 * Converts a row of decoded RGB or RGBA sample groups into packed pixels of the target format.
 * Each format chooses which samples to take and how to combine them into a value that storePixel
 * writes in BPP bytes. Every path walks the input by channels bytes and the output by step pixels,
 * which lets the PNG loader place an interlaced pass straight into the image.
 */
#include "render/img/PixelConvert.h"

#include <cstring>

#include "render/img/Image.h"

namespace Img {

namespace {

template <int BPP, class Pack>
void convertLoop(const uint8_t* in, int channels, int count, uint8_t* out, int step, Pack pack) {
    // Output stride in bytes: e.g. BPP 4 and step 8 advance 32 bytes per pixel, spacing a pass's
    // pixels 8 apart in the row.
    const int64_t stride = int64_t(BPP) * step;
    for (int i = 0; i < count; ++i, in += channels, out += stride) storePixel(out, BPP, pack(in));
}

// Packs the first three samples, the first highest: {0x12, 0x34, 0x56} gives 0x123456.
inline uint32_t rgb(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

} // namespace

void convertSamples(SampleSource source, const uint8_t* in, int channels, int count, int format,
                    uint8_t* out, int step) {
    // Only PNG rows with four channels are treated as carrying alpha. Four-byte JPEG rows are not,
    // so they take the 255 path below.
    const bool alpha = source == SampleSource::PNG && channels == 4;
    switch (format) {
    case FORMAT_RED:
        convertLoop<1>(in, channels, count, out, step, [](const uint8_t* p) { return uint32_t(p[0]); });
        break;
    case FORMAT_GREEN:
        convertLoop<1>(in, channels, count, out, step, [](const uint8_t* p) { return uint32_t(p[1]); });
        break;
    case FORMAT_BLUE:
    case FORMAT_LUMINANCE:
    case FORMAT_INTENSITY:
        convertLoop<1>(in, channels, count, out, step, [](const uint8_t* p) { return uint32_t(p[2]); });
        break;
    case FORMAT_ALPHA:
        if (alpha)
            convertLoop<1>(in, channels, count, out, step, [](const uint8_t* p) { return uint32_t(p[3]); });
        else
            convertLoop<1>(in, channels, count, out, step, [](const uint8_t* p) { return uint32_t(p[0]); });
        break;
    case FORMAT_LUMINANCE_ALPHA:
        if (source == SampleSource::JPEG)
            convertLoop<2>(in, channels, count, out, step,
                           [](const uint8_t* p) { return uint32_t(p[0]) << 8 | p[2]; });
        else if (alpha)
            convertLoop<2>(in, channels, count, out, step,
                           [](const uint8_t* p) { return uint32_t(p[2]) << 8 | p[3]; });
        else
            convertLoop<2>(in, channels, count, out, step,
                           [](const uint8_t* p) { return uint32_t(p[2]) << 8 | p[0]; });
        break;
    case FORMAT_RGB:
    case FORMAT_BGR:
        if (channels == 3 && step == 1)
            std::memcpy(out, in, size_t(count) * 3);
        else
            convertLoop<3>(in, channels, count, out, step, rgb);
        break;
    case FORMAT_RGBA:
    case FORMAT_BGRA:
        // A contiguous four-channel row is copied as is. Spaced output goes through packing
        // instead.
        if (alpha && step == 1)
            std::memcpy(out, in, size_t(count) * 4);
        else if (alpha)
            convertLoop<4>(in, channels, count, out, step,
                           [](const uint8_t* p) { return rgb(p) << 8 | p[3]; });
        else
            convertLoop<4>(in, channels, count, out, step, [](const uint8_t* p) { return rgb(p) << 8 | 255u; });
        break;
    default:
        break;
    }
}

} // namespace Img
