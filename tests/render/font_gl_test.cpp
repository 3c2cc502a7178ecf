// Fonts in a 640 x 480 window: one power-of-two texture and one display list
// per code, glyph quads placed by their bearings, lines 1.5873016 heights
// apart, codes 128-255 left out, the state begin and end leave, the upload
// of a font read without a context, and what destruction deletes.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "effects/effect_fixture.h"
#include "render/Font.h"

// After gtest: X11 defines None.
#include <GL/glx.h>

namespace {

using Core::Ref;
using Rend::Font;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Core::Resource sansResource() {
    Core::Resource r;
    const std::string bytes = readFile(std::string(KX_FONT_DIR) + "/DejaVuSans.ttf");
    r.setName("sans");
    r.setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return r;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; // inclusive; empty when x1 < 0
    bool empty() const { return x1 < 0; }
};

class FontGLTest : public kxtest::EffectGLTest {
protected:
    void SetUp() override {
        EffectGLTest::SetUp();
        if (HasFatalFailure()) return;
        const Core::Resource r = sansResource();
        ASSERT_GT(r.getSize(), 0u) << "scripts/install-deps.sh installs fonts-dejavu-core";
        font = Ref<Font>(new Font);
        font->load(r, kFontHeight);
        ASSERT_TRUE(font->isUploaded());
    }
    void TearDown() override {
        font.reset();
        EffectGLTest::TearDown();
    }

    // Draws white text at (x, y) in a y-down 640 x 480 projection over black
    // and gives the box of pixels it covered.
    Box drawText(float x, float y, const std::string& text) {
        clear(0, 0, 0, 0);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, kHeight, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        font->begin();
        glColor4f(1, 1, 1, 1);
        font->draw(x, y, text);
        font->end();
        return ink(frame());
    }
    static Box ink(const std::vector<unsigned char>& px, int fromRow = 0, int toRow = kHeight) {
        Box b;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (px[(size_t(y) * kWidth + size_t(x)) * 4] > 0) {
                    b.x0 = std::min(b.x0, x);
                    b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y);
                    b.y1 = std::max(b.y1, y);
                }
        return b;
    }

    static constexpr int kFontHeight = 40;
    Ref<Font> font;
};

TEST_F(FontGLTest, OnePowerOfTwoTextureAndOneListPerCode) {
    const std::vector<Rend::GlyphRaster> glyphs =
        Rend::rasteriseFont(sansResource().getData(), sansResource().getSize(), kFontHeight);
    for (int c = 0; c < Font::kGlyphs; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(glIsList(font->getListBase() + GLuint(c)));
        ASSERT_TRUE(glIsTexture(font->getTexture(c)));
        glBindTexture(GL_TEXTURE_2D, font->getTexture(c));
        GLint w = 0, h = 0, format = 0, wrap = 0, filter = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(w, Rend::glyphTextureSide(glyphs[size_t(c)].width));
        EXPECT_EQ(h, Rend::glyphTextureSide(glyphs[size_t(c)].rows));
        EXPECT_EQ(format, GL_RGBA);
        EXPECT_EQ(wrap, GL_CLAMP);
        EXPECT_EQ(filter, GL_LINEAR);
    }
    // The space: a 1 x 1 texture; its quad covers nothing, but it advances.
    glBindTexture(GL_TEXTURE_2D, font->getTexture(' '));
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 1);
    EXPECT_TRUE(drawText(100, 200, " ").empty());
    const Box spaced = drawText(100, 200, " A"), plain = drawText(100, 200, "A");
    EXPECT_EQ(spaced.x0 - plain.x0, font->getCharWidth(' '));
}

// Every texel of a glyph's texture holds the glyph's coverage byte in all
// four channels (luminance and alpha both take it), row 0 at the glyph's top;
// the padding up to the power-of-two size is zero.
TEST_F(FontGLTest, GlyphTexturesHoldTheCoverageInEveryChannel) {
    const std::vector<Rend::GlyphRaster> glyphs =
        Rend::rasteriseFont(sansResource().getData(), sansResource().getSize(), kFontHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int inked = 0;
    for (int c = 0; c < Font::kGlyphs; ++c) {
        SCOPED_TRACE(c);
        const Rend::GlyphRaster& g = glyphs[size_t(c)];
        const int w = Rend::glyphTextureSide(g.width), h = Rend::glyphTextureSide(g.rows);
        std::vector<unsigned char> px(size_t(w) * size_t(h) * 4, 0x5A);
        glBindTexture(GL_TEXTURE_2D, font->getTexture(c));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int wrong = 0;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const unsigned char v =
                    i < g.rows && j < g.width ? g.coverage[size_t(i) * size_t(g.width) + size_t(j)] : 0;
                const unsigned char* t = &px[(size_t(i) * size_t(w) + size_t(j)) * 4];
                wrong += t[0] != v || t[1] != v || t[2] != v || t[3] != v;
                inked += v > 0;
            }
        EXPECT_EQ(wrong, 0) << g.width << " x " << g.rows << " in " << w << " x " << h;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    EXPECT_GT(inked, 0);
}

// The glyph hangs from the pen at (left, -top): ink starts at the bearings
// and ends at the bitmap's size, its texels mapped 1:1.
TEST_F(FontGLTest, GlyphQuadSitsOnItsBearings) {
    const std::vector<Rend::GlyphRaster> glyphs =
        Rend::rasteriseFont(sansResource().getData(), sansResource().getSize(), kFontHeight);
    for (char c : {'A', 'g', 'T', '|'}) {
        SCOPED_TRACE(c);
        const Rend::GlyphRaster& g = glyphs[size_t(c)];
        const Box b = drawText(100, 200, std::string(1, c));
        ASSERT_FALSE(b.empty());
        EXPECT_NEAR(b.x0, 100 + g.left, 1);
        EXPECT_NEAR(b.x1, 100 + g.left + g.width - 1, 1);
        EXPECT_NEAR(b.y0, 200 - g.top, 1);
        EXPECT_NEAR(b.y1, 200 - g.top + g.rows - 1, 1);
    }
    // The pen advances by each width: "AB" starts B where A's advance ends.
    const Box ab = drawText(100, 200, "AB"), b = drawText(100 + float(font->getCharWidth('A')), 200, "B");
    EXPECT_EQ(ab.x1, b.x1);
}

TEST_F(FontGLTest, SecondLineIsLowerByHeightTimesLineSpacing) {
    const std::vector<unsigned char> one = (drawText(50, 100, "H"), frame());
    const Box first = ink(one);
    drawText(50, 100, "H\nH");
    const Box both = ink(frame());
    const int drop = int(std::lround(kFontHeight * 1.5873016));
    EXPECT_EQ(both.x0, first.x0);
    EXPECT_EQ(both.y0, first.y0);
    EXPECT_NEAR(both.y1 - first.y1, drop, 1);
    // Codes 128-255 are left out of the lists drawn.
    const std::vector<unsigned char> plain = (drawText(50, 100, "AB"), frame());
    drawText(50, 100, std::string("A\xC8") + char(-1) + "B");
    EXPECT_TRUE(plain == frame());
}

TEST_F(FontGLTest, EndLeavesDepthOffAndTheBlendFunction) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_ONE, GL_ZERO);
    glListBase(7);
    font->begin();
    EXPECT_FALSE(on(GL_LIGHTING));
    EXPECT_TRUE(on(GL_TEXTURE_2D));
    EXPECT_FALSE(on(GL_DEPTH_TEST));
    EXPECT_TRUE(on(GL_BLEND));
    EXPECT_FALSE(on(GL_CULL_FACE));
    EXPECT_TRUE(on(GL_ALPHA_TEST));
    EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_GREATER);
    EXPECT_EQ(geti(GL_LIST_BASE), GLint(font->getListBase()));
    font->end();
    // The pushed bits come back; depth stays off and unwritten; the blend
    // function and alpha function are not part of what was pushed.
    EXPECT_FALSE(on(GL_DEPTH_TEST));
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_FALSE);
    EXPECT_TRUE(on(GL_LIGHTING));
    EXPECT_TRUE(on(GL_CULL_FACE));
    EXPECT_FALSE(on(GL_BLEND));
    EXPECT_FALSE(on(GL_ALPHA_TEST));
    EXPECT_FALSE(on(GL_TEXTURE_2D));
    EXPECT_EQ(geti(GL_LIST_BASE), 7);
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
}

// Read while no context is current (as the container tool does), the font
// makes its textures and lists at its first begin with one; destroying it
// deletes them.
TEST_F(FontGLTest, ReadWithoutAContextUploadsAtBeginAndDestructionDeletes) {
    Display* dpy = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    const GLXContext context = glXGetCurrentContext();
    ASSERT_TRUE(glXMakeCurrent(dpy, None, nullptr));
    Ref<Font> late(new Font);
    late->load(sansResource(), 24);
    ASSERT_TRUE(glXMakeCurrent(dpy, drawable, context));
    EXPECT_FALSE(late->isUploaded());
    late->begin();
    late->end();
    ASSERT_TRUE(late->isUploaded());
    const GLuint base = late->getListBase(), tex = late->getTexture('A');
    EXPECT_TRUE(glIsList(base + 'A'));
    EXPECT_TRUE(glIsTexture(tex));
    late.reset();
    EXPECT_FALSE(glIsList(base + 'A'));
    EXPECT_FALSE(glIsTexture(tex));
    glDepthMask(GL_TRUE);
}

} // namespace
