// The text effect: its variables (kinds, descriptions, defaults, flags) as
// created by class name, and in a 640 x
// 480 window (overlay units are pixels) the text block centred on its
// position with its glyphs on the baseline, the second line lower by
// height x 1.5873016, colour, and nothing at all without a font.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "effect_fixture.h"
#include "effects/Registration.h"
#include "effects/TextEffect.h"
#include "render/Font.h"

namespace {

using Core::Ref;
using kxtest::EffectGLTest;
using kxtest::RGBA;

template <class V>
Ref<V> variable(EFX::Effect& e, const std::string& name) {
    return Core::dynamicRef<V>(e.Core::VariableMap::find(name));
}

TEST(TextEffectVariables, KindsDefaultsAndFlags) {
    Core::registerCreators();
    Math::registerCreators();
    EFX::registerCreators();
    Ref<EFX::TextEffect> e = Core::dynamicRef<EFX::TextEffect>(Core::CreatorRegistry::instance().create("TextEffect"));
    ASSERT_TRUE(e);
    EXPECT_EQ(Core::CreatorRegistry::instance().className(*e), "TextEffect");
    struct Row {
        const char* name;
        const char* description;
        bool isStatic, reinit, hidden;
    };
    const Row rows[] = {
        {"DrawMode", nullptr, true, true, false},       {"Font", "font", true, true, false},
        {"Text", "text", true, false, false},           {"Color", "RGBA color", false, false, false},
        {"Position", "position", false, false, false},  {"PivotPoint", "pivot point", false, false, false},
        {"Scale", "scale", false, false, false},        {"Angle", "rotation", false, false, false},
    };
    ASSERT_EQ(e->getVariables().size(), std::size(rows));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Ref<Core::Variable> v = e->Core::VariableMap::find(r.name);
        ASSERT_TRUE(v);
        if (r.description) {
            EXPECT_EQ(v->getDescription(), r.description);
        }
        EXPECT_EQ(v->getStatic(), r.isStatic);
        EXPECT_EQ(v->getReinitOnChange(), r.reinit);
        EXPECT_EQ(v->getHidden(), r.hidden);
    }
    EXPECT_TRUE(variable<Core::StringVariable>(*e, "Font"));
    EXPECT_TRUE(variable<Core::StringVariable>(*e, "Text"));
    EXPECT_TRUE(variable<Core::Vector4Variable>(*e, "Color"));
    EXPECT_TRUE(variable<Core::Vector2Variable>(*e, "PivotPoint"));
    EXPECT_TRUE(variable<Core::FloatVariable>(*e, "Angle"));
    Core::Vector4Value colour;
    e->evaluate("Color", 0, &colour);
    EXPECT_EQ(colour.value.w, 1.0f);
    Core::Vector2Value v;
    e->evaluate("Position", 0, &v);
    EXPECT_EQ(v.value.x, 320.0f);
    EXPECT_EQ(v.value.y, 240.0f);
    e->evaluate("Scale", 0, &v);
    EXPECT_EQ(v.value.y, 1.0f);
    EXPECT_EQ(e->getDrawMode(), 0);
    e->init(); // no font of that name: none held
    EXPECT_FALSE(e->getFont());
    EXPECT_EQ(e->getDrawMode(), 1);
    e->clearOwners();
    Rend::FontRegistry::destroy();
    Core::CreatorRegistry::destroy();
}

class TextEffectGL : public EffectGLTest {
protected:
    static constexpr int kFontHeight = 32;

    void SetUp() override {
        EffectGLTest::SetUp();
        if (HasFatalFailure()) return;
        std::ifstream in(KX_DEMO_FONT, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << "scripts/install-deps.sh installs fonts-dejavu-core";
        Core::Resource r;
        r.setName("font.ttf");
        r.setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        font = Ref<Rend::Font>(new Rend::Font);
        font->load(r, kFontHeight);
        Rend::FontRegistry::instance().add(font);
        glyphs = Rend::rasteriseFont(r.getData(), r.getSize(), kFontHeight);
    }
    void TearDown() override {
        if (effect) effect->clearOwners();
        effect.reset();
        font.reset();
        Rend::FontRegistry::destroy();
        EffectGLTest::TearDown();
    }

    // A text effect in white (mode 1) with the given font name and text.
    void make(const std::string& fontName, const std::string& text) {
        if (effect) effect->clearOwners();
        effect = Ref<EFX::TextEffect>(new EFX::TextEffect);
        variable<Core::StringVariable>(*effect, "Font")->setValue(fontName);
        variable<Core::StringVariable>(*effect, "Text")->setValue(text);
        effect->init();
    }
    // Renders over black and gives the box of lit pixels (inclusive).
    struct Box {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        bool empty() const { return x1 < 0; }
    };
    Box render(int fromRow = 0, int toRow = kHeight) {
        clear(0, 0, 0, 0);
        effect->render(nullptr, 0.0f);
        last = frame();
        Box b;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = &last[(size_t(y) * kWidth + size_t(x)) * 4];
                if (p[0] > 0 || p[1] > 0 || p[2] > 0) {
                    b.x0 = std::min(b.x0, x);
                    b.x1 = std::max(b.x1, x);
                    b.y0 = std::min(b.y0, y);
                    b.y1 = std::max(b.y1, y);
                }
            }
        return b;
    }

    Ref<Rend::Font> font;
    std::vector<Rend::GlyphRaster> glyphs;
    Ref<EFX::TextEffect> effect;
    std::vector<unsigned char> last;
};

// "AB" measures (wA + wB) x 32: its pen starts at Position - (w / 2, 16), so
// A's left bearing sits there and both capitals stand on that line.
TEST_F(TextEffectGL, TextStandsOnItsBaselineFromItsLeftEdge) {
    make("font.ttf", "AB");
    ASSERT_EQ(effect->getFont(), font);
    int w = 0, h = 0;
    font->measure("AB", w, h);
    ASSERT_EQ(h, kFontHeight);
    const int penX = 320 - w / 2, baseline = 240 - h / 2;
    const Box b = render();
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.x0, penX + glyphs['A'].left, 1);
    EXPECT_NEAR(b.x1, penX + font->getCharWidth('A') + glyphs['B'].left + glyphs['B'].width - 1, 1);
    EXPECT_NEAR(b.y1, baseline - 1, 1);
    EXPECT_NEAR(b.y0, baseline - std::max(glyphs['A'].top, glyphs['B'].top), 1);
    // White modulated by the colour.
    variable<Core::Vector4Variable>(*effect, "Color")->setValue(1, 0, 0, 1);
    const Box red = render();
    EXPECT_EQ(red.x0, b.x0);
    for (size_t i = 0; i < last.size(); i += 4) {
        ASSERT_EQ(last[i + 1], 0);
        ASSERT_EQ(last[i + 2], 0);
    }
    // Position moves the block; scale (-1, 1) mirrors it about its centre.
    variable<Core::Vector2Variable>(*effect, "Position")->setValue(100, 300);
    const Box moved = render();
    EXPECT_EQ(moved.x0 - b.x0, 100 - 320);
    EXPECT_EQ(moved.y1 - b.y1, 300 - 240);
    variable<Core::Vector2Variable>(*effect, "Position")->setValue(320, 240);
    variable<Core::Vector2Variable>(*effect, "Scale")->setValue(-1, 1);
    const Box mirrored = render();
    EXPECT_NEAR(mirrored.x1, 320 + (320 - b.x0) - (w % 2), 1);
    EXPECT_EQ(mirrored.y1, b.y1);
}

TEST_F(TextEffectGL, SecondLineIsLowerByHeightTimesLineSpacing) {
    make("font.ttf", "H");
    const Box one = render();
    make("font.ttf", "H\nH");
    // Two lines measure 64 high: the block's pen starts 16 higher, so the
    // first line ends near 207 and the second starts near 236.
    const Box top = render(0, 224);
    const Box both = render();
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(top.y1, one.y1 - kFontHeight / 2);
    EXPECT_NEAR(both.y1 - top.y1, std::lround(kFontHeight * 1.5873016), 1);
    EXPECT_EQ(both.x0, one.x0);
}

TEST_F(TextEffectGL, NothingWithoutAFont) {
    make("no such font", "AB");
    EXPECT_FALSE(effect->getFont());
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    EXPECT_TRUE(render().empty());
    // Not a single GL change: depth testing and writes stay as they were.
    EXPECT_TRUE(on(GL_DEPTH_TEST));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    // A font found once stays held when a later init finds none.
    make("font.ttf", "AB");
    variable<Core::StringVariable>(*effect, "Font")->setValue("gone");
    effect->init();
    EXPECT_EQ(effect->getFont(), font);
    EXPECT_FALSE(render().empty());
    // An empty text measures and draws nothing.
    variable<Core::StringVariable>(*effect, "Text")->setValue("");
    EXPECT_TRUE(render().empty());
}

} // namespace
