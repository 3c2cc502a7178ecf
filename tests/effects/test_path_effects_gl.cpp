// What the spline brush, deformer, tunnel and tentacle effects put on the
// screen, read back from a 640 x 480 window over black, and the GL state
// they leave behind.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Registry.h"
#include "effect_fixture.h"
#include "effect_helpers.h"
#include "effects/DeformerEffect.h"
#include "effects/SplineBrushEffect.h"
#include "effects/TentacleEffect.h"
#include "effects/TunnelEffect.h"
#include "render/TextureKinds.h"
#include "render/img/Image.h"

using Core::Ref;
using kxtest::near;
using kxtest::RGBA;

namespace {

using kxtest::Held;
using kxtest::set;

// A square texture registered under `name`, each texel given by colour(x, y).
template <class Colour>
void addTexture(const std::string& name, int size, Colour colour) {
    // The image is held through Ref and wrapped in a TextureImage that the global TextureRegistry
    // keeps, so it lives until SetUp or TearDown destroys the registry and no texture carries over
    // between tests.
    Ref<Img::Image2D> img(new Img::Image2D);
    img->allocate(size, size, Img::FORMAT_RGBA);
    img->setName(name);
    img->setAlias(name);  // an empty alias would answer the empty name
    uint8_t* p = img->getData();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x, p += 4) {
            // Each of the four channels from colour is cast straight to a byte, so callers give
            // values in 0..255; texels go in RGBA order, four bytes each, row y = 0 first.
            const RGBA c = colour(x, y);
            for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(c[i]);
        }
    Ref<Rend::TextureImage> t(new Rend::TextureImage(img));
    t->setFilter(0);
    Rend::TextureRegistry::instance().add(t);
}

class PathEffectsGL : public kxtest::EffectGLTest {
protected:
    void SetUp() override {
        EffectGLTest::SetUp();
        // When the base SetUp has already failed fatally, returning here keeps the GL queries and
        // registry work below from running.
        if (HasFatalFailure()) return;
        // Checked once here, so a window without destination alpha fails in SetUp and not as wrong
        // colours in the brush test.
        ASSERT_GE(geti(GL_ALPHA_BITS), 8) << "the brush mask needs destination alpha";
        Rend::TextureRegistry::destroy();
        // Every test starts over transparent black, the exact 0, 0, 0, 0 the first brush check
        // compares against with a tolerance of 0.
        clear(0, 0, 0, 0);
    }
    void TearDown() override {
        Rend::TextureRegistry::destroy();
        EffectGLTest::TearDown();
    }
    // With KX_FRAME_DIR set, the frame goes there as raw RGBA for a look.
    static void dump(const char* name) {
        const char* dir = std::getenv("KX_FRAME_DIR");
        if (!dir) return;
        const auto f = frame();
        // The file is dir/name.rgba; if it cannot be opened the frame is skipped without failing
        // the test, and nothing is written at all unless the variable is set.
        if (FILE* out = std::fopen((std::string(dir) + "/" + name + ".rgba").c_str(), "wb")) {
            // The bytes go out with no header, so a viewer must be told the window size.
            std::fwrite(f.data(), 1, f.size(), out);
            std::fclose(out);
        }
    }
};

TEST_F(PathEffectsGL, SplineBrushMasksTheTextureAlongTheTrail) {
    addTexture("green", 8, [](int, int) { return RGBA{0, 255, 0, 255}; });
    addTexture("brush", 8, [](int, int) { return RGBA{255, 255, 255, 255}; });
    Held<EFX::SplineBrushEffect> e(2, 10);
    set<Core::StringVariable>(*e.e, "Texture", std::string("green"));
    e->init();
    // Without a resolved Brush texture the render must leave the cleared frame untouched.
    e->render(app.get(), 2.0f);
    EXPECT_TRUE(near(pixel(40, 40), {0, 0, 0, 0}, 0)) << "brush unresolved: nothing drawn";

    set<Core::StringVariable>(*e.e, "Brush", std::string("brush"));
    ASSERT_TRUE(e->getBrush());
    e->render(app.get(), 2.0f);
    dump("splinebrush");
    // One stamp of 0.5 x 0.5 alpha at the centre: a quarter of the old picture shows.
    auto rgb = [](RGBA c) { return RGBA{c[0], c[1], c[2], 0}; };
    // The expected values fit a mask alpha of 0.25 per stamp taken from one: 255 * (1 - 0.25) =
    // 191 here, and with two stamps 255 * (1 - 0.5) = 127.5, about 128, below.
    EXPECT_TRUE(near(rgb(pixel(320, 240)), {0, 191, 0, 0}, 3));
    EXPECT_TRUE(near(rgb(pixel(80, 80)), {0, 255, 0, 0}, 3));
    // The source factor stays as the effect set it, while the blend enable bit is off again
    // afterwards.
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_ONE_MINUS_DST_ALPHA);
    EXPECT_FALSE(on(GL_BLEND));

    clear(0, 0, 0, 0);
    // One sixteenth of a second later the trail has laid a second stamp over the centre.
    e->render(app.get(), 2.0f + 1.0f / 16.0f);
    EXPECT_TRUE(near(rgb(pixel(320, 240)), {0, 128, 0, 0}, 3)) << "two stamps";

    // No rate: no stamps, the texture covers everything.
    set<Core::FloatVariable>(*e.e, "Segments", 0.0f);
    clear(0, 0, 0, 0);
    e->render(app.get(), 3.0f);
    EXPECT_TRUE(near(rgb(pixel(320, 240)), {0, 255, 0, 0}, 3));
}

TEST_F(PathEffectsGL, DeformerPullsTheFarQuadrantIn) {
    // Quadrants by texture coordinate: red, green / blue, white.
    addTexture("quad", 256, [](int x, int y) {
        if (y < 128) return x < 128 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255};
        return x < 128 ? RGBA{0, 0, 255, 255} : RGBA{255, 255, 255, 255};
    });
    // Each duration builds a fresh effect, so the two runs share only the quad texture.
    for (float duration : {-1.0f, 0.5f}) {
        SCOPED_TRACE(duration);
        Held<EFX::DeformerEffect> e(0, 2);
        set<Core::StringVariable>(*e.e, "Texture", std::string("quad"));
        set<Core::IntegerVariable>(*e.e, "Operator", 2);
        set<Core::Vector2Variable>(*e.e, "Position", 0.5f, 0.5f);
        set<Core::FloatVariable>(*e.e, "Radius", 0.25f);
        set<Core::FloatVariable>(*e.e, "Pressure", 4.0f);
        set<Core::FloatVariable>(*e.e, "Segments", 0.5f);
        set<Core::FloatVariable>(*e.e, "Duration", duration);
        set<Core::IntegerVariable>(*e.e, "DrawMode", 0);
        // These variables together make exactly one deformation; the texture and grid must also
        // exist before the renders mean anything.
        ASSERT_EQ(e->getDeformations().size(), 1u);
        ASSERT_TRUE(e->getTexture());
        ASSERT_FALSE(e->getGrid().empty());
        clear(0, 0, 0, 0);
        e->render(app.get(), 0.0f);  // before any update: the plain picture
        // own lies in the red quadrant inside the radius and far in the white one; both are taken
        // from this undeformed frame as references.
        const RGBA own = pixel(270, 190), far = pixel(480, 360);
        EXPECT_TRUE(near(own, {255, 0, 0, 255}, 3));
        EXPECT_TRUE(near(far, {255, 255, 255, 255}, 3));
        e->update(1.0f);
        clear(0, 0, 0, 0);
        e->render(app.get(), 1.0f);
        dump(duration < 0 ? "deformer" : "deformer_short");
        // With Duration -1 the pull still holds at time 1 and white reaches the pixel near the
        // centre; with Duration 0.5 it is over by then and red shows again.
        EXPECT_TRUE(near(pixel(270, 190), duration < 0 ? far : own, 3));
        EXPECT_TRUE(near(pixel(20, 20), own, 3)) << "outside the radius";
    }
}

TEST_F(PathEffectsGL, TunnelDrawsTheTubeAndLeavesDepthOn) {
    addTexture("white", 8, [](int, int) { return RGBA{255, 255, 255, 255}; });
    Held<EFX::TunnelEffect> e(0, 10);
    set<Core::StringVariable>(*e.e, "Texture", std::string("white"));
    e->update(0.5f);
    // Depth writes off, depth test off and function LESS beforehand, so the checks below see what
    // the render itself leaves.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    e->render(app.get(), 0.5f);
    dump("tunnel");
    EXPECT_TRUE(near(pixel(320, 240), {0, 0, 0, 0}, 3)) << "looking down the tube";
    const RGBA wall = pixel(16, 16);
    EXPECT_TRUE(near({wall[0], wall[1], wall[2], 0}, {255, 255, 255, 0}, 3));
    // The render leaves depth writes on and the function at LEQUAL, while the depth-test enable
    // bit goes back to how it was.
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_TRUE);
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_FALSE(on(GL_DEPTH_TEST));  // an enable bit, restored

    // Draw mode 9 keeps the depth test and mask as they were.
    set<Core::IntegerVariable>(*e.e, "DrawMode", 9);
    e->update(0.5f);
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    clear(0, 0, 0, 0);
    e->render(app.get(), 0.5f);
    // In mode 9 the write mask stays FALSE and the test stays enabled, yet the function still ends
    // as LEQUAL.
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_FALSE);
    EXPECT_TRUE(on(GL_DEPTH_TEST));
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LEQUAL);
    // Put back by hand since mode 9 leaves them as set, and the next section expects depth off and
    // writes on.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);

    // A far plane that is not above 0.1 draws nothing.
    set<Core::FloatVariable>(*e.e, "Length", 0.05f);
    e->update(0.5f);
    clear(0, 0, 0, 0);
    e->render(app.get(), 0.5f);
    // Tolerance 0: not even the wall corner at (16, 16) may be drawn.
    EXPECT_TRUE(near(pixel(16, 16), {0, 0, 0, 0}, 0));
}

TEST_F(PathEffectsGL, TentacleDrawsItsRootQuad) {
    Held<EFX::TentacleEffect> e(0, 10);
    e->init();
    e->update(0.0f);
    e->render(app.get(), 0.0f);
    dump("tentacle");
    // Along row 240 the root quad covers x = 8, x = 28 lies in the gap before the next joint, and
    // x = 45 falls on the second joint, checked for red only.
    const RGBA root = pixel(8, 240), gap = pixel(28, 240);
    EXPECT_TRUE(near({root[0], root[1], root[2], 0}, {255, 255, 255, 0}, 3));
    EXPECT_TRUE(near({gap[0], gap[1], gap[2], 0}, {0, 0, 0, 0}, 3));
    EXPECT_TRUE(near({pixel(45, 240)[0], 0, 0, 0}, {255, 0, 0, 0}, 3)) << "the second joint";
    // After drawing, line smoothing is off and depth writes are on.
    EXPECT_FALSE(on(GL_LINE_SMOOTH));
    EXPECT_EQ(geti(GL_DEPTH_WRITEMASK), GL_TRUE);
}

} // namespace
