#pragma once
// The emitter kinds. Each is born at the emitter's world position W and moves
// its records in its own advance step:
//   Bubble    velocity gains (random direction x spread + direction) x dt per
//             step and is added whole each step (a displacement per step);
//             life runs out (twice as fast) only beyond extent A - extent B
//   Fire      fixed velocity plus horizontal jitter; shrinks by size rate
//   Newton    appends records with the record defaults and never moves them
//   Rain      born extent A above W within +-size base in x and z; dies
//             below height extent B or above extent A + 1
//   Smoke     as fire, but grows by size rate
//   Sphere    born size base from W, flies outward
//   Brownian  unit steps along one axis at a time, never the same axis twice
//             in a row for the emitter as a whole

#include "scene/Particles.h"

namespace SG {

class BubbleEmitter : public ParticleEmitter {
public:
    BubbleEmitter();
    void emit(Particle& p) override;
    void advance(Particle& p, float dt) override;
    Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) override;
};

class FireEmitter : public ParticleEmitter {
public:
    void emit(Particle& p) override;
    void advance(Particle& p, float dt) override;
    Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) override;
};

class NewtonEmitter : public ParticleEmitter {
public:
    void emit(Particle& p) override;
    void advance(Particle& p, float dt) override;
    Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) override;
};

class RainEmitter : public ParticleEmitter {
public:
    void emit(Particle& p) override;
    void advance(Particle& p, float dt) override;
    Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) override;
};

class SmokeEmitter : public ParticleEmitter {
public:
    void emit(Particle& p) override;
    void advance(Particle& p, float dt) override;
    Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) override;
};

class SphereEmitter : public ParticleEmitter {
public:
    void emit(Particle& p) override;
    void advance(Particle& p, float dt) override;
    Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) override;
};

class BrownianEmitter : public ParticleEmitter {
public:
    BrownianEmitter();
    void emit(Particle& p) override;
    void advance(Particle& p, float dt) override;
    Particle* advanceRun(Particle* p, Particle* end, float dt, ParticleBox& box) override;
    int32_t getLastAxis() const { return lastAxis_; }

private:
    // A unit vector along an axis other than the last one, with a random sign.
    Math::Vector3 axisStep();
    int32_t lastAxis_ = 0;  // shared by all of the emitter's records; not stored
};

} // namespace SG
