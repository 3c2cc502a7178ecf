/*
 * init builds a radius-10 cylinder of Rows rings of Cols vertices spaced along z. It also builds
 * quad indices joining each ring to the next, with the last column wrapping to the first. update
 * rewrites each vertex's x, y, normal and texture coordinates from time-varying waves, leaving z
 * and colour as init set them. render draws the indexed quads with its own perspective and a
 * camera looking down +z, then restores matrices and enable state. builtRows_ and builtCols_ tie
 * update to the grid init built.
 */
#include "effects/TunnelEffect.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "core/Math.h"
#include "core/Registry.h"
#include "render/Renderer.h"

namespace EFX {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFourPi = 12.566371f;

// Clamps a side count to 0..kMaxSide: 1000 gives 512, and any value at or below 0 gives 0, which
// stops init from building.
int sideOf(int32_t v) { return v <= 0 ? 0 : std::min<int32_t>(v, TunnelEffect::kMaxSide); }

const char* const kParams[6] = {"Param 1", "Param 2", "Param 3", "Param 4", "Param 5", "Param 6"};

} // namespace

TunnelEffect::TunnelEffect() {
    useDrawMode();
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
    declare<Core::IntegerVariable>("Rows", "mesh resoltion", kStatic | kReinit, 64);
    declare<Core::IntegerVariable>("Cols", "mesh resoltion", kStatic | kReinit, 64);
    declare<Core::FloatVariable>("Length", "z-axis length", kStatic | kReinit, 100.0f);
    declare<Core::Vector2Variable>("Position", "position", 0, 0.0f, 0.0f);
    declare<Core::FloatVariable>("Z Position", "z-axis position", 0, 0.0f);
    declare<Core::FloatVariable>("Rotation", "y-axis rotation", 0, 0.0f);
    declare<Core::FloatVariable>("Speed", "speed", 0, 1.0f);
    declare<Core::FloatVariable>("Frequency X", "frequency", 0, 4.0f);
    declare<Core::FloatVariable>("Frequency Y", "frequency", 0, 27.0f);
    declare<Core::FloatVariable>("Linear Amplitude", "amplitude", 0, 0.5f);
    declare<Core::FloatVariable>("Linear Speed", "speed", 0, 60.0f);
    declare<Core::FloatVariable>("Circular Amplitude", "amplitude", 0, 0.5f);
    declare<Core::FloatVariable>("Circular Frequency", "frequency", 0, 11.0f);
    declare<Core::FloatVariable>("Circular Speed", "speed", 0, 35.0f);
    const float defaults[6] = {0.1f, 0.4f, 0.5f, 0.6f, 0.0f, 0.0f};
    for (int i = 0; i < 6; ++i) declare<Core::FloatVariable>(kParams[i], "paramater", kReinit, defaults[i]);
}

TunnelEffect::~TunnelEffect() = default;

// Swapping with empty vectors releases their storage, which clear would keep.
void TunnelEffect::cleanup() {
    std::vector<Vertex>().swap(vertices_);
    std::vector<uint32_t>().swap(indices_);
    builtRows_ = builtCols_ = 0;
    std::vector<Column>().swap(columns_);
}

void TunnelEffect::init() {
    initDrawMode();
    Core::Ref<Rend::Texture> found = Rend::TextureRegistry::instance().find(evalString("Texture", 0.0f));
    if (found) texture_ = found;
    // Without any texture, init returns before cleanup, so the mesh is neither built nor cleared.
    if (!texture_) return;
    const int M = sideOf(evalInt("Rows", 0.0f));
    const int N = sideOf(evalInt("Cols", 0.0f));
    const float L = evalFloat("Length", 0.0f);
    for (int i = 0; i < 6; ++i) p_[i] = evalFloat(kParams[i], 0.0f);
    cleanup();
    if (M == 0 || N == 0) return;
    builtRows_ = M;
    builtCols_ = N;
    vertices_.reserve(static_cast<size_t>(M) * N);
    for (int r = 0; r < M; ++r) {
        // d never reaches 1: with 64 rings and Length 100 the last ring sits at z 98.4375, and
        // alpha 1 - d fades from 1 down to 1/64.
        const float d = static_cast<float>(r) / static_cast<float>(M);
        for (int c = 0; c < N; ++c) {
            const float theta = kTwoPi * static_cast<float>(c) / static_cast<float>(N);
            vertices_.push_back({10.0f * std::cos(theta), 10.0f * std::sin(theta), L * d, 0.0f, 1.0f, 0.0f,
                                 static_cast<float>(c) / static_cast<float>(N), d + 0.5f, 1.0f, 1.0f, 1.0f,
                                 1.0f - d});
        }
    }
    // M - 1 bands of N quads with four indices each; a single ring gives no indices, so render
    // draws nothing.
    indices_.reserve(static_cast<size_t>(M - 1) * N * 4);
    for (int r = 0; r + 1 < M; ++r)
        for (int c = 0; c < N; ++c) {
            // The last column joins column 0, closing the tube.
            const uint32_t next = static_cast<uint32_t>((c + 1) % N);
            indices_.push_back(static_cast<uint32_t>(r * N + c));
            indices_.push_back(static_cast<uint32_t>((r + 1) * N + c));
            indices_.push_back(static_cast<uint32_t>((r + 1) * N) + next);
            indices_.push_back(static_cast<uint32_t>(r * N) + next);
        }
}

void TunnelEffect::update(float t) {
    if (vertices_.empty()) return;
    // The rings and columns built by init, whatever "Rows" and "Cols" say now.
    const int M = builtRows_, N = builtCols_;
    const float sp = evalFloat("Speed", t);
    // Only the first four parameters are scaled by Speed; the last two are plain texture offsets.
    for (int i = 0; i < 4; ++i) p_[i] = evalFloat(kParams[i], t) * sp;
    p_[4] = evalFloat(kParams[4], t);
    p_[5] = evalFloat(kParams[5], t);
    const float fx = evalFloat("Frequency X", t);
    const float fy = evalFloat("Frequency Y", t);
    const float la = evalFloat("Linear Amplitude", t);
    const float ls = evalFloat("Linear Speed", t);
    const float cs = evalFloat("Circular Speed", t);
    const float cf = evalFloat("Circular Frequency", t);
    const float ca = evalFloat("Circular Amplitude", t);

    const float lambda = ls * t;
    const float ax = la * fx, ay = la * fy;
    const float kappa = cs * t;
    const float K = ca * cf;
    const float c8 = std::cos(t / 8.0f);
    // The first ring's angle is 2 pi times cos squared of t / 8, so it swings between 0 and 2 pi.
    const float T0 = kTwoPi * c8 * c8;
    // W advances 4 pi over all rings, two full turns along the tube; with 64 rings each step is
    // about 0.196.
    const float step = kFourPi / static_cast<float>(M);

    // Walked ring by ring, in memory order. What depends on the column alone
    // is worked out once per column; the ring's angle W is the same running
    // float sum for every column.
    columns_.resize(static_cast<size_t>(N));
    for (int c = 0; c < N; ++c) {
        Column& k = columns_[static_cast<size_t>(c)];
        k.s = static_cast<float>(c) / static_cast<float>(N);
        k.A = kTwoPi * (k.s + p_[2]);
        k.sigma = std::sin(k.A);
        const float X = std::sin(kTwoPi * k.s * fx);
        const float V = X + p_[0] + lambda;
        k.sinV = std::sin(V);
        k.cosV = std::cos(V);
    }
    float W = T0;
    for (int r = 0; r < M; ++r) {
        const float q = static_cast<float>(r) / static_cast<float>(M);
        const float B = q + p_[3];
        const float U = q * fy + p_[1] + lambda;
        const float sinU = std::sin(U), cosU = std::cos(U);
        // Vertices are stored ring by ring, so ring r starts at index r * N.
        Vertex* row = &vertices_[static_cast<size_t>(r) * N];
        for (int c = 0; c < N; ++c) {
            const Column& k = columns_[static_cast<size_t>(c)];
            Vertex& vx = row[c];
            const float sigma = k.sigma;
            const double H = std::sqrt(static_cast<double>(sigma) * sigma + static_cast<double>(B) * B);
            const float G = static_cast<float>(cf * H + kappa);
            const float omega = W + k.A;
            const float D = la * (sinU + k.sinV) + ca * std::sin(G);
            // The radius wobbles around 10: with both amplitudes at 0.5, D stays within -1.5 to
            // 1.5, so rho stays within 7 to 13.
            const float rho = 10.0f - 2.0f * D;
            const float co = std::cos(omega), so = std::sin(omega);
            vx.x = rho * co;
            vx.y = rho * so;
            // When sigma and B are both zero, H is zero and this term is dropped instead of
            // dividing by zero.
            const float P = H == 0.0 ? 0.0f : static_cast<float>((K / H) * std::cos(G));
            // The normal is built from the wave terms scaled by -0.2 with z 1, normalised, then
            // turned into place using co and so.
            Math::Vector3 n(-0.2f * (ax * k.cosV + P * sigma), -0.2f * (ay * cosU + P * B), 1.0f);
            Math::normalize(n);
            vx.nx = n.x * co + n.y * so;
            vx.ny = n.y * co - n.x * so;
            vx.nz = n.z;
            vx.u = k.s + p_[4];
            vx.v = q + p_[5] + 0.5f;
        }
        W += step;
    }
}

void TunnelEffect::render(Rend::Renderer* renderer, float t) {
    if (!texture_ || vertices_.empty() || indices_.empty()) return;
    // Length is read at time 0, as init read it; far is 1.1 L, 110 by default, and must be finite
    // and beyond the 0.1 near plane.
    const float L = evalFloat("Length", 0.0f);
    const float far = L * 1.1f;
    if (!(std::isfinite(far) && far > 0.1f)) return;
    const Math::Vector2 pos = evalVector2("Position", t);
    const float pz = evalFloat("Z Position", t);
    const float phi = evalFloat("Rotation", t);
    const int mode = getDrawMode();

    // Saving the enable bits lets the final pop restore the lighting and depth-test switches.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    // In draw mode 9, depth testing and depth writes are not switched on here.
    if (mode != 9) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
    }
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(45.0, 4.0 / 3.0, 0.1f, far);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The camera sits at Position and Z Position, looking one unit further along +z with y up;
    // Rotation then turns the scene about y in degrees.
    gluLookAt(pos.x, pos.y, pz, pos.x, pos.y, pz + 1.0f, 0, 1, 0);
    glRotatef(phi, 0, 1, 0);

    const Vertex* v = vertices_.data();
    // All four arrays read the same 48-byte interleaved Vertex, each from its own field.
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &v->x);
    glNormalPointer(GL_FLOAT, sizeof(Vertex), &v->nx);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v->u);
    glColorPointer(4, GL_FLOAT, sizeof(Vertex), &v->r);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);

    beginDrawMode(mode);
    renderer->bindTexture(0, texture_);
    glDrawElements(GL_QUADS, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_INT, indices_.data());
    renderer->unbindTexture(0, texture_);
    endDrawMode(mode);

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

} // namespace EFX
