/*
 * Unit tests of the image containers. They cover the bytes-per-pixel table per format number and
 * how setPixel stores a packed 32-bit value that getPixel reads back. They also check the
 * coordinate and size checks of allocate, copying between image classes, and cube map face
 * indexing. Images are built directly, and raw bytes are checked through getData as well as
 * through the accessors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/img/Image.h"

using namespace Img;

namespace {

// Raw bytes of one pixel, laid out row-major: row y starts y * width pixels in, and each pixel is
// getBytesPerPixel bytes long. For example, (2,1) in a 3-wide RGB image is at byte (1*3+2)*3 = 15.
std::vector<uint8_t> bytesAt(const Image2D& img, int x, int y) {
    const uint8_t* p = img.getData() + (size_t(y) * img.getWidth() + x) * img.getBytesPerPixel();
    return std::vector<uint8_t>(p, p + img.getBytesPerPixel());
}

} // namespace

TEST(ImageFormat, BytesPerPixelTable) {
    // Format numbers 0 to 10: the first six take one byte, 6 takes two, 7 and 9 take three, and 8
    // and 10 take four. Numbers outside 0..10 give 0.
    const int expected[] = {1, 1, 1, 1, 1, 1, 2, 3, 4, 3, 4};
    for (int f = 0; f < 11; ++f) EXPECT_EQ(bytesPerPixel(f), expected[f]) << "format " << f;
    EXPECT_EQ(bytesPerPixel(-1), 0);
    EXPECT_EQ(bytesPerPixel(11), 0);
}

// A packed value stores its bytes most significant first, right-aligned to
// the pixel size; reading gives the right-aligned value back.
TEST(ImagePacking, StoredBytesAndReadBackPerFormat) {
    struct Case {
        int format;
        uint32_t value;
        std::vector<uint8_t> stored;
        uint32_t readBack;
    };
    // Values wider than the pixel keep only their low bytes. For example, 0x11223344 in a one-byte
    // format stores 0x44, and 0xFF112233 in a three-byte format stores 11 22 33. The BGR and BGRA
    // cases store bytes in the same order as RGB and RGBA.
    const Case cases[] = {
        {FORMAT_RED, 0x11223344, {0x44}, 0x44},
        {FORMAT_GREEN, 0xAB, {0xAB}, 0xAB},
        {FORMAT_BLUE, 0x1FF, {0xFF}, 0xFF},
        {FORMAT_ALPHA, 0x80, {0x80}, 0x80},
        {FORMAT_LUMINANCE, 0x12345, {0x45}, 0x45},
        {FORMAT_INTENSITY, 0x7, {0x07}, 0x07},
        {FORMAT_LUMINANCE_ALPHA, 0xABCD, {0xAB, 0xCD}, 0xABCD},
        {FORMAT_LUMINANCE_ALPHA, 0x12ABCD, {0xAB, 0xCD}, 0xABCD},
        {FORMAT_RGB, 0x112233, {0x11, 0x22, 0x33}, 0x112233},
        {FORMAT_BGR, 0x112233, {0x11, 0x22, 0x33}, 0x112233},
        {FORMAT_RGB, 0xFF112233, {0x11, 0x22, 0x33}, 0x112233},
        {FORMAT_RGBA, 0x11223344, {0x11, 0x22, 0x33, 0x44}, 0x11223344},
        {FORMAT_BGRA, 0xDEADBEEF, {0xDE, 0xAD, 0xBE, 0xEF}, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        Image2D img;
        // (2, 1) is the last pixel of a 3 x 2 image, so a wrong stride or offset would show up in
        // the neighbours checked below.
        ASSERT_TRUE(img.allocate(3, 2, c.format));
        img.setPixel(2, 1, c.value);
        EXPECT_EQ(bytesAt(img, 2, 1), c.stored) << "format " << c.format;
        EXPECT_EQ(img.getPixel(2, 1), c.readBack) << "format " << c.format;
        // Neighbours stay zero: the pixel lands at (2, 1) and nowhere else.
        EXPECT_EQ(img.getPixel(1, 1), 0u);
        EXPECT_EQ(img.getPixel(2, 0), 0u);

        Image1D line;
        ASSERT_TRUE(line.allocate(4, c.format));
        line.setPixel(3, c.value);
        // Pixel 3 is the last of the 4-pixel line, covering bytes 3*bpp up to 4*bpp.
        EXPECT_EQ(std::vector<uint8_t>(line.getData() + 3 * line.getBytesPerPixel(),
                                       line.getData() + 4 * line.getBytesPerPixel()),
                  c.stored);
        EXPECT_EQ(line.getPixel(3), c.readBack);
    }
}

TEST(ImagePacking, UnpackRGBAMostSignificantFirst) {
    uint8_t a, b, c, d;
    // The outputs receive the bytes from most to least significant.
    unpackRGBA(0x11223344, a, b, c, d);
    EXPECT_EQ(std::vector<uint8_t>({a, b, c, d}), std::vector<uint8_t>({0x11, 0x22, 0x33, 0x44}));
}

TEST(ImagePacking, OutsideCoordinatesChangeNothingAndReadZero) {
    Image2D img;
    ASSERT_TRUE(img.allocate(4, 3, FORMAT_RGBA));
    // One step past each edge, plus two corners. setPixel must ignore them and getPixel must
    // return 0, and the loop below confirms that all 48 bytes (4 x 3 pixels x 4 bytes) stayed
    // zero.
    const std::pair<int, int> outside[] = {{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {-1, -1}, {4, 3}};
    for (auto [x, y] : outside) {
        img.setPixel(x, y, 0xFFFFFFFF);
        EXPECT_EQ(img.getPixel(x, y), 0u);
    }
    for (int i = 0; i < 4 * 3 * 4; ++i) ASSERT_EQ(img.getData()[i], 0) << "byte " << i;

    Image1D line;
    ASSERT_TRUE(line.allocate(2, FORMAT_RGB));
    line.setPixel(-1, 0xFFFFFF);
    line.setPixel(2, 0xFFFFFF);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(line.getData()[i], 0);

    Image2D empty; // no pixels: both operations are harmless
    empty.setPixel(0, 0, 1);
    EXPECT_EQ(empty.getPixel(0, 0), 0u);
}

TEST(ImageAllocate, RefusesBadFormatsAndOversizedArrays) {
    struct Case {
        int w, h, format;
        bool ok;
    };
    // Each side may be at most 16384, and negative sizes and formats outside 0..10 are refused.
    // The whole array may be at most 256 MiB: 16384 x 16384 at 1 byte is exactly 268,435,456 bytes
    // and passes, but at 2 bytes it fails. 12000 x 12000 x 3 = 432,000,000 bytes also fails, while
    // 0 x 0 is accepted.
    const Case cases[] = {
        {2, 2, 0, true},
        {2, 2, 10, true},
        {2, 2, 11, false},
        {2, 2, -1, false},
        {-1, 2, 7, false},
        {16384, 1, 8, true},
        {16385, 1, 0, false},
        {1, 16385, 0, false},
        {16384, 16384, 0, true},  // exactly 256 MiB
        {16384, 16384, 6, false}, // 512 MiB
        {12000, 12000, 7, false},
        {0, 0, 7, true},
    };
    for (const Case& c : cases) {
        Image2D img;
        EXPECT_EQ(img.allocate(c.w, c.h, c.format), c.ok) << c.w << "x" << c.h << " format " << c.format;
        if (c.ok) {
            EXPECT_EQ(img.getWidth(), c.w);
            EXPECT_EQ(img.getFormat(), c.format);
            EXPECT_EQ(img.getBytesPerPixel(), bytesPerPixel(c.format));
        } else {
            EXPECT_EQ(img.getData(), nullptr);
            EXPECT_EQ(img.getWidth(), 0);
        }
    }
    Image3D cube;
    // Refused although each side is within 16384, because 1024^3 bytes is 1 GiB; the total-size
    // limit holds for 3D images too.
    EXPECT_FALSE(cube.allocate(1024, 1024, 1024, 0));
    EXPECT_TRUE(cube.allocate(4, 4, 4, FORMAT_RGB));
    Image1D line;
    // The 16384 side limit holds for lines as well.
    EXPECT_FALSE(line.allocate(16385, 0));
}

TEST(ImageCopy, SameClassCopiesPixelsOtherClassOnlyTheBase) {
    Image2D src;
    ASSERT_TRUE(src.allocate(3, 2, FORMAT_RGB));
    src.setName("a.png");
    src.setAlias("logo");
    src.setPixel(1, 1, 0x0A0B0C);

    // clone keeps the dynamic class and the base fields, and gives the copy its own pixel array.
    Core::Ref<Image> copy = src.clone();
    auto* c2 = dynamic_cast<Image2D*>(copy.get());
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->getName(), "a.png");
    EXPECT_EQ(c2->getAlias(), "logo");
    EXPECT_EQ(c2->getFormat(), FORMAT_RGB);
    EXPECT_EQ(c2->getWidth(), 3);
    EXPECT_EQ(c2->getHeight(), 2);
    EXPECT_EQ(c2->getPixel(1, 1), 0x0A0B0Cu);
    EXPECT_NE(c2->getData(), src.getData());

    Image1D other; // another class: base fields only
    // copyTo across classes carries the name and format but leaves the target without pixels.
    src.copyTo(other);
    EXPECT_EQ(other.getName(), "a.png");
    EXPECT_EQ(other.getFormat(), FORMAT_RGB);
    EXPECT_EQ(other.getData(), nullptr);

    Image1D line;
    ASSERT_TRUE(line.allocate(2, FORMAT_LUMINANCE_ALPHA));
    line.setPixel(1, 0x1234);
    Core::Ref<Image> lineCopy = line.clone();
    EXPECT_EQ(dynamic_cast<Image1D&>(*lineCopy).getPixel(1), 0x1234u);

    // A source without pixels: the target must not keep an array sized for
    // its old format under the new one.
    Image2D noPixels;
    noPixels.setFormat(FORMAT_RGBA);
    Image2D target;
    ASSERT_TRUE(target.allocate(1, 1, FORMAT_RED));
    noPixels.copyTo(target);
    EXPECT_EQ(target.getFormat(), FORMAT_RGBA);
    EXPECT_EQ(target.getData(), nullptr);
    EXPECT_EQ(target.getWidth(), 0);
}

TEST(ImageCubeMap, FacesByIndex) {
    ImageCubeMap cube;
    Core::Ref<Image2D> face(new Image2D());
    // Faces are indices 0 to 5. setFace(6) changes nothing, and getFace outside that range returns
    // an empty reference.
    cube.setFace(5, face);
    cube.setFace(6, face);
    EXPECT_EQ(cube.getFace(5), face);
    EXPECT_TRUE(cube.getFace(0).empty());
    EXPECT_TRUE(cube.getFace(-1).empty());
    EXPECT_TRUE(cube.getFace(6).empty());
}
