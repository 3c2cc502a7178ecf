/*
 * Implements what each operator does to a particle pool in one step, and how each is written to
 * and read from a stream. Each apply reads the node's world placement once, then walks every
 * record and skips inactive ones. RadialForce only adds to force; ForceToVelocity later turns that
 * force into velocity, so it must come after the force writers in a system's operator list. Each
 * read and write handles the Node form first, then the operator's own floats in one shared order.
 */
#include "scene/ParticleOperators.h"

#include "core/Stream.h"

// A bounce of 0 kills by dividing by zero: the energy loss must be infinite.
// (__FINITE_MATH_ONLY__ is always defined, as 1 only under finite math.)
#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__)
#error "the particle operators need IEEE infinities: build without -ffast-math and -ffinite-math-only"
#endif

namespace SG {

namespace {
// A NaN energy also fails this comparison, so such a record counts as inactive.
inline bool active(const Particle& p) { return p.energy > 0.0f; }
} // namespace

// ---- RadialForce ----

void RadialForce::apply(std::vector<Particle>& particles, float dt) {
    const Math::Vector3 P = getWorldPosition();
    // Read once: a store to a record's force cannot change them.
    const float r = radius, s = strength;
    for (Particle& p : particles) {
        if (!active(p)) continue;
        const Math::Vector3 d = p.position - P;
        const float l = Math::length(d);
        // The test l > 0 avoids dividing by zero for a record exactly at P. The term d * (s / l)
        // has length s: for example, d = (3,4,0) with s = 2 gives (1.2,1.6,0) before dt is
        // applied.
        if (l > 0.0f && l < r) p.force = p.force + d * (s / l) * dt;
    }
}

void RadialForce::read(std::istream& is) {
    Node::read(is);
    Core::readFloat(is, radius);
    Core::readFloat(is, strength);
}

void RadialForce::write(std::ostream& os) {
    Node::write(os);
    Core::writeFloat(os, radius);
    Core::writeFloat(os, strength);
}

// ---- ReflectionPlane ----

void ReflectionPlane::apply(std::vector<Particle>& particles, float dt) {
    const Math::Vector3 P = getWorldPosition();
    const Math::Vector3 N = getWorldAxisY();
    for (Particle& p : particles) {
        if (!active(p)) continue;
        const float s = Math::dot(N, p.position - P);
        // The negated test also skips a NaN distance.
        if (!(s < 0.0f)) continue;
        // With a unit normal, bounce 2 is a mirror: v = (0,-3,0) becomes (0,3,0), and a record at
        // s = -0.5 is moved to 0.5 above the plane.
        p.velocity = p.velocity - N * (Math::dot(N, p.velocity) * bounce);
        p.position = p.position - N * (s * bounce);
        p.energy -= dt / bounce;
    }
}

void ReflectionPlane::read(std::istream& is) {
    Node::read(is);
    Core::readFloat(is, bounce);
}

void ReflectionPlane::write(std::ostream& os) {
    Node::write(os);
    Core::writeFloat(os, bounce);
}

// ---- ReflectionSphere ----

void ReflectionSphere::apply(std::vector<Particle>& particles, float dt) {
    const Math::Vector3 P = getWorldPosition();
    const float r2 = radius * radius;
    for (Particle& p : particles) {
        if (!active(p)) continue;
        Math::Vector3 n = p.position - P;
        const float k = r2 - Math::dot(n, n);
        if (!(k > 0.0f)) continue;
        Math::normalize(n);
        p.velocity = p.velocity - n * (Math::dot(n, p.velocity) * bounce);
        // k is in squared units. With radius 2 and a record at distance 1, k = 3, so bounce 1
        // pushes the record out by 3, to distance 4.
        p.position = p.position + n * (k * bounce);
        p.energy -= dt / bounce;
    }
}

void ReflectionSphere::read(std::istream& is) {
    Node::read(is);
    Core::readFloat(is, radius);
    Core::readFloat(is, bounce);
}

void ReflectionSphere::write(std::ostream& os) {
    Node::write(os);
    Core::writeFloat(os, radius);
    Core::writeFloat(os, bounce);
}

// ---- Force ----

void Force::apply(std::vector<Particle>& particles, float dt) {
    // The step is the same for every record, so it is computed once. It changes positions directly
    // and leaves force and velocity alone.
    const Math::Vector3 step = getWorldAxisZ() * (dt * strength);
    for (Particle& p : particles)
        if (active(p)) p.position = p.position + step;
}

void Force::read(std::istream& is) {
    Node::read(is);
    Core::readFloat(is, strength);
}

void Force::write(std::ostream& os) {
    Node::write(os);
    Core::writeFloat(os, strength);
}

// ---- ForceToVelocity ----

void ForceToVelocity::apply(std::vector<Particle>& particles, float dt) {
    for (Particle& p : particles)
        if (active(p)) p.velocity = p.velocity + p.force * p.inverseMass * dt;
}

} // namespace SG
