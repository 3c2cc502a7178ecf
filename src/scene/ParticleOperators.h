#pragma once
// The operator kinds. Each acts on the active records (energy above 0) of the
// systems that name it, placed by its world position P and its world axes
// (unnormalised: they carry the world scale), read once per apply:
//   RadialForce       force += direction away from P x strength x dt, inside radius
//   ReflectionPlane   keeps records above the plane through P with normal Y
//   ReflectionSphere  keeps records outside the sphere of radius around P
//   Force             moves positions along Z by strength x dt
//   ForceToVelocity   velocity += force x inverse mass x dt (always run last)
// A bounce of 0 costs a record that crosses a plane or enters a sphere an
// infinite energy loss: it dies at its next advance step.

#include "scene/Particles.h"

namespace SG {

class RadialForce : public ParticleOperator {
public:
    void apply(std::vector<Particle>& particles, float dt) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    float radius = 1.0f;
    float strength = 1.0f;
};

class ReflectionPlane : public ParticleOperator {
public:
    void apply(std::vector<Particle>& particles, float dt) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    float bounce = 0.0f;
};

class ReflectionSphere : public ParticleOperator {
public:
    void apply(std::vector<Particle>& particles, float dt) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    float radius = 1.0f;
    float bounce = 0.0f;
};

class Force : public ParticleOperator {
public:
    void apply(std::vector<Particle>& particles, float dt) override;
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    float strength = 0.0f;
};

class ForceToVelocity : public ParticleOperator {
public:
    void apply(std::vector<Particle>& particles, float dt) override;
};

} // namespace SG
