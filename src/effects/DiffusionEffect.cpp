/*
 * Keeps a square grid of (side + 1)^2 texture coordinates, sized at init from Resolution. On every
 * render it recomputes each coordinate from the chosen Type's formula at t and draws the grid as
 * quads over the unit square through drawPictureGrid. The undeformed coordinate of point (i, j) is
 * (i / (n - 1), j / (n - 1)), and most formulas bend it around the centre (0.5, 0.5) using the
 * Scale factors sx and sy. Without a texture or a grid, nothing is drawn.
 */
#include "effects/DiffusionEffect.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "effects/PicturePass.h"
#include "render/Texture.h"

namespace EFX {

namespace {

constexpr float kPi = 3.1415927f;

// The deformed coordinate of one cell; U, V are the undeformed ones.
struct Cell {
    float u, v;
};

Cell deform(int type, int i, int j, int n, float U, float V, float sx, float sy) {
    const int h = n / 2;
    const float half = static_cast<float>(n) * 0.5f;
    const float nf = static_cast<float>(n);
    // a and b are the coordinate relative to the texture centre; formulas that add 0.5 back give
    // results around that centre.
    float a = U - 0.5f;
    float b = V - 0.5f;
    switch (type) {
    case 1:
        // Type 1 shifts every point by the same amount: with Scale (1, 1), by 0.01 on both axes.
        return {U + 0.01f * sx, V + 0.01f * sy};
    case 2:
        // Type 2 shifts each point in proportion to its index distance from the middle; e.g. with
        // n = 16 and i = 0, u moves by -8 * sx * 0.001.
        return {U + (static_cast<float>(i) - half) * sx * 0.001f, V + (static_cast<float>(j) - half) * sy * 0.001f};
    case 3:
        return {U * sx * std::cos(kPi * static_cast<float>(i + j - n) / (3.125f * nf)),
                V * sy * std::cos(kPi * static_cast<float>(i - j) / (6.25f * nf))};
    case 4: {
        // Type 4 first spreads the point as type 2 does, then turns it around the centre with a
        // cosine and a sine whose angles follow i and j separately.
        const float u1 = U + (static_cast<float>(i) - half) * 0.003f;
        const float v1 = V + (static_cast<float>(j) - half) * 0.003f;
        a = u1 - 0.5f;
        b = v1 - 0.5f;
        const float k = static_cast<float>(h) * kPi * 1.2732395f;
        const float c = std::cos(static_cast<float>(i - h) * (1.0f / k) * kPi + 0.09817477f);
        const float s = std::sin(static_cast<float>(j - h) * (1.0f / k) * kPi + 0.09817477f);
        return {sx * (c * a - s * b) + 0.5f, sy * (s * a + c * b) + 0.5f};
    }
    case 5: {
        const int di = i - h, dj = j - h;
        const float r = std::sqrt(static_cast<float>(di * di + dj * dj));
        const float c = std::cos(sx * r * 0.049087387f);
        const float s = std::sin(sy * r * 0.049087387f);
        // Type 5 turns the point around the centre by an angle that grows with its index distance
        // r from the middle; with sx = sy this is a true rotation.
        return {c * a - s * b + 0.5f, s * a + c * b + 0.5f};
    }
    case 6: {
        const float f = kPi / (nf * kPi * 0.89524657f);
        const float cv = std::cos(static_cast<float>(j - h) * f);
        return {sx * a * std::cos(static_cast<float>(i + j - n) * f) + 0.5f, sy * b * cv * cv * cv + 0.5f};
    }
    case 7: {
        const float f = kPi / (nf * kPi * 0.89524657f);
        return {a * std::cos(static_cast<float>(i - h) * f * sx) + 0.5f,
                b * std::cos(static_cast<float>(j - h) * f * sy) + 0.5f};
    }
    case 8: {
        const float hh = (16.0f / nf) * 0.03225f;
        const int di = i - h, dj = j - h;
        const float r = std::sqrt(static_cast<float>(di * di + dj * dj));
        const float theta = r / (2.0f * nf * nf) * kPi;
        const float p = std::cos(theta), q = std::sin(theta);
        // Type 8 mixes the centred a and b by the cosine and sine of an angle growing with r, then
        // adds a ripple that follows the cosine of the index offsets.
        const float a1 = p * a + q * b;
        const float b1 = q * a + p * b;
        const float a2 = a1 + hh * sx * std::cos(static_cast<float>(dj));
        const float b2 = b1 + hh * sy * std::cos(static_cast<float>(di));
        return {a2 + 0.5f, b2 + 0.5f};
    }
    case 9:
    case 10: {
        // Type 10 exchanges the roles of i and j in the phases.
        const int p = type == 9 ? j - h : i - h;
        const int q = type == 9 ? i - h : j - h;
        const float cp = std::cos(static_cast<float>(p)), sq = std::sin(static_cast<float>(q));
        return {a + sx * (a * cp + b * sq) + 0.5f, b + sy * (a * sq + b * cp) + 0.5f};
    }
    default:
        // Type 0 and any unknown type leave the coordinate undeformed.
        return {U, V};
    }
}

} // namespace

DiffusionEffect::DiffusionEffect() {
    useDrawMode();
    declare<Core::IntegerVariable>("Resolution", "mesh resolution", kStatic | kReinit, 16);
    declare<Core::IntegerVariable>("Type", "diffusion type", kStatic | kReinit, 0);
    declare<Core::Vector4Variable>("Color", "rgba color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::Vector2Variable>("Scale", "scaling factors", 0, 1.0f, 1.0f);
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
}

DiffusionEffect::~DiffusionEffect() = default;

void DiffusionEffect::init() {
    initDrawMode();
    findPicture(evalString("Texture", 0.0f), texture_);
    // A Resolution above kMaxResolution is capped; a negative one falls through to the check below
    // and makes no grid.
    resolution_ = std::min(evalInt("Resolution", 0.0f), kMaxResolution);
    // An earlier grid goes first, whatever its size; a side of 1 or less
    // (a zero divisor) makes none.
    cleanup();
    if (resolution_ <= 1) return;
    gridSide_ = resolution_;
    const size_t cells = static_cast<size_t>(gridSide_ + 1) * static_cast<size_t>(gridSide_ + 1);
    // Two floats per point: e.g. resolution 16 gives 17 * 17 points, which is 578 floats.
    grid_.assign(cells * 2, 0.0f);
}

void DiffusionEffect::cleanup() {
    std::vector<float>().swap(grid_);
    gridSide_ = 0;
}

void DiffusionEffect::updateGrid(float t) {
    if (grid_.empty() || gridSide_ <= 1) return;
    // Type and Scale are evaluated at t on every call, and render calls this once per frame.
    const int type = evalInt("Type", t);
    const Math::Vector2 scale = evalVector2("Scale", t);
    const int n = gridSide_;
    // This divisor of n - 1 is why a side of 1 is refused.
    const float divisor = static_cast<float>(n - 1);
    for (int i = 0; i <= n; ++i) {
        const float U = static_cast<float>(i) / divisor;
        for (int j = 0; j <= n; ++j) {
            const float V = static_cast<float>(j) / divisor;
            const Cell c = deform(type, i, j, n, U, V, scale.x, scale.y);
            const size_t k = cellIndex(i, j);
            grid_[k] = c.u;
            grid_[k + 1] = c.v;
        }
    }
}

void DiffusionEffect::drawGrid() {
    if (grid_.empty() || gridSide_ <= 0) return;
    const int n = gridSide_;
    const float nf = static_cast<float>(n);
    glBegin(GL_QUADS);
    for (int i = 0; i < n; ++i) {
        const float x0 = static_cast<float>(i) / nf, x1 = static_cast<float>(i + 1) / nf;
        for (int j = 0; j < n; ++j) {
            // Screen positions are the regular grid i / n, j / n; only the texture coordinates
            // vary.
            const float y0 = static_cast<float>(j) / nf, y1 = static_cast<float>(j + 1) / nf;
            glTexCoord2fv(&grid_[cellIndex(i, j)]);
            glVertex2f(x0, y0);
            glTexCoord2fv(&grid_[cellIndex(i + 1, j)]);
            glVertex2f(x1, y0);
            glTexCoord2fv(&grid_[cellIndex(i + 1, j + 1)]);
            glVertex2f(x1, y1);
            glTexCoord2fv(&grid_[cellIndex(i, j + 1)]);
            glVertex2f(x0, y1);
        }
    }
    glEnd();
}

void DiffusionEffect::render(Rend::Renderer* renderer, float t) {
    if (!texture_ || grid_.empty()) return;
    const Math::Vector4 colour = evalVector4("Color", t);
    updateGrid(t);
    // The grid's quads wind clockwise on the screen (y runs downwards):
    // culling is switched off with the other enable bits, or the default
    // back-face culling would drop them all.
    drawPictureGrid(*this, renderer, texture_, GL_CLAMP, true, colour, [this] { drawGrid(); });
}

} // namespace EFX
