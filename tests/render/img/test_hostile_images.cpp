// Image files that are cut short, lie about their size or never reach their
// end: every one gives no image, without reading past the data, without a
// large allocation and without decoding a huge declared area.

#include <gtest/gtest.h>

#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include "sanitized.h"
#include "test_codecs.h"
#include "render/img/ImageLoader.h"

using namespace Img;
using namespace ImgTest;

namespace {

void putU32BE(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// Signature and an IHDR chunk declaring width x height, 8-bit RGB.
Bytes pngHeader(uint32_t width, uint32_t height) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    b.resize(b.size() + 13, 0);
    putU32BE(b, 16, width);
    putU32BE(b, 20, height);
    b[24] = 8;
    b[25] = 2;
    b.resize(b.size() + 4);
    putU32BE(b, 29, uint32_t(crc32(0, b.data() + 12, 17)));
    return b;
}

// Offset of the first byte after the SOS segment's header.
size_t afterScanHeader(const Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    return 0;
}

// Rewrites the frame header's height and width.
void patchFrameSize(Bytes& jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return;
        }
}

Bytes pattern(int w, int h) {
    Bytes s(size_t(w) * h * 3);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 7 + i / 97);
    return s;
}

class HostileImages : public testing::Test {
protected:
    // Outside the sanitizer build (which sets its own allocation limit), cap
    // the address space so a runaway allocation fails the test.
    static void SetUpTestSuite() {
#if !defined(KX_TEST_SANITIZED)
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = rlim_t(2) << 30;
        setrlimit(RLIMIT_AS, &lim);
#endif
    }

    static bool decodes(ImageLoader& loader, const std::string& name, const Bytes& data, int format = FORMAT_RGB) {
        auto res = makeResource(name, data);
        return bool(loader.load2D(res, format)) || bool(loader.load1D(res, format));
    }
};

} // namespace

TEST_F(HostileImages, TruncatedPNGAtEveryLength) {
    PngParams s;
    s.width = 9;
    s.height = 7;
    s.samples = pattern(9, 7);
    Bytes whole = encodePNG(s);
    ImageLoaderPNG loader;
    ASSERT_TRUE(decodes(loader, "p.png", whole));
    // Once the last row is in, nothing more is read: the image data chunk's
    // CRC and the end chunk (16 bytes) may go.
    for (size_t n = 0; n + 16 < whole.size(); ++n)
        EXPECT_FALSE(decodes(loader, "p.png", Bytes(whole.begin(), whole.begin() + n))) << n << " bytes";
    s.interlaced = true;
    whole = encodePNG(s);
    for (size_t n = 0; n + 16 < whole.size(); n += 3)
        EXPECT_FALSE(decodes(loader, "p.png", Bytes(whole.begin(), whole.begin() + n))) << n << " bytes, interlaced";
}

TEST_F(HostileImages, PNGDeclaringAHugeArea) {
    ImageLoaderPNG loader;
    // 30 bytes: the IHDR of a 1,000,000 x 1,000,000 image, cut inside its CRC.
    Bytes cut = pngHeader(1000000, 1000000);
    cut.resize(30);
    EXPECT_FALSE(decodes(loader, "big.png", cut));
    // The same with a whole IHDR, and sizes around the limits, followed by a
    // few bytes of image data that cannot cover them.
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {1000000, 1000000}, {16385, 1}, {1, 16385}, {16384, 16384}, {0x7FFFFFFF, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, {0, 5}};
    for (auto [w, h] : sizes) {
        Bytes b = pngHeader(w, h);
        EXPECT_FALSE(decodes(loader, "big.png", b)) << w << "x" << h;
        Bytes idat = {0, 0, 0, 8, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0};
        b.insert(b.end(), idat.begin(), idat.end());
        EXPECT_FALSE(decodes(loader, "big.png", b, FORMAT_RED)) << w << "x" << h << " with data";
    }
}

TEST_F(HostileImages, JPEGThatNeverEnds) {
    ImageLoaderJPEG loader;
    for (bool progressive : {false, true}) {
        Bytes whole = encodeJPEG(64, 64, 3, pattern(64, 64), 90, progressive);
        ASSERT_TRUE(decodes(loader, "j.jpg", whole));
        size_t scan = afterScanHeader(whole);
        ASSERT_GT(scan, 0u);
        // The frame claims 16000 x 16000 but the entropy data stops after a
        // few bytes: no end marker ever arrives from the file itself.
        Bytes endless(whole.begin(), whole.begin() + scan + 16);
        patchFrameSize(endless, 16000, 16000);
        EXPECT_FALSE(decodes(loader, "j.jpg", endless, FORMAT_RED)) << "progressive " << progressive;
        EXPECT_FALSE(decodes(loader, "j.jpg", endless, FORMAT_RGB)) << "progressive " << progressive;
        patchFrameSize(endless, 9000, 9000);
        EXPECT_FALSE(decodes(loader, "j.jpg", endless, FORMAT_RED)) << "progressive " << progressive;
        // Cut right after the scan header, and part-way through the data.
        EXPECT_FALSE(decodes(loader, "j.jpg", Bytes(whole.begin(), whole.begin() + scan)));
        EXPECT_FALSE(decodes(loader, "j.jpg", Bytes(whole.begin(), whole.begin() + (scan + whole.size()) / 2)));
    }
}

TEST_F(HostileImages, TruncatedJPEGAtEveryLength) {
    Bytes whole = encodeJPEG(20, 12, 3, pattern(20, 12), 80);
    ImageLoaderJPEG loader;
    // The final end-of-image marker may be missing: the loader supplies one.
    EXPECT_TRUE(decodes(loader, "j.jpg", Bytes(whole.begin(), whole.end() - 2)));
    for (size_t n = 0; n + 4 < whole.size(); ++n)
        EXPECT_FALSE(decodes(loader, "j.jpg", Bytes(whole.begin(), whole.begin() + n))) << n << " bytes";
}

TEST_F(HostileImages, GarbageAndEmptyData) {
    ImageLoaderPNG png;
    ImageLoaderJPEG jpeg;
    Bytes garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 17);
    Bytes withSignatures = garbage;
    withSignatures[0] = 0xFF;
    withSignatures[1] = 0xD8;
    for (const Bytes& b : {Bytes(), garbage, withSignatures, Bytes{0xFF, 0xD8}, Bytes{0xFF, 0xD8, 0xFF, 0xD9}}) {
        EXPECT_FALSE(decodes(png, "g.png", b));
        EXPECT_FALSE(decodes(jpeg, "g.jpg", b));
    }
}
