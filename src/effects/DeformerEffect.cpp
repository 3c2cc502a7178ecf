/*
 * Plans, at init, circular deformations spread evenly over the node's interval, each with
 * precomputed texture-coordinate offsets for the grid points inside its bounding box, and builds a
 * regular (rows + 1) by (cols + 1) grid of texture coordinates. Every update rebuilds the regular
 * grid and then adds the offsets of each deformation whose time window contains t, so overlapping
 * deformations sum. drawGrid issues fixed screen-space quads carrying those coordinates, and
 * render wraps it in a unit orthographic projection. init must come before update and render;
 * without a texture or a grid, both of them do nothing.
 */
#include "effects/DeformerEffect.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/Math.h"
#include "core/Registry.h"
#include "effects/TextureSampling.h"
#include "render/Renderer.h"

namespace EFX {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Zero or negative gives 0, which means no grid; larger values are capped at kMaxSide.
int sideOf(int32_t v) { return v <= 0 ? 0 : std::min<int32_t>(v, DeformerEffect::kMaxSide); }

// A grid bound: clamped in float to [0, limit] (NaN gives 0), then truncated.
int32_t bound(float v, int limit) {
    // The negated test sends NaN here as well; e.g. (0.5 - 0.2) * 32 = 9.6 truncates to column 9.
    if (!(v > 0.0f)) return 0;
    if (v > static_cast<float>(limit)) return limit;
    return static_cast<int32_t>(v);
}

// The operator's new (dx, dy) for a point at (u, v), distance `dist` from the centre.
inline void applyOperator(int op, float u, float v, float dist, float r, int a, int b, float& dx, float& dy) {
    // Copies are needed because several formulas use both old components after dx has already been
    // overwritten; (x, y) is the vector from the point to the centre.
    const float x = dx, y = dy;
    switch (op) {
    case 1: {
        // Operator 1 rotates the vector by an angle proportional to distance, a full turn at
        // distance 1.
        const float alpha = kTwoPi * dist;
        dx = x * std::cos(alpha) + y * std::sin(alpha);
        dy = y * std::cos(alpha) - x * std::sin(alpha);
        break;
    }
    case 2:
        break;
    case 3: {
        const float c = std::cos(kTwoPi * static_cast<float>(b) * dist * y);
        dx = x * std::sin(kTwoPi * static_cast<float>(a) * dist * x);
        dy = y * c * c * c;
        break;
    }
    case 4:
        dx = y;
        dy = x;
        break;
    case 5:
        dx = x * std::cos(kTwoPi * static_cast<float>(a) * (dist / r) * x);
        dy = y * std::sin(kTwoPi * static_cast<float>(b) * (dist / r) * y);
        break;
    case 6:
        dx = x * std::cos(kTwoPi * (u + x)) + y * std::sin(kTwoPi * (v + y));
        dy = x * std::sin(kTwoPi * (v + y)) + y * std::cos(kTwoPi * (u + x));
        break;
    // Operator 0 and any unknown value give zero offsets, so such a deformation leaves the grid
    // unchanged.
    default:
        dx = 0.0f;
        dy = 0.0f;
        break;
    }
}

// The offsets of one deformation covering (x0, y0) to (x0 + w, y0 + h) of the
// grid, row by row, for operator Op (0 stands for any without a formula).
// `us` is room for the w + 1 column coordinates.
template <int Op>
void fillOffsetsOf(DeformerEffect::Deformation& def, float px, float py, float r, float p, int M, int N,
                   std::vector<float>& us) {
    float* out = def.offsets.data();
    const int ha = def.w / 2, hb = def.h / 2;
    us.resize(static_cast<size_t>(def.w) + 1);
    // Column coordinates depend only on j, so they are computed once per deformation in a reused
    // buffer; they match resetGrid's u = j / N.
    for (int j = 0; j <= def.w; ++j) us[static_cast<size_t>(j)] = static_cast<float>(def.x0 + j) / static_cast<float>(N);
    for (int i = 0; i <= def.h; ++i) {
        const float v = static_cast<float>(def.y0 + i) / static_cast<float>(M);
        for (int j = 0; j <= def.w; ++j, out += 2) {
            const float u = us[static_cast<size_t>(j)];
            float dx = px - u, dy = py - v;
            // Only points within radius r of the centre move; the rest keep the zero that init
            // stored. The negated test also skips NaN.
            if (!(dx * dx + dy * dy <= r * r)) continue;
            const float dist = std::sqrt(dx * dx + dy * dy);
            // a and b are the point's column and row relative to the middle of the bounding box.
            applyOperator(Op, u, v, dist, r, j - ha, i - hb, dx, dy);
            // Strength scales with pressure and falls to zero at the rim: p * sin(1) at the
            // centre, and p * sin(0) = 0 at dist = r.
            const float f = p * std::sin(1.0f - dist / r);
            const float ou = f * dx, ov = f * dy;
            if (std::isfinite(ou) && std::isfinite(ov)) {
                out[0] = ou;
                out[1] = ov;
            }
        }
    }
}

// The operator chosen once per deformation rather than once per point.
void fillOffsets(int op, DeformerEffect::Deformation& def, float px, float py, float r, float p, int M, int N,
                 std::vector<float>& us) {
    switch (op) {
    case 1: return fillOffsetsOf<1>(def, px, py, r, p, M, N, us);
    case 2: return fillOffsetsOf<2>(def, px, py, r, p, M, N, us);
    case 3: return fillOffsetsOf<3>(def, px, py, r, p, M, N, us);
    case 4: return fillOffsetsOf<4>(def, px, py, r, p, M, N, us);
    case 5: return fillOffsetsOf<5>(def, px, py, r, p, M, N, us);
    case 6: return fillOffsetsOf<6>(def, px, py, r, p, M, N, us);
    default: return fillOffsetsOf<0>(def, px, py, r, p, M, N, us);
    }
}

// Writes the undeformed coordinates (j / n, i / m) row by row. The grid must already hold (m +
// 1)(n + 1) pairs, and m and n must be nonzero.
void resetGrid(std::vector<float>& grid, int m, int n) {
    float* g = grid.data();
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= n; ++j) {
            *g++ = static_cast<float>(j) / static_cast<float>(n);
            *g++ = static_cast<float>(i) / static_cast<float>(m);
        }
}

} // namespace

DeformerEffect::DeformerEffect() {
    useDrawMode();
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::Vector4Variable>("Color", "RGBA Color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::Vector2Variable>("Position", "position", kReinit, 0.5f, 0.5f);
    declare<Core::FloatVariable>("Pressure", "pressure (per second)", kReinit, 1.0f);
    declare<Core::FloatVariable>("Duration", "duration (in seconds)", kReinit, -1.0f);
    declare<Core::FloatVariable>("Randomness", "Randomness", kStatic | kReinit, 0.0f);
    declare<Core::FloatVariable>("Radius", "radius", kReinit, 1.0f);
    declare<Core::FloatVariable>("Segments", "segments (per second)", kStatic | kReinit, 16.0f);
    declare<Core::IntegerVariable>("Rows", "mesh resolution", kStatic | kReinit, 24);
    declare<Core::IntegerVariable>("Cols", "mesh resolution", kStatic | kReinit, 32);
    declare<Core::IntegerVariable>("Operator", "deformer operation", kReinit, 0);
}

DeformerEffect::~DeformerEffect() = default;

size_t DeformerEffect::planPairs() const {
    size_t pairs = 0;
    for (const Deformation& d : deformations_) pairs += d.offsets.size() / 2;
    return pairs;
}

void DeformerEffect::cleanup() {
    std::vector<Deformation>().swap(deformations_);
    std::vector<float>().swap(grid_);
}

void DeformerEffect::init() {
    Core::Ref<Rend::Texture> found = Rend::TextureRegistry::instance().find(evalString("Texture", 0.0f));
    // A name that finds no texture keeps the previous one.
    if (found) texture_ = found;
    initDrawMode();
    rows_ = sideOf(evalInt("Rows", 0.0f));
    cols_ = sideOf(evalInt("Cols", 0.0f));
    const float n = evalFloat("Segments", 0.0f);
    const float q = evalFloat("Randomness", 0.0f);
    std::vector<float>().swap(grid_);
    std::vector<Deformation>().swap(deformations_);

    const int M = rows_, N = cols_;
    // A zero side leaves no grid, so update and render return early.
    if (M == 0 || N == 0) return;
    grid_.resize(static_cast<size_t>(M + 1) * (N + 1) * 2);
    resetGrid(grid_, M, N);

    const float S = getInterval().getStart(), E = getInterval().getEnd();
    const float planned = (E - S) * n;
    // A non-finite or non-positive count (an empty span, or a zero or negative rate) plans
    // nothing, but the regular grid stays.
    if (!std::isfinite(planned) || !(planned > 0.0f)) return;
    // E.g. a 2 s span at 16 per second plans 32 deformations starting every 0.0625 s from S;
    // counts above kMaxDeformations are capped.
    const int count = planned > static_cast<float>(kMaxDeformations) ? kMaxDeformations
                                                                     : static_cast<int>(planned);
    size_t pairs = 0;
    std::vector<float> columns;
    for (int k = 0; k < count; ++k) {
        Deformation def;
        def.start = S + (E - S) * (static_cast<float>(k) / static_cast<float>(count));
        const float tk = def.start;
        float r = evalFloat("Radius", tk);
        // The radius has a floor of 0.001 so that the later divisions by r stay finite; NaN also
        // takes the floor.
        if (!(r > 0.001f)) r = 0.001f;
        const float p = evalFloat("Pressure", tk);
        float d = evalFloat("Duration", tk);
        // A duration below 0.001, such as the default -1, lasts the whole span.
        if (d < 0.001f) d = E - S;
        const float rho = Math::unitRandom();
        // The duration is shifted by (2ρ - 1) * q, with ρ from Math::unitRandom; a Randomness of 0
        // keeps it exact.
        def.duration = d + (2.0f * rho - 1.0f) * q;
        const int op = evalInt("Operator", tk);
        const Math::Vector2 pos = evalVector2("Position", tk);
        const float px = pos.x, py = pos.y;

        // The bounding box is measured in grid cells, with each edge clamped to the grid, so x0 +
        // w never exceeds N and y0 + h never exceeds M.
        def.x0 = bound((px - r) * static_cast<float>(N), N);
        def.y0 = bound((py - r) * static_cast<float>(M), M);
        const int32_t x1 = bound((px + r) * static_cast<float>(N), N);
        const int32_t y1 = bound((py + r) * static_cast<float>(M), M);
        def.w = x1 - def.x0;
        def.h = y1 - def.y0;
        // A NaN centre clamps both bounds of an axis apart; nothing is covered then.
        if (def.w < 0 || def.h < 0) {
            def.w = def.h = 0;
        }
        const size_t cells = static_cast<size_t>(def.h + 1) * static_cast<size_t>(def.w + 1);
        // Once the next box would push the stored pairs past kMaxOffsetPairs, planning stops and
        // all later deformations are dropped.
        if (pairs + cells > kMaxOffsetPairs) break;
        pairs += cells;

        def.offsets.assign(cells * 2, 0.0f);
        fillOffsets(op, def, px, py, r, p, M, N, columns);
        deformations_.push_back(std::move(def));
    }
    std::stable_sort(deformations_.begin(), deformations_.end(),
                     [](const Deformation& a, const Deformation& b) { return a.start < b.start; });
}

void DeformerEffect::update(float t) {
    if (!texture_ || grid_.empty()) return;
    const int M = rows_, N = cols_;
    resetGrid(grid_, M, N);
    for (const Deformation& d : deformations_) {
        // A deformation is active on the closed window [start, start + duration]; a negative
        // duration never matches.
        if (!(d.start <= t && t <= d.start + d.duration)) continue;
        const float* o = d.offsets.data();
        for (int i = 0; i <= d.h; ++i) {
            // Row i of the box begins at grid point (y0 + i, x0); the offsets are consumed
            // contiguously, in the order fillOffsetsOf wrote them.
            float* g = &grid_[(static_cast<size_t>(d.y0 + i) * (N + 1) + d.x0) * 2];
            for (int j = 0; j <= d.w; ++j, o += 2, g += 2) {
                g[0] += o[0];
                g[1] += o[1];
            }
        }
    }
}

void DeformerEffect::drawGrid() {
    const int M = rows_, N = cols_;
    if (grid_.empty() || M == 0 || N == 0) return;
    const float du = 1.0f / static_cast<float>(N), dv = 1.0f / static_cast<float>(M);
    const float* g = grid_.data();
    auto at = [&](int i, int j) { return g + (static_cast<size_t>(i) * (N + 1) + j) * 2; };
    glBegin(GL_QUADS);
    for (int i = 0; i < M; ++i) {
        const float y = static_cast<float>(i) / static_cast<float>(M), y2 = y + dv;
        for (int j = 0; j < N; ++j) {
            const float x = static_cast<float>(j) / static_cast<float>(N), x2 = x + du;
            // Screen positions form the regular grid; only the texture coordinates carry the
            // deformation.
            glTexCoord2fv(at(i, j));
            glVertex2f(x, y);
            glTexCoord2fv(at(i, j + 1));
            glVertex2f(x2, y);
            glTexCoord2fv(at(i + 1, j + 1));
            glVertex2f(x2, y2);
            glTexCoord2fv(at(i + 1, j));
            glVertex2f(x, y2);
        }
    }
    glEnd();
}

void DeformerEffect::render(Rend::Renderer* renderer, float t) {
    if (!texture_ || grid_.empty()) return;
    const Math::Vector4 c = evalVector4("Color", t);
    const float colour[4] = {c.x, c.y, c.z, c.w};

    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // The y-down projection turns these quads clockwise: the default cull
    // state would drop them.
    glDisable(GL_CULL_FACE);
    // Depth writes are not covered by GL_ENABLE_BIT, so they are restored by hand after drawing.
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // A unit square with y pointing down, so grid row 0 is at the top.
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    renderer->bindTexture(0, texture_);
    // Repeat wrapping lets coordinates pushed outside [0, 1] by the offsets wrap around.
    setTextureSampling(GL_REPEAT);

    drawWithMode([&] {
        glColor4fv(colour);
        drawGrid();
    });
    renderer->unbindTexture(0, texture_);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDepthMask(GL_TRUE);
    glPopAttrib();
}

} // namespace EFX
