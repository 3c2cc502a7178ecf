#pragma once
// Particle systems: a node that owns a pool of particle records and steps
// them every frame with the emitters (which create, move and retire records)
// and operators (which act on every live record) it names. Emitters and
// operators are ordinary nodes of the same tree; their world transforms place
// them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Math.h"
#include "render/Shader.h"
#include "scene/Node.h"

namespace SG {

class ParticleEmitter;
class ParticleOperator;

// One particle, a plain value stored by value in its system's pool.
struct Particle {
    ParticleEmitter* emitter = nullptr;  // the emitter whose advance step moves it
    float energy = 1.0f;                 // operators skip records at 0 or below
    float mass = 1.0f;
    float inverseMass = 1.0f;
    float size = 1.0f;
    float life = 0.0f;                   // alive (and drawn) while above 0
    float initialLife = 0.0f;
    Math::Vector3 position;
    Math::Vector3 previousPosition;      // the tail of a streak
    Math::Vector3 velocity;
    Math::Vector3 force;                 // accumulated within one operator pass
    Math::Vector4 colour{255, 255, 255, 255};
};

// A box that starts at the first point it is given.
struct ParticleBox {
    Math::Vector3 lo, hi;
    bool started = false;
    void extend(const Math::Vector3& p) {
        if (!started) {
            lo = hi = p;
            started = true;
            return;
        }
        extendAxis(p.x, lo.x, hi.x);
        extendAxis(p.y, lo.y, hi.y);
        extendAxis(p.z, lo.z, hi.z);
    }
    static void extendAxis(float v, float& l, float& h) {
        if (v < l)
            l = v;
        else if (v > h)
            h = v;
    }
};

class Particles : public Node {
public:
    // Records one emitter may append in one frame; the rest of its budget waits.
    static constexpr int kMaxEmitsPerFrame = 65536;
    // Records all systems together may hold; at the limit nothing is appended
    // (re-emission in place goes on).
    static constexpr size_t kMaxParticleRecords = 1048576;

    Particles();
    ~Particles() override;

    // Bit 1 points, 2 streaks, 4 camera-facing quads, 8 a line loop. Not
    // stored; the setter is for tests and benchmarks.
    uint16_t getDrawMode() const { return drawMode_; }
    void setDrawMode(uint16_t mode) { drawMode_ = mode; }

    const std::vector<Particle>& getParticles() const { return particles_; }
    std::vector<Particle>& getParticles() { return particles_; }
    const Core::Ref<Rend::Shader>& getShader() const { return shader_; }
    void setShader(const Core::Ref<Rend::Shader>& s) { shader_ = s; }

    const std::vector<Core::Ref<ParticleEmitter>>& getEmitters() const { return emitters_; }
    const std::vector<Core::Ref<ParticleOperator>>& getOperators() const { return operators_; }
    const std::vector<std::string>& getEmitterNames() const { return emitterNames_; }
    const std::vector<std::string>& getOperatorNames() const { return operatorNames_; }
    void setEmitterNames(const std::vector<std::string>& names) { emitterNames_ = names; }
    void setOperatorNames(const std::vector<std::string>& names) { operatorNames_ = names; }

    // Appends (no duplicate check); an empty handle does nothing.
    void addEmitter(const Core::Ref<ParticleEmitter>& emitter);
    // A ForceToVelocity goes last, any other operator to the front.
    void addOperator(const Core::Ref<ParticleOperator>& op);

    // Resolves the stored names within root's subtree, then forgets them.
    void link(Core::Ref<Node> root) override;
    // One simulation step at the renderer's frame time; `time` is not used.
    void updateSelf(float time) override;
    void render(Rend::Renderer* renderer) override;

    // The node form, the shader name, the linked emitters' and operators'
    // names (each list as a count and the names).
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    // Records held by all systems now.
    static size_t getTotalRecords();

private:
    bool appendRecord(const Particle& p);

    uint16_t drawMode_ = 4;
    std::vector<Core::Ref<ParticleEmitter>> emitters_;
    std::vector<std::string> emitterNames_;
    std::vector<Core::Ref<ParticleOperator>> operators_;
    std::vector<std::string> operatorNames_;
    std::vector<Particle> particles_;
    Core::Ref<Rend::Shader> shader_;
};

// The emitter parameters; the stream form is a 124-byte image of the block.
class ParticleEmitterProps {
public:
    virtual ~ParticleEmitterProps() = default;

    static constexpr int kStreamSize = 124;
    enum Flag : uint32_t { Burst = 1, Recycle = 2 };

    // Field by field: 4 reserved bytes (skipped, written 0), the fields, the
    // spare flag byte followed by 3 padding bytes.
    void read(std::istream& is);
    void write(std::ostream& os) const;

    float rate = 0;      // per second; a burst emitter's record count
    float budget = 0;    // records that may still be emitted
    uint32_t flags = Recycle;
    uint8_t spareFlag = 0;
    float lifeBase = 1.0f, lifeVariance = 0;
    float massBase = 0.1f, massVariance = 0;
    float speedBase = 1.0f, speedVariance = 0;
    float sizeBase = 1.0f, sizeVariance = 0;
    float energyBase = 1.0f, energyVariance = 0;
    float energyFade = 1.0f;  // per second
    float sizeRate = 1.0f;    // per second
    Math::Vector4 colourBase{1, 1, 1, 1};
    Math::Vector4 colourVariance{0, 0, 0, 0};
    float spread = 0;
    Math::Vector3 direction;
    float extentA = 0, extentB = 0;
};

class ParticleEmitter : public Node {
public:
    ParticleEmitterProps& props() { return props_; }
    const ParticleEmitterProps& props() const { return props_; }

    bool canEmit() const { return props_.budget >= 1.0f; }
    // A burst emitter's budget becomes its rate.
    void init() override;
    // A rate emitter's budget grows by frame time x rate.
    void updateSelf(float time) override;

    // Initialises a record: emitter, energy, mass, size, life, colour, one
    // unit of budget; the kinds then place it.
    virtual void emit(Particle& p);
    // One step of a record this emitter emitted.
    virtual void advance(Particle& p, float dt) = 0;
    // Steps the records from `p` on, up to `end`, while they are this
    // emitter's, extending the box by each after its step; gives the first
    // record not stepped. The kinds step their own records without a call
    // per record.
    virtual Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box);

    // The node form, then the props block.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

protected:
    // advanceRun with Kind's own advance called directly, when this emitter
    // is exactly a Kind (a further kind deriving from it goes record by record).
    template <class Kind>
    Particle* advanceRunOf(Particle* p, Particle* end, float dt, ParticleBox& box);

    // The closing checks of every advance step: a record with negative energy
    // or size dies; a dead one is re-emitted in place while recycling and
    // budget allow.
    void finishAdvance(Particle& p) {
        if (p.energy < 0.0f || p.size < 0.0f) p.life = 0.0f;
        if (p.life <= 0.0f) recycle(p);
    }
    // A dead record is re-emitted in place while recycling and budget allow.
    void recycle(Particle& p);

    ParticleEmitterProps props_;
};

class ParticleOperator : public Node {
public:
    // Changes the records for one step.
    virtual void apply(std::vector<Particle>& particles, float dt) = 0;
};

// The renderer's frame time, or 0 without a renderer.
float particleFrameTime();

} // namespace SG
