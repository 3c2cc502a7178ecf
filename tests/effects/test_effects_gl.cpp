// The image, render-target and blur effects drawn for real in the 640 x 480
// effect window and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "effect_fixture.h"
#include "effects/BlurEffects.h"
#include "effects/ImageEffect.h"
#include "effects/RenderTargetEffect.h"
#include "render/PBufferWIN32.h"
#include "render/TextureKinds.h"

namespace {

using Core::Ref;
using kxtest::RGBA;

// Looks a variable up by name and casts it to kind V. ASSERT_TRUE needs a void function, and a
// missing name or a variable of another kind fails the test. The arguments go straight to
// setValue, for example four floats for a Vector4Variable.
template <class V, class... A>
void set(EFX::Node& n, const char* name, A... a) {
    Ref<V> v = Core::dynamicRef<V>(n.Core::VariableMap::find(name));
    ASSERT_TRUE(v) << name;
    v->setValue(a...);
}
void setString(EFX::Node& n, const char* name, const std::string& s) { set<Core::StringVariable>(n, name, s); }
void setInt(EFX::Node& n, const char* name, int v) { set<Core::IntegerVariable>(n, name, v); }

// An effect made for one test, initialised like the player does, with its
// owner links broken when the test is done with it.
template <class E>
struct Made {
    Ref<E> e{new E};
    Made() { e->init(); }
    // Breaking the owner links on destruction lets the effect be freed even when an assertion ends
    // the test early.
    ~Made() { e->clearOwners(); }
    E* operator->() { return e.get(); }
    E& operator*() { return *e; }
};

class EffectsGL : public kxtest::EffectGLTest {
protected:
    void TearDown() override {
        // Textures registered by a test are dropped before the base fixture's teardown, so the
        // next test starts with an empty registry.
        Rend::TextureRegistry::destroy();
        kxtest::EffectGLTest::TearDown();
    }

    // An internal texture of the registry filled by texel(x, row), row 0 first in memory.
    static Ref<Rend::InternalTexture> texture(const std::string& name, int w, int h,
                                              const std::function<RGBA(int, int)>& texel) {
        Ref<Rend::InternalTexture> t(new Rend::InternalTexture(name, w, h));
        // Rows lie w * 4 bytes apart with no padding, which is a multiple of 4 for any w, so a
        // 4-byte unpack alignment reads them correctly.
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                RGBA c = texel(x, y);
                for (int i = 0; i < 4; ++i) px[(static_cast<size_t>(y) * w + x) * 4 + i] = static_cast<unsigned char>(c[i]);
            }
        t->bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        t->unbind();
        // Registering the texture lets effects find it by the name set in their variables.
        Rend::TextureRegistry::instance().add(t);
        return t;
    }
    // Red, green / blue, white quadrants: the first row of memory on top.
    static Ref<Rend::InternalTexture> quadrants(const std::string& name) {
        return texture(name, 256, 256, [](int x, int y) -> RGBA {
            if (y < 128) return x < 128 ? RGBA{255, 0, 0, 255} : RGBA{0, 255, 0, 255};
            return x < 128 ? RGBA{0, 0, 255, 255} : RGBA{255, 255, 255, 255};
        });
    }
    static std::vector<unsigned char> texels(const Ref<Rend::Texture>& t, int w, int h) {
        std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
        // Unit 0 is made active only when the multitexture entry point exists, so the bind lands
        // on the unit that is read.
        if (glActiveTextureARB) glActiveTextureARB(GL_TEXTURE0_ARB);
        glBindTexture(GL_TEXTURE_2D, t->getTextureName());
        // Tightly packed rows, matching the w * h * 4 buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }
    // Row y is counted from the first row of memory, the same layout that texture() uploads.
    static RGBA texel(const std::vector<unsigned char>& px, int w, int x, int y) {
        const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

// ---- draw modes through an untextured image ----

struct Blend {
    GLenum equation, source, destination;
};

// Gives factor f for channel c, with s the source and d the destination, as OpenGL defines each
// factor. Any other value is reported as a test failure and gives 0.
float factor(GLenum f, int c, const float* s, const float* d) {
    switch (f) {
    case GL_ZERO: return 0;
    case GL_ONE: return 1;
    case GL_SRC_ALPHA: return s[3];
    case GL_ONE_MINUS_SRC_ALPHA: return 1 - s[3];
    case GL_DST_ALPHA: return d[3];
    case GL_ONE_MINUS_DST_ALPHA: return 1 - d[3];
    case GL_SRC_COLOR: return s[c];
    case GL_ONE_MINUS_SRC_COLOR: return 1 - s[c];
    case GL_DST_COLOR: return d[c];
    case GL_ONE_MINUS_DST_COLOR: return 1 - d[c];
    }
    ADD_FAILURE() << "factor " << f;
    return 0;
}

// A CPU model of one blend into d. Each channel combines source and destination through the
// equation; MIN and MAX ignore the factors. Each result is clamped to [0, 1] as a byte framebuffer
// would store it.
void blend(const Blend& b, const float* s, float* d) {
    float out[4];
    for (int c = 0; c < 4; ++c) {
        const float fs = factor(b.source, c, s, d), fd = factor(b.destination, c, s, d);
        float v = 0;
        switch (b.equation) {
        case GL_FUNC_ADD: v = s[c] * fs + d[c] * fd; break;
        case GL_FUNC_REVERSE_SUBTRACT: v = d[c] * fd - s[c] * fs; break;
        case GL_MIN: v = std::min(s[c], d[c]); break;
        case GL_MAX: v = std::max(s[c], d[c]); break;
        }
        out[c] = std::clamp(v, 0.0f, 1.0f);
    }
    std::copy(out, out + 4, d);
}

// Rounds to the nearest byte, so 0.5 gives 128 rather than 127.
RGBA bytes(const float* v) {
    RGBA r;
    for (int i = 0; i < 4; ++i) r[i] = static_cast<int>(std::lround(v[i] * 255));
    return r;
}

// The window-sized untextured image in `mode` over (0.2, 0.4, 0.6, 0.5).
RGBA drawMode(EFX::ImageEffect& image, Rend::Renderer* r, int mode) {
    // Setting DrawMode re-initialises the image, which the getDrawMode check confirms before
    // drawing.
    setInt(image, "DrawMode", mode);
    EXPECT_EQ(image.getDrawMode(), mode);
    // The destination the models start from. Its alpha of 0.5 makes the destination-alpha factors
    // differ from 1.
    glClearColor(0.2f, 0.4f, 0.6f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    image.render(r, 0);
    unsigned char p[4] = {};
    // Reads the centre pixel, which lies inside the window-sized image.
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

TEST_F(EffectsGL, DrawModesMatchTheirBlendFormula) {
    Made<EFX::ImageEffect> image;
    setInt(*image, "Width", 640);
    setInt(*image, "Height", 480);
    const float src[4] = {0.8f, 0.5f, 0.25f, 0.6f};
    set<Core::Vector4Variable>(*image, "Color", src[0], src[1], src[2], src[3]);
    // Indexed by mode. Row 6 is a placeholder because screen is modelled by its two passes below.
    const Blend rows[14] = {
        {GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {GL_FUNC_ADD, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA},
        {GL_FUNC_ADD, GL_DST_ALPHA, GL_SRC_ALPHA},
        {GL_FUNC_ADD, GL_ONE, GL_SRC_ALPHA},
        {GL_FUNC_ADD, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {0, 0, 0},
        {GL_MIN, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {GL_MAX, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE},
        {GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE},
        {GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_SRC_ALPHA},
        {GL_FUNC_ADD, GL_SRC_ALPHA, GL_ZERO},
    };
    // Modes -1 and 14 lie outside the table and exercise the out-of-range path.
    for (int mode = -1; mode <= 14; ++mode) {
        SCOPED_TRACE(mode);
        float d[4] = {0.2f, 0.4f, 0.6f, 0.5f};
        if (mode == 6) {
            // Screen, first pass: d - d * s = d(1 - s); second pass: s + that, giving 1 - (1 -
            // s)(1 - d). For red: 0.2 - 0.16 = 0.04, then 0.04 + 0.8 = 0.84, which reads as 214.
            blend({GL_FUNC_REVERSE_SUBTRACT, GL_DST_COLOR, GL_ONE}, src, d);
            blend({GL_FUNC_ADD, GL_ONE, GL_ONE}, src, d);
        } else if (mode < 0 || mode > 13) {
            // Blending on, with the equation and factors found.
            glBlendEquationEXT(GL_FUNC_ADD);
            // Out-of-range modes leave the equation and factors alone, so the ONE, ONE add set
            // here is what blends. endDrawMode resets the state after every draw, so it is set
            // again each time.
            glBlendFunc(GL_ONE, GL_ONE);
            blend({GL_FUNC_ADD, GL_ONE, GL_ONE}, src, d);
        } else {
            // For example, mode 0 in red: 0.8 * 0.6 + 0.2 * 0.4 = 0.56, which reads as 143.
            blend(rows[mode], src, d);
        }
        EXPECT_TRUE(kxtest::near(drawMode(*image, app.get(), mode), bytes(d), 3));
        // The end of the pattern leaves the default blend state.
        EXPECT_FALSE(on(GL_BLEND));
        EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_FUNC_ADD);
        EXPECT_EQ(geti(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(geti(GL_BLEND_DST), GL_ZERO);
    }
    // Screen: white over grey is white, black keeps the grey.
    setInt(*image, "DrawMode", 6);
    for (float c : {1.0f, 0.0f}) {
        set<Core::Vector4Variable>(*image, "Color", c, c, c, 1.0f);
        clear(0.5f, 0.5f, 0.5f, 1.0f);
        image->render(app.get(), 0);
        // The screen formula again: white gives 255, and black keeps 0.5 as 128, within 2.
        EXPECT_TRUE(kxtest::near(pixel(100, 100), c == 1 ? RGBA{255, 255, 255, 255} : RGBA{128, 128, 128, 255}, 2));
    }
}

TEST_F(EffectsGL, WithoutBlendSubtractEveryModeIsOpaque) {
    Platform::setExtensionDisabled(Platform::Extension::EXT_blend_subtract, true);
    Made<EFX::ImageEffect> image;
    setInt(*image, "Width", 640);
    setInt(*image, "Height", 480);
    set<Core::Vector4Variable>(*image, "Color", 0.8f, 0.5f, 0.25f, 0.6f);
    for (int mode : {0, 1, 5, 6, 7, 9, 10, 13, 14}) {
        SCOPED_TRACE(mode);
        // With subtract unavailable, every mode writes the source colour unblended: 0.8, 0.5, 0.25
        // and 0.6 become 204, 128, 64 and 153, alpha included.
        EXPECT_TRUE(kxtest::near(drawMode(*image, app.get(), mode), RGBA{204, 128, 64, 153}, 2));
    }
}

// ---- image placement ----

TEST_F(EffectsGL, ImagePlacement) {
    // A 256 x 256 quadrant texture registered as "quads", which each textured case names.
    quadrants("quads");
    // Grey is the 0.2 clear colour as a byte (51). It shows wherever the image does not cover.
    const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255},
        grey{51, 51, 51, 255};
    struct Probe {
        int x, y;
        RGBA want;
    };
    struct Case {
        const char* what;
        std::function<void(EFX::ImageEffect&)> setUp;
        std::vector<Probe> probes;
        bool textured = true;
    };
    // By default the 320 x 240 image centred on (320, 240) spans x 160..480 and y 120..360, so
    // (162, 122) is just inside and (158, 118) just outside. Turned 90 degrees it spans x 200..440
    // and y 80..400, and the red top-left quadrant lands at the top right, (430, 90).
    const std::vector<Case> cases = {
        {"default: 320 x 240 centred, first quadrant top-left",
         [](EFX::ImageEffect&) {},
         {{162, 122, red}, {477, 122, green}, {162, 357, blue}, {477, 357, white}, {158, 118, grey}, {482, 362, grey},
          {158, 240, grey}, {320, 117, grey}}},
        {"angle 90 turns it clockwise about its centre",
         [](EFX::ImageEffect& e) { set<Core::FloatVariable>(e, "Angle", 90.0f); },
         {{430, 90, red}, {430, 390, green}, {210, 90, blue}, {210, 390, white}, {190, 240, grey}, {450, 240, grey},
          {320, 70, grey}}},
        {"scale (-1, 1) mirrors it",
         [](EFX::ImageEffect& e) { set<Core::Vector2Variable>(e, "Scale", -1.0f, 1.0f); },
         {{162, 122, green}, {477, 122, red}, {162, 357, white}, {477, 357, blue}}},
        {"angle 90 about the lower right corner",
         [](EFX::ImageEffect& e) {
             // Pivot (160, 120) is the lower right corner, offset from the centre with y down.
             // Turning clockwise about (480, 360) sends red to x 600..720, y 40..200, blue to x
             // 480..600, y 40..200, and white to x 480..600, y 200..360. The old centre (320, 240)
             // is left uncovered.
             set<Core::FloatVariable>(e, "Angle", 90.0f);
             set<Core::Vector2Variable>(e, "PivotPoint", 160.0f, 120.0f);
         },
         {{630, 50, red}, {490, 50, blue}, {490, 350, white}, {320, 240, grey}, {470, 200, grey}}},
        {"untextured: its colour",
         [](EFX::ImageEffect& e) {
             // A name the registry lacks leaves the image untextured (the false below), so its
             // colour fills the whole area.
             setString(e, "Texture", "no such texture");
             set<Core::Vector4Variable>(e, "Color", 0.0f, 1.0f, 1.0f, 1.0f);
         },
         {{170, 130, RGBA{0, 255, 255, 255}}, {470, 350, RGBA{0, 255, 255, 255}}, {150, 130, grey}},
         false},
        {"the colour modulates the texture",
         [](EFX::ImageEffect& e) { set<Core::Vector4Variable>(e, "Color", 1.0f, 1.0f, 0.0f, 1.0f); },
         {{162, 122, red}, {477, 122, green}, {162, 357, RGBA{0, 0, 0, 255}}, {477, 357, RGBA{255, 255, 0, 255}}}},
        {"width 0 draws nothing",
         [](EFX::ImageEffect& e) { setInt(e, "Width", 0); },
         {{320, 240, grey}, {162, 122, grey}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Made<EFX::ImageEffect> image;
        if (c.textured) setString(*image, "Texture", "quads");
        // Texture re-initialises on change, so getTexture already reflects the name set just
        // above.
        EXPECT_EQ(static_cast<bool>(image->getTexture()), c.textured);
        // setUp runs after the texture name is set, so a case such as the untextured one can
        // override it.
        c.setUp(*image);
        clear(0.2f, 0.2f, 0.2f, 1.0f);
        image->render(app.get(), 0);
        // Each probe allows 3 per channel. In the modulating case yellow (1, 1, 0) times blue
        // gives black and times white gives yellow, while red and green are unchanged.
        for (const Probe& p : c.probes) EXPECT_TRUE(kxtest::near(pixel(p.x, p.y), p.want, 3)) << p.x << "," << p.y;
        // The unit is unbound and the matrices are back.
        EXPECT_FALSE(on(GL_TEXTURE_2D));
        EXPECT_EQ(geti(GL_MODELVIEW_STACK_DEPTH), 1);
        EXPECT_EQ(geti(GL_PROJECTION_STACK_DEPTH), 1);
    }
    // A name that finds nothing at a later init keeps the texture found before.
    Made<EFX::ImageEffect> image;
    setString(*image, "Texture", "quads");
    setString(*image, "Texture", "missing");
    EXPECT_TRUE(image->getTexture());
}

TEST_F(EffectsGL, APBufferTextureShowsUpright) {
    // The pbuffer texture is registered under the pbuffer's name "pb", which the image names
    // below.
    Ref<Rend::PBuffer> pb = app->createPBuffer("pb", 256, 256, false);
    ASSERT_TRUE(static_cast<Rend::PBufferWIN32*>(pb.get())->hasHandle());
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(new Rend::PBufferTexture(pb)));
    // The pbuffer's upper half red, its lower half blue (y up there).
    pb->begin();
    glViewport(0, 0, 256, 256);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The projection is orthographic with y up, so the red quad from y 0.5 to 1 is the pbuffer's
    // upper half.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex2f(0, 0.5f);
    glVertex2f(1, 0.5f);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
    pb->end();
    glColor3f(1, 1, 1);

    Made<EFX::ImageEffect> image;
    setString(*image, "Texture", "pb");
    ASSERT_TRUE(image->getTexture());
    clear(0, 0, 0, 1);
    image->render(app.get(), 0);
    // Upright means the pbuffer's upper half shows in the picture's upper rows: pixel row 130 is
    // red and row 350 is blue.
    EXPECT_TRUE(kxtest::near(pixel(320, 130), RGBA{255, 0, 0, 255}, 3));
    EXPECT_TRUE(kxtest::near(pixel(320, 350), RGBA{0, 0, 255, 255}, 3));
}

// ---- render target ----

TEST_F(EffectsGL, RenderTargetClearsByMask) {
    struct Case {
        int mask;
        RGBA colour;
        float depth;
        int stencil;
    };
    // Before each: blue, depth 0.25, stencil 3. "Color" red, the other values default.
    const Case cases[] = {
        {2, {0, 0, 255, 255}, 1.0f, 3},
        {0, {0, 0, 255, 255}, 0.25f, 3},
        {5, {255, 0, 0, 255}, 0.25f, 0},
        {7, {255, 0, 0, 255}, 1.0f, 0},
    };
    // Read from the expectations, the mask bits are 1 for colour, 2 for depth and 4 for stencil.
    // Mask 0 clears nothing and mask 7 clears all three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        Made<EFX::RenderTargetEffect> target;
        setInt(*target, "ClearMask", c.mask);
        // Only Color is set, so depth and stencil clear to the defaults 1 and 0 that the table
        // expects.
        set<Core::Vector4Variable>(*target, "Color", 1.0f, 0.0f, 0.0f, 1.0f);
        glClearColor(0, 0, 1, 1);
        glClearDepth(0.25);
        glClearStencil(3);
        // All three buffers hold known non-default values, so any buffer the effect did not clear
        // keeps a value its clear could not produce.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        target->render(app.get(), 0);
        EXPECT_TRUE(kxtest::near(pixel(5, 5), c.colour));
        float depth = -1;
        GLint stencil = -1;
        glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        glReadPixels(5, 5, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
        EXPECT_NEAR(depth, c.depth, 1e-3);
        EXPECT_EQ(stencil, c.stencil);
    }
}

TEST_F(EffectsGL, RenderTargetIntoAPBufferAndBack) {
    Ref<Rend::PBuffer> pb = app->createPBuffer("pb", 128, 128, false);
    auto* surface = static_cast<Rend::PBufferWIN32*>(pb.get());
    ASSERT_TRUE(surface->hasHandle());
    Made<EFX::RenderTargetEffect> into, back, unknown;
    setString(*into, "RenderTarget", "pb");
    // Mask 1 clears only the colour, to green, inside the pbuffer.
    setInt(*into, "ClearMask", 1);
    set<Core::Vector4Variable>(*into, "Color", 0.0f, 1.0f, 0.0f, 1.0f);
    setString(*back, "RenderTarget", "screen");
    setInt(*back, "ClearMask", 0);
    setString(*unknown, "RenderTarget", "no such pbuffer");
    setInt(*unknown, "ClearMask", 0);

    clear(0, 0, 0, 1);
    into->render(app.get(), 0);
    // render switches to the named target and leaves it current after returning.
    EXPECT_TRUE(surface->surface().isCurrent());
    back->render(app.get(), 0);
    EXPECT_FALSE(surface->surface().isCurrent());
    // The window kept its black; the pbuffer's picture is green.
    EXPECT_TRUE(kxtest::near(pixel(5, 5), RGBA{0, 0, 0, 255}));
    std::vector<unsigned char> px(128 * 128 * 4);
    // The pbuffer's contents are read through its texture binding. px[0..3] is its first texel.
    ASSERT_TRUE(pb->bindTexture());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    pb->releaseTexture();
    EXPECT_TRUE(kxtest::near(RGBA{px[0], px[1], px[2], px[3]}, RGBA{0, 255, 0, 255}));
    // A name no pbuffer has, after "screen", begins the remembered one again.
    unknown->render(app.get(), 0);
    EXPECT_TRUE(surface->surface().isCurrent());
    // The application's render target is the pbuffer object itself again.
    EXPECT_EQ(app->getRenderTarget().get(), pb.get());
    back->render(app.get(), 0);
    EXPECT_FALSE(surface->surface().isCurrent());
}

// ---- blurs ----

// Rows of a destination: how many texels of row y are lit, and whether the
// row is its own mirror image.
int litTexels(const std::vector<unsigned char>& px, int w, int y) {
    // Counts red values above 8, so faint rounding noise does not count as lit.
    int n = 0;
    for (int x = 0; x < w; ++x) n += px[(static_cast<size_t>(y) * w + x) * 4] > 8 ? 1 : 0;
    return n;
}
// Gives the largest red difference between x and w - 1 - x; 0 means the row is its own mirror
// image. Columns 40 and 215 form such a pair, since 255 - 40 = 215.
int mirrorDifference(const std::vector<unsigned char>& px, int w, int y) {
    int worst = 0;
    for (int x = 0; x < w; ++x)
        worst = std::max(worst, std::abs(int(px[(static_cast<size_t>(y) * w + x) * 4]) -
                                         int(px[(static_cast<size_t>(y) * w + (w - 1 - x)) * 4])));
    return worst;
}

class BlursGL : public EffectsGL {
protected:
    void SetUp() override {
        EffectsGL::SetUp();
        // Two one-texel white columns, mirror images of each other, on black.
        texture("src", 256, 256, [](int x, int) -> RGBA {
            return x == 40 || x == 215 ? RGBA{255, 255, 255, 255} : RGBA{0, 0, 0, 255};
        });
        // The destination starts transparent black, so anything non-zero read back was written by
        // the blur.
        dst = texture("dst", 256, 256, [](int, int) -> RGBA { return {0, 0, 0, 0}; });
    }
    template <class E>
    std::vector<unsigned char> run(int radius, const std::function<void(EFX::Node&)>& setUp = {}) {
        Made<E> blur;
        setString(*blur, "Source", "src");
        setString(*blur, "Destination", "dst");
        setInt(*blur, "Radius", radius);
        if (setUp) setUp(*blur);
        // Both names re-initialise on change, so both textures should be found before render.
        EXPECT_TRUE(blur->getSource());
        EXPECT_TRUE(blur->getDestination());
        blur->render(app.get(), 0);
        return texels(dst, 256, 256);
    }
    Ref<Rend::InternalTexture> dst;
};

TEST_F(BlursGL, BoxBlurSpreadsBothColumnsAlikeAndWiderWithTheRadius) {
    const std::vector<unsigned char> one = run<EFX::BoxBlurEffect>(1);
    const std::vector<unsigned char> eight = run<EFX::BoxBlurEffect>(8);
    for (int y : {64, 128, 200}) {
        SCOPED_TRACE(y);
        // The mirrored columns are blurred alike, so each row stays symmetric within 3.
        EXPECT_LE(mirrorDifference(one, 256, y), 3);
        EXPECT_LE(mirrorDifference(eight, 256, y), 3);
        EXPECT_GE(litTexels(one, 256, y), 2);
        // Radius 8 must light at least 5 more texels in a row than radius 1 does.
        EXPECT_GT(litTexels(eight, 256, y), litTexels(one, 256, y) + 4);
        // The light is spread, not lost: the columns dim.
        EXPECT_LT(texel(eight, 256, 40, y)[0], 200);
        // Column 128 is 88 texels from either white column, out of reach at radius 8.
        EXPECT_LT(texel(eight, 256, 128, y)[0], 9);
    }
}

TEST_F(BlursGL, RadialBlurSpreadsAboutItsCentre) {
    // Origin defaults to 0.49, 0.49; centring it makes symmetry about the middle column hold.
    auto centred = [](EFX::Node& n) { set<Core::Vector2Variable>(n, "Origin", 0.5f, 0.5f); };
    const std::vector<unsigned char> one = run<EFX::RadialBlurEffect>(1, centred);
    const std::vector<unsigned char> eight = run<EFX::RadialBlurEffect>(8, centred);
    for (int y : {100, 128, 156}) {
        SCOPED_TRACE(y);
        EXPECT_LE(mirrorDifference(one, 256, y), 4);
        EXPECT_LE(mirrorDifference(eight, 256, y), 4);
        EXPECT_GT(litTexels(eight, 256, y), litTexels(one, 256, y) + 2);
    }
}

TEST_F(BlursGL, SpiralWithoutTwistIsTheRadialBlur) {
    // With Twist at 0 and the same Origin and Center defaults, the spiral must give exactly the
    // radial blur's bytes.
    const std::vector<unsigned char> radial = run<EFX::RadialBlurEffect>(16);
    const std::vector<unsigned char> spiral = run<EFX::SpiralBlurEffect>(16);
    EXPECT_TRUE(radial == spiral);
    const std::vector<unsigned char> twisted =
        run<EFX::SpiralBlurEffect>(16, [](EFX::Node& n) { set<Core::FloatVariable>(n, "Twist", 30.0f); });
    EXPECT_FALSE(radial == twisted);
}

// Every blur keeps its picture the way up it was stored: the texture's first
// row of memory stays its first row, whatever the number of passes. The
// picture is wider than it is tall and its four quadrants differ, so a flip,
// a mirror or a swap of the axes all show.
TEST_F(BlursGL, BlursKeepThePictureUpright) {
    constexpr int w = 256, h = 128;
    const RGBA red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    texture("quads", w, h, [&](int x, int y) -> RGBA {
        if (y < h / 2) return x < w / 2 ? red : green;
        return x < w / 2 ? blue : white;
    });
    struct Case {
        const char* name;
        int kind; // 0 box, 1 radial, 2 spiral
        int radius;
        float twist;
    };
    const Case cases[] = {
        {"box, radius 1", 0, 1, 0.0f},
        {"radial, radius 1", 1, 1, 0.0f},
        {"radial, radius 2", 1, 2, 0.0f},
        {"spiral, radius 1, no twist", 2, 1, 0.0f},
        {"spiral, radius 2, twisted 8 degrees", 2, 2, 8.0f},
    };
    // The output shared by all cases, registered as "quads.out" and zeroed before each case.
    Ref<Rend::InternalTexture> out = texture("quads.out", w, h, [](int, int) -> RGBA { return {0, 0, 0, 0}; });
    const std::vector<unsigned char> cleared(static_cast<size_t>(w) * h * 4, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out->bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, cleared.data());
        out->unbind();
        // All three kinds are made each time and one is picked by reference; the other two only go
        // through init and release.
        Made<EFX::BoxBlurEffect> box;
        Made<EFX::RadialBlurEffect> radial;
        Made<EFX::SpiralBlurEffect> spiral;
        EFX::TextureBlurEffect& blur = c.kind == 0   ? static_cast<EFX::TextureBlurEffect&>(*box)
                                       : c.kind == 1 ? static_cast<EFX::TextureBlurEffect&>(*radial)
                                                     : *spiral;
        setString(blur, "Source", "quads");
        setString(blur, "Destination", "quads.out");
        setInt(blur, "Radius", c.radius);
        if (c.kind != 0) set<Core::Vector2Variable>(blur, "Origin", 0.5f, 0.5f);
        if (c.kind == 2) set<Core::FloatVariable>(blur, "Twist", c.twist);
        // Radius, Origin and Twist carry no re-initialise flag, so init runs once more with
        // everything set.
        blur.init();
        ASSERT_TRUE(blur.getSource());
        // The destination must be the same texture object that was registered, not a copy of it.
        ASSERT_TRUE(blur.getDestination().get() == out.get());
        blur.render(app.get(), 0);
        const std::vector<unsigned char> px = texels(out, w, h);
        // A few texels around the middle of each quadrant, well clear of its
        // edges; colour only, as the passes' blending also writes alpha.
        for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
                const RGBA& want = qy == 0 ? (qx == 0 ? red : green) : (qx == 0 ? blue : white);
                for (int dy : {-8, 0, 8})
                    for (int dx : {-16, 0, 16}) {
                        // For example, the top-right quadrant (qx 1, qy 0) is centred at x 128 +
                        // 64 = 192, y 32, so the probes cover x 176..208 and y 24..40.
                        const int x = qx * w / 2 + w / 4 + dx, y = qy * h / 2 + h / 4 + dy;
                        RGBA got = texel(px, w, x, y);
                        // Alpha is copied from want so only colour is compared, within 24.
                        got[3] = want[3];
                        EXPECT_TRUE(kxtest::near(got, want, 24)) << "at " << x << ", " << y;
                    }
            }
    }
}

// The spiral blur turns each pass about the centre by "Twist" x A / p
// degrees, anticlockwise with y up (the texture's first row at the bottom),
// and grows it by A texels on every side. A spot off the centre lands where
// that turn puts it: pass A maps a point u of the texture read to
// c + R(angle) (u - c) (w + 2A) / (w - 1), the half-texel inset taken in.
// With radius 2 the second pass, read from the first's result, is blended
// half over it: two spots of half the light, at 20 and 60 degrees for a
// twist of 40. Nothing lands where the opposite turn would put a spot.
TEST_F(BlursGL, SpiralTurnsAnticlockwiseByItsTwist) {
    constexpr int w = 256;
    // A 6 x 6 white spot centred on (192, 128), on opaque black.
    texture("spot", w, w, [](int x, int y) -> RGBA {
        return x >= 189 && x <= 194 && y >= 125 && y <= 130 ? RGBA{255, 255, 255, 255} : RGBA{0, 0, 0, 255};
    });
    Ref<Rend::InternalTexture> out = texture("spot.out", w, w, [](int, int) -> RGBA { return {0, 0, 0, 0}; });
    struct Point {
        double x, y;
    };
    // The texture centre, 128, about which the spiral turns.
    const double c = w / 2.0;
    // Takes u through one pass: its offset from c is scaled by (w + 2 * grow) / (w - 1) and turned
    // anticlockwise. For twist 30 at radius 1, k = 258 / 255 = 1.0118, so (192, 128) has offset
    // 64.75 and goes to (184.1, 160.4).
    auto turned = [&](Point u, double degrees, double grow) {
        const double a = degrees * M_PI / 180, k = (w + 2 * grow) / (w - 1);
        const double dx = (u.x - c) * k, dy = (u.y - c) * k;
        return Point{c + dx * std::cos(a) - dy * std::sin(a), c + dx * std::sin(a) + dy * std::cos(a)};
    };
    const Point spot{192, 128};
    struct Case {
        const char* name;
        int radius;
        float twist;
        std::vector<Point> spots;
    };
    // With radius 2 and twist 40, pass 1 turns by 40 x 1 / 2 = 20 with growth 1, and pass 2 turns
    // that point by 40 with growth 2.
    const Point first = turned(spot, 20, 1);
    const Case cases[] = {
        {"radius 1, twist 30", 1, 30.0f, {turned(spot, 30, 1)}},
        {"radius 1, twist -50", 1, -50.0f, {turned(spot, -50, 1)}},
        {"radius 2, twist 40", 2, 40.0f, {first, turned(first, 40, 2)}},
    };
    const std::vector<unsigned char> cleared(static_cast<size_t>(w) * w * 4, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        out->bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, w, GL_RGBA, GL_UNSIGNED_BYTE, cleared.data());
        out->unbind();
        clear(0, 0, 0, 1);
        Made<EFX::SpiralBlurEffect> blur;
        setString(*blur, "Source", "spot");
        setString(*blur, "Destination", "spot.out");
        setInt(*blur, "Radius", k.radius);
        set<Core::Vector2Variable>(*blur, "Origin", 0.5f, 0.5f);
        set<Core::FloatVariable>(*blur, "Twist", k.twist);
        blur->render(app.get(), 0);
        const std::vector<unsigned char> px = texels(out, w, w);
        // The light within 10 texels of p: its sum, centroid and brightest texel.
        struct Light {
            double sum = 0, x = 0, y = 0;
            int brightest = 0;
        };
        // Sums red over the 21 x 21 texels within 10 of p, weighting each texel by its centre (x +
        // 0.5, y + 0.5). With no light at all, the centroid stays at 0.
        auto around = [&](Point p) {
            Light l;
            for (int y = static_cast<int>(p.y) - 10; y <= static_cast<int>(p.y) + 10; ++y)
                for (int x = static_cast<int>(p.x) - 10; x <= static_cast<int>(p.x) + 10; ++x) {
                    const int v = texel(px, w, x, y)[0];
                    l.sum += v, l.x += v * (x + 0.5), l.y += v * (y + 0.5);
                    l.brightest = std::max(l.brightest, v);
                }
            if (l.sum > 0) l.x /= l.sum, l.y /= l.sum;
            return l;
        };
        // The 36 spot texels carry 36 x 255 = 9180 in red. With two spots each holds half, 4590,
        // and the sum found may lie between 0.8 and 1.25 times that.
        const double light = 36.0 * 255 / static_cast<double>(k.spots.size());
        for (const Point& p : k.spots) {
            const Light l = around(p);
            EXPECT_GT(l.sum, light * 0.8) << "at " << p.x << ", " << p.y;
            EXPECT_LT(l.sum, light * 1.25) << "at " << p.x << ", " << p.y;
            EXPECT_NEAR(l.x, p.x, 0.75);
            EXPECT_NEAR(l.y, p.y, 0.75);
            // The point mirrored in y about c is where the opposite turn would put the spot, and
            // no texel there may reach 24.
            EXPECT_LT(around({p.x, 2 * c - p.y}).brightest, 24) << "the other way, at " << p.x << ", " << 2 * c - p.y;
        }
    }
}

TEST_F(BlursGL, RadiusZeroKeepsTheDestinationViewportAndScissor) {
    // Refills "dst" with a gradient (red x, green y, blue 7) so an unchanged destination can be
    // recognised. Both x and y stay within a byte.
    texture("dst", 256, 256, [](int x, int y) -> RGBA { return {x, y, 7, 255}; });
    // dst is fetched again by name, and run reads that texture back.
    dst = Core::dynamicRef<Rend::InternalTexture>(Rend::TextureRegistry::instance().find("dst"));
    const std::vector<unsigned char> before = texels(dst, 256, 256);
    // A zero radius and a negative one must both leave the texture exactly as it was.
    for (int radius : {0, -5}) {
        glViewport(10, 20, 300, 200);
        // The scissor box is set apart from the viewport. After the blur it must equal the
        // viewport, with the scissor test still off.
        glScissor(1, 2, 3, 4);
        glDisable(GL_SCISSOR_TEST);
        EXPECT_TRUE(run<EFX::BoxBlurEffect>(radius) == before) << radius;
        GLint v[4], s[4];
        glGetIntegerv(GL_VIEWPORT, v);
        glGetIntegerv(GL_SCISSOR_BOX, s);
        EXPECT_EQ(std::vector<GLint>(v, v + 4), (std::vector<GLint>{10, 20, 300, 200}));
        EXPECT_EQ(std::vector<GLint>(s, s + 4), (std::vector<GLint>{10, 20, 300, 200}));
        EXPECT_FALSE(on(GL_SCISSOR_TEST));
    }
    // Restores the full-window viewport that the loop changed.
    glViewport(0, 0, kWidth, kHeight);
}

TEST_F(BlursGL, TheLargestRadiusEndsAfterThirtyOneIterations) {
    // A 4 x 4 destination keeps the 31 copies cheap; the pass count needs 64 bits.
    texture("small", 4, 4, [](int, int) -> RGBA { return {0, 0, 0, 255}; });
    for (int kind = 0; kind < 2; ++kind) {
        Made<EFX::RadialBlurEffect> radial;
        Made<EFX::BoxBlurEffect> box;
        // Kind 0 is the radial blur and kind 1 the box blur, both at the largest int radius.
        EFX::TextureBlurEffect& blur = kind == 0 ? static_cast<EFX::TextureBlurEffect&>(*radial) : *box;
        setString(blur, "Source", "src");
        setString(blur, "Destination", "small");
        setInt(blur, "Radius", 2147483647);
        blur.render(app.get(), 0);
        // Only the absence of an OpenGL error is checked; the render returning at all shows the
        // iterations ended.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(BlursGL, DestinationsThatAreNotInternalOrHaveNoAreaChangeNothing) {
    clear(0.2f, 0.3f, 0.4f, 1.0f);
    // A snapshot of the whole window, compared against the frame after each render.
    const std::vector<unsigned char> window = frame();
    // A pbuffer texture answers to the name before the internal texture "dst".
    Ref<Rend::PBuffer> pb = app->createPBuffer("image", 64, 64, false);
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(new Rend::PBufferTexture(pb)));
    Made<EFX::BoxBlurEffect> blur;
    setString(*blur, "Source", "src");
    setString(*blur, "Destination", "image");
    // A pbuffer texture is not an internal texture, so the blur leaves the window untouched.
    blur->render(app.get(), 0);
    EXPECT_TRUE(frame() == window);
    // No side: nothing, and no OpenGL error either.
    texture("flat", 0, 16, [](int, int) -> RGBA { return {}; });
    setString(*blur, "Destination", "flat");
    blur->render(app.get(), 0);
    EXPECT_TRUE(frame() == window);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BlursGL, OnlyTheLowerLeftDestinationAreaIsUsed) {
    clear(0.2f, 0.3f, 0.4f, 1.0f);
    const std::vector<unsigned char> before = frame();
    run<EFX::BoxBlurEffect>(8);
    const std::vector<unsigned char> after = frame();
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
            // Only red and blue are compared, against the 0.2, 0.3, 0.4 clear.
            const bool differs = std::abs(before[i] - after[i]) > 0 || std::abs(before[i + 2] - after[i + 2]) > 0;
            // A 256 x 256 block, the destination's size, taken from the last 256 rows of the frame
            // buffer and the first 256 columns.
            const bool inside = x < 256 && y >= kHeight - 256;
            (inside ? changedInside : changedOutside) += differs ? 1 : 0;
        }
    // More than 1000 pixels must change inside the block and none outside it.
    EXPECT_GT(changedInside, 1000);
    EXPECT_EQ(changedOutside, 0);
    // The scratch area keeps the last pass: the blurred picture.
    EXPECT_TRUE(kxtest::near(pixel(128, kHeight - 1 - 128), RGBA{0, 0, 0, 255}, 8));
}

TEST_F(BlursGL, BlurIntoAPBuffer) {
    Ref<Rend::PBuffer> pb = app->createPBuffer("pb", 256, 256, false);
    ASSERT_TRUE(static_cast<Rend::PBufferWIN32*>(pb.get())->hasHandle());
    clear(0.2f, 0.3f, 0.4f, 1.0f);
    const std::vector<unsigned char> window = frame();
    app->setRenderTarget("pb");
    // The viewport is set to the pbuffer's 256 x 256 size while it is the target.
    glViewport(0, 0, 256, 256);
    {
        // The block ends the effect's life, breaking its owner links, before the target goes back
        // to the screen.
        Made<EFX::BoxBlurEffect> blur;
        setString(*blur, "Source", "src");
        setString(*blur, "Destination", "dst");
        blur->render(app.get(), 0);
    }
    app->setRenderTarget("screen");
    const std::vector<unsigned char> out = texels(dst, 256, 256);
    // The destination still receives the blur: row 128 has more than 4 lit texels and stays
    // symmetric.
    EXPECT_GT(litTexels(out, 256, 128), 4);
    EXPECT_LE(mirrorDifference(out, 256, 128), 3);
    EXPECT_TRUE(frame() == window);
}

} // namespace
