// What the picture effects put on the screen, read back from a 640 x 480
// window: a four-quadrant picture (red, green / blue, white) shown whole or
// bent as each effect's parameters say, at probes that no random seed moves.
// With KX_FRAME_DIR set, every checked frame is also written there as a PNG.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "effect_fixture.h"
#include "effects/BitmapExplosionEffect.h"
#include "effects/BlocksEffect.h"
#include "effects/CreationQuadsEffect.h"
#include "effects/CreationRaysEffect.h"
#include "effects/DiffusionEffect.h"
#include "effects/DistortEffect.h"
#include "effects/KnifeExplosionEffect.h"
#include "picture_helpers.h"

using Core::Ref;
using namespace kxtest;

namespace {

const RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};
const RGBA kBlack{0, 0, 0, 255};

class PictureGL : public EffectGLTest {
protected:
    void SetUp() override {
        EffectGLTest::SetUp();
        Rend::TextureRegistry::destroy();
        picture = registerPicture("quadrants", quadrantImage(8));
        registerPicture("quadrants64", quadrantImage(64));
        registerPicture("red", makeImage(2, 2, Img::FORMAT_RGBA, [](int, int) { return 0xFF0000FFu; }));
        registerPicture("sprite", makeImage(4, 4, Img::FORMAT_RGBA, [](int, int) { return 0xFFFFFFFFu; }));
        clear(0, 0, 0, 1);
    }
    void TearDown() override {
        // The textures go while their context is current.
        Rend::TextureRegistry::destroy();
        picture.reset();
        pool.reset();
        EffectGLTest::TearDown();
    }
    template <class E>
    Ref<E> make(float start = 0.0f, float end = 10.0f) {
        return pool->make<E>(start, end);
    }
    // The quadrant centres show the picture whole.
    void expectWhole(const char* what) {
        save(what);
        EXPECT_TRUE(near(pixel(160, 120), kRed)) << what;
        EXPECT_TRUE(near(pixel(480, 120), kGreen)) << what;
        EXPECT_TRUE(near(pixel(160, 360), kBlue)) << what;
        EXPECT_TRUE(near(pixel(480, 360), kWhite)) << what;
    }
    static void save(const std::string& name) {
        const char* dir = std::getenv("KX_FRAME_DIR");
        if (!dir || !*dir) return;
        std::vector<unsigned char> f = frame();
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&image, (std::string(dir) + "/" + name + ".png").c_str(), 0, f.data(), 0, nullptr);
    }
    // Pixels that are not black.
    static int litPixels() {
        std::vector<unsigned char> f = frame();
        int n = 0;
        for (size_t k = 0; k < f.size(); k += 4) n += (f[k] | f[k + 1] | f[k + 2]) != 0;
        return n;
    }

    Ref<Rend::TextureImage> picture;
    std::unique_ptr<EffectPool> pool = std::make_unique<EffectPool>();
};

TEST_F(PictureGL, DiffusionTypeZeroPutsTheBoundaryAtSevenAndAHalfSixteenths) {
    Ref<EFX::DiffusionEffect> e = make<EFX::DiffusionEffect>();
    setString(*e, "Texture", "quadrants");
    e->init();
    e->init();
    e->render(app.get(), 1.0f);
    save("diffusion-type0");
    // u = 0.5 where x = 7.5 / 16 of the width (300 px), v = 0.5 at 225 px.
    EXPECT_TRUE(near(pixel(297, 100), kRed));
    EXPECT_TRUE(near(pixel(303, 100), kGreen));
    EXPECT_TRUE(near(pixel(297, 228), kBlue));
    EXPECT_TRUE(near(pixel(303, 228), kWhite));
    EXPECT_TRUE(near(pixel(303, 222), kGreen));
    // The last column and row show coordinates past 1, clamped: the far quadrant.
    EXPECT_TRUE(near(pixel(639, 479), kWhite));

    // Screen mode over grey: 1 - (1 - picture)(1 - grey).
    setInt(*e, "DrawMode", 6);
    setInt(*e, "Type", 0);
    clear(0.5f, 0.5f, 0.5f, 1);
    e->render(app.get(), 1.0f);
    EXPECT_TRUE(near(pixel(100, 100), RGBA{255, 128, 128, 255}, 3));
    EXPECT_TRUE(near(pixel(400, 400), kWhite, 3));

    // No grid at Resolution 1, no texture: nothing drawn.
    setInt(*e, "Resolution", 1);
    clear(0, 0, 0, 1);
    e->render(app.get(), 1.0f);
    EXPECT_EQ(litPixels(), 0);
    Ref<EFX::DiffusionEffect> bare = make<EFX::DiffusionEffect>();
    setString(*bare, "Texture", "absent");
    bare->render(app.get(), 1.0f);
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(PictureGL, DistortAtZeroShowsThePictureWholeWithRepeat) {
    Ref<EFX::DistortEffect> e = make<EFX::DistortEffect>();
    setString(*e, "Texture", "quadrants");
    e->init();
    e->init();
    for (float t : {0.5f, 0.7f, 0.9f}) e->update(t);  // throws with Distort 0
    e->render(app.get(), 0.9f);
    expectWhole("distort-0");
    GLint wrap[2] = {};
    glBindTexture(GL_TEXTURE_2D, picture->getTextureName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap[0]);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap[1]);
    EXPECT_EQ(wrap[0], GL_REPEAT);
    EXPECT_EQ(wrap[1], GL_REPEAT);

    setInt(*e, "DrawMode", 6);
    clear(0.5f, 0.5f, 0.5f, 1);
    e->render(app.get(), 1.0f);
    EXPECT_TRUE(near(pixel(160, 360), RGBA{128, 128, 255, 255}, 3));

    // A distorted grid still covers the window (the texture repeats).
    setInt(*e, "DrawMode", 1);
    setFloat(*e, "Distort", 0.3f);
    e->update(5.0f);
    clear(0, 0, 0, 1);
    e->render(app.get(), 5.0f);
    save("distort-0.3");
    EXPECT_EQ(litPixels(), kWidth * kHeight);
}

TEST_F(PictureGL, BlocksShowThePictureAtClosureZeroAndOutlinesAboveHalf) {
    Ref<EFX::BlocksEffect> e = make<EFX::BlocksEffect>();
    setString(*e, "Texture", "quadrants");
    setFloat(*e, "Closure", 0.0f);
    setFloat(*e, "Outline", 0.0f);
    e->init();
    e->init();
    e->render(app.get(), 1.0f);
    expectWhole("blocks-closure0");
    // Block edges (every 40 px across, 30 px down) show the picture, no line.
    EXPECT_TRUE(near(pixel(40, 30), kRed));
    EXPECT_TRUE(near(pixel(599, 449), kWhite));

    // Black blocks (Color black) with white outlines: the outline, modulated
    // by the picture like the block, shows the picture along the edges.
    setVec4(*e, "Color", 0, 0, 0, 1);
    struct Row {
        float outline;
        bool lit;
    } rows[] = {{0.5f, false}, {0.6f, true}, {-1.0f, false}, {2.0f, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.outline);
        setFloat(*e, "Outline", r.outline);
        clear(0, 0, 0, 1);
        e->render(app.get(), 1.0f);
        EXPECT_EQ(litPixels() > 0, r.lit);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    save("blocks-outline");

    // Closure 1 flies the blocks away from the centre: the middle empties.
    setVec4(*e, "Color", 1, 1, 1, 1);
    setFloat(*e, "Outline", 0.0f);
    setFloat(*e, "Closure", 1.0f);
    clear(0, 0, 0, 1);
    e->render(app.get(), 1.0f);
    save("blocks-closure1");
    EXPECT_TRUE(near(pixel(320, 240), kBlack));

    setFloat(*e, "Closure", 0.0f);
    setInt(*e, "DrawMode", 6);
    clear(0.5f, 0.5f, 0.5f, 1);
    e->render(app.get(), 1.0f);
    EXPECT_TRUE(near(pixel(480, 120), RGBA{128, 255, 128, 255}, 3));
}

TEST_F(PictureGL, CreationQuadShowsTheQuadrantUnderPosition) {
    Ref<EFX::CreationQuadsEffect> e = make<EFX::CreationQuadsEffect>(0.0f, 10.0f);
    setString(*e, "Texture", "quadrants");
    setFloat(*e, "Randomness", 0.0f);
    setFloat(*e, "Radius", 0.0f);
    setFloat(*e, "Frequency", 1.0f);
    setVec2(*e, "Position", 0.75f, 0.25f);
    e->init();
    e->init();
    e->render(app.get(), 0.0f);  // the first quad, at full alpha
    save("quads");
    EXPECT_TRUE(near(pixel(480, 120), kGreen));
    EXPECT_TRUE(near(pixel(160, 360), kBlack));
    // Past every life: nothing.
    clear(0, 0, 0, 1);
    e->render(app.get(), 0.5f);
    EXPECT_EQ(litPixels(), 0);

    setInt(*e, "DrawMode", 6);
    clear(0.5f, 0.5f, 0.5f, 1);
    e->render(app.get(), 0.0f);
    EXPECT_TRUE(near(pixel(480, 120), RGBA{128, 255, 128, 255}, 3));
}

TEST_F(PictureGL, CreationRaysStayNearPositionAndDrawOnceInScreenMode) {
    Ref<EFX::CreationRaysEffect> e = make<EFX::CreationRaysEffect>(0.0f, 10.0f);
    setString(*e, "Texture", "quadrants");
    setFloat(*e, "Randomness", 0.0f);
    setFloat(*e, "Radius", 0.2f);
    setFloat(*e, "Size", 0.1f);
    setFloat(*e, "LineSize", 2.0f);
    e->init();
    e->init();
    e->render(app.get(), 1.05f);
    save("rays");
    std::vector<unsigned char> f = frame();
    int lit = 0;
    double farthest = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* p = &f[(size_t(y) * kWidth + x) * 4];
            if (!(p[0] | p[1] | p[2])) continue;
            ++lit;
            farthest = std::max(farthest, std::hypot((x + 0.5) / kWidth - 0.5, (y + 0.5) / kHeight - 0.5));
        }
    EXPECT_GT(lit, 0);
    // R / 2 + Size / 2, plus the line's width and smoothing (3 px of 480).
    EXPECT_LE(farthest, 0.1 + 0.05 + 3.0 / kHeight);

    // Mode 6 draws once with the blend function in place: with (ONE, ONE) a
    // half red ray over a quarter grey gives 0.75 in red (the screen passes
    // would give 0.625, two additive passes 1). One ray is alive.
    setFloat(*e, "Frequency", 1.0f);
    setString(*e, "Texture", "red");
    setVec4(*e, "Color", 0.5f, 0.5f, 0.5f, 1.0f);
    setInt(*e, "DrawMode", 6);
    clear(0.25f, 0.25f, 0.25f, 1);
    glBlendFunc(GL_ONE, GL_ONE);
    e->render(app.get(), 1.05f);
    save("rays-mode6");
    f = frame();
    int brightest = 0;
    for (size_t k = 0; k < f.size(); k += 4) brightest = std::max<int>(brightest, f[k]);
    EXPECT_NEAR(brightest, 191, 3);

    // A line width of 0 or less draws at width 1 without a GL error.
    setInt(*e, "DrawMode", 1);
    setFloat(*e, "LineSize", -2.0f);
    clear(0, 0, 0, 1);
    e->render(app.get(), 1.05f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GT(litPixels(), 0);
}

TEST_F(PictureGL, BitmapExplosionRebuildsThePictureAtExplodeZero) {
    Ref<EFX::BitmapExplosionEffect> e = make<EFX::BitmapExplosionEffect>();
    setString(*e, "Texture", "quadrants64");
    setString(*e, "Particle", "sprite");
    e->init();
    e->init();
    ASSERT_EQ(e->getParticles().size(), 4096u);
    e->render(app.get(), 1.0f);
    expectWhole("bitmap-explode0");
    const std::vector<unsigned char> whole = frame();

    setInt(*e, "DrawMode", 6);
    clear(0.5f, 0.5f, 0.5f, 1);
    e->render(app.get(), 1.0f);
    EXPECT_TRUE(near(pixel(160, 120), RGBA{255, 128, 128, 255}, 3));

    // Colour alpha 0, or Scale 0: nothing.
    setInt(*e, "DrawMode", 1);
    for (const char* what : {"alpha", "scale"}) {
        if (std::string(what) == "alpha")
            setVec4(*e, "Color", 1, 1, 1, 0);
        else {
            setVec4(*e, "Color", 1, 1, 1, 1);
            setFloat(*e, "Scale", 0.0f);
        }
        clear(0, 0, 0, 1);
        e->render(app.get(), 1.0f);
        EXPECT_EQ(litPixels(), 0) << what;
    }
    // Exploding scatters the particles.
    setFloat(*e, "Scale", 1.0f);
    setFloat(*e, "Explode", 2.0f);
    clear(0, 0, 0, 1);
    e->render(app.get(), 1.0f);
    save("bitmap-explode2");
    EXPECT_NE(frame(), whole);
    EXPECT_GT(litPixels(), 0);
}

TEST_F(PictureGL, KnifeShowsThePictureUncutAndCutAtExplodeZero) {
    Ref<EFX::KnifeExplosionEffect> e = make<EFX::KnifeExplosionEffect>();
    setString(*e, "Texture", "quadrants");
    setFloat(*e, "Outline", 0.0f);
    for (int knives : {0, 8}) {
        SCOPED_TRACE(knives);
        setInt(*e, "Knives", knives);
        e->init();
        e->init();
        clear(0, 0, 0, 1);
        e->render(app.get(), 1.0f);
        expectWhole(knives ? "knife-8" : "knife-0");
        EXPECT_TRUE(near(pixel(1, 1), kRed));
        EXPECT_TRUE(near(pixel(638, 478), kWhite));
    }
    setInt(*e, "DrawMode", 6);
    clear(0.5f, 0.5f, 0.5f, 1);
    e->render(app.get(), 1.0f);
    EXPECT_TRUE(near(pixel(160, 360), RGBA{128, 128, 255, 255}, 3));

    // Black shards (Color black) light their outlines above 0.5 only.
    setInt(*e, "DrawMode", 1);
    setVec4(*e, "Color", 0, 0, 0, 1);
    for (float o : {0.5f, -3.0f, 3.0f}) {
        setFloat(*e, "Outline", o);
        clear(0, 0, 0, 1);
        e->render(app.get(), 1.0f);
        EXPECT_EQ(litPixels() > 0, o > 0.5f) << o;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    save("knife-outline");
    // Exploding moves the shards down and away.
    setVec4(*e, "Color", 1, 1, 1, 1);
    setFloat(*e, "Outline", 0.0f);
    setFloat(*e, "Explode", 1.0f);
    clear(0, 0, 0, 1);
    e->render(app.get(), 1.0f);
    save("knife-explode1");
    EXPECT_LT(litPixels(), kWidth * kHeight);
}

TEST_F(PictureGL, HostileValuesRenderWithoutGLErrors) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float v : {nan, 1e30f, -1e30f, -5.0f}) {
        SCOPED_TRACE(v);
        Ref<EFX::BlocksEffect> blocks = make<EFX::BlocksEffect>();
        setString(*blocks, "Texture", "quadrants");
        for (const char* n : {"Closure", "Outline", "Distance", "Angle"}) setFloat(*blocks, n, v);
        blocks->init();
        blocks->render(app.get(), 1.0f);
        Ref<EFX::KnifeExplosionEffect> knife = make<EFX::KnifeExplosionEffect>();
        setString(*knife, "Texture", "quadrants");
        for (const char* n : {"Explode", "Outline", "Angle", "Gravity"}) setFloat(*knife, n, v);
        knife->init();
        knife->render(app.get(), 1.0f);
        Ref<EFX::CreationRaysEffect> rays = make<EFX::CreationRaysEffect>(0.0f, 1.0f);
        setString(*rays, "Texture", "quadrants");
        for (const char* n : {"LineSize", "Size", "Radius", "Duration"}) setFloat(*rays, n, v);
        rays->init();
        rays->render(app.get(), 0.5f);
        Ref<EFX::BitmapExplosionEffect> bits = make<EFX::BitmapExplosionEffect>();
        setString(*bits, "Texture", "quadrants");
        setString(*bits, "Particle", "sprite");
        for (const char* n : {"Explode", "Angle", "Width", "Scale"}) setFloat(*bits, n, v);
        bits->init();
        bits->render(app.get(), 0.5f);
        Ref<EFX::DiffusionEffect> diffusion = make<EFX::DiffusionEffect>();
        setString(*diffusion, "Texture", "quadrants");
        setVec2(*diffusion, "Scale", v, v);
        for (int type = 0; type <= 10; ++type) {
            setInt(*diffusion, "Type", type);
            diffusion->render(app.get(), 0.5f);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

} // namespace
