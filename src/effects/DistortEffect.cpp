/*
 * Draws a texture through a regular grid of (rows + 1) by (cols + 1) points whose texture
 * coordinates are rethrown at random, at most once per period of Frequency. Each coordinate is
 * jittered around its regular position within a random amplitude of up to half of Distort. init
 * builds the screen positions and a matching regular set of texture coordinates; update replaces
 * the coordinates when a throw falls due; render draws the quads through drawPictureGrid with
 * repeat wrapping.
 */
#include "effects/DistortEffect.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "effects/PicturePass.h"
#include "render/Texture.h"

namespace EFX {

DistortEffect::DistortEffect() {
    Core::VariableMap::find("DrawMode")->setStatic(true);
    useDrawMode();
    declare<Core::IntegerVariable>("Rows", "mesh resolution", kStatic | kReinit, 32);
    declare<Core::IntegerVariable>("Cols", "mesh resolution", kStatic | kReinit, 24);
    declare<Core::Vector4Variable>("Color", "RGBA Color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::FloatVariable>("Distort", "distortion", kReinit, 0.0f);
    declare<Core::FloatVariable>("Frequency", "frequency", kReinit, 10.0f);
}

DistortEffect::~DistortEffect() = default;

void DistortEffect::init() {
    initDrawMode();
    // Sides are capped at kMaxSide; zero or negative sides leave both lists empty, so update and
    // render do nothing.
    rows_ = std::min(evalInt("Rows", 0.0f), kMaxSide);
    cols_ = std::min(evalInt("Cols", 0.0f), kMaxSide);
    findPicture(evalString("Texture", 0.0f), texture_);
    std::vector<Math::Vector2>().swap(positions_);
    std::vector<Math::Vector2>().swap(texCoords_);
    // The last throw time is kept: a re-initialised grid is regular until
    // the next throw falls due.
    if (rows_ <= 0 || cols_ <= 0) return;
    const size_t points = static_cast<size_t>(rows_ + 1) * static_cast<size_t>(cols_ + 1);
    positions_.reserve(points);
    for (int32_t i = 0; i <= rows_; ++i)
        for (int32_t j = 0; j <= cols_; ++j)
            positions_.emplace_back(static_cast<float>(j) / static_cast<float>(cols_),
                                    static_cast<float>(i) / static_cast<float>(rows_));
    texCoords_ = positions_;
}

void DistortEffect::update(float t) {
    if (!texture_ || positions_.empty()) return;
    const float f = evalFloat("Frequency", t);
    const float a = evalFloat("Distort", t);
    // The period is 1 / Frequency, e.g. 0.1 s at a Frequency of 10; a Frequency of 0 gives a 9999
    // s period.
    const float period = f == 0.0f ? 9999.0f : 1.0f / f;
    // fabs makes a jump backwards in t count as well; the negated test also skips a NaN
    // difference.
    if (!(std::fabs(t - lastThrow_) > period)) return;
    // One random amplitude per throw, shared by every point.
    const float m = Math::unitRandom() * a * 0.5f;
    lastThrow_ = t;
    size_t n = 0;
    for (int32_t i = 0; i <= rows_; ++i)
        for (int32_t j = 0; j <= cols_; ++j) {
            const float r1 = Math::unitRandom();
            const float r2 = Math::unitRandom();
            // For r in [0, 1], r * 2m - m spans [-m, m] around the regular coordinate.
            texCoords_[n++] = Math::Vector2(static_cast<float>(j) / static_cast<float>(cols_) + r1 * 2.0f * m - m,
                                            static_cast<float>(i) / static_cast<float>(rows_) + r2 * 2.0f * m - m);
        }
}

void DistortEffect::drawGrid() {
    if (positions_.empty()) return;
    const size_t stride = static_cast<size_t>(cols_) + 1;
    glBegin(GL_QUADS);
    for (int32_t i = 0; i < rows_; ++i)
        for (int32_t j = 0; j < cols_; ++j) {
            const size_t k = static_cast<size_t>(i) * stride + static_cast<size_t>(j);
            // Corners go in the order (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1), using the
            // same indices for positions and texture coordinates.
            for (size_t n : {k, k + stride, k + stride + 1, k + 1}) {
                glTexCoord2fv(&texCoords_[n].x);
                glVertex2fv(&positions_[n].x);
            }
        }
    glEnd();
}

void DistortEffect::render(Rend::Renderer* renderer, float t) {
    if (!texture_ || positions_.empty()) return;
    const Math::Vector4 colour = evalVector4("Color", t);
    drawPictureGrid(*this, renderer, texture_, GL_REPEAT, false, colour, [this] { drawGrid(); });
}

} // namespace EFX
