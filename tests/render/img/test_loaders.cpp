/*
 * Tests the file loaders: which loader claims which file name, and how the PNG and JPEG loaders
 * convert decoded samples into each of the eleven formats, in 2D and 1D. Test files come from the
 * codec helpers. expectedPixel encodes the expected packing per format, and expectConverted
 * compares every pixel of a loaded image against it. Because JPEG is lossy, JPEG expectations use
 * libjpeg's own decode of the same bytes rather than the source samples. The TARGA and TIFF
 * loaders are expected to return nothing.
 */
#include <gtest/gtest.h>

#include <png.h>

#include "test_codecs.h"
#include "render/img/ImageLoader.h"

using namespace Img;
using namespace ImgTest;

namespace {

// The conversion table: a sample group p (RGB, or RGBA from a PNG with alpha)
// packed for each target format.
uint32_t expectedPixel(bool jpeg, int format, const uint8_t* p, bool alpha) {
    // Without an alpha channel, formats that want alpha are filled differently: format 3 takes the
    // red sample, and formats 8 and 10 use 255.
    const uint32_t a = alpha ? p[3] : 0;
    const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    switch (format) {
    // Single-channel formats: 0 takes red, 1 takes green, and 2, 4 and 5 take blue.
    case 0: return p[0];
    case 1: return p[1];
    case 2: case 4: case 5: return p[2];
    case 3: return alpha ? a : p[0];
    // Format 6 packs two bytes, and PNG and JPEG differ. JPEG gives red then blue; PNG gives blue
    // then alpha, or blue then red without alpha. For example, RGBA 11 22 33 44 becomes 0x3344 and
    // RGB 11 22 33 becomes 0x3311.
    case 6: return jpeg ? (uint32_t(p[0]) << 8 | p[2]) : (uint32_t(p[2]) << 8 | (alpha ? a : p[0]));
    case 7: case 9: return rgb;
    // Four-byte formats put alpha in the low byte; for example, 0x112233 without alpha becomes
    // 0x112233FF.
    case 8: case 10: return rgb << 8 | (alpha ? a : 255);
    default: return 0;
    }
}

Image2D* as2D(const Core::Ref<Image>& img) { return dynamic_cast<Image2D*>(img.get()); }
Image1D* as1D(const Core::Ref<Image>& img) { return dynamic_cast<Image1D*>(img.get()); }

// A w x h image whose every pixel differs from its neighbours in every channel.
Bytes patternSamples(int w, int h, int channels) {
    Bytes s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each channel mixes x and y with different factors, so a swapped axis, channel or row
            // stride changes the value. The fourth channel is added only when channels is 4.
            s.push_back(uint8_t(x * 37 + y * 5 + 1));
            s.push_back(uint8_t(y * 41 + x * 3 + 2));
            s.push_back(uint8_t(x * y * 7 + 3));
            if (channels == 4) s.push_back(uint8_t(250 - x * 11 - y * 13));
        }
    return s;
}

PngParams rgbSpec(int w, int h, bool alpha, bool interlaced) {
    PngParams s;
    s.width = w;
    s.height = h;
    s.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    s.interlaced = interlaced;
    s.samples = patternSamples(w, h, alpha ? 4 : 3);
    return s;
}

// Every pixel of `img` against the table applied to `samples`.
void expectConverted(bool jpeg, const Image2D* img, int w, int h, const Bytes& samples, int channels, int format) {
    // An ASSERT inside a void helper returns from the helper only; the caller's loop goes on with
    // the next format.
    ASSERT_NE(img, nullptr) << "format " << format;
    ASSERT_EQ(img->getWidth(), w);
    ASSERT_EQ(img->getHeight(), h);
    ASSERT_EQ(img->getFormat(), format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // samples is row-major with `channels` bytes per pixel, the layout of both
            // patternSamples and the libjpeg reference decode.
            const uint8_t* p = samples.data() + (size_t(y) * w + x) * channels;
            ASSERT_EQ(img->getPixel(x, y), expectedPixel(jpeg, format, p, channels == 4))
                << "format " << format << " pixel " << x << "," << y;
        }
}

} // namespace

TEST(ImageLoaderMatch, ExtensionTable) {
    ImageLoaderJPEG jpeg;
    ImageLoaderPNG png;
    ImageLoaderTARGA tga;
    ImageLoaderTIFF tiff;
    const ImageLoader* loaders[] = {&jpeg, &png, &tga, &tiff};
    struct Case {
        const char* name;
        int loader; // index above, -1 for none
    };
    // Only the last extension counts, and only all-lower or all-upper spellings match. So a.Jpg
    // and b.pNg match nothing, .tif is not a TIFF name, and a.png.jpg goes to JPEG.
    const Case cases[] = {
        {"a.jpg", 0}, {"a.JPG", 0}, {"a.jpeg", 0}, {"a.JPEG", 0}, {"a.Jpg", -1},
        {"a.png", 1}, {"dir.v2/b.PNG", 1}, {"b.pNg", -1}, {"a.tga", 2}, {"a.TGA", 2},
        {"a.tiff", 3}, {"a.TIFF", 3}, {"a.tif", -1}, {"png", -1}, {"a.", -1},
        {"a.png.jpg", 0}, {"a.jpg.png", 1}, {"a.jp", -1}, {"a.jpgx", -1}, {"", -1},
    };
    for (const Case& c : cases) {
        // Every loader is asked, so a name claimed by two loaders is reported instead of the first
        // match hiding the second.
        int found = -1;
        for (int i = 0; i < 4; ++i)
            if (loaders[i]->matches(c.name)) {
                EXPECT_EQ(found, -1) << c.name << " matches two loaders";
                found = i;
            }
        EXPECT_EQ(found, c.loader) << c.name;
    }
}

TEST(ImageLoaderPNG, OnePixelIntoEachFormat) {
    struct Case {
        bool alpha;
        uint32_t expected[11];
    };
    // Expected values for formats 0..10 from the pixel 11 22 33 (44), matching expectedPixel; for
    // example, format 6 gives 0x3344 with alpha and 0x3311 without.
    const Case cases[] = {
        {true, {0x11, 0x22, 0x33, 0x44, 0x33, 0x33, 0x3344, 0x112233, 0x11223344, 0x112233, 0x11223344}},
        {false, {0x11, 0x22, 0x33, 0x11, 0x33, 0x33, 0x3311, 0x112233, 0x112233FF, 0x112233, 0x112233FF}},
    };
    for (const Case& c : cases) {
        PngParams s;
        s.colorType = c.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        s.samples = c.alpha ? Bytes{0x11, 0x22, 0x33, 0x44} : Bytes{0x11, 0x22, 0x33};
        auto res = makeResource("p.png", encodePNG(s));
        ImageLoaderPNG loader;
        for (int f = 0; f < 11; ++f) {
            Core::Ref<Image> held = loader.load2D(res, f);
            Image2D* img = as2D(held);
            ASSERT_NE(img, nullptr);
            EXPECT_EQ(img->getPixel(0, 0), c.expected[f]) << "alpha " << c.alpha << " format " << f;
        }
        // Format numbers outside 0..10 give no image.
        EXPECT_TRUE(loader.load2D(res, 11).empty());
        EXPECT_TRUE(loader.load2D(res, -1).empty());
    }
}

// Odd sizes, so rows are not multiples of four bytes; interlaced files must
// come out the same as plain ones.
TEST(ImageLoaderPNG, EveryPixelIntoEachFormatPlainAndInterlaced) {
    for (bool alpha : {false, true})
        for (bool interlaced : {false, true}) {
            PngParams s = rgbSpec(13, 11, alpha, interlaced);
            auto res = makeResource("p.png", encodePNG(s));
            ImageLoaderPNG loader;
            for (int f = 0; f < 11; ++f) {
                // Labels any failure inside expectConverted with the alpha and interlace case.
                SCOPED_TRACE(testing::Message() << "alpha " << alpha << " interlaced " << interlaced);
                expectConverted(false, as2D(loader.load2D(res, f)), 13, 11, s.samples, alpha ? 4 : 3, f);
            }
        }
}

TEST(ImageLoaderPNG, OneDimensionalTakesTheFirstRow) {
    for (bool interlaced : {false, true}) {
        // A 9 x 6 RGBA file; load1D is expected to keep row 0 only, so pixel x is compared with
        // the samples at x * 4.
        PngParams s = rgbSpec(9, 6, true, interlaced);
        auto res = makeResource("p.png", encodePNG(s));
        ImageLoaderPNG loader;
        Core::Ref<Image> held = loader.load1D(res, FORMAT_RGBA);
        Image1D* img = as1D(held);
        ASSERT_NE(img, nullptr) << "interlaced " << interlaced;
        ASSERT_EQ(img->getWidth(), 9);
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(img->getPixel(x), expectedPixel(false, FORMAT_RGBA, s.samples.data() + x * 4, true))
                << "interlaced " << interlaced << " x " << x;
        // load3D is expected to give no image from a PNG.
        EXPECT_TRUE(loader.load3D(res, FORMAT_RGBA).empty());
    }
}

TEST(ImageLoaderPNG, ExpandsPaletteGreyAndSixteenBit) {
    struct Case {
        const char* what;
        PngParams params;
        std::vector<uint32_t> rgba; // expected format-8 pixels, row-major
    };
    std::vector<Case> cases;
    {
        PngParams s; // palette with transparency for the first two entries only
        s.width = 3;
        s.colorType = PNG_COLOR_TYPE_PALETTE;
        // Three entries: 0 is 10,20,30 (0x0A141E), 1 is 40,50,60 (0x28323C), and 2 is 70,80,90
        // (0x46505A).
        s.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
        s.trnsAlpha = {0, 128};
        s.samples = {2, 1, 0};
        // Samples 2, 1, 0 pick the entries in reverse. Entry 0 gets alpha 0 and entry 1 gets alpha
        // 128 (0x80), while entry 2, past the end of the tRNS list, is opaque.
        cases.push_back({"palette+tRNS", s, {0x46505AFF, 0x28323C80, 0x0A141E00}});
        s.trnsAlpha.clear();
        cases.push_back({"palette", s, {0x46505AFF, 0x28323CFF, 0x0A141EFF}});
        s.bitDepth = 2;
        s.samples = {0x24}; // 00 10 01 00: entries 0, 2, 1
        cases.push_back({"palette 2-bit", s, {0x0A141EFF, 0x46505AFF, 0x28323CFF}});
    }
    {
        PngParams s;
        s.width = 2;
        s.colorType = PNG_COLOR_TYPE_GRAY;
        s.samples = {0x40, 0xC0};
        cases.push_back({"grey", s, {0x404040FF, 0xC0C0C0FF}});
        // The transparent grey 0xC0 makes the second pixel fully transparent, while 0x40 stays
        // opaque.
        s.trnsColor = {0xC0};
        cases.push_back({"grey+tRNS", s, {0x404040FF, 0xC0C0C000}});
        s.trnsColor.clear();
        s.bitDepth = 1;
        // At 1 bit, the two pixels are the top bits 1 and 0 of 0x80, which expand to white and
        // black.
        s.samples = {0x80};
        cases.push_back({"grey 1-bit", s, {0xFFFFFFFF, 0x000000FF}});
        s.bitDepth = 8;
        s.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        s.samples = {0x40, 0x10, 0xC0, 0xF0};
        cases.push_back({"grey+alpha", s, {0x40404010, 0xC0C0C0F0}});
        s.colorType = PNG_COLOR_TYPE_RGB;
        s.bitDepth = 16;
        // 16-bit big-endian samples: only the high byte of each is expected to survive; for
        // example, 0x12FF, 0x3400 and 0x5680 give 0x123456.
        s.samples = {0x12, 0xFF, 0x34, 0x00, 0x56, 0x80, 0xAB, 0x01, 0xCD, 0x02, 0xEF, 0x03};
        cases.push_back({"rgb 16-bit", s, {0x123456FF, 0xABCDEFFF}});
    }
    ImageLoaderPNG loader;
    for (const Case& c : cases) {
        Core::Ref<Image> held = loader.load2D(makeResource("x.png", encodePNG(c.params)), FORMAT_RGBA);
        Image2D* img = as2D(held);
        ASSERT_NE(img, nullptr) << c.what;
        for (size_t i = 0; i < c.rgba.size(); ++i)
            EXPECT_EQ(img->getPixel(int(i), 0), c.rgba[i]) << c.what << " pixel " << i;
    }
}

TEST(ImageLoaderJPEG, EveryPixelIntoEachFormat) {
    struct Case {
        const char* what;
        int components;
        bool progressive;
    };
    const Case cases[] = {{"rgb", 3, false}, {"progressive", 3, true}, {"grey", 1, false}};
    for (const Case& c : cases) {
        const int w = 11, h = 7;
        Bytes src = patternSamples(w, h, 3);
        if (c.components == 1) {
            Bytes grey;
            // The grey source keeps the first channel of each pixel.
            for (size_t i = 0; i < src.size(); i += 3) grey.push_back(src[i]);
            src = grey;
        }
        Bytes file = encodeJPEG(w, h, c.components, src, 90, c.progressive);
        // The reference is libjpeg's own decode of the same file, since compression changes the
        // source samples.
        Bytes decoded = decodeJPEGtoRGB(file);
        // Even the grey file must decode to w x h x 3 bytes, because the reference asks libjpeg
        // for RGB output.
        ASSERT_EQ(decoded.size(), size_t(w) * h * 3);
        auto res = makeResource("j.jpg", file);
        ImageLoaderJPEG loader;
        for (int f = 0; f < 11; ++f) {
            SCOPED_TRACE(c.what);
            expectConverted(true, as2D(loader.load2D(res, f)), w, h, decoded, 3, f);
        }
        EXPECT_TRUE(loader.load2D(res, 11).empty());
    }
}

TEST(ImageLoaderJPEG, GreyDecodesAsEqualChannels) {
    Bytes grey(16 * 8);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 2);
    ImageLoaderJPEG loader;
    Core::Ref<Image> held = loader.load2D(makeResource("g.jpg", encodeJPEG(16, 8, 1, grey)), FORMAT_RGB);
    Image2D* img = as2D(held);
    ASSERT_NE(img, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t v = img->getPixel(x, y);
            // Grey input must come out with red, green and blue equal in every pixel.
            ASSERT_EQ(v >> 16, v & 0xFF);
            ASSERT_EQ((v >> 8) & 0xFF, v & 0xFF);
        }
}

TEST(ImageLoaderJPEG, OneDimensionalNeedsAOneRowFile) {
    ImageLoaderJPEG loader;
    Bytes row = patternSamples(10, 1, 3);
    Bytes file = encodeJPEG(10, 1, 3, row);
    Bytes decoded = decodeJPEGtoRGB(file);
    Core::Ref<Image> held = loader.load1D(makeResource("r.jpg", file), FORMAT_BGR);
    Image1D* img = as1D(held);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->getWidth(), 10);
    // BGR is expected to be packed like RGB, with red in the high byte.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img->getPixel(x), expectedPixel(true, FORMAT_BGR, &decoded[x * 3], false));
    Core::Ref<Image> rgba = loader.load1D(makeResource("r.jpg", file), FORMAT_RGBA);
    ASSERT_NE(as1D(rgba), nullptr);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(as1D(rgba)->getPixel(x), expectedPixel(true, FORMAT_RGBA, &decoded[x * 3], false));

    // Rows left unread are an error when the decompression is finished.
    Bytes tall = encodeJPEG(10, 3, 3, patternSamples(10, 3, 3));
    EXPECT_TRUE(loader.load1D(makeResource("t.jpg", tall), FORMAT_RGB).empty());
    // load3D is expected to give no image from a JPEG.
    EXPECT_TRUE(loader.load3D(makeResource("t.jpg", tall), FORMAT_RGB).empty());
}

TEST(ImageLoaderStubs, TargaAndTiffDecodeNothing) {
    // 64 zero bytes under a .tga name; their content does not matter to loaders that are expected
    // to decode nothing.
    auto res = makeResource("a.tga", Bytes(64, 0));
    ImageLoaderTARGA tga;
    ImageLoaderTIFF tiff;
    for (ImageLoader* l : {static_cast<ImageLoader*>(&tga), static_cast<ImageLoader*>(&tiff)}) {
        EXPECT_TRUE(l->load1D(res, 7).empty());
        EXPECT_TRUE(l->load2D(res, 7).empty());
        EXPECT_TRUE(l->load3D(res, 7).empty());
    }
}
