// The renderer resource and the texture and shader registries: the header's
// error table, byte-exact round trips, the registries' add, find and read
// rules, and the creators of the renderer's classes.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "core/Stream.h"
#include "img/test_codecs.h"
#include "render/FontResource.h"
#include "render/Registration.h"
#include "render/Renderer.h"
#include "render/RendResource.h"
#include "render/Shader.h"
#include "render/TextureKinds.h"
#include "render/img/ImageManager.h"
#include "render/img/ImageResource.h"

namespace {

using Core::Ref;
using Rend::ShaderRegistry;
using Rend::TextureRegistry;

// Tests for the renderer resource and the texture and shader registries it reads and writes. SetUp
// registers the core and render creators and creates the image manager, and TearDown destroys the
// shader and texture registries, the image manager and the creator registry, so no test sees
// another's lists. The helpers build a PNG-backed image resource and push it through writeObject
// and readObject so its image lands in the image manager, capture a Streamable's bytes, and read
// bytes into a fresh RendResource, whose read fills the global registries. The tests then drive
// header errors, typed-list errors, byte-exact round trips, container order, dropped texture
// images, exact lookup and creator names through these helpers.
class RendResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Core::registerCreators();
        Rend::registerCreators();
        Img::ImageManager::instance();
    }
    void TearDown() override {
        ShaderRegistry::destroy();
        TextureRegistry::destroy();
        Img::ImageManager::destroy();
        Core::CreatorRegistry::destroy();
    }

    // Builds a 2×2 PNG from 12 samples of value 7, three per pixel, and wraps it in an image
    // resource whose Alias property is set by looking the property up by name.
    static Ref<Img::ImageResource> imageResource(const std::string& name, const std::string& alias) {
        ImgTest::PngParams s;
        s.width = 2;
        s.height = 2;
        s.samples.assign(12, 7);
        ImgTest::Bytes png = ImgTest::encodePNG(s);
        Ref<Img::ImageResource> r(new Img::ImageResource());
        r->setName(name);
        // The encoded PNG bytes become the resource's data, with the size narrowed to the setter's
        // 32-bit length.
        r->setData(png.data(), static_cast<uint32_t>(png.size()));
        Core::dynamicRef<Core::StringProperty>(r->find("Alias"))->setValue(alias);
        return r;
    }
    // Decodes an image into the image manager, as reading the container does.
    static void loadImage(const std::string& name, const std::string& alias) {
        std::stringstream ss;
        // Writing and reading back the resource is what decodes the image and registers it under
        // its name, so later texture images can find it.
        Core::writeObject<Core::Resource>(ss, Ref<Core::Resource>(imageResource(name, alias)));
        ASSERT_TRUE(Core::readObject<Core::Resource>(ss));
        ASSERT_TRUE(Img::ImageManager::instance().findImage(name));
    }

    // Captures exactly what the object's own write emits, which the round-trip tests compare byte
    // for byte.
    static std::string bytesOf(Core::Streamable& s) {
        std::ostringstream os;
        s.write(os);
        return os.str();
    }
    // The plain resource part of a renderer resource.
    static std::string resourcePart() {
        Rend::RendResource r;
        std::ostringstream os;
        // Calls the base class write by name so only the Core::Resource bytes come out; the tests
        // append the renderer header and lists after this part.
        r.Core::Resource::write(os);
        return os.str();
    }
    static std::string i32(int32_t v) {
        std::ostringstream os;
        Core::writeI32(os, v);
        return os.str();
    }
    // Any error from the read escapes as an exception; on success the read's only lasting effect
    // is on the texture and shader registries.
    static void readResource(const std::string& bytes) {
        Ref<Rend::RendResource> r(new Rend::RendResource());
        std::istringstream is(bytes);
        r->read(is);
    }

    // A texture list and a shader list of every kind the resource carries.
    static void fillRegistries() {
        // A 256×128 RGB internal texture with filter 3; the round trip later checks these values
        // survive.
        Ref<Rend::InternalTexture> copy(new Rend::InternalTexture("copy", 256, 128, Img::FORMAT_RGB));
        copy->setFilter(3);
        Ref<Rend::DepthTexture> depth(new Rend::DepthTexture("depth", 64, 32));
        // Needs loadImage("wall.png", ...) to have run first, since the texture image takes its
        // image from the image manager.
        Ref<Rend::TextureImage> wall(new Rend::TextureImage(Img::ImageManager::instance().findImage("wall.png")));
        wall->setFilter(2);
        TextureRegistry::instance().add(copy);
        TextureRegistry::instance().add(depth);
        TextureRegistry::instance().add(wall);

        Ref<Rend::Shader> glass(new Rend::Shader("glass"));
        Ref<Rend::BlendState> blend(new Rend::BlendState());
        blend->setEnabled(true);
        // Blend is added before the texture state, so the texture state sits at index 1 of the
        // shader's states.
        glass->addState(blend);
        Ref<Rend::TextureState> ts(new Rend::TextureState());
        ts->setEnabled(true);
        ts->unit = 1;
        // The state refers to the wall texture image, which a read resolves back through the
        // texture registry.
        ts->texture = wall;
        glass->addState(ts);
        ShaderRegistry::instance().add(glass);
        // A shader with no states, to cover an empty state list in the stream.
        ShaderRegistry::instance().add(Ref<Rend::Shader>(new Rend::Shader("empty")));
    }
};

TEST_F(RendResourceTest, NameKeyAndHeaderErrors) {
    Rend::RendResource r;
    EXPECT_EQ(r.getName(), "renderer.rend");
    EXPECT_EQ(r.getKey(), 100);

    const std::string part = resourcePart();
    struct Case {
        std::string after;
        const char* message;
    };
    // After the resource part comes a four-byte magic "REND", a version byte 0x10 and a flags byte
    // 0; explicit lengths keep the embedded NULs in the strings. Each case shows which check
    // fires: an empty or short or lowercase magic fails the magic check, "REND" with no version
    // byte is reported as a bad version, and "REND\x10" with no flags byte as bad flags.
    const Case cases[] = {
        {"", "unable to read rend resource"},
        {"RE", "unable to read rend resource"},
        {std::string("rend\x10\0", 6), "unable to read rend resource"},
        {std::string("REND\x11\0", 6), "unsupported rend resource version"},
        {"REND", "unsupported rend resource version"},
        {std::string("REND\x10\x01", 6), "unsupported rend resource flags"},
        // A bad magic is reported before a bad version or flags.
        {std::string("REN!\x11\x01", 6), "unable to read rend resource"},
        {std::string("REND\x10", 5), "unsupported rend resource flags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            // Only std::runtime_error is caught, so any other exception type escapes and fails the
            // test.
            readResource(part + c.after);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Messages are compared exactly, so rewording an error string breaks this table.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(RendResourceTest, ListsThatAreNotWhatTheySayStopWithTheTypedReadersError) {
    // A valid header with version 0x10 and flags 0, after which the texture list's count comes
    // first and the shader list's second.
    const std::string head = resourcePart() + std::string("REND\x10\0", 6);
    // A Shader object as it appears in a list: its NUL-terminated class name, its NUL-terminated
    // name "s", then a state count of zero.
    const std::string shaderObject = std::string("Shader\0", 7) + std::string("s\0", 2) + i32(0);
    const std::string cases[] = {
        head + i32(1) + shaderObject,                       // a shader in the texture list
        head + i32(0) + i32(1) + std::string("DepthTexture\0", 13) + i32(1) + std::string("d\0", 2) + i32(1) + i32(1),
        head + i32(1000000),                                // a count the stream does not hold
        head + i32(0),                                      // no shader list at all
    };
    for (const std::string& bytes : cases) {
        try {
            readResource(bytes);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // rfind with position 0 is a starts-with test: every case must fail with a message
            // beginning "unable to read ", whatever the rest says.
            EXPECT_EQ(std::string(e.what()).rfind("unable to read ", 0), 0u) << e.what();
        }
    }
}

TEST_F(RendResourceTest, RoundTripIsByteExact) {
    loadImage("wall.png", "wall");
    fillRegistries();
    Rend::RendResource out;
    const std::string first = bytesOf(out);

    // Only the registries are cleared; the image manager keeps wall.png so the texture image can
    // find its image again on read.
    TextureRegistry::destroy();
    ShaderRegistry::destroy();
    // The texture list is read before the shader list, which lets the texture state below resolve
    // the wall texture by name.
    readResource(first);
    ASSERT_EQ(TextureRegistry::instance().size(), 3u);
    ASSERT_EQ(ShaderRegistry::instance().size(), 2u);
    auto copy = Core::dynamicRef<Rend::InternalTexture>(TextureRegistry::instance().find("copy"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getFilter(), 3);
    EXPECT_EQ(copy->getWidth(), 256);
    EXPECT_EQ(copy->getFormat(), Img::FORMAT_RGB);
    // The texture state found the texture image that the same resource read.
    Ref<Rend::Shader> glass = ShaderRegistry::instance().find("glass");
    ASSERT_TRUE(glass);
    auto ts = Core::dynamicRef<Rend::TextureState>(glass->getStates().at(1));
    ASSERT_TRUE(ts);
    // Pointer equality shows the state holds the very object in the registry, not a second copy.
    EXPECT_EQ(ts->texture.get(), TextureRegistry::instance().find("wall.png").get());

    Rend::RendResource again;
    // Writing the read-back registries again must reproduce the first bytes exactly.
    EXPECT_EQ(bytesOf(again), first);
}

TEST_F(RendResourceTest, ContainerReadsImagesBeforeTheRendererResource) {
    loadImage("wall.png", "wall");
    fillRegistries();
    Ref<Core::KXCFormat> kxc(new Core::KXCFormat());
    // The renderer resource is added before the image resource; if the renderer resource were read
    // first, the texture image would find no image and be dropped, leaving two textures instead of
    // three.
    kxc->add(Ref<Core::Resource>(new Rend::RendResource()));
    kxc->add(Ref<Core::Resource>(imageResource("wall.png", "wall")));
    std::stringstream ss;
    kxc->write(ss);

    TextureRegistry::destroy();
    ShaderRegistry::destroy();
    Img::ImageManager::destroy();
    // A fresh image manager, so the wall image can only come from the container being read.
    Img::ImageManager::instance();
    Ref<Core::KXCFormat> back(new Core::KXCFormat());
    back->read(ss);
    EXPECT_EQ(TextureRegistry::instance().size(), 3u);
    // Found by the image's alias as well as by its name.
    Ref<Rend::Texture> byAlias = TextureRegistry::instance().find("wall");
    ASSERT_TRUE(byAlias);
    EXPECT_EQ(byAlias.get(), TextureRegistry::instance().find("wall.png").get());
    EXPECT_TRUE(ShaderRegistry::instance().find("glass"));
}

TEST_F(RendResourceTest, TextureImagesWithoutTheirImageAreDropped) {
    loadImage("wall.png", "wall");
    Ref<Rend::TextureImage> lost(new Rend::TextureImage());
    // The image is named but never loaded into the image manager, so on read the texture image
    // finds nothing.
    lost->setImage(Ref<Img::Image>(new Img::Image2D()));
    lost->getImage()->setName("missing.png");
    TextureRegistry::instance().add(lost);
    TextureRegistry::instance().add(Ref<Rend::Texture>(new Rend::InternalTexture("kept", 4, 4)));
    std::string bytes = bytesOf(*Ref<Rend::RendResource>(new Rend::RendResource()));

    // The registries still hold both textures here; the read replaces that list with the one
    // texture that survives.
    readResource(bytes);
    ASSERT_EQ(TextureRegistry::instance().size(), 1u);
    EXPECT_TRUE(TextureRegistry::instance().find("kept"));
    EXPECT_FALSE(TextureRegistry::instance().find("missing.png"));
    std::ostringstream os;
    TextureRegistry::instance().write(os);
    std::istringstream is(os.str());
    int32_t count = -1;
    // The registry's stream starts with its entry count, so one entry confirms the dropped texture
    // is not written either.
    Core::readI32(is, count);
    EXPECT_EQ(count, 1);

    // A second read replaces the lists rather than adding to them.
    readResource(bytes);
    EXPECT_EQ(TextureRegistry::instance().size(), 1u);
}

TEST_F(RendResourceTest, RegistriesKeepDuplicatesAndFindExactly) {
    Ref<Rend::Texture> t(new Rend::InternalTexture("a", 1, 1));
    TextureRegistry::instance().add(t);
    // The same texture added twice counts twice, so add does no duplicate check.
    TextureRegistry::instance().add(t);
    EXPECT_EQ(TextureRegistry::instance().size(), 2u);
    Ref<Rend::Shader> s(new Rend::Shader("Glass"));
    ShaderRegistry::instance().add(s);
    ShaderRegistry::instance().add(s);
    EXPECT_EQ(ShaderRegistry::instance().size(), 2u);
    EXPECT_TRUE(ShaderRegistry::instance().find("Glass"));
    // Lookup is exact: a different case or a trailing space finds nothing.
    EXPECT_FALSE(ShaderRegistry::instance().find("glass"));
    EXPECT_FALSE(ShaderRegistry::instance().find("Glass "));
    // Texture states resolve through the texture registry.
    EXPECT_EQ(Rend::findTexture("a").get(), t.get());
    EXPECT_FALSE(Rend::findTexture("b"));
}

TEST_F(RendResourceTest, PBufferTextureWithoutARendererHoldsNothing) {
    ASSERT_EQ(Rend::Renderer::current(), nullptr);
    // A pbuffer texture's stream: a leading int32 of 1, the NUL-terminated name "rt", width 128,
    // height 64 and a one-byte flag of 1.
    std::string bytes = i32(1) + std::string("rt\0", 3) + i32(128) + i32(64) + std::string(1, '\1');
    Ref<Rend::PBufferTexture> t(new Rend::PBufferTexture());
    std::istringstream is(bytes);
    t->read(is);
    EXPECT_FALSE(t->getPBuffer());
    EXPECT_FALSE(t->hasName("rt"));
    // Without a renderer only the leading 1 survives: it writes back an empty name, zero width and
    // height and a zero flag.
    EXPECT_EQ(bytesOf(*t), i32(1) + std::string("\0", 1) + i32(0) + i32(0) + std::string(1, '\0'));
}

TEST_F(RendResourceTest, CreatorsMakeTheirClasses) {
    struct Row {
        const char* name;
        bool (*is)(Core::Streamable*);
    };
    // The tag pointer only carries its type; unary plus turns the captureless lambda into the
    // plain function pointer a Row stores.
    auto isA = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return +[](Core::Streamable* s) { return dynamic_cast<T*>(s) != nullptr; };
    };
    const Row rows[] = {
        {"AlphaState", isA((Rend::AlphaState*)nullptr)},       {"BlendState", isA((Rend::BlendState*)nullptr)},
        {"CullState", isA((Rend::CullState*)nullptr)},         {"DitherState", isA((Rend::DitherState*)nullptr)},
        {"FogState", isA((Rend::FogState*)nullptr)},           {"LogicOpState", isA((Rend::LogicOpState*)nullptr)},
        {"MaterialState", isA((Rend::MaterialState*)nullptr)}, {"PolygonState", isA((Rend::PolygonState*)nullptr)},
        {"ProgramState", isA((Rend::ProgramState*)nullptr)},   {"StencilState", isA((Rend::StencilState*)nullptr)},
        {"TextureState", isA((Rend::TextureState*)nullptr)},   {"ZBufferState", isA((Rend::ZBufferState*)nullptr)},
        {"Shader", isA((Rend::Shader*)nullptr)},               {"TextureEnv", isA((Rend::TextureEnv*)nullptr)},
        {"DepthTexture", isA((Rend::DepthTexture*)nullptr)},   {"TextureImage", isA((Rend::TextureImage*)nullptr)},
        {"RendResource", isA((Rend::RendResource*)nullptr)},   {"FontResource", isA((Rend::FontResource*)nullptr)},
        {"PBufferTexture", isA((Rend::PBufferTexture*)nullptr)},
        {"InternalTexture", isA((Rend::InternalTexture*)nullptr)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(r.name);
        ASSERT_TRUE(obj);
        EXPECT_TRUE(r.is(obj.get()));
        // Each class name must map back to itself, so creating by name and naming the created
        // object agree for every row.
        EXPECT_EQ(Core::CreatorRegistry::instance().className(*obj), r.name);
    }
}

} // namespace
