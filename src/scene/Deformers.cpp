/*
 * Mesh deformers, each a controller: the constructor declares its named parameters with their
 * defaults, and apply takes the mesh from beginDeform and does nothing when that is null.
 * Otherwise it reads every parameter at the given time and rewrites each vertex position, mostly
 * as an offset from a centre, before passing the mesh to finishDeform. A return before the loop
 * skips finishDeform as well, so parameter values that turn a deformer into a no-op leave the mesh
 * untouched. Integer parameters such as Axis choose coordinates through component.
 */
#include "scene/Deformers.h"

#include <cmath>
#include <vector>

#include "core/Perlin.h"

namespace SG {

namespace {

constexpr float kHalfPi = 1.57079637f;
constexpr float kPi = 3.14159274f;
constexpr float kTwoPi = 6.28318548f;
constexpr float kInvPi = 0.318309873f;
constexpr float kPoleCutoff = 9.99999997e-07f;

Math::Vector3 normalized(Math::Vector3 v) {
    Math::normalize(v);
    return v;
}

// A quarter cosine from 1 at the centre to 0 at distance r; the poles move
// nothing where it falls under the cutoff.
float poleFalloff(float l, float r) { return std::cos(l / r * kHalfPi); }

} // namespace

// ---- Bend ----

BendController::BendController() {
    setLabel("Bend");
    declareAxis();
    declareCenter();
    declareFloat("Radius", "radius", 1.0f);
    declareFloat("Angle", "angle", 0.0f);
    declareFloat("Direction", "direction", 0.0f);
}

void BendController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = clampMode(integerAt("Axis", time), 0, 2);
    const Math::Vector3 center = vector3At("Center", time);
    const float radius = floatAt("Radius", time);
    const float angle = floatAt("Angle", time);
    const float direction = floatAt("Direction", time);

    // Axis 0 and 1 turn their axis by a quarter turn about X or Y, and Axis 2 leaves it alone; the
    // bend direction then turns about Z.
    const Math::Matrix4 axis = a == 0   ? Math::matrixRotationX(-kHalfPi)
                               : a == 1 ? Math::matrixRotationY(-kHalfPi)
                                        : Math::matrixIdentity();
    const Math::Matrix4 m = Math::matrixMultiply(axis, Math::matrixRotationZ(direction));
    // m is a product of rotations, so its transpose is its inverse and carries bent points back to
    // mesh space.
    const Math::Matrix4 back = Math::matrixTranspose(m);
    // A near-zero angle returns before the loop, so finishDeform does not run and the mesh is left
    // as it was.
    if (std::fabs(angle) <= 0.0001f) return;
    // k is the radius of curvature: a Radius of 1 with an Angle of π/2 gives about 0.637. A zero
    // Radius gives 0, which also returns.
    const float k = radius / angle;
    if (k == 0.0f) return;

    for (Vertex& v : mesh->getVertices()) {
        const Math::Vector3 p = Math::transformPointByMatrix(v.position - center, m);
        // At height 0, theta is π, so c is -1 and s is 0, which gives q = (x, 0, z): the base of
        // the bend does not move.
        const float theta = kPi - p.y / k;
        const float c = std::cos(theta), s = std::sin(theta);
        const Math::Vector3 q(k * (1.0f + c) - p.x * c, (k - p.x) * s, p.z);
        v.position = center + Math::transformPointByMatrix(q, back);
    }
    finishDeform(*mesh);
}

// ---- Pole1D ----

Pole1DController::Pole1DController() {
    setLabel("Pole1D");
    declareCenter();
    declareVector3("Direction", "position", {0, 0, 0});
    declareFloat("Radius", "radius", 0.0f);
    declareFloat("Factor", "factor", 0.0f);
}

void Pole1DController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const Math::Vector3 center = vector3At("Center", time);
    const Math::Vector3 d = vector3At("Direction", time);
    const float r = floatAt("Radius", time);
    const float f = floatAt("Factor", time);
    // A zero Radius or a zero Factor returns early, leaving the mesh unchanged.
    if (r == 0.0f || f == 0.0f) return;

    for (Vertex& v : mesh->getVertices()) {
        const float l = Math::length(v.position - center);
        // The negated test also skips every vertex when the radius is negative, because a length
        // is never below zero.
        if (!(l <= r)) continue;
        // At half the radius the falloff is cos(π/4), about 0.707. At the radius itself it is
        // essentially zero, falls under the cutoff and the vertex is skipped.
        const float c = poleFalloff(l, r);
        if (c < kPoleCutoff) continue;
        // Direction is not normalized here, so its length scales the push along with Factor.
        v.position = v.position + d * (c * f);
    }
    finishDeform(*mesh);
}

// ---- Pole2D ----

Pole2DController::Pole2DController() {
    setLabel("Pole2D");
    declareCenter();
    declareVector3("Direction", "position", {0, 0, 0});
    declareFloat("Radius", "radius", 0.0f);
    declareFloat("FactorA", "factor a", 0.0f);
    declareFloat("FactorB", "factor b", 0.0f);
}

void Pole2DController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const Math::Vector3 center = vector3At("Center", time);
    // Unlike Pole1D, Direction is normalized, so only FactorA sets how far a point moves along it.
    const Math::Vector3 d = normalized(vector3At("Direction", time));
    const float r = floatAt("Radius", time);
    const float fa = floatAt("FactorA", time);
    const float fb = floatAt("FactorB", time);
    // All three must be nonzero: a zero FactorB disables the deformer even when FactorA is set.
    if (r == 0.0f || fa == 0.0f || fb == 0.0f) return;

    for (Vertex& v : mesh->getVertices()) {
        const Math::Vector3 p = v.position - center;
        const float l = Math::length(p);
        if (!(l <= r)) continue;
        const float c = poleFalloff(l, r);
        if (c < kPoleCutoff) continue;
        const Math::Vector3 n = normalized(p);
        // Each point moves along Direction by FactorA and outward from the centre by FactorB, both
        // scaled by the falloff.
        v.position = center + p + (d * fa + n * fb) * c;
    }
    finishDeform(*mesh);
}

// ---- Taper1D ----

Taper1DController::Taper1DController() {
    setLabel("Taper1D");
    declareAxis();
    declareCenter();
    declareFloat("Radius", "radius", 0.0f);
    declareFloat("Factor", "factor", 0.0f);
}

void Taper1DController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = integerAt("Axis", time);
    const Math::Vector3 center = vector3At("Center", time);
    const float r = floatAt("Radius", time);
    const float f = floatAt("Factor", time);
    // A zero radius would divide every height by zero: disabled like a zero factor.
    if (f == 0.0f || r == 0.0f) return;
    // Any Axis other than 0 or 1, including a negative one, is treated as 2.
    const int h = a == 0 ? 0 : a == 1 ? 1 : 2;

    for (Vertex& v : mesh->getVertices()) {
        Math::Vector3 p = v.position - center;
        // The height is measured in radii and floored at 0.01, so points at or below the centre
        // barely change. With a Factor of 2 and a Radius of 1, a height of 0.5 gives k = 1.5,
        // while a height of -3 gives 1.01.
        float s = component(p, h) / r;
        if (s < 0.01f) s = 0.01f;
        const float k = 1.0f + (f - 1.0f) * s;
        // Only the two coordinates across the height axis are scaled; the height itself is kept.
        if (h != 0) p.x *= k;
        if (h != 1) p.y *= k;
        if (h != 2) p.z *= k;
        v.position = center + p;
    }
    finishDeform(*mesh);
}

// ---- Taper2D ----

Taper2DController::Taper2DController() {
    setLabel("Taper2D");
    declareAxis();
    declareCenter();
    declareFloat("Radius", "radius", 0.0f);
    declareFloat("FactorA", "factor a", 0.0f);
    declareFloat("FactorB", "factor b", 0.0f);
}

void Taper2DController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = integerAt("Axis", time);
    const Math::Vector3 center = vector3At("Center", time);
    const float r = floatAt("Radius", time);
    const float fa = floatAt("FactorA", time);
    const float fb = floatAt("FactorB", time);
    // Unlike Pole2D, a single nonzero factor is enough to run.
    if ((fa == 0.0f && fb == 0.0f) || r == 0.0f) return;
    // The height axis and the two axes scaled by FactorA and FactorB.
    static const int kAxes[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
    // An Axis outside 0 to 2 moves no vertex, yet each position is still rewritten and
    // finishDeform still runs.
    const bool scales = a >= 0 && a <= 2;

    for (Vertex& v : mesh->getVertices()) {
        Math::Vector3 p = v.position - center;
        if (scales) {
            const int* ax = kAxes[a];
            float s = component(p, ax[0]) / r;
            if (s < 0.01f) s = 0.01f;
            // A FactorA of 0 gives a multiplier of 1 - s, so at a height of one radius that axis
            // is squashed flat.
            component(p, ax[1]) *= 1.0f + (fa - 1.0f) * s;
            component(p, ax[2]) *= 1.0f + (fb - 1.0f) * s;
        }
        v.position = center + p;
    }
    finishDeform(*mesh);
}

// ---- Twist ----

TwistController::TwistController() {
    setLabel("Twist");
    declareAxis();
    declareCenter();
    declareFloat("Radius", "radius", 1.0f);
    declareFloat("Angle", "angle", 0.0f);
}

void TwistController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = integerAt("Axis", time);
    const Math::Vector3 center = vector3At("Center", time);
    const float r = floatAt("Radius", time);
    const float angle = floatAt("Angle", time);
    if (angle == 0.0f || r == 0.0f) return;
    // Axis values map to the height axis as in Taper1D.
    const int h = a == 0 ? 0 : a == 1 ? 1 : 2;
    // The two coordinates turned, (u, w) -> (u c - w s, u s + w c).
    const int u = h == 0 ? 1 : 0;
    // The turned pair is the other two axes in increasing order: height 0 turns (1, 2), height 1
    // turns (0, 2) and height 2 turns (0, 1).
    const int w = h == 2 ? 1 : 2;

    for (Vertex& v : mesh->getVertices()) {
        Math::Vector3 p = v.position - center;
        // The turn grows linearly with height: none at the centre, the full Angle at a height of
        // one radius, and the opposite way below the centre.
        const float theta = angle * component(p, h) / r;
        const float c = std::cos(theta), s = std::sin(theta);
        const float pu = component(p, u), pw = component(p, w);
        component(p, u) = pu * c - pw * s;
        component(p, w) = pu * s + pw * c;
        v.position = center + p;
    }
    finishDeform(*mesh);
}

// ---- SinWave ----

SinWaveController::SinWaveController() {
    setLabel("SinWave");
    declareAxis();
    declareFloat("Amplitude 1", "amplitude", 1.0f);
    declareFloat("Amplitude 2", "amplitude", 1.0f);
    declareFloat("Wave", "wavelength", 1.0f);
    declareFloat("Phase", "phase", 0.0f);
    declareFloat("Decay", "decay", 0.0f);
    declareFloat("Flex", "flex", 0.0f);
    declareCenter();
}

void SinWaveController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = clampMode(integerAt("Axis", time), 0, 2);
    const float a1 = floatAt("Amplitude 1", time);
    const float a2 = floatAt("Amplitude 2", time);
    const float wave = floatAt("Wave", time);
    const float w = wave != 0.0f ? 1.0f / wave : 0.0f;
    const float phase = floatAt("Phase", time);
    const float decay = floatAt("Decay", time);
    const float flex = floatAt("Flex", time);
    const Math::Vector3 center = vector3At("Center", time);
    // A zero Wave leaves w at 0, which is replaced here so that al / wl never divides by zero.
    const float wl = w == 0.0f ? 0.000001f : w;

    for (Vertex& v : mesh->getVertices()) {
        Math::Vector3 p = v.position - center;
        const float l = Math::length(p);
        float amp;
        // Equal amplitudes skip the angular blend, and with it the acos.
        if (a1 == a2) {
            amp = a1;
        } else if (l == 0.0f) {
            amp = 0.0f;
        } else {
            // 0 along the axis either way, 1 in the plane across it.
            float u = std::acos(component(p, a) / l) * kInvPi;
            if (u > 0.5f) u = 1.0f - u;
            u = 2.0f * u;
            amp = (1.0f - u) * a1 + u * a2;
        }
        const float al = std::fabs(l);
        // The wave runs outward with distance, moves one radian per unit of time, and is damped by
        // exp(-distance · Decay); a Decay of 0 leaves it undamped.
        const float ripple = amp * std::sin((al / wl + phase) * kTwoPi + time) * std::exp(-al * decay);
        // Only the axis coordinate moves, scaled by Flex. The default Flex of 0 changes no vertex,
        // but finishDeform still runs.
        component(p, a) += flex * ripple;
        v.position = center + p;
    }
    finishDeform(*mesh);
}

// ---- Vortex ----

VortexController::VortexController() {
    setLabel("Vortex");
    declareAxis();
    declareFloat("Radius", "radius", 0.0f);
    declareFloat("Angle", "angle", 0.0f);
    declareCenter();
}

void VortexController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int m = clampMode(integerAt("Axis", time), 0, 4);
    const float r = floatAt("Radius", time);
    const float angle = floatAt("Angle", time);
    const Math::Vector3 center = vector3At("Center", time);

    // No swirl without a positive radius (the centre would give 0 / 0).
    if (r > 0.0f) {
        for (Vertex& v : mesh->getVertices()) {
            Math::Vector3 p = v.position - center;
            const float l = Math::length(p);
            if (l > r) continue;
            // The strength g falls linearly from 1 at the centre to 0 at the radius; points beyond
            // the radius were already skipped.
            const float g = l >= r ? 0.0f : 1.0f - l / r;
            const float x = p.x, y = p.y, z = p.z;
            if (m <= 2) {
                // The angle also fades with height along the axis. For example, with an Angle of
                // 1, a point at half the radius and height 0 turns by 0.5 radians.
                const float theta = angle * g * std::cos(kHalfPi * component(p, m) / r);
                const float c = std::cos(theta), s = std::sin(theta);
                if (m == 0) {
                    p.y = y * c + z * s;
                    p.z = z * c - y * s;
                } else if (m == 1) {
                    p.x = x * c - z * s;
                    p.z = x * s + z * c;
                } else {
                    p.x = x * c + y * s;
                    p.y = y * c - x * s;
                }
            } else {
                // Modes 3 and 4 both take this branch: each axis gets its own angle, faded by that
                // coordinate, and the three are combined into one rotation.
                const float tx = angle * g * std::cos(kHalfPi * x / r);
                const float ty = angle * g * std::cos(kHalfPi * y / r);
                const float tz = angle * g * std::cos(kHalfPi * z / r);
                p = Math::transformPoint(Math::matrixRotationXYZ(tx, ty, tz), p);
            }
            v.position = center + p;
        }
    }
    // finishDeform runs even when a radius of zero or less moved nothing.
    finishDeform(*mesh);
}

// ---- Wave ----

namespace {

// The fixed displacement directions of codes 0 to 5; code 6 is radial.
const Math::Vector3 kWaveDirections[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};

} // namespace

WaveController::WaveController() {
    setLabel("Wave");
    declareAxis();
    declareInteger("Displace", "axis", 7, true);
    declareFloat("Amplitude", "amplitude", 1.0f);
    declareFloat("Wavelength", "wavelength", 1.0f);
    declareFloat("Phase", "phase", 0.0f);
    declareFloat("Range", "range", 0.0f);
    declareCenter();
}

void WaveController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = clampMode(integerAt("Axis", time), 0, 2);
    const int d = clampMode(integerAt("Displace", time), 0, 6);
    const float wavelength = floatAt("Wavelength", time);
    // A zero Wavelength gives k = 0, so every vertex gets the same offset, sin(Phase) · Amplitude.
    const float k = wavelength != 0.0f ? 1.0f / wavelength : 0.0f;
    const float amp = floatAt("Amplitude", time);
    const float phase = floatAt("Phase", time);
    const float range = floatAt("Range", time);
    // A Range of zero or less means the wave is not limited by distance.
    const float r = range > 0.0f ? range : 0.0f;
    const Math::Vector3 center = vector3At("Center", time);

    for (Vertex& v : mesh->getVertices()) {
        Math::Vector3 p = v.position - center;
        const float l = Math::length(p);
        float u = std::sin(k * component(p, a) * kTwoPi + phase) * amp;
        // The wave fades linearly: half strength at half the Range, and nothing beyond it.
        if (r > 0.0f) u = l <= r ? u * (1.0f - l / r) : 0.0f;
        // Codes 3 to 5 are diagonals that are not normalized, so such a vertex moves by u along
        // each of two axes.
        const Math::Vector3 dir = d == 6 ? normalized(p) : kWaveDirections[d];
        v.position = center + (p + dir * u);
    }
    finishDeform(*mesh);
}

// ---- SinNormal ----

SinNormalController::SinNormalController() {
    setLabel("SinNormal");
    declareCenter();
    declareAxis();
    declareFloat("Amplitude", "amplitude", 0.0f);
    declareFloat("Wavelength", "wavelength", 0.0f);
    declareFloat("Phase", "phase", 0.0f);
    declareFloat("Range", "range", 0.0f);
}

void SinNormalController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const Math::Vector3 center = vector3At("Center", time);
    int m = integerAt("Axis", time);
    // An Axis of zero or less disables the deformer, and values above 7 are reduced to 7.
    if (m <= 0) return;
    if (m > 7) m = 7;
    const float wavelength = floatAt("Wavelength", time);
    if (wavelength == 0.0f) return;
    const float k = 1.0f / wavelength;
    if (k == 0.0f) return;
    const float amp = floatAt("Amplitude", time);
    if (amp == 0.0f) return;
    const float phase = floatAt("Phase", time);
    const float range = floatAt("Range", time);
    const float r = range > 0.0f ? range : 0.0f;

    for (Vertex& v : mesh->getVertices()) {
        const Math::Vector3& n = v.normal;
        Math::Vector3 dir;
        switch (m) {
        // Modes 1 to 5 keep only the listed components of the vertex normal; mode 6 uses the whole
        // normal, normalized.
        case 1: dir = {0, n.y, 0}; break;
        case 2: dir = {0, 0, n.z}; break;
        case 3: dir = {n.x, n.y, 0}; break;
        case 4: dir = {n.x, 0, n.z}; break;
        case 5: dir = {0, n.y, n.z}; break;
        case 6: dir = normalized(n); break;
        default: break;
        }
        Math::Vector3 p = v.position - center;
        const float l = Math::length(p);
        const float x = l * k;
        // With a Phase of 0 and a distance of half a wavelength, this gives sin(π/4) · sin(π/2),
        // about 0.707 times Amplitude.
        float u = amp * std::sin(x * kHalfPi + phase * 0.333333343f) * std::sin(x * kPi + phase);
        // Range fades the offset the same way as in WaveController.
        if (r != 0.0f) u = l <= r ? u * (1.0f - l / r) : 0.0f;
        v.position = center + (p + dir * u);
    }
    finishDeform(*mesh);
}

// ---- Perlin ----

PerlinController::PerlinController() {
    setLabel("Perlin");
    declareAxis();
    declareInteger("Displace", "displace", 1, true);
    declareInteger("Type", "type", 0, true);
    declareFloat("Frequency", "frequency", 1.0f);
    declareVector3("Offset", "position", {0, 0, 0});
    declareVector3("Scale", "scale", {1, 1, 1});
}

void PerlinController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = clampMode(integerAt("Axis", time), 0, 2);
    const int32_t bits = integerAt("Displace", time);
    const int type = clampMode(integerAt("Type", time), 0, 3);
    const float frequency = floatAt("Frequency", time);
    const Math::Vector3 offset = vector3At("Offset", time);
    const Math::Vector3 scale = vector3At("Scale", time);
    const Math::Perlin& noise = Math::Perlin::instance();

    for (Vertex& v : mesh->getVertices()) {
        // Noise is sampled at the position relative to Offset; Scale only sizes the displacement.
        Math::Vector3 p = v.position - offset;
        float n;
        switch (type) {
        case 0: n = noise.noise1(component(p, a)); break;
        case 1:
            // Axis 2 samples the (z, y) plane.
            n = a == 0 ? noise.noise2(p.x, p.y) : a == 1 ? noise.noise2(p.y, p.z) : noise.noise2(p.z, p.y);
            break;
        case 2: n = noise.noise3(p.x, p.y, p.z); break;
        // Only turbulence (type 3) reads Frequency.
        default: n = noise.turbulence(p.x, p.y, p.z, frequency); break;
        }
        const Math::Vector3& normal = v.normal;
        // Bits 1, 2 and 4 push x, y and z by the noise directly. Bits 8, 16 and 32 push along that
        // component of the normal, and only when the direct bit for the same coordinate is clear:
        // a Displace of 9 moves x by the plain noise.
        if (bits & 1)
            p.x = p.x + scale.x * n;
        else if (bits & 8)
            p.x = p.x + scale.x * normal.x * n;
        if (bits & 2)
            p.y = p.y + scale.y * n;
        else if (bits & 16)
            p.y = p.y + scale.y * normal.y * n;
        if (bits & 4)
            p.z = p.z + scale.z * n;
        else if (bits & 32)
            p.z = p.z + scale.z * normal.z * n;
        v.position = offset + p;
    }
    finishDeform(*mesh);
}

// ---- Melt ----

MeltController::MeltController() {
    setLabel("Melt");
    declareAxis();
    declareInteger("Neg Axis", "neg axis", 0, true);
    declareFloat("Vis Value", "vis value", 0.0f);
    declareFloat("Bulge", "bulge", 0.0f);
    declareFloat("YBR", "ybr", 0.0f);
    declareFloat("ZBR", "zbr", 0.0f);
    declareCenter();
    declareVector3("Size", "scale", {1, 1, 1});
}

namespace {

float sign(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

float hypotOf(float a, float b) { return static_cast<float>(std::hypot(double(a), double(b))); }

bool isZero(const Math::Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

} // namespace

void MeltController::apply(float time) {
    Mesh* mesh = beginDeform();
    if (!mesh) return;
    const int a = clampMode(integerAt("Axis", time), 0, 2);
    const bool neg = integerAt("Neg Axis", time) > 0;
    const float vis = floatAt("Vis Value", time);
    // Vis Value is floored at 0.000001 so that tt / visc stays finite.
    const float visc = vis > 0.000001f ? vis : 0.000001f;
    const float bulge = floatAt("Bulge", time);
    const float ybr = floatAt("YBR", time);
    const float zbr = floatAt("ZBR", time);
    const Math::Vector3 q = vector3At("Center", time);
    const Math::Vector3 size = vector3At("Size", time);
    const Math::Vector3 lo = q - size, hi = q + size;
    float mx = size.x;
    if (size.y > mx) mx = size.y;
    if (size.z > mx) mx = size.z;
    // The melt axis h and the two bulge axes u and w.
    static const int kAxes[3][3] = {{2, 0, 1}, {1, 0, 2}, {0, 2, 1}};
    // Axis 0 melts along z with bulge in x and y, Axis 1 along y with bulge in x and z, and Axis 2
    // along x with bulge in z and y.
    const int h = kAxes[a][0], u = kAxes[a][1], w = kAxes[a][2];
    // If either Bulge or YBR is zero, k is zero and the two bulge coordinates keep their values.
    const float k = bulge * ybr;
    const float hs = hypotOf(component(size, u), component(size, w));
    const float loH = component(lo, h), hiH = component(hi, h);

    for (Vertex& vert : mesh->getVertices()) {
        const Math::Vector3 v = vert.position;
        Math::Vector3 d = v - q;
        // A vertex exactly at the centre is given a direction of (1, 1, 1) so that its length is
        // not zero.
        if (isZero(d)) d = {1, 1, 1};
        Math::Vector3 out = isZero(v) ? Math::Vector3(1, 1, 1) : v;
        const float l = Math::length(d);
        // r is the largest Size component over the distance, so points nearer the centre bulge
        // more.
        const float r = std::fabs(l) > 0.000001f ? mx / l : 0.0f;
        for (int i : {u, w}) {
            const float di = component(d, i);
            // With di = 0.5, r = 1 and k = 0.2, the coordinate ends up at 0.6 from the centre
            // instead of 0.5.
            component(out, i) = component(q, i) + di + sign(di) * std::fabs(di * r) * k;
        }
        // Vertices below the box floor raised by ZBR get only the sideways bulge.
        if (loH + zbr > component(v, h)) {
            vert.position = out;
            continue;
        }
        const float hd = hypotOf(component(out, u) - component(q, u), component(out, w) - component(q, w));
        float tt = hs - hd;
        if (tt < 0.0f) tt = 0.0f;
        // The drop grows with how far inside the hs radius the point lies, divided by viscosity,
        // plus its sideways distance, all scaled by Bulge.
        const float drop = (tt / visc + hd) * bulge;
        float& oh = component(out, h);
        if (neg) {
            oh = oh - drop;
            // Together the two clamps give a floor of max(loH, loH + ZBR); going up, the clamps
            // give a ceiling of min(hiH, hiH + ZBR).
            if (oh <= loH) oh = loH;
            if (oh <= loH + zbr) oh = loH + zbr;
        } else {
            oh = oh + drop;
            if (oh >= hiH) oh = hiH;
            if (oh >= hiH + zbr) oh = hiH + zbr;
        }
        vert.position = out;
    }
    finishDeform(*mesh);
}

} // namespace SG
