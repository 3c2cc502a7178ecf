// The sample demo's rendering content, written into a container and read
// back as the player reads it: images by name and alias, every texture kind
// and the named render-state sets.

#include <gtest/gtest.h>

#include <sstream>

#include "core/CreatorRegistry.h"
#include "core/KXCFormat.h"
#include "core/Registration.h"
#include "render/Shader.h"
#include "render/TextureKinds.h"
#include "render/img/ImageManager.h"
#include "render_content.h"

namespace {

using Core::Ref;

// Writes the demo's rendering content into a container, then destroys the texture and shader
// registries and the image manager so that everything checked afterwards comes only from reading
// the stream back. It checks images found by alias and their decoded format, size and first pixel,
// nine textures by kind and by name or alias, the pbuffer texture by its position 5 in the list
// because it answers to no name without a renderer, and a shader whose texture state resolved to
// the sample.png texture. Writing the content a second time must give identical bytes, and the
// test destroys every singleton it used at the end.
TEST(RenderContent, ReadsBackAsThePlayerReadsIt) {
    Core::registerCreators();
    std::stringstream ss;
    {
        Core::KXCFormat kxc;
        mkdemo::addRenderContent(kxc);
        kxc.write(ss);
    }
    const std::string first = ss.str();
    Rend::TextureRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    Img::ImageManager::destroy();
    Img::ImageManager::instance();

    Ref<Core::KXCFormat> back(new Core::KXCFormat());
    back->read(ss);
    Img::ImageManager& images = Img::ImageManager::instance();
    auto png = Core::dynamicRef<Img::Image2D>(images.findImage("checker"));
    auto jpg = Core::dynamicRef<Img::Image2D>(images.findImage("gradient"));
    ASSERT_TRUE(png);
    ASSERT_TRUE(jpg);
    EXPECT_EQ(png->getName(), "sample.png");
    EXPECT_EQ(png->getFormat(), Img::FORMAT_RGBA);
    EXPECT_EQ(png->getWidth(), 64);
    EXPECT_EQ(png->getPixel(0, 0), 0xF0C83CFFu); // a light square, opaque
    EXPECT_EQ(jpg->getFormat(), Img::FORMAT_RGB);
    EXPECT_EQ(jpg->getHeight(), 64);

    Rend::TextureRegistry& textures = Rend::TextureRegistry::instance();
    // Without a renderer the pbuffer texture holds no pbuffer; the others answer by name.
    EXPECT_EQ(textures.size(), 9u);
    for (const char* blur : {"blur.box", "blur.radial", "blur.spiral"})
        EXPECT_TRUE(Core::dynamicRef<Rend::InternalTexture>(textures.find(blur))) << blur;
    EXPECT_TRUE(Core::dynamicRef<Rend::TextureImage>(textures.find("checker")));
    EXPECT_EQ(textures.find("sample.jpg").get(), textures.find("gradient").get());
    EXPECT_TRUE(Core::dynamicRef<Rend::InternalTexture>(textures.find("screen.copy")));
    EXPECT_TRUE(Core::dynamicRef<Rend::DepthTexture>(textures.find("shadow.depth")));
    EXPECT_TRUE(Core::dynamicRef<Rend::TextureImage>(textures.find("brush")));
    EXPECT_TRUE(Core::dynamicRef<Rend::PBufferTexture>(textures.getList().at(5)));

    Ref<Rend::Shader> textured = Rend::ShaderRegistry::instance().find("sample.textured");
    Ref<Rend::Shader> additive = Rend::ShaderRegistry::instance().find("sample.additive");
    ASSERT_TRUE(textured);
    ASSERT_TRUE(additive);
    EXPECT_TRUE(additive->hasStateKind(Rend::BlendKind));
    auto ts = Core::dynamicRef<Rend::TextureState>(textured->getStates().at(0));
    ASSERT_TRUE(ts);
    EXPECT_EQ(ts->texture.get(), textures.find("sample.png").get());

    // The same bytes on every run.
    std::stringstream again;
    {
        Core::KXCFormat kxc;
        mkdemo::addRenderContent(kxc);
        kxc.write(again);
    }
    EXPECT_EQ(again.str(), first);

    Rend::ShaderRegistry::destroy();
    Rend::TextureRegistry::destroy();
    Img::ImageManager::destroy();
    Core::CreatorRegistry::destroy();
}

} // namespace
