/*
 * Holds the per-kind behaviour of the particle emitters. emit places a new particle and sets its
 * velocity, and advance steps one particle by dt, ending with finishAdvance. Each kind's
 * advanceRun forwards to the advanceRunOf template. That template steps the consecutive run of
 * particles owned by this emitter and widens a ParticleBox around their new positions, returning
 * where the run stopped. The file-local helpers share the random-direction and drift logic between
 * kinds.
 */
#include "scene/ParticleEmitters.h"

#include <typeinfo>

namespace SG {

namespace {

// Maps unitRandom's u to 2u - 1.
float signedUnit() { return 2.0f * Math::unitRandom() - 1.0f; }

// normalize(2u - 1, 2u - 1, 2u - 1), drawn x, y, z.
Math::Vector3 randomDirection() {
    Math::Vector3 v;
    v.x = signedUnit();
    v.y = signedUnit();
    v.z = signedUnit();
    Math::normalize(v);
    return v;
}

// Fire and smoke: the velocity plus a horizontal jitter of (u - 0.5) x spread.
void drift(Particle& p, float spread, float dt) {
    const Math::Vector3 d = randomDirection();
    // With spread 2 and u = 0.75, j = 0.5. The jitter has no y part, so only the horizontal motion
    // wanders.
    const float j = (Math::unitRandom() - 0.5f) * spread;
    const Math::Vector3 jitter(d.x * j, 0.0f, d.z * j);
    p.previousPosition = p.position;
    // The stored velocity is not changed; the jitter affects only this step's move.
    p.position = p.position + (p.velocity + jitter) * dt;
}

// Bubble and fire: velocity = normalize(random-scaled direction) x spread + direction.
void emitAlongDirection(ParticleEmitter& e, Particle& p) {
    const ParticleEmitterProps& pr = e.props();
    Math::Vector3 r;
    // Each axis of the direction is scaled by its own random factor. For direction (0,-1,0), r
    // normalizes to (0,±1,0), so the velocity becomes (0, ±spread - 1, 0).
    r.x = signedUnit() * pr.direction.x;
    r.y = signedUnit() * pr.direction.y;
    r.z = signedUnit() * pr.direction.z;
    Math::normalize(r);
    // A qualified call reaches the base emit, since Bubble and Fire override emit with this
    // helper.
    e.ParticleEmitter::emit(p);
    p.position = p.previousPosition = e.getWorldPosition();
    p.velocity = r * pr.spread + pr.direction;
}

} // namespace

// Flattened: the kind's step is inlined into the loop whatever its size, so a
// record's fields stay in registers from its step to the box.
template <class Kind>
__attribute__((flatten)) Particle* ParticleEmitter::advanceRunOf(Particle* p, Particle* end, float dt,
                                                                 ParticleBox& box) {
    // An exact type check is needed because a subclass of Kind that inherits this advanceRun would
    // otherwise be stepped with Kind's advance. Such a subclass goes to the base class's run
    // instead.
    if (typeid(*this) != typeid(Kind)) return ParticleEmitter::advanceRun(p, end, dt, box);
    Kind& self = static_cast<Kind&>(*this);
    if (!box.started) {
        // An empty run, or a first particle owned by another emitter, returns p with the box
        // unchanged.
        if (p == end || p->emitter != this) return p;
        // The qualified call bypasses virtual dispatch so that the advance step can be inlined.
        self.Kind::advance(*p, dt);
        box.extend(p->position);
        ++p;
    }
    // The box is held in locals for the run, extended as ParticleBox::extend
    // does, without a store per record.
    float lx = box.lo.x, ly = box.lo.y, lz = box.lo.z;
    float hx = box.hi.x, hy = box.hi.y, hz = box.hi.z;
    // The run ends at end or at the first particle of another emitter; the returned pointer is
    // where the caller continues.
    for (; p != end && p->emitter == this; ++p) {
        self.Kind::advance(*p, dt);
        const Math::Vector3& q = p->position;
        ParticleBox::extendAxis(q.x, lx, hx);
        ParticleBox::extendAxis(q.y, ly, hy);
        ParticleBox::extendAxis(q.z, lz, hz);
    }
    box.lo = Math::Vector3(lx, ly, lz);
    box.hi = Math::Vector3(hx, hy, hz);
    return p;
}

// ---- Bubble ----

BubbleEmitter::BubbleEmitter() {
    // Bubbles default to a downward direction and a range of 100.
    props_.direction = Math::Vector3(0, -1, 0);
    props_.extentA = 100.0f;
}

void BubbleEmitter::emit(Particle& p) { emitAlongDirection(*this, p); }

Particle* BubbleEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    return advanceRunOf<BubbleEmitter>(p, end, dt, box);
}

void BubbleEmitter::advance(Particle& p, float dt) {
    // Bubbles lose life only while farther than extentA - extentB from the emitter, and then at 2
    // per second.
    const float range = props_.extentA - props_.extentB;
    const Math::Vector3 a = randomDirection() * props_.spread + props_.direction;
    p.velocity = p.velocity + a * dt;
    p.previousPosition = p.position;
    p.position = p.position + p.velocity;
    p.energy -= dt * props_.energyFade;
    if (Math::distance(getWorldPosition(), p.position) > range) p.life -= 2.0f * dt;
    p.force = Math::Vector3();
    // Alpha is the base alpha scaled by the remaining energy.
    p.colour.w = props_.colourBase.w * p.energy;
    finishAdvance(p);
}

// ---- Fire ----

void FireEmitter::emit(Particle& p) { emitAlongDirection(*this, p); }

Particle* FireEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    return advanceRunOf<FireEmitter>(p, end, dt, box);
}

void FireEmitter::advance(Particle& p, float dt) {
    drift(p, props_.spread, dt);
    p.size -= dt * props_.sizeRate;
    p.energy -= dt * props_.energyFade;
    p.life -= dt;
    p.force = Math::Vector3();
    p.colour.w = props_.colourBase.w * p.energy;
    finishAdvance(p);
}

// ---- Newton ----

void NewtonEmitter::emit(Particle& p) {
    // Newton particles are only tagged, and each one spends one unit of budget; the base emit is
    // not called and advance leaves them as they are.
    p.emitter = this;
    props_.budget -= 1.0f;
}

Particle* NewtonEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    return advanceRunOf<NewtonEmitter>(p, end, dt, box);
}

void NewtonEmitter::advance(Particle& p, float dt) {
    (void)p;
    (void)dt;
}

// ---- Rain ----

void RainEmitter::emit(Particle& p) {
    ParticleEmitter::emit(p);
    // Rain starts in a square of ±sizeBase in x and z, at extentA above the emitter.
    const float z = signedUnit() * props_.sizeBase;
    const float x = signedUnit() * props_.sizeBase;
    p.position = p.previousPosition = getWorldPosition() + Math::Vector3(x, props_.extentA, z);
    // The fall speed ranges from 0.1 to speedBase; with speedBase 1.1 and u = 0.5, vy = -0.6.
    p.velocity = Math::Vector3(0.0f, -0.1f - Math::unitRandom() * (props_.speedBase - 0.1f), 0.0f);
}

Particle* RainEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    return advanceRunOf<RainEmitter>(p, end, dt, box);
}

void RainEmitter::advance(Particle& p, float dt) {
    const Math::Vector3 d = randomDirection();
    const float j = signedUnit() * props_.spread;
    const Math::Vector3 jitter(d.x * j, 0.0f, d.z * j);
    p.previousPosition = p.position;
    p.position = p.position + (p.velocity + props_.direction + jitter) * dt;
    p.force = Math::Vector3();
    p.size += dt * props_.sizeRate;
    p.life -= dt;
    p.energy -= dt * props_.energyFade;
    p.colour.w = p.energy * props_.colourBase.w;
    // Both bounds are absolute heights.
    if (p.position.y < props_.extentB || p.position.y > props_.extentA + 1.0f) p.life = 0.0f;
    finishAdvance(p);
}

// ---- Smoke ----

void SmokeEmitter::emit(Particle& p) {
    const Math::Vector3 r = randomDirection();
    const float k = Math::unitRandom() * props_.spread;
    ParticleEmitter::emit(p);
    // Smoke leaves from the emitter's position at a random direction times u×spread, plus the set
    // direction.
    p.position = p.previousPosition = getWorldPosition();
    p.velocity = r * k + props_.direction;
}

Particle* SmokeEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    return advanceRunOf<SmokeEmitter>(p, end, dt, box);
}

void SmokeEmitter::advance(Particle& p, float dt) {
    drift(p, props_.spread, dt);
    p.size += dt * props_.sizeRate;
    p.energy -= dt * props_.energyFade;
    p.life -= dt;
    p.force = Math::Vector3();
    p.colour.w = props_.colourBase.w * p.energy;
    finishAdvance(p);
}

// ---- Sphere ----

void SphereEmitter::emit(Particle& p) {
    const Math::Vector3 n = randomDirection();
    ParticleEmitter::emit(p);
    // The particle starts on a sphere of radius sizeBase around the emitter and moves outward
    // along that normal.
    p.position = p.previousPosition = getWorldPosition() + n * props_.sizeBase;
    // The factor 0.5u + 1 falls between 1 and 1.5. With variance 2, base 1 and u = 0.5, the speed
    // is 3.5.
    const float s = (0.5f * Math::unitRandom() + 1.0f) * props_.speedVariance + props_.speedBase;
    p.velocity = n * s;
}

Particle* SphereEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    return advanceRunOf<SphereEmitter>(p, end, dt, box);
}

void SphereEmitter::advance(Particle& p, float dt) {
    p.size += dt * props_.sizeRate;
    p.previousPosition = p.position;
    p.position = p.position + p.velocity * dt;
    p.life -= dt;
    p.energy -= dt * props_.energyFade;
    // Alpha is the energy itself, not scaled by colourBase.
    p.colour.w = p.energy;
    p.force = Math::Vector3();
    finishAdvance(p);
}

// ---- Brownian ----

BrownianEmitter::BrownianEmitter() {
    // These extents put the spawn point 20 units from the emitter along one axis.
    props_.extentA = 10.0f;
    props_.extentB = -10.0f;
}

Math::Vector3 BrownianEmitter::axisStep() {
    // Keeps drawing until the axis differs from the previous step's, so two consecutive steps
    // never share an axis; the sign is drawn separately.
    int32_t k = Math::random() % 3;
    while (k == lastAxis_) k = Math::random() % 3;
    lastAxis_ = k;
    const float sign = (Math::random() % 2) != 0 ? 1.0f : -1.0f;
    Math::Vector3 v;
    (k == 0 ? v.x : k == 1 ? v.y : v.z) = sign;
    return v;
}

void BrownianEmitter::emit(Particle& p) {
    const Math::Vector3 s0 = axisStep();
    ParticleEmitter::emit(p);
    // An axis step of (0,-1,0) with extents 10 and -10 places the particle at an offset of
    // (0,-20,0).
    p.position = p.previousPosition = getWorldPosition() + s0 * (props_.extentA - props_.extentB);
    const float s = (0.5f * Math::unitRandom() + 1.0f) * props_.speedVariance + props_.speedBase;
    p.velocity = s0 * s;
}

Particle* BrownianEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    return advanceRunOf<BrownianEmitter>(p, end, dt, box);
}

void BrownianEmitter::advance(Particle& p, float dt) {
    p.size += dt * props_.sizeRate;
    p.previousPosition = p.position;
    p.position = p.position + p.velocity * dt;
    // The move above uses the old velocity. After that the velocity becomes a fresh unit axis
    // step, so the speed s set by emit applies only to the first advance.
    p.velocity = axisStep();
    p.life -= dt;
    p.energy -= dt * props_.energyFade;
    // Negative energy or size ends the particle at once.
    if (p.energy < 0.0f || p.size < 0.0f) p.life = 0.0f;
    p.colour.w = p.energy;
    p.force = Math::Vector3();
    finishAdvance(p);
}

} // namespace SG
