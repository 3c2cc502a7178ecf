/*
 * Builds the sample's particle content: a group "particles" at (0, 0, 2) under the given root,
 * holding four particle systems drawn unlit with the "sample.sparks" shader. Each emitter and
 * operator is made once and used twice: it becomes a child node of the group, so it has a place in
 * the scene, and it is linked to its own system through addEmitter or addOperator. The helpers
 * named, system, emitter and op do that pairing. The systems are a fountain, fire with smoke,
 * rain, and a set of odd emitters, each filled in its own block.
 */
#include "particle_content.h"

#include <string>

#include "render/Shader.h"
#include "scene/ParticleEmitters.h"
#include "scene/ParticleOperators.h"
#include "scene/Particles.h"

namespace mkdemo {

using Core::Ref;

namespace {

// Makes a T with its name and position set; with no position given it takes a default-constructed
// Math::Vector3.
template <class T>
Ref<T> named(const std::string& name, const Math::Vector3& at = Math::Vector3()) {
    Ref<T> n(new T);
    n->setName(name);
    n->setPosition(at);
    return n;
}

// Adds the system to the group before returning it. The shader is looked up by name in the shader
// registry at the moment of the call.
Ref<SG::Particles> system(SG::Node& group, const std::string& name) {
    Ref<SG::Particles> s = named<SG::Particles>(name);
    s->setLit(false);
    s->setShader(Rend::ShaderRegistry::instance().find("sample.sparks"));
    group.addChild(s);
    return s;
}

// Adds the emitter to the group and to system s, and sets its emission rate; the other properties
// keep their defaults until the caller changes them through props().
template <class T>
Ref<T> emitter(SG::Node& group, SG::Particles& s, const std::string& name, const Math::Vector3& at, float rate) {
    Ref<T> e = named<T>(name, at);
    e->props().rate = rate;
    group.addChild(e);
    s.addEmitter(e);
    return e;
}

// The order of calls to this helper is the order in which a system stores its operators.
template <class T>
Ref<T> op(SG::Node& group, SG::Particles& s, const std::string& name, const Math::Vector3& at) {
    Ref<T> o = named<T>(name, at);
    group.addChild(o);
    s.addOperator(o);
    return o;
}

} // namespace

void addParticleNodes(SG::Node& root) {
    Ref<SG::Group> group = named<SG::Group>("particles", {0, 0, 2});
    root.addChild(group);

    // At most one operator besides ForceToVelocity per system: linking puts the
    // others in the reverse of their stored order, so two or more would swap
    // places on every save.
    // A fountain over a plane: about 1200 records.
    Ref<SG::Particles> fountain = system(*group, "fountain");
    {
        // The record count follows from rate times life: 600 a second, each living about 2 s,
        // gives about 1200.
        Ref<SG::SphereEmitter> e = emitter<SG::SphereEmitter>(*group, *fountain, "fountain.source", {0, -1, 0}, 600);
        SG::ParticleEmitterProps& p = e->props();
        p.lifeBase = 2, p.lifeVariance = 0.3f;
        p.sizeBase = 0.07f, p.sizeRate = -0.02f;
        p.speedBase = 1.5f, p.speedVariance = 0.5f;
        p.energyFade = 0.4f;
        p.colourBase = {0.3f, 0.6f, 1, 1};
        p.colourVariance = {0.1f, 0.1f, 0, 0};
        Ref<SG::ReflectionPlane> floor = op<SG::ReflectionPlane>(*group, *fountain, "fountain.floor", {0, -2.5f, 0});
        floor->bounce = 1.5f;
    }

    // Fire with faint smoke above it, left of the middle, where the camera
    // keeps it in view: about 150 + 120 records.
    Ref<SG::Particles> fire = system(*group, "fire");
    {
        // 150 a second for about 1 s gives 150 fire records; the smoke, at 60 a second for 2 s,
        // gives 120.
        Ref<SG::FireEmitter> e = emitter<SG::FireEmitter>(*group, *fire, "fire.source", {-2, -2, -1}, 150);
        SG::ParticleEmitterProps& p = e->props();
        p.direction = {0, 2, 0};
        p.spread = 0.6f;
        p.sizeBase = 0.12f, p.sizeRate = 0.1f;
        p.lifeBase = 1, p.lifeVariance = 0.2f;
        p.colourBase = {1, 0.5f, 0.1f, 1};
        Ref<SG::SmokeEmitter> smoke = emitter<SG::SmokeEmitter>(*group, *fire, "fire.smoke", {-2, 0, -1}, 60);
        SG::ParticleEmitterProps& q = smoke->props();
        q.direction = {0.2f, 1, 0};
        q.spread = 0.4f;
        q.sizeBase = 0.08f, q.sizeRate = 0.15f;
        q.lifeBase = 2, q.energyFade = 0.5f;
        q.colourBase = {0.12f, 0.12f, 0.12f, 1};
        Ref<SG::Force> wind = op<SG::Force>(*group, *fire, "fire.wind", {0, 0, 0});
        wind->setRotation({1.5707963f, 0, 0});
        wind->strength = 0.4f;
    }

    // Rain off a sphere: drops a few pixels across from clouds over a grid
    // above it, each cloud's drops within its size base of it.
    Ref<SG::Particles> rain = system(*group, "rain");
    {
        // n numbers the clouds 0 to 8 over a 3 x 3 grid, 0.6 apart and centred on the ball's x and
        // z. For example, i = -1, j = 1 gives "rain.cloud.2" at (3.4, 0, 0.6).
        int n = 0;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j) {
                const std::string name = "rain.cloud." + std::to_string(n++);
                Ref<SG::RainEmitter> e = emitter<SG::RainEmitter>(*group, *rain, name, {4 + 0.6f * i, 0, 0.6f * j}, 40);
                SG::ParticleEmitterProps& p = e->props();
                p.extentA = 4, p.extentB = -3;
                p.sizeBase = 0.015f, p.sizeRate = 0;
                p.speedBase = 3;
                p.spread = 2;
                p.direction = {0, -2, 0};
                p.lifeBase = 4, p.energyFade = 0.2f;
                p.colourBase = {0.6f, 0.7f, 1, 1};
            }
        // This sphere is the rain system's only operator.
        Ref<SG::ReflectionSphere> ball = op<SG::ReflectionSphere>(*group, *rain, "rain.ball", {4, 0, 0});
        ball->radius = 1.2f, ball->bounce = 1;
    }

    // Bubbles, Brownian walkers and an invisible Newton trickle.
    Ref<SG::Particles> odd = system(*group, "oddities");
    {
        Ref<SG::BubbleEmitter> b = emitter<SG::BubbleEmitter>(*group, *odd, "odd.bubbles", {0, 3, -2}, 60);
        SG::ParticleEmitterProps& p = b->props();
        p.direction = {0, 0.02f, 0};
        p.spread = 0.05f;
        p.sizeBase = 0.1f, p.sizeRate = 0;
        p.extentA = 2, p.extentB = 0;
        p.energyFade = 0.5f;
        p.colourBase = {0.5f, 1, 0.5f, 1};
        Ref<SG::BrownianEmitter> w = emitter<SG::BrownianEmitter>(*group, *odd, "odd.walkers", {0, 1, -2}, 100);
        SG::ParticleEmitterProps& q = w->props();
        q.extentA = 0.5f, q.extentB = -0.5f;
        q.lifeBase = 2, q.sizeBase = 0.08f, q.sizeRate = 0;
        q.energyFade = 0.4f;
        q.colourBase = {1, 1, 0.3f, 1};
        // Only the rate is set here, 0.5 a second; every other property keeps its default.
        emitter<SG::NewtonEmitter>(*group, *odd, "odd.newton", {0, 0, 0}, 0.5f);
        Ref<SG::RadialForce> push = op<SG::RadialForce>(*group, *odd, "odd.push", {0, 2, -2});
        push->radius = 1.5f, push->strength = 3;
        // The radial push is this system's one operator besides ForceToVelocity.
        op<SG::ForceToVelocity>(*group, *odd, "odd.integrate", {0, 0, 0});
    }
}

} // namespace mkdemo
