/*
 * Runs particle systems. Each Particles node keeps its records in one vector, and on every update
 * it applies its operators to the whole pool, steps the records in runs by emitter, appends what
 * the emitters may still emit, and sets its bounds from a box around all records. Emitter and
 * operator lists come from stored names, which link resolves after read. A count shared by all
 * systems caps how many records can be appended. Each emitter keeps a budget that emit spends and
 * that init or updateSelf fills.
 */
#include "scene/Particles.h"

#include <algorithm>

#include "core/Stream.h"
#include "render/Renderer.h"
#include "scene/ParticleOperators.h"
#include "scene/StreamFields.h"

namespace SG {

namespace {

// Records held by every system together.
size_t gTotalRecords = 0;


} // namespace

float particleFrameTime() {
    Rend::Renderer* r = Rend::Renderer::current();
    return r ? static_cast<float>(r->getFrameTime()) : 0.0f;
}

// ---- Particles ----

Particles::Particles() {
    particles_.reserve(1024);
    setRenderable(true);
    setDrawnLate(true);
}

// Gives this system's records back to the shared count.
Particles::~Particles() { gTotalRecords -= particles_.size(); }

size_t Particles::getTotalRecords() { return gTotalRecords; }

bool Particles::appendRecord(const Particle& p) {
    // At the limit the record is dropped, and false tells the caller to stop emitting.
    if (gTotalRecords >= kMaxParticleRecords) return false;
    particles_.push_back(p);
    ++gTotalRecords;
    return true;
}

void Particles::addEmitter(const Core::Ref<ParticleEmitter>& emitter) {
    if (emitter) emitters_.push_back(emitter);
}

void Particles::addOperator(const Core::Ref<ParticleOperator>& op) {
    if (!op) return;
    // Other operators go to the front, so they run in reverse order of adding: adding A, B, then
    // ForceToVelocity runs B, A, ForceToVelocity.
    if (dynamic_cast<ForceToVelocity*>(op.get()))
        operators_.push_back(op);
    else
        operators_.insert(operators_.begin(), op);
}

// Missing or mistyped names give empty handles, which the add methods drop. The names are cleared
// here, so a second call without new names leaves both lists empty, and a null root empties them
// as well.
void Particles::link(Core::Ref<Node> root) {
    emitters_.clear();
    for (const std::string& name : emitterNames_)
        if (root) addEmitter(Core::dynamicRef<ParticleEmitter>(root->find(name)));
    emitterNames_.clear();
    operators_.clear();
    for (const std::string& name : operatorNames_)
        if (root) addOperator(Core::dynamicRef<ParticleOperator>(root->find(name)));
    operatorNames_.clear();
}

void Particles::updateSelf(float time) {
    (void)time;
    const float dt = particleFrameTime();
    // Operators run before the advance steps, so a velocity they set moves records in this same
    // frame.
    for (const Core::Ref<ParticleOperator>& op : operators_) op->apply(particles_, dt);

    ParticleBox box;
    // Records come in runs of one emitter: each run is stepped by one call.
    Particle* p = particles_.data();
    Particle* const end = p + particles_.size();
    while (p != end) {
        if (ParticleEmitter* e = p->emitter) {
            p = e->advanceRun(p, end, dt, box);
        } else {
            box.extend(p->position);
            ++p;
        }
    }

    // New records are appended after stepping, so they are first advanced next frame. Each emitter
    // adds at most kMaxEmitsPerFrame per frame.
    for (const Core::Ref<ParticleEmitter>& e : emitters_) {
        if (gTotalRecords >= kMaxParticleRecords) break;
        for (int n = 0; n < kMaxEmitsPerFrame && e->canEmit(); ++n) {
            Particle p;
            e->emit(p);
            if (!appendRecord(p)) break;
            box.extend(p.position);
        }
    }

    // With no records, the bounds are a zero-radius sphere at the origin.
    if (!box.started) {
        setBounds(Vis::BoundingSphere(Math::Vector3(), 0.0f));
        return;
    }
    // The sphere encloses the box: lo (0,0,0) and hi (2,2,1) give centre (1,1,0.5) and radius 1.5.
    const Math::Vector3 centre = box.lo + (box.hi - box.lo) * 0.5f;
    setBounds(Vis::BoundingSphere(centre, Math::distance(box.lo, box.hi) * 0.5f));
}

void Particles::render(Rend::Renderer* renderer) {
    if (renderer) renderer->drawParticles(this);
}

void Particles::read(std::istream& is) {
    Node::read(is);
    const std::string shader = Core::readString(is);
    // An unknown shader name leaves the current shader in place.
    if (Core::Ref<Rend::Shader> s = Rend::ShaderRegistry::instance().find(shader)) shader_ = s;
    emitters_.clear();
    // Names are only stored here and link turns them into lists. Because write uses the linked
    // lists, writing a system after read but before link writes empty lists.
    readNameList(is, emitterNames_);
    operators_.clear();
    readNameList(is, operatorNames_);
}

void Particles::write(std::ostream& os) {
    Node::write(os);
    Core::writeString(os, shader_ ? shader_->getName() : std::string());
    writeNodeNames(os, emitters_);
    writeNodeNames(os, operators_);
}

// ---- ParticleEmitterProps ----

void ParticleEmitterProps::read(std::istream& is) {
    // The read and write orders must match field for field. The reserved word, rate, budget,
    // flags, the flag byte and its 3 padding bytes fill the first 20 bytes.
    uint32_t reserved = 0;
    Core::readU32(is, reserved);
    Core::readFloat(is, rate);
    Core::readFloat(is, budget);
    Core::readU32(is, flags);
    Core::readU8(is, spareFlag);
    uint8_t pad = 0;
    for (int i = 0; i < 3; ++i) Core::readU8(is, pad);
    Core::readFloat(is, lifeBase);
    Core::readFloat(is, lifeVariance);
    Core::readFloat(is, massBase);
    Core::readFloat(is, massVariance);
    Core::readFloat(is, speedBase);
    Core::readFloat(is, speedVariance);
    Core::readFloat(is, sizeBase);
    Core::readFloat(is, sizeVariance);
    Core::readFloat(is, energyBase);
    Core::readFloat(is, energyVariance);
    Core::readFloat(is, energyFade);
    Core::readFloat(is, sizeRate);
    readVector4(is, colourBase);
    readVector4(is, colourVariance);
    Core::readFloat(is, spread);
    readVector3(is, direction);
    Core::readFloat(is, extentA);
    Core::readFloat(is, extentB);
}

void ParticleEmitterProps::write(std::ostream& os) const {
    Core::writeU32(os, 0);
    Core::writeFloat(os, rate);
    Core::writeFloat(os, budget);
    Core::writeU32(os, flags);
    Core::writeU8(os, spareFlag);
    for (int i = 0; i < 3; ++i) Core::writeU8(os, 0);
    Core::writeFloat(os, lifeBase);
    Core::writeFloat(os, lifeVariance);
    Core::writeFloat(os, massBase);
    Core::writeFloat(os, massVariance);
    Core::writeFloat(os, speedBase);
    Core::writeFloat(os, speedVariance);
    Core::writeFloat(os, sizeBase);
    Core::writeFloat(os, sizeVariance);
    Core::writeFloat(os, energyBase);
    Core::writeFloat(os, energyVariance);
    Core::writeFloat(os, energyFade);
    Core::writeFloat(os, sizeRate);
    writeVector4(os, colourBase);
    writeVector4(os, colourVariance);
    Core::writeFloat(os, spread);
    writeVector3(os, direction);
    Core::writeFloat(os, extentA);
    Core::writeFloat(os, extentB);
}

// ---- ParticleEmitter ----

namespace {
// Moves base by up to variance either way: base 2, variance 0.5 and a random 0.75 give 2 + 0.5 x
// 0.5 = 2.25.
float vary(float base, float variance) { return base + variance * (2.0f * Math::unitRandom() - 1.0f); }
} // namespace

void ParticleEmitter::init() {
    // A burst emitter gets its whole budget here, once; updateSelf never adds to it.
    if (props_.flags & ParticleEmitterProps::Burst) props_.budget = props_.rate;
}

void ParticleEmitter::updateSelf(float time) {
    (void)time;
    // Rate 30 and a 0.1 s frame add 3 to the budget. Fractions carry over, because canEmit needs a
    // whole unit.
    if (!(props_.flags & ParticleEmitterProps::Burst)) props_.budget += particleFrameTime() * props_.rate;
}

void ParticleEmitter::emit(Particle& p) {
    p.emitter = this;
    p.energy = vary(props_.energyBase, props_.energyVariance);
    p.mass = vary(props_.massBase, props_.massVariance);
    p.inverseMass = 1.0f / p.mass;
    p.size = vary(props_.sizeBase, props_.sizeVariance);
    p.life = p.initialLife = vary(props_.lifeBase, props_.lifeVariance);
    p.colour.x = vary(props_.colourBase.x, props_.colourVariance.x);
    p.colour.y = vary(props_.colourBase.y, props_.colourVariance.y);
    p.colour.z = vary(props_.colourBase.z, props_.colourVariance.z);
    p.colour.w = vary(props_.colourBase.w, props_.colourVariance.w);
    // The budget is spent here, so every emit costs one unit, including a re-emission from
    // recycle.
    props_.budget -= 1.0f;
}

Particle* ParticleEmitter::advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) {
    // Stops at the first record of another emitter; the caller's loop then hands that record to
    // its own emitter.
    for (; p != end && p->emitter == this; ++p) {
        advance(*p, dt);
        box.extend(p->position);
    }
    return p;
}

void ParticleEmitter::recycle(Particle& p) {
    // emit overwrites the record in place, so recycling needs no new slot and leaves the shared
    // count unchanged. This is why it goes on at the record limit.
    if ((props_.flags & ParticleEmitterProps::Recycle) && canEmit()) emit(p);
}

void ParticleEmitter::read(std::istream& is) {
    Node::read(is);
    props_.read(is);
}

void ParticleEmitter::write(std::ostream& os) {
    Node::write(os);
    props_.write(os);
}

} // namespace SG
