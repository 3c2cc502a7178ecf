// The effect base: blend set-ups per draw mode, their reset, the two-extension
// guard, the screen passes, the overlay space and parameter helpers.

#include <gtest/gtest.h>

#include "effect_fixture.h"
#include "effects/Effect.h"

namespace {

using kxtest::EffectGLTest;
using kxtest::RGBA;

// A minimal effect with one parameter per flag mix; the using-declarations below make the
// protected parameter helpers and the draw-mode switch callable from the tests.
class ProbeEffect : public EFX::Effect {
public:
    ProbeEffect() {
        // Level carries no flags (0). The test reads it back as 0.25, and as an integer it reads
        // as the zero value.
        declare<Core::FloatVariable>("Level", "level", 0, 0.25f);
        // Name combines static and re-initialise, and the test expects exactly those two flags,
        // with hidden clear.
        declare<Core::StringVariable>("Name", "name", kStatic | kReinit, std::string("n"));
        declare<Core::Vector2Variable>("Where", "where", kHidden, 1.0f, 2.0f);
    }
    // init only copies the DrawMode variable into the effect's own draw mode, which is what the
    // getDrawMode checks observe.
    void init() override { initDrawMode(); }
    void cleanup() override {}
    using EFX::Effect::evalFloat;
    using EFX::Effect::evalInt;
    using EFX::Effect::evalString;
    using EFX::Effect::evalVector2;
    using EFX::Effect::useDrawMode;
};

TEST(EffectBase, DrawModeVariableAndParameterHelpers) {
    Core::Ref<ProbeEffect> e(new ProbeEffect);
    // The qualified find reaches the VariableMap lookup. DrawMode is declared by the base effect,
    // not by ProbeEffect.
    Core::Ref<Core::Variable> mode = e->Core::VariableMap::find("DrawMode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->getDescription(),
              "drawing mode(src, src_over, dst_over, src_in, dst_in, multiply, screen, darken, lighten, "
              "additive, subtractive, inv_subtractive)");
    EXPECT_TRUE(mode->getStatic());
    EXPECT_TRUE(mode->getHidden());
    EXPECT_FALSE(mode->getReinitOnChange());
    EXPECT_EQ(e->getDrawMode(), 0);  // until init copies the variable
    // The variable already holds 1 while the effect's copy is still 0, so declaring and copying
    // are separate steps.
    EXPECT_EQ(e->evalInt("DrawMode", 0), 1);
    e->init();
    EXPECT_EQ(e->getDrawMode(), 1);
    // useDrawMode turns the base's static, hidden DrawMode into one that re-initialises on change
    // and is shown. The two flag checks after it are its whole contract.
    e->useDrawMode();
    EXPECT_TRUE(mode->getReinitOnChange());
    EXPECT_FALSE(mode->getHidden());

    Core::Ref<Core::Variable> name = e->Core::VariableMap::find("Name");
    EXPECT_TRUE(name->getStatic());
    EXPECT_TRUE(name->getReinitOnChange());
    EXPECT_FALSE(name->getHidden());
    EXPECT_TRUE(e->Core::VariableMap::find("Where")->getHidden());
    EXPECT_FLOAT_EQ(e->evalVector2("Where", 0).y, 2.0f);
    EXPECT_FLOAT_EQ(e->evalFloat("Level", 3), 0.25f);
    EXPECT_EQ(e->evalString("Name", 0), "n");
    // Absent or of another kind: the zero value.
    EXPECT_FLOAT_EQ(e->evalFloat("Missing", 0), 0.0f);
    // Level is a float variable, so reading it as an integer falls back to zero rather than
    // converting 0.25.
    EXPECT_EQ(e->evalInt("Level", 0), 0);
    EXPECT_FLOAT_EQ(e->evalVector2("Name", 0).x, 0.0f);
    // Breaks the effect's counted owner links so the Ref can free it when it goes out of scope.
    e->clearOwners();
}

// One expected blend set-up: the mode number, then the equation, source and destination factors
// read back after beginDrawMode.
struct ModeRow {
    int mode;
    GLint equation, source, destination;
};

class DrawModeGL : public EffectGLTest {};

TEST_F(DrawModeGL, BeginSetsTheTableAndEndResets) {
    // Mode 6 is absent because it is drawn by two screen passes, as the later tests show. Every
    // listed mode must enable blending and set exactly these three values.
    const ModeRow rows[] = {
        {0, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {1, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {2, GL_FUNC_ADD, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA},
        {3, GL_FUNC_ADD, GL_DST_ALPHA, GL_SRC_ALPHA},
        {4, GL_FUNC_ADD, GL_ONE, GL_SRC_ALPHA},
        {5, GL_FUNC_ADD, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
        {7, GL_MIN, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {8, GL_MAX, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {9, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE},
        {10, GL_FUNC_REVERSE_SUBTRACT, GL_SRC_ALPHA, GL_ONE},
        {11, GL_FUNC_ADD, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
        {12, GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_SRC_ALPHA},
        {13, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ZERO},
    };
    for (const ModeRow& r : rows) {
        SCOPED_TRACE(r.mode);
        EFX::Effect::beginDrawMode(r.mode);
        EXPECT_TRUE(on(GL_BLEND));
        EXPECT_EQ(geti(GL_BLEND_EQUATION), r.equation);
        EXPECT_EQ(geti(GL_BLEND_SRC), r.source);
        EXPECT_EQ(geti(GL_BLEND_DST), r.destination);
        // Whatever begin set, endDrawMode must leave blending off with the default ADD, ONE, ZERO
        // state.
        EFX::Effect::endDrawMode(r.mode);
        EXPECT_FALSE(on(GL_BLEND));
        EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_FUNC_ADD);
        EXPECT_EQ(geti(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(geti(GL_BLEND_DST), GL_ZERO);
    }
    // 6, 14 and -1 enable blending and leave equation and factors alone.
    for (int mode : {6, 14, -1}) {
        SCOPED_TRACE(mode);
        // Non-default values are set first, so the checks can tell "left alone" apart from "reset
        // to the defaults".
        glBlendEquationEXT(GL_MAX);
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        EFX::Effect::beginDrawMode(mode);
        EXPECT_TRUE(on(GL_BLEND));
        EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_MAX);
        EXPECT_EQ(geti(GL_BLEND_SRC), GL_DST_ALPHA);
        EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE);
        EFX::Effect::endDrawMode(mode);
        EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_FUNC_ADD);
        EXPECT_EQ(geti(GL_BLEND_SRC), GL_ONE);
        EXPECT_EQ(geti(GL_BLEND_DST), GL_ZERO);
    }
}

TEST_F(DrawModeGL, WithoutEitherBlendExtensionNothingBlends) {
    for (Platform::Extension off : {Platform::Extension::EXT_blend_subtract, Platform::Extension::EXT_blend_minmax}) {
        // Only one extension is disabled per iteration, so either one missing alone must be enough
        // to stop the blend handling.
        Platform::clearDisabledExtensions();
        Platform::setExtensionDisabled(off, true);
        glBlendFunc(GL_DST_ALPHA, GL_ONE);
        glEnable(GL_BLEND);
        EFX::Effect::endDrawMode(0);  // guarded: leaves everything
        EXPECT_TRUE(on(GL_BLEND));
        glDisable(GL_BLEND);
        // Mode 9 would normally enable blending with SRC_ALPHA, ONE. Here blending stays off and
        // the source factor stays at the DST_ALPHA set just above.
        EFX::Effect::beginDrawMode(9);
        EXPECT_FALSE(on(GL_BLEND));
        EXPECT_EQ(geti(GL_BLEND_SRC), GL_DST_ALPHA);
    }
    // The screen passes still set their factors; the equation needs subtract.
    Platform::clearDisabledExtensions();
    Platform::setExtensionDisabled(Platform::Extension::EXT_blend_subtract, true);
    // MAX is preset so the check after the subtract pass can show that the equation was not
    // touched.
    glBlendEquationEXT(GL_MAX);
    // With the subtract equation unavailable, only the factors DST_COLOR, ONE are applied.
    EFX::Effect::setScreenSubtractPass();
    EXPECT_EQ(geti(GL_BLEND_EQUATION), GL_MAX);
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_DST_COLOR);
    EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE);
    EFX::Effect::setScreenAddPass();
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_ONE);
    EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE);
    // Puts the equation back to its default, since nothing else in this test resets it.
    glBlendEquationEXT(GL_FUNC_ADD);
}

// A full-window quad of one colour through the drawing pattern.
void drawScreenQuad(ProbeEffect& e, float r, float g, float b) {
    // beginOverlay sets up 640 x 480 pixel space, so the quad's four corners cover the whole
    // window.
    EFX::Effect::beginOverlay();
    // drawWithMode wraps the drawing in the effect's draw mode. For mode 6 that means the two
    // screen passes, which give 1 - (1 - s)(1 - d).
    e.drawWithMode([&] {
        glColor4f(r, g, b, 1.0f);
        glBegin(GL_QUADS);
        glVertex2f(0, 0);
        glVertex2f(640, 0);
        glVertex2f(640, 480);
        glVertex2f(0, 480);
        glEnd();
    });
    EFX::Effect::endOverlay();
}

TEST_F(DrawModeGL, ScreenModeWhiteOverGreyIsWhiteAndBlackKeepsIt) {
    Core::Ref<ProbeEffect> e(new ProbeEffect);
    e->setDrawMode(6);
    clear(0.5f, 0.5f, 0.5f, 1.0f);
    drawScreenQuad(*e, 1, 1, 1);
    // White: 1 - (1 - 1)(1 - 0.5) = 1, so every channel reads 255.
    EXPECT_TRUE(kxtest::near(pixel(320, 240), RGBA{255, 255, 255, 255}));
    clear(0.5f, 0.5f, 0.5f, 1.0f);
    drawScreenQuad(*e, 0, 0, 0);
    // Black: 1 - (1 - 0)(1 - 0.5) = 0.5, which reads as 128 within 3.
    EXPECT_TRUE(kxtest::near(pixel(320, 240), RGBA{128, 128, 128, 255}, 3));
    // A darker mid colour: 1 - (1 - 0.5)(1 - 0.5) = 0.75.
    clear(0.5f, 0.5f, 0.5f, 1.0f);
    drawScreenQuad(*e, 0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(kxtest::near(pixel(10, 10), RGBA{191, 191, 191, 255}, 3));
    // Darken and lighten keep the per-channel minimum and maximum.
    clear(0.2f, 0.8f, 0.5f, 1.0f);
    e->setDrawMode(7);
    drawScreenQuad(*e, 0.6f, 0.4f, 0.5f);
    // Darken: min(0.2, 0.6) = 0.2 gives 51, min(0.8, 0.4) = 0.4 gives 102, and 0.5 gives 128.
    EXPECT_TRUE(kxtest::near(pixel(600, 400), RGBA{51, 102, 128, 255}, 3));
    clear(0.2f, 0.8f, 0.5f, 1.0f);
    e->setDrawMode(8);
    drawScreenQuad(*e, 0.6f, 0.4f, 0.5f);
    // Lighten: the maxima 0.6, 0.8 and 0.5 give 153, 204 and 128.
    EXPECT_TRUE(kxtest::near(pixel(600, 400), RGBA{153, 204, 128, 255}, 3));
    e->clearOwners();
}

TEST_F(DrawModeGL, OverlayRestoresWhatItChanged) {
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A non-identity modelview matrix lets the check after endOverlay see that it came back, with
    // x translation 1.
    glTranslatef(1, 2, 3);
    EFX::Effect::beginOverlay();
    EXPECT_FALSE(on(GL_DEPTH_TEST));
    EXPECT_FALSE(on(GL_CULL_FACE));
    EXPECT_FALSE(on(GL_LIGHTING));
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // The projection is orthographic over 640 x 480: x scales by 2/640 and y by a negative factor,
    // so y grows downwards from the top of the window.
    EXPECT_FLOAT_EQ(m[0], 2.0f / 640);
    EXPECT_FLOAT_EQ(m[5], -2.0f / 480);
    // beginOverlay leaves the modelview matrix current for the placement that follows.
    EXPECT_EQ(geti(GL_MATRIX_MODE), GL_MODELVIEW);
    // Position (100, 50), pivot (10, 0), angle 90, scale (2, 1): the point
    // (1, 0) of the picture goes to T(110,50) R90 S(2,1) (1 - 10, 0) = (110, 50 - 18).
    EFX::Effect::placeInOverlay({100, 50}, {10, 0}, {2, 1}, 90);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // Transforms the picture point (1, 0, 0, 1) by the column-major modelview matrix. Only columns
    // 0 and 3 add to x and y.
    const float x = m[0] * 1 + m[12], y = m[1] * 1 + m[13];
    EXPECT_NEAR(x, 110.0f, 1e-4);
    EXPECT_NEAR(y, 32.0f, 1e-4);
    EFX::Effect::endOverlay();
    EXPECT_TRUE(on(GL_DEPTH_TEST));
    EXPECT_TRUE(on(GL_CULL_FACE));
    EXPECT_TRUE(on(GL_LIGHTING));
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 1.0f);
    // The depth write mask must also be on again after endOverlay.
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(mask, GL_TRUE);
    glDisable(GL_LIGHTING);
}

} // namespace
