/*
 * Checks the image manager singleton together with image resources read through the object
 * factory. Creating the manager registers the ImageResource creator and four loaders picked by
 * file extension. Reading a resource decodes an image whose kind, format and alias come from the
 * resource's Type, Format and Alias properties. findImage looks images up by alias or name in load
 * order, and a static limit bounds the total of decoded bytes held. Every test begins with
 * registerCreators and ends by destroying the manager and the registry, so each test's first
 * instance() builds a fresh manager with an empty image list.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <sstream>
#include <stdexcept>

#include "test_codecs.h"
#include "core/CreatorRegistry.h"
#include "core/Registration.h"
#include "render/img/ImageManager.h"
#include "render/img/ImageResource.h"

using namespace Img;
using namespace ImgTest;

namespace {

// Builds a 2 x 2 RGB PNG whose four pixels share one colour, so the sample list holds 4 pixels
// times 3 channels, 12 values.
Bytes smallPNG(uint8_t r = 1, uint8_t g = 2, uint8_t b = 3) {
    PngParams s;
    s.width = 2;
    s.height = 2;
    s.samples = {r, g, b, r, g, b, r, g, b, r, g, b};
    return encodePNG(s);
}

class ImageManagerTest : public testing::Test {
protected:
    // Core creators are registered before each test; ImageResource is not among them until the
    // manager is created.
    void SetUp() override { Core::registerCreators(); }
    void TearDown() override {
        // Drops the singleton so the next instance() starts with no images, no held bytes and
        // freshly registered loaders.
        ImageManager::destroy();
        Core::CreatorRegistry::destroy();
    }

    // An image resource written with its properties and read back through the
    // object factory, as the container does.
    Core::Ref<ImageResource> readResource(const std::string& name, const Bytes& data, const std::string& type,
                                          int format, const std::string& alias) {
        Core::Ref<ImageResource> src(new ImageResource());
        src->setName(name);
        src->setData(data.data(), uint32_t(data.size()));
        // find returns the property under its base type, so it is cast to the concrete property
        // type before setting; the values are set before writing so they travel in the stream.
        Core::dynamicRef<Core::StringProperty>(src->find("Type"))->setValue(type);
        Core::dynamicRef<Core::IntegerProperty>(src->find("Format"))->setValue(format);
        Core::dynamicRef<Core::StringProperty>(src->find("Alias"))->setValue(alias);
        std::stringstream ss;
        // The manager must exist before readObject, because its construction registers the
        // ImageResource creator the factory needs to rebuild the object.
        ImageManager::instance(); // registers "ImageResource"
        Core::writeObject<Core::Resource>(ss, Core::Ref<Core::Resource>(src));
        // Reading the object back is what loads the image into the manager; the tests look it up
        // right after this call.
        return Core::readObject<ImageResource>(ss);
    }
};

} // namespace

TEST_F(ImageManagerTest, ConstructionRegistersTheResourceAndFourLoadersInOrder) {
    // Before the first instance() the registry cannot create an ImageResource, so the registration
    // comes from the manager's constructor.
    EXPECT_TRUE(Core::CreatorRegistry::instance().create("ImageResource").empty());
    ImageManager& m = ImageManager::instance();
    EXPECT_EQ(&m, &ImageManager::instance());
    EXPECT_TRUE(Core::dynamicRef<ImageResource>(Core::CreatorRegistry::instance().create("ImageResource")));
    // Loaders keep this order, and each one's extensions are a colon-separated, case-exact list.
    const char* lists[] = {"jpg:JPG:jpeg:JPEG", "png:PNG", "tga:TGA", "tiff:TIFF"};
    ASSERT_EQ(m.getLoaders().size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.getLoaders()[i]->getExtensions(), lists[i]);
}

TEST_F(ImageManagerTest, ResourceDefaults) {
    ImageResource r;
    EXPECT_EQ(r.getKey(), 0);
    EXPECT_EQ(r.getType(), "2D");
    EXPECT_EQ(r.getFormat(), 7);
    EXPECT_EQ(r.getAlias(), "alias-name");
    EXPECT_TRUE(Core::dynamicRef<Core::StringProperty>(r.find("Type")));
    EXPECT_TRUE(Core::dynamicRef<Core::IntegerProperty>(r.find("Format")));
    EXPECT_TRUE(Core::dynamicRef<Core::StringProperty>(r.find("Alias")));
}

TEST_F(ImageManagerTest, TypeTable) {
    struct Case {
        const char* type;
        const char* kind; // class of the image made, or nullptr for none
    };
    // Only the exact strings "1D" and "2D" make an image. Lower case, empty, "3D" and "Cube" make
    // none and leave the image count unchanged.
    const Case cases[] = {{"1D", "1D"}, {"2D", "2D"}, {"3D", nullptr}, {"2d", nullptr}, {"", nullptr}, {"Cube", nullptr}};
    Bytes row;
    {
        PngParams s;
        s.width = 3;
        s.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        // No height is set, so the nine samples form one row of three RGB pixels.
        row = encodePNG(s);
    }
    for (const Case& c : cases) {
        size_t before = ImageManager::instance().getImages().size();
        // Every case shares the alias "al", so the lookup below goes by the resource's name, such
        // as "t1D.png".
        Core::Ref<ImageResource> r = readResource(std::string("t") + c.type + ".png", row, c.type, FORMAT_RGB, "al");
        ASSERT_TRUE(r) << c.type;
        EXPECT_EQ(r->getSize(), row.size());
        Core::Ref<Image> img = ImageManager::instance().findImage(r->getName());
        if (!c.kind) {
            EXPECT_TRUE(img.empty()) << c.type;
            EXPECT_EQ(ImageManager::instance().getImages().size(), before) << c.type;
            continue;
        }
        ASSERT_TRUE(img) << c.type;
        EXPECT_EQ(img->getAlias(), "al");
        EXPECT_EQ(img->getFormat(), FORMAT_RGB);
        if (std::string(c.kind) == "1D") {
            ASSERT_NE(dynamic_cast<Image1D*>(img.get()), nullptr);
            // Pixel 2 holds samples 7, 8 and 9, which pack into 0x070809; in the 2D case, pixel
            // (1, 0) packs samples 4, 5 and 6.
            EXPECT_EQ(dynamic_cast<Image1D&>(*img).getPixel(2), 0x070809u);
        } else {
            ASSERT_NE(dynamic_cast<Image2D*>(img.get()), nullptr);
            EXPECT_EQ(dynamic_cast<Image2D&>(*img).getPixel(1, 0), 0x040506u);
        }
    }
    // Unlike the other unknown types, "CubeMap" throws out of the read itself.
    try {
        readResource("c.png", row, "CubeMap", FORMAT_RGB, "al");
        FAIL() << "CubeMap read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CubeMap loading is not implemented yet!");
    }
}

TEST_F(ImageManagerTest, FormatAndAliasComeFromTheProperties) {
    Core::Ref<ImageResource> r = readResource("f.png", smallPNG(0x10, 0x20, 0x30), "2D", FORMAT_LUMINANCE_ALPHA, "f");
    Core::Ref<Image> img = ImageManager::instance().findImage("f");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getName(), "f.png");
    EXPECT_EQ(img->getFormat(), FORMAT_LUMINANCE_ALPHA);
    // The pixel is read back in the two-channel layout asked for, not the RGB the PNG holds.
    EXPECT_EQ(dynamic_cast<Image2D&>(*img).getPixel(1, 1), 0x3010u);
    // A format code outside 0 ... 10 gives no image; the read still succeeds.
    EXPECT_TRUE(readResource("bad.png", smallPNG(), "2D", 11, "bad"));
    EXPECT_TRUE(ImageManager::instance().findImage("bad.png").empty());
}

TEST_F(ImageManagerTest, MissingPropertiesFallBackToDefaults) {
    // A stream whose property list is empty: the defaults apply.
    Bytes png = smallPNG();
    // A plain Core::Resource writes no ImageResource properties, so reading it as an ImageResource
    // keeps the defaults: type 2D and alias "alias-name".
    Core::Resource plain;
    plain.setName("plain.png");
    plain.setData(png.data(), uint32_t(png.size()));
    std::stringstream ss;
    plain.write(ss);
    ImageManager::instance();
    Core::Ref<ImageResource> r(new ImageResource());
    r->read(ss);
    Core::Ref<Image> img = ImageManager::instance().findImage("alias-name");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->getName(), "plain.png");
    EXPECT_EQ(img->getFormat(), FORMAT_RGB);
}

TEST_F(ImageManagerTest, WriteIsThePlainResourceStream) {
    Core::Ref<ImageResource> r = readResource("w.png", smallPNG(), "2D", 8, "w");
    std::stringstream a, b;
    // ImageResource::write adds nothing to the base resource stream, yet the name and format still
    // come back when it is read.
    r->write(a);
    r->Core::Resource::write(b);
    EXPECT_EQ(a.str(), b.str());
    Core::Ref<ImageResource> again(new ImageResource());
    again->read(a);
    EXPECT_EQ(again->getName(), "w.png");
    EXPECT_EQ(again->getFormat(), 8);
}

TEST_F(ImageManagerTest, FindImageOrder) {
    ImageManager& m = ImageManager::instance();
    ASSERT_TRUE(readResource("one.png", smallPNG(1), "2D", 7, "shared"));
    ASSERT_TRUE(readResource("two.png", smallPNG(2), "2D", 7, "shared"));
    // This alias equals the next image's name, so the lookup below shows which wins.
    ASSERT_TRUE(readResource("three.png", smallPNG(3), "2D", 7, "four.png"));
    ASSERT_TRUE(readResource("four.png", smallPNG(4), "2D", 7, "other"));
    struct Case {
        const char* name;
        const char* found; // name of the image found, nullptr for none
    };
    const Case cases[] = {
        {"shared", "one.png"},   // same alias twice: the first loaded
        {"two.png", "two.png"},  // by name
        {"four.png", "three.png"}, // an earlier alias beats a later name
        {"other", "four.png"},
        {"SHARED", nullptr},     // case-sensitive
        {"one", nullptr},
        {"", nullptr},
    };
    // Images are scanned in load order, and the first one whose alias or name matches exactly is
    // returned. Partial names and other letter cases find nothing.
    for (const Case& c : cases) {
        Core::Ref<Image> img = m.findImage(c.name);
        if (c.found) {
            ASSERT_TRUE(img) << c.name;
            EXPECT_EQ(img->getName(), c.found) << c.name;
        } else {
            EXPECT_TRUE(img.empty()) << c.name;
        }
    }
    ASSERT_EQ(m.getImages().size(), 4u);
    EXPECT_EQ(m.getImages()[0]->getName(), "one.png");
    EXPECT_EQ(m.getImages()[3]->getName(), "four.png");
}

TEST_F(ImageManagerTest, LoadPicksTheFirstMatchingLoaderOnly) {
    ImageManager& m = ImageManager::instance();
    Bytes png = smallPNG();
    EXPECT_TRUE(m.load2D(makeResource("a.png", png), 7));
    EXPECT_TRUE(m.load2D(makeResource("a.PNG", png), 7));
    // Extensions decide the loader and only the first one that claims the name is tried. A JPEG
    // loader failing on PNG bytes gives nothing, with no fallback to the PNG loader.
    EXPECT_TRUE(m.load2D(makeResource("a.jpg", png), 7).empty());  // the JPEG loader takes it and fails
    EXPECT_TRUE(m.load2D(makeResource("a.tga", png), 7).empty());  // claimed, decodes nothing
    // "Png" is in neither list, so no loader claims it.
    EXPECT_TRUE(m.load2D(makeResource("a.Png", png), 7).empty());  // no loader
    EXPECT_TRUE(m.load2D(makeResource("apng", png), 7).empty());
    EXPECT_TRUE(m.load3D(makeResource("a.png", png), 7).empty());
    EXPECT_TRUE(m.load2D(Core::Ref<Core::Resource>(), 7).empty());
    // Only the two successful loads are kept.
    EXPECT_EQ(m.getImages().size(), 2u);
}

TEST_F(ImageManagerTest, DestroyReleasesImagesButHoldersKeepThem) {
    Core::Ref<Image> held = ImageManager::instance().load2D(makeResource("h.png", smallPNG()), 7);
    ASSERT_TRUE(held);
    // The manager holds one reference and the test holds the other.
    EXPECT_EQ(held->refCount(), 2);
    ImageManager::destroy();
    EXPECT_EQ(held->refCount(), 1);
    EXPECT_EQ(held->getName(), "h.png");
    EXPECT_TRUE(ImageManager::instance().getImages().empty());
}

// Decoded pixels held at once are bounded in total: a load that would pass
// the total gives no image, exactly like an image over its own cap.
TEST_F(ImageManagerTest, TotalOfDecodedPixelsIsBounded) {
    EXPECT_EQ(ImageManager::getTotalLimit(), kMaxImageBytesTotal);
    EXPECT_EQ(kMaxImageBytesTotal, int64_t(1) << 30);
    PngParams p;
    p.width = 64;
    p.height = 64;
    p.samples.assign(64 * 64 * 3, 77);
    const Bytes png = encodePNG(p);
    // Each 64 x 64 RGBA image takes 16384 bytes.
    const int64_t each = 64 * 64 * 4;  // as RGBA
    struct Step {
        const char* name;
        int format;
        bool twoD;
        bool loads;
    } steps[] = {
        {"a.png", FORMAT_RGBA, true, true},
        {"b.png", FORMAT_RGBA, true, true},
        {"c.png", FORMAT_RGB, true, true},    // 3 bytes a pixel: leaves 64 * 64 bytes
        {"d.png", FORMAT_RGBA, true, false},  // would pass the total
        {"e.png", FORMAT_RGBA, false, true},  // one row of 256 bytes still fits
        {"f.png", FORMAT_RGB, true, false},
    };
    // The limit is 49152. a and b reach 32768, and c adds 12288 to make 45056, leaving 4096. d
    // needs 16384 and is refused. e loads one 256-byte row, making 45312. f needs 12288 against
    // the 3840 left and is refused.
    ImageManager::setTotalLimit(3 * each);
    ImageManager& m = ImageManager::instance();
    int64_t held = 0;
    for (const Step& s : steps) {
        Core::Ref<Image> image = s.twoD ? m.load2D(makeResource(s.name, png), s.format)
                                        : m.load1D(makeResource(s.name, png), s.format);
        EXPECT_EQ(bool(image), s.loads) << s.name;
        // A 1D load keeps one row of 64 pixels, while a 2D load keeps all 64 x 64.
        if (image) held += (s.twoD ? 64 * 64 : 64) * bytesPerPixel(s.format);
        EXPECT_EQ(m.getHeldBytes(), held) << s.name;
        EXPECT_EQ(bool(m.findImage(s.name)), s.loads) << s.name;
        // Loader 1 is the PNG loader; its per-image byte budget is narrowed for a load and set
        // back to kMaxBytes afterwards.
        EXPECT_EQ(m.getLoaders()[1]->getByteBudget(), kMaxBytes) << "the budget is restored after each load";
    }
    EXPECT_LE(m.getHeldBytes(), 3 * each);
    // A fresh manager starts from nothing.
    ImageManager::destroy();
    EXPECT_EQ(ImageManager::instance().getHeldBytes(), 0);
    // The static limit survives destroy and is still 3 * each, but the fresh manager holds
    // nothing, so one RGBA image fits.
    EXPECT_TRUE(ImageManager::instance().load2D(makeResource("again.png", png), FORMAT_RGBA));
    // The limit is static, so the default is put back for the tests that follow.
    ImageManager::setTotalLimit(kMaxImageBytesTotal);
}
