/*
 * Turns a draw-mode number into a blend equation and blend factors from a fixed table, sets up and
 * tears down the 640 x 480 overlay space, and reads parameters by name. beginDrawMode and
 * endDrawMode bracket a draw. Mode 6 has no table entry and depends on the two screen-pass setters
 * being called between them, as drawWithMode does. beginOverlay and endOverlay must be paired,
 * because between them they push and pop the enable bits and both matrices. Every typed evaluation
 * helper goes through one template that fills a default-constructed value from the variable map.
 */
#include "effects/Effect.h"

#include <GL/glew.h>

#include "platform/gl_extensions.h"

namespace EFX {

namespace {

struct BlendRow {
    GLenum equation, source, destination;
};

// Modes 0-13; mode 6 (screen) is set up by its two passes instead.
constexpr BlendRow kModes[14] = {
    {GL_FUNC_ADD_EXT, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD_EXT, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD_EXT, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA},
    {GL_FUNC_ADD_EXT, GL_DST_ALPHA, GL_SRC_ALPHA},
    {GL_FUNC_ADD_EXT, GL_ONE, GL_SRC_ALPHA},
    {GL_FUNC_ADD_EXT, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA},
    {0, 0, 0},
    {GL_MIN_EXT, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_MAX_EXT, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
    {GL_FUNC_ADD_EXT, GL_SRC_ALPHA, GL_ONE},
    {GL_FUNC_REVERSE_SUBTRACT_EXT, GL_SRC_ALPHA, GL_ONE},
    {GL_FUNC_ADD_EXT, GL_ONE_MINUS_DST_COLOR, GL_ONE_MINUS_SRC_COLOR},
    {GL_FUNC_REVERSE_SUBTRACT_EXT, GL_ONE, GL_SRC_ALPHA},
    {GL_FUNC_ADD_EXT, GL_SRC_ALPHA, GL_ZERO},
};

// Both extensions are needed, so without either one beginDrawMode leaves blending off and
// endDrawMode touches nothing.
bool blendEquationsAvailable() {
    return Platform::hasExtension(Platform::Extension::EXT_blend_minmax) &&
           Platform::hasExtension(Platform::Extension::EXT_blend_subtract);
}

// The screen passes need only the subtract extension; they set the blend function whether or not
// it is present.
bool subtractAvailable() { return Platform::hasExtension(Platform::Extension::EXT_blend_subtract); }

template <class Val>
Val evaluated(const Core::VariableMap& map, std::string_view name, float t) {
    // Whatever evaluate leaves in v is returned as it stands.
    Val v;
    map.evaluate(name, t, &v);
    return v;
}

} // namespace

Effect::Effect() {
    // Declared static and hidden with a default of 1, which is the {add, ONE, ONE_MINUS_SRC_ALPHA}
    // row; useDrawMode shows it and makes it re-initialise.
    declare<Core::IntegerVariable>(
        "DrawMode",
        "drawing mode(src, src_over, dst_over, src_in, dst_in, multiply, screen, darken, lighten, "
        "additive, subtractive, inv_subtractive)",
        kStatic | kHidden, 1);
}

void Effect::beginDrawMode(int mode) {
    if (!blendEquationsAvailable()) return;
    glEnable(GL_BLEND);
    // Blending is already enabled here, so mode 6 or an out-of-range mode draws with whatever
    // equation and function were last set.
    if (mode < 0 || mode > 13 || mode == 6) return;
    const BlendRow& row = kModes[mode];
    glBlendEquationEXT(row.equation);
    glBlendFunc(row.source, row.destination);
}

void Effect::endDrawMode(int /*mode*/) {
    if (!blendEquationsAvailable()) return;
    // Restores add, (ONE, ZERO) and blending off, whichever mode ran.
    glBlendEquationEXT(GL_FUNC_ADD_EXT);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
}

void Effect::setScreenSubtractPass() {
    if (subtractAvailable()) glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT);
    // Reverse subtract gives dst - src*dst. The add pass then adds src, which is screen: with dst
    // 0.5 and src 0.4, 0.5 - 0.2 = 0.3, then + 0.4 = 0.7 = 1 - 0.5*0.6.
    glBlendFunc(GL_DST_COLOR, GL_ONE);
}

void Effect::setScreenAddPass() {
    if (subtractAvailable()) glBlendEquationEXT(GL_FUNC_ADD_EXT);
    glBlendFunc(GL_ONE, GL_ONE);
}

void Effect::beginOverlay() {
    // Depth writes are not part of the enable bits, so endOverlay sets the depth mask back to
    // GL_TRUE itself rather than popping it.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Top 0 and bottom 480 put the origin at the top left with y growing downwards.
    glOrtho(0, 640, 480, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void Effect::endOverlay() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

void Effect::placeInOverlay(const Math::Vector2& position, const Math::Vector2& pivot,
                            const Math::Vector2& scale, float angleDegrees) {
    // Vertices take these steps in reverse order. With pivot (10, 0), angle 0, scale 2 and
    // position (320, 240), vertex (10, 0) goes to (0, 0), stays there through the scale, returns
    // to (10, 0) and ends at (330, 240), so the pivot does not move under rotation or scale.
    glTranslatef(position.x, position.y, 0.0f);
    glTranslatef(pivot.x, pivot.y, 0.0f);
    glRotatef(angleDegrees, 0.0f, 0.0f, 1.0f);
    glScalef(scale.x, scale.y, 1.0f);
    glTranslatef(-pivot.x, -pivot.y, 0.0f);
}

void Effect::useDrawMode() {
    // "DrawMode" already exists because the Effect constructor runs before any derived constructor
    // calls this.
    Core::Ref<Core::Variable> mode = Core::VariableMap::find("DrawMode");
    mode->setReinitOnChange(true);
    mode->setHidden(false);
}

// The value at time 0 is fixed into the node. Because the variable re-initialises on change, a new
// value takes effect when init runs again.
void Effect::initDrawMode() { setDrawMode(evalInt("DrawMode", 0.0f)); }

int32_t Effect::evalInt(std::string_view name, float t) const {
    return evaluated<Core::IntegerValue>(*this, name, t).value;
}
float Effect::evalFloat(std::string_view name, float t) const {
    return evaluated<Core::FloatValue>(*this, name, t).value;
}
Math::Vector2 Effect::evalVector2(std::string_view name, float t) const {
    return evaluated<Core::Vector2Value>(*this, name, t).value;
}
Math::Vector3 Effect::evalVector3(std::string_view name, float t) const {
    return evaluated<Core::Vector3Value>(*this, name, t).value;
}
Math::Vector4 Effect::evalVector4(std::string_view name, float t) const {
    return evaluated<Core::Vector4Value>(*this, name, t).value;
}
std::string Effect::evalString(std::string_view name, float t) const {
    return evaluated<Core::StringValue>(*this, name, t).value;
}

} // namespace EFX
