// Particle systems without OpenGL: pools over time, the emitter kinds, the
// operators, stream forms and bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "core/Stream.h"
#include "particle_support.h"
#include "scene/Model.h"

namespace {

using Core::Ref;
using kxtest::FrameClock;
using kxtest::namedNode;
using kxtest::ParticleTree;

// Compares a vector component by component within eps, defaulting to 1e-5.
void expectNear(const Math::Vector3& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Reseeding with 1 in every test makes the emitters' random draws repeat from run to run. The
// clock, with a step of 0.02, is the current renderer from which the particle frame time is read.
class ParticlesCpu : public ::testing::Test {
protected:
    void SetUp() override { Math::seedRandom(1); }
    kxtest::SceneFactory factory;
    FrameClock clock{0.02};
};

// Dead records stay in the pool, so the pool size and the number of live records differ.
size_t alive(const SG::Particles& s) {
    size_t n = 0;
    for (const SG::Particle& p : s.getParticles()) n += p.life > 0;
    return n;
}

// ---- pools ----

TEST_F(ParticlesCpu, RecyclingSphereEmitterSettlesNearItsRate) {
    Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
    e->props().rate = 10;
    ParticleTree t(e);
    // 12 frames x 0.02 s = 0.24 s at rate 10 gives 2.4 particles, and only whole records are made,
    // so 2.
    t.frames(12);
    EXPECT_EQ(t.system->getParticles().size(), 2u);
    for (const SG::Particle& p : t.system->getParticles()) EXPECT_FLOAT_EQ(p.initialLife, 1.0f);
    size_t most = 0;
    // About 10 more seconds; with recycling, dead records are reused, so at rate 10 and a life of
    // 1 s the pool hovers near 10 rather than growing.
    for (int i = 0; i < 488; ++i) {
        t.frames(1);
        most = std::max(most, t.system->getParticles().size());
    }
    EXPECT_LE(most, 12u);
    EXPECT_GE(t.system->getParticles().size(), 9u);
}

TEST_F(ParticlesCpu, WithoutRecyclingThePoolGrowsByTheRate) {
    Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
    e->props().rate = 10;
    e->props().flags = 0;
    ParticleTree t(e);
    // 50 frames of 0.02 s make 1 s; 450 more make 9 s, which at rate 10 should add about 90
    // records.
    t.frames(50);
    const size_t afterOne = t.system->getParticles().size();
    t.frames(450);
    const size_t afterTen = t.system->getParticles().size();
    EXPECT_NEAR(double(afterTen - afterOne), 90.0, 2.0);
    // With life 1 s at rate 10, only about the last second's records are alive.
    EXPECT_LE(alive(*t.system), 11u);
}

TEST_F(ParticlesCpu, BurstEmittersSpendTheStoredBudgetOnce) {
    // A budget of 5.5 yields 5 records, since only whole particles are emitted; a budget of 0
    // yields none.
    const struct { float budget; size_t records; } cases[] = {{0, 0}, {5.5f, 5}};
    for (const auto& c : cases) {
        Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
        e->props().rate = 100;
        e->props().flags = SG::ParticleEmitterProps::Burst | SG::ParticleEmitterProps::Recycle;
        e->props().budget = c.budget;
        ParticleTree t(e);
        t.frames(1);
        EXPECT_EQ(t.system->getParticles().size(), c.records);
        t.frames(200);
        // Recycle is set, yet a spent burst budget is never refilled, so the dead records stay
        // dead.
        EXPECT_EQ(t.system->getParticles().size(), c.records) << "never refilled";
        EXPECT_EQ(alive(*t.system), 0u);
    }
    // init (which scene trees never run) is what fills a burst budget.
    SG::SphereEmitter e;
    e.props().rate = 7;
    e.props().flags = SG::ParticleEmitterProps::Burst;
    // With Burst set, init copies the rate (7) into the budget; without it, the budget stays at 0.
    e.init();
    EXPECT_FLOAT_EQ(e.props().budget, 7);
    e.props().flags = 0;
    e.props().budget = 0;
    e.init();
    EXPECT_FLOAT_EQ(e.props().budget, 0);
}

TEST_F(ParticlesCpu, NewtonRecordsAreInvisibleAndStay) {
    Ref<SG::NewtonEmitter> e(new SG::NewtonEmitter);
    e->props().rate = 5;
    ParticleTree t(e);
    // 1 s at rate 5 makes about 5 records, and the next 2 s about 10 more.
    t.frames(50);
    const size_t one = t.system->getParticles().size();
    EXPECT_NEAR(double(one), 5.0, 1.0);
    t.frames(100);
    EXPECT_NEAR(double(t.system->getParticles().size() - one), 10.0, 1.0);
    // Newton records are never alive, yet each keeps its emitter, an energy of 1 and a red
    // component of 255.
    EXPECT_EQ(alive(*t.system), 0u);
    for (const SG::Particle& p : t.system->getParticles()) {
        EXPECT_EQ(p.emitter, e.get());
        EXPECT_FLOAT_EQ(p.energy, 1);
        EXPECT_FLOAT_EQ(p.colour.x, 255);
    }
}

TEST_F(ParticlesCpu, AnEmitterAfterTheSystemLagsOneFrame) {
    // With last true the emitter comes after the system in the tree, so the system sees each
    // frame's new records one frame late: after[i] equals before[i - 1], and after[0] is 0.
    auto counts = [](bool last) {
        Math::seedRandom(1);
        Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
        e->props().rate = 50;
        e->props().flags = 0;
        ParticleTree t(e, last);
        std::vector<size_t> n;
        for (int i = 0; i < 30; ++i) {
            t.frames(1);
            n.push_back(t.system->getParticles().size());
        }
        return n;
    };
    const std::vector<size_t> before = counts(false), after = counts(true);
    EXPECT_EQ(after[0], 0u);
    for (size_t i = 1; i < before.size(); ++i) EXPECT_EQ(after[i], before[i - 1]) << "frame " << i;
}

TEST_F(ParticlesCpu, FrameTimeIsZeroWithoutARenderer) {
    Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
    e->props().rate = 1000;
    // The fixture's clock is the current renderer; a second, destroyed one
    // leaves none current.
    { FrameClock other; }
    EXPECT_EQ(Rend::Renderer::current(), nullptr);
    EXPECT_FLOAT_EQ(SG::particleFrameTime(), 0);
    ParticleTree t(e);
    t.frames(10);
    EXPECT_TRUE(t.system->getParticles().empty());
}

// ---- emitter kinds ----

TEST_F(ParticlesCpu, FireAndSmokeWithoutSpreadStayAtTheirEmitter) {
    const struct { Ref<SG::ParticleEmitter> e; float sizeSign; } cases[] = {
        {Ref<SG::ParticleEmitter>(new SG::FireEmitter), -1}, {Ref<SG::ParticleEmitter>(new SG::SmokeEmitter), 1}};
    for (const auto& c : cases) {
        c.e->setPosition({1, 2, 3});
        c.e->props().lifeBase = 10;
        // update(0) brings the emitter's world position (1, 2, 3) into effect before emit uses it.
        c.e->update(0);
        SG::Particle p;
        // emit spends the budget, so one unit is set for each particle made by hand.
        c.e->props().budget = 1;
        c.e->emit(p);
        // 25 steps of 0.02 make 0.5 s: energy falls from 1 to 0.5 and alpha follows it, while the
        // size shrinks for fire and grows for smoke by 0.5.
        for (int i = 0; i < 25; ++i) c.e->advance(p, 0.02f);
        expectNear(p.position, 1, 2, 3);
        EXPECT_NEAR(p.energy, 0.5f, 1e-4);
        EXPECT_NEAR(p.size, 1 + c.sizeSign * 0.5f, 1e-4);
        EXPECT_NEAR(p.colour.w, 0.5f, 1e-4);
    }
    // A fire particle dies when its size passes below 0.
    SG::FireEmitter fire;
    fire.props().lifeBase = 10;
    fire.props().energyFade = 0;
    fire.props().flags = 0;
    fire.props().budget = 1;
    SG::Particle p;
    fire.emit(p);
    int steps = 0;
    while (p.life > 0 && steps < 1000) fire.advance(p, 0.125f), ++steps;
    EXPECT_EQ(steps, 9) << "size exactly 0 after 8 steps lives on";
}

TEST_F(ParticlesCpu, BubblesFallFasterEachStepAndLoseLifeOnlyFarAway) {
    SG::BubbleEmitter e;
    e.props().flags = 0;
    e.props().budget = 1;
    SG::Particle p;
    e.emit(p);
    expectNear(p.velocity, 0, -1, 0);
    e.advance(p, 0.1f);
    expectNear(p.velocity, 0, -1.1f, 0);
    expectNear(p.position, 0, -1.1f, 0);
    // The default band is 100 - 0; while the bubble is inside it, life does not fall.
    EXPECT_FLOAT_EQ(p.life, 1.0f) << "inside extent A - extent B";
    // Shrinking extent A to 0.5 puts the bubble at y -1.1 outside the band, so the next 0.1 s step
    // costs 0.2 of life and alpha follows.
    e.props().extentA = 0.5f;
    e.advance(p, 0.1f);
    EXPECT_NEAR(p.life, 0.8f, 1e-6);
    EXPECT_NEAR(p.colour.w, 0.8f, 1e-5);
    for (int i = 0; i < 20; ++i) e.advance(p, 0.1f);
    EXPECT_LE(p.life, 0);
}

TEST_F(ParticlesCpu, RainDiesOutsideItsAbsoluteHeightBand) {
    SG::RainEmitter e;
    e.props().extentA = 10;
    e.props().extentB = 0;
    e.props().speedBase = 5;
    e.props().lifeBase = 100;
    e.props().energyFade = 0;
    e.props().flags = 0;
    e.props().budget = 1;
    SG::Particle p;
    e.emit(p);
    // The drop starts extent A (10) above the emitter at the origin.
    EXPECT_FLOAT_EQ(p.position.y, 10);
    EXPECT_LE(std::fabs(p.position.x), 1);
    int steps = 0;
    while (p.life > 0 && steps < 100000) e.advance(p, 0.1f), ++steps;
    // The drop dies once it falls below the bottom of the band at y 0, within one step of it.
    EXPECT_LT(p.position.y, 0);
    EXPECT_GT(p.position.y, -1);

    SG::Particle q;
    e.props().budget = 1;
    e.emit(q);
    q.position.y = 11.45f;
    // Velocity zeroed and direction pointed up, so this one step lifts the drop by 0.1 to 11.55.
    q.velocity = Math::Vector3();
    e.props().direction = {0, 1, 0};
    e.advance(q, 0.1f);
    EXPECT_FLOAT_EQ(q.life, 0) << "at 11.55, above extent A + 1";
}

TEST_F(ParticlesCpu, BrownianStepsNeverRepeatAnAxis) {
    SG::BrownianEmitter e;
    e.props().flags = 0;
    e.props().lifeBase = 1000;
    e.props().energyFade = 0;
    auto axis = [](const Math::Vector3& v) {
        // Every step is a unit move along exactly one axis; the lambda returns 0, 1 or 2 for x, y
        // or z.
        EXPECT_FLOAT_EQ(std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z), 1.0f);
        return v.x != 0 ? 0 : v.y != 0 ? 1 : 2;
    };
    // The last axis belongs to the emitter, not to a particle, so cycling through three records
    // still never repeats an axis twice in a row.
    std::vector<SG::Particle> ps(3);
    int last = -1;
    for (SG::Particle& p : ps) {
        e.props().budget = 1;
        e.emit(p);
        EXPECT_FLOAT_EQ(Math::length(p.position), 20.0f);
        const int a = axis(p.velocity);
        EXPECT_NE(a, last);
        if (last == -1) {
            EXPECT_NE(a, 0) << "the last axis starts at 0";
        }
        last = a;
    }
    for (int i = 0; i < 200; ++i) {
        SG::Particle& p = ps[i % 3];
        e.advance(p, 0.01f);
        const int a = axis(p.velocity);
        EXPECT_NE(a, last);
        EXPECT_EQ(a, e.getLastAxis());
        last = a;
    }
}

// One step of dt 0.25 from energy 1 and size 1: the energy falls by
// 0.25 x fade, the size changes by 0.25 x rate; either below 0 kills, exactly
// 0 does not. No recycling, so a dead record stays dead.
TEST_F(ParticlesCpu, BrownianParticlesDieWhenEitherEnergyOrSizeFallsBelowZero) {
    // With dt 0.25: energy 1 - 0.25 x 8 = -1, size 1 + 0.25 x -8 = -1, energy 1 - 0.25 x 4 = 0,
    // size 1 + 0.25 x -4 = 0, and for both fade 1 and rate 1, 0.75 and 1.25. A survivor keeps life
    // 100 - 0.25 = 99.75.
    const struct {
        const char* what;
        float fade, rate;
        float energy, size;
        bool dies;
    } cases[] = {
        {"only the energy below 0", 8, 0, -1, 1, true},
        {"only the size below 0", 0, -8, 1, -1, true},
        {"energy exactly 0", 4, 0, 0, 1, false},
        {"size exactly 0", 0, -4, 1, 0, false},
        {"both above 0", 1, 1, 0.75f, 1.25f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SG::BrownianEmitter e;
        e.props().flags = 0;
        e.props().lifeBase = 100;
        e.props().energyFade = c.fade;
        e.props().sizeRate = c.rate;
        e.props().budget = 1;
        SG::Particle p;
        e.emit(p);
        ASSERT_FLOAT_EQ(p.energy, 1);
        ASSERT_FLOAT_EQ(p.size, 1);
        e.advance(p, 0.25f);
        EXPECT_FLOAT_EQ(p.energy, c.energy);
        EXPECT_FLOAT_EQ(p.size, c.size);
        EXPECT_FLOAT_EQ(p.colour.w, c.energy);
        if (c.dies)
            EXPECT_EQ(p.life, 0);
        else
            EXPECT_FLOAT_EQ(p.life, 99.75f);
    }
}

// The rain emitter's draws, pinned: energy, mass, size, life, the four
// colours, then z, x and the fall speed.
TEST_F(ParticlesCpu, RainEmitDrawsInItsWrittenOrder) {
    SG::RainEmitter e;
    SG::ParticleEmitterProps& pr = e.props();
    pr.energyBase = 2, pr.energyVariance = 1;
    pr.massBase = 3, pr.massVariance = 0.5f;
    pr.sizeBase = 4, pr.sizeVariance = 2;
    pr.lifeBase = 5, pr.lifeVariance = 3;
    pr.colourBase = {0.5f, 0.5f, 0.5f, 0.5f};
    pr.colourVariance = {0.1f, 0.2f, 0.3f, 0.4f};
    pr.extentA = 7;
    pr.speedBase = 2.1f;
    pr.budget = 3;
    e.setPosition({10, 20, 30});
    e.update(0);

    // Draws the eleven numbers once, then reseeds so emit sees the same sequence; s maps each unit
    // draw into [-1, 1).
    Math::seedRandom(1);
    float u[11];
    for (float& x : u) x = Math::unitRandom();
    auto s = [&](int i) { return 2 * u[i] - 1; };
    Math::seedRandom(1);
    SG::Particle p;
    e.emit(p);
    EXPECT_EQ(p.emitter, &e);
    EXPECT_FLOAT_EQ(p.energy, 2 + 1 * s(0));
    EXPECT_FLOAT_EQ(p.mass, 3 + 0.5f * s(1));
    EXPECT_FLOAT_EQ(p.inverseMass, 1 / p.mass);
    EXPECT_FLOAT_EQ(p.size, 4 + 2 * s(2));
    EXPECT_FLOAT_EQ(p.life, 5 + 3 * s(3));
    EXPECT_FLOAT_EQ(p.initialLife, p.life);
    EXPECT_FLOAT_EQ(p.colour.x, 0.5f + 0.1f * s(4));
    EXPECT_FLOAT_EQ(p.colour.y, 0.5f + 0.2f * s(5));
    EXPECT_FLOAT_EQ(p.colour.z, 0.5f + 0.3f * s(6));
    EXPECT_FLOAT_EQ(p.colour.w, 0.5f + 0.4f * s(7));
    EXPECT_FLOAT_EQ(p.position.z, 30 + 4 * s(8));
    EXPECT_FLOAT_EQ(p.position.x, 10 + 4 * s(9));
    // The height is the emitter's 20 plus extent A's 7, with no random draw.
    EXPECT_FLOAT_EQ(p.position.y, 27);
    expectNear(p.previousPosition, p.position.x, p.position.y, p.position.z, 0);
    EXPECT_FLOAT_EQ(p.velocity.y, -0.1f - u[10] * 2.0f);
    // One emit spends one unit of the budget of 3.
    EXPECT_FLOAT_EQ(pr.budget, 2);
}

TEST_F(ParticlesCpu, SphereEmitterBirthAndRecycling) {
    SG::SphereEmitter e;
    e.props().sizeBase = 2;
    e.props().speedBase = 3;
    e.props().budget = 2;
    SG::Particle p;
    e.emit(p);
    // Birth is on a sphere of radius sizeBase (2) around the emitter, with speed speedBase (3).
    EXPECT_NEAR(Math::length(p.position), 2.0f, 1e-5);
    EXPECT_NEAR(Math::length(p.velocity), 3.0f, 1e-5);
    // Dead with budget left: re-emitted in place at the birth sphere.
    p.position = {50, 0, 0};
    p.life = 0.01f;
    // The record dies in this step and, with budget left, is re-emitted in place with a fresh life
    // of 1; the two emits have now spent the budget of 2.
    e.advance(p, 0.02f);
    EXPECT_FLOAT_EQ(p.life, 1.0f);
    EXPECT_NEAR(Math::length(p.position), 2.0f, 1e-5);
    EXPECT_FLOAT_EQ(e.props().budget, 0);
    // No budget: stays dead.
    p.life = 0.01f;
    e.advance(p, 0.02f);
    EXPECT_LE(p.life, 0);
}

// ---- operators ----

TEST_F(ParticlesCpu, OperatorCases) {
    // force is what the record holds before apply; the want fields are the record after one apply.
    struct Case {
        const char* what;
        Ref<SG::ParticleOperator> op;
        Math::Vector3 position, velocity;
        float energy, dt, inverseMass;
        Math::Vector3 force;  // set before
        Math::Vector3 wantPosition, wantVelocity, wantForce;
        float wantEnergy;
    };
    auto radial = [](float r, float s) {
        Ref<SG::RadialForce> o(new SG::RadialForce);
        o->radius = r, o->strength = s;
        return Ref<SG::ParticleOperator>(o);
    };
    auto plane = [](float b) {
        Ref<SG::ReflectionPlane> o(new SG::ReflectionPlane);
        o->bounce = b;
        return Ref<SG::ParticleOperator>(o);
    };
    auto sphere = [](float r, float b) {
        Ref<SG::ReflectionSphere> o(new SG::ReflectionSphere);
        o->radius = r, o->bounce = b;
        return Ref<SG::ParticleOperator>(o);
    };
    Ref<SG::Force> force(new SG::Force);
    force->strength = 2;
    Ref<SG::ForceToVelocity> ftv(new SG::ForceToVelocity);
    const Math::Vector3 O;
    // Radial inside: direction (1, 0, 0) x strength 3 x dt 0.1 = 0.3. To velocity: force 0.3 x
    // inverse mass 10 x dt 0.1 = 0.3 added to the velocity, with the force left in place. Force:
    // strength 2 x dt 0.5 = 1 added to z, whatever the mass.
    const Case cases[] = {
        {"radial inside", radial(2, 3), {1, 0, 0}, O, 1, 0.1f, 1, O, {1, 0, 0}, O, {0.3f, 0, 0}, 1},
        {"radial at radius", radial(2, 3), {2, 0, 0}, O, 1, 0.1f, 1, O, {2, 0, 0}, O, O, 1},
        {"radial at centre", radial(2, 3), O, O, 1, 0.1f, 1, O, O, O, O, 1},
        {"radial inactive", radial(2, 3), {1, 0, 0}, O, 0, 0.1f, 1, O, {1, 0, 0}, O, O, 0},
        {"to velocity", Ref<SG::ParticleOperator>(ftv), O, O, 1, 0.1f, 10, {0.3f, 0, 0}, O, {0.3f, 0, 0},
         {0.3f, 0, 0}, 1},
        {"plane below", plane(1), {0, -0.5f, 0}, {1, -2, 0}, 1, 0.1f, 1, O, O, {1, 0, 0}, O, 0.9f},
        {"plane above", plane(1), {0, 0.5f, 0}, {1, -2, 0}, 1, 0.1f, 1, O, {0, 0.5f, 0}, {1, -2, 0}, O, 1},
        {"plane mirrors", plane(2), {0, -0.5f, 0}, {1, -2, 0}, 1, 0.1f, 1, O, {0, 0.5f, 0}, {1, 2, 0}, O, 0.95f},
        {"sphere inside", sphere(2, 1), {1, 0, 0}, {-1, 1, 0}, 1, 0.1f, 1, O, {4, 0, 0}, {0, 1, 0}, O, 0.9f},
        {"sphere on it", sphere(2, 1), {2, 0, 0}, {-1, 0, 0}, 1, 0.1f, 1, O, {2, 0, 0}, {-1, 0, 0}, O, 1},
        {"force", Ref<SG::ParticleOperator>(force), {1, 1, 1}, {5, 0, 0}, 1, 0.5f, 7, O, {1, 1, 2}, {5, 0, 0}, O, 1},
        {"force inactive", Ref<SG::ParticleOperator>(force), {1, 1, 1}, O, -1, 0.5f, 7, O, {1, 1, 1}, O, O, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // update(0) computes each operator's world transform before apply reads it.
        c.op->update(0);
        std::vector<SG::Particle> ps(1);
        ps[0].position = c.position;
        ps[0].velocity = c.velocity;
        ps[0].energy = c.energy;
        ps[0].inverseMass = c.inverseMass;
        ps[0].force = c.force;
        c.op->apply(ps, c.dt);
        expectNear(ps[0].position, c.wantPosition.x, c.wantPosition.y, c.wantPosition.z);
        expectNear(ps[0].velocity, c.wantVelocity.x, c.wantVelocity.y, c.wantVelocity.z);
        expectNear(ps[0].force, c.wantForce.x, c.wantForce.y, c.wantForce.z);
        EXPECT_NEAR(ps[0].energy, c.wantEnergy, 1e-5);
    }
}

TEST_F(ParticlesCpu, OperatorsReadTheUnnormalisedWorldAxes) {
    Ref<SG::Force> f(new SG::Force);
    f->strength = 1;
    // A z scale of 3 lengthens the world z axis to 3, and Force moves along it unnormalised: 1 x 1
    // x 3.
    f->setScale({1, 1, 3});
    f->update(0);
    std::vector<SG::Particle> ps(1);
    f->apply(ps, 1);
    expectNear(ps[0].position, 0, 0, 3);
}

TEST_F(ParticlesCpu, BounceZeroKillsAtTheNextAdvance) {
    Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
    e->props().flags = 0;
    e->props().budget = 1;
    e->props().sizeBase = 0;
    e->props().speedBase = 0;
    e->setPosition({0, -1, 0});
    e->update(0);
    Ref<SG::ReflectionPlane> plane(new SG::ReflectionPlane);
    plane->update(0);
    std::vector<SG::Particle> ps(1);
    e->emit(ps[0]);
    // The plane's default bounce, 0, sets the energy to negative infinity but leaves the life
    // alone.
    plane->apply(ps, 0.02f);
    EXPECT_TRUE(std::isinf(ps[0].energy) && ps[0].energy < 0);
    expectNear(ps[0].position, 0, -1, 0);
    EXPECT_GT(ps[0].life, 0);
    // The emitter's next advance turns that energy into death.
    e->advance(ps[0], 0.02f);
    EXPECT_FLOAT_EQ(ps[0].life, 0);

    Ref<SG::ReflectionSphere> sphere(new SG::ReflectionSphere);
    sphere->setPosition({0, -1, 0});
    sphere->update(0);
    ps[0] = SG::Particle();
    ps[0].position = {0, -0.5f, 0};
    sphere->apply(ps, 0.02f);
    EXPECT_TRUE(std::isinf(ps[0].energy));
}

TEST_F(ParticlesCpu, LinkingOrdersTheOperators) {
    // Linking puts ForceToVelocity last and the other named operators in reverse order: "P",
    // "ftv", "Q" links as Q, P, ftv.
    const struct { std::vector<std::string> names; std::vector<std::string> order; } cases[] = {
        {{"ftv", "force"}, {"force", "ftv"}},
        {{"P", "Q", "R"}, {"R", "Q", "P"}},
        {{"P", "ftv", "Q"}, {"Q", "P", "ftv"}},
    };
    for (const auto& c : cases) {
        Ref<SG::Group> root = namedNode<SG::Group>("root");
        root->addChild(namedNode<SG::ForceToVelocity>("ftv"));
        root->addChild(namedNode<SG::Force>("force"));
        root->addChild(namedNode<SG::RadialForce>("P"));
        root->addChild(namedNode<SG::ReflectionPlane>("Q"));
        root->addChild(namedNode<SG::ReflectionSphere>("R"));
        Ref<SG::Particles> s = namedNode<SG::Particles>("s");
        root->addChild(s);
        s->setOperatorNames(c.names);
        root->linkTree(root);
        std::vector<std::string> got;
        for (const auto& op : s->getOperators()) got.push_back(op->getName());
        EXPECT_EQ(got, c.order);
        // The name list is consumed by linking and left empty.
        EXPECT_TRUE(s->getOperatorNames().empty());
    }
}

TEST_F(ParticlesCpu, ForceThenIntegrationInOneFrame) {
    // A radial force then ForceToVelocity: mass 0.1 at (1, 0, 0) gains (0.3, 0, 0).
    Ref<SG::RadialForce> r(new SG::RadialForce);
    r->radius = 2, r->strength = 3;
    Ref<SG::ForceToVelocity> ftv(new SG::ForceToVelocity);
    Ref<SG::Particles> s(new SG::Particles);
    s->addOperator(Ref<SG::ParticleOperator>(ftv));
    // ForceToVelocity is added first, yet the radial force reaches the velocity in the same pass,
    // so getOperators lists the radial operator first: 3 x 0.1 = 0.3 of force, times 10 x 0.1,
    // gives 0.3.
    s->addOperator(Ref<SG::ParticleOperator>(r));
    r->update(0);
    SG::Particle p;
    p.position = {1, 0, 0};
    p.mass = 0.1f, p.inverseMass = 10;
    s->getParticles().push_back(p);
    for (const auto& op : s->getOperators()) op->apply(s->getParticles(), 0.1f);
    expectNear(s->getParticles()[0].velocity, 0.3f, 0, 0);
    s->getParticles().clear();
}

// ---- bounds ----

TEST_F(ParticlesCpu, BoundsWithoutRecordsAndWithNewbornsOnly) {
    Ref<SG::Particles> s(new SG::Particles);
    s->setBounds(Vis::BoundingSphere({5, 5, 5}, 3));
    // With no records, update replaces any bounds with centre 0 and radius 0.
    s->update(0);
    expectNear(s->getBounds().getCenter(), 0, 0, 0);
    EXPECT_FLOAT_EQ(s->getBounds().getRadius(), 0);

    // Two records born this frame at x = 3 +- 2: the box is theirs alone.
    Ref<SG::SphereEmitter> e(new SG::SphereEmitter);
    e->props().budget = 2;
    e->props().sizeBase = 2;
    e->setPosition({3, 0, 0});
    ParticleTree t(e);
    // A frame time of 0 keeps the newborns at their birth points, so the box spans exactly those
    // two positions and its radius is half the diagonal.
    clock.dt = 0;
    t.frames(1);
    ASSERT_EQ(t.system->getParticles().size(), 2u);
    const Math::Vector3 a = t.system->getParticles()[0].position, b = t.system->getParticles()[1].position;
    const Math::Vector3 c = t.system->getBounds().getCenter();
    expectNear(c, (std::min(a.x, b.x) + std::max(a.x, b.x)) / 2, (std::min(a.y, b.y) + std::max(a.y, b.y)) / 2,
               (std::min(a.z, b.z) + std::max(a.z, b.z)) / 2);
    const Math::Vector3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
    const Math::Vector3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
    EXPECT_NEAR(t.system->getBounds().getRadius(), Math::distance(lo, hi) / 2, 1e-5);

    // Next frame the box starts at the first record after its advance.
    clock.dt = 0.5;
    t.frames(1);
    const Math::Vector3 a2 = t.system->getParticles()[0].position, b2 = t.system->getParticles()[1].position;
    const Math::Vector3 lo2(std::min(a2.x, b2.x), std::min(a2.y, b2.y), std::min(a2.z, b2.z));
    const Math::Vector3 hi2(std::max(a2.x, b2.x), std::max(a2.y, b2.y), std::max(a2.z, b2.z));
    EXPECT_NEAR(t.system->getBounds().getRadius(), Math::distance(lo2, hi2) / 2, 1e-5);
}

// Runs of two emitters' records and one without an emitter, standing still
// (no frame time): the box is the exact extremes of every coordinate, each
// held by a different run, and a NaN coordinate moves no side of it.
TEST_F(ParticlesCpu, BoundsSpanEveryRunOfRecords) {
    Ref<SG::SphereEmitter> a(new SG::SphereEmitter), b(new SG::SphereEmitter);
    Ref<SG::Particles> s(new SG::Particles);
    s->addEmitter(a);
    s->addEmitter(b);
    // Records with NaN coordinates touch no side of the box. The null-emitter record still counts
    // and sets the y minimum of -3, emitter a holds x -4, z -6, y 7 and z 6, and emitter b holds x
    // 9.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        SG::ParticleEmitter* emitter;
        Math::Vector3 position;
    } records[] = {
        {a.get(), {1, 2, 3}},   {a.get(), {-4, 0, 1}},    {a.get(), {0.5f, 7, -2}},
        {b.get(), {2, -1, 0}},  {b.get(), {9, 0.25f, 0}}, {b.get(), {nan, 1, 1}},
        {b.get(), {1, nan, 1}}, {b.get(), {1, 1, nan}},
        {a.get(), {0, 0, -6}},  {nullptr, {0, -3, 5}},    {a.get(), {1, 1, 6}},
    };
    for (const auto& r : records) {
        SG::Particle p;
        p.emitter = r.emitter;
        p.position = p.previousPosition = r.position;
        s->getParticles().push_back(p);
    }
    clock.dt = 0;
    s->update(0);
    const Math::Vector3 lo(-4, -3, -6), hi(9, 7, 6);
    expectNear(s->getBounds().getCenter(), (lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    EXPECT_FLOAT_EQ(s->getBounds().getRadius(), Math::distance(lo, hi) / 2);
    s->getParticles().clear();
}

// ---- streams ----

std::string nodeBytes(SG::Node& n) {
    // A node's own write output; subtracting the length of a plain Group with the same name leaves
    // only the subclass's bytes.
    std::ostringstream os;
    n.write(os);
    return os.str();
}

// memcpy avoids an unaligned read and takes the bytes in host order.
float floatAt(const std::string& s, size_t at) {
    float f;
    std::memcpy(&f, s.data() + at, 4);
    return f;
}

uint32_t u32At(const std::string& s, size_t at) {
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

TEST_F(ParticlesCpu, PropsBlockIs124BytesWithDefaultsAtTheirOffsets) {
    SG::Group plain;
    plain.setName("e");
    const size_t node = nodeBytes(plain).size();
    const struct { Ref<SG::ParticleEmitter> e; Math::Vector3 direction; float a, b; } cases[] = {
        {Ref<SG::ParticleEmitter>(new SG::SphereEmitter), {0, 0, 0}, 0, 0},
        {Ref<SG::ParticleEmitter>(new SG::BubbleEmitter), {0, -1, 0}, 100, 0},
        {Ref<SG::ParticleEmitter>(new SG::BrownianEmitter), {0, 0, 0}, 10, -10},
    };
    for (const auto& c : cases) {
        c.e->setName("e");
        const std::string all = nodeBytes(*c.e);
        // Every emitter kind adds exactly 124 bytes after the node part.
        ASSERT_EQ(all.size(), node + 124);
        const std::string b = all.substr(node);
        EXPECT_EQ(u32At(b, 0), 0u);
        EXPECT_FLOAT_EQ(floatAt(b, 4), 0);   // rate
        EXPECT_FLOAT_EQ(floatAt(b, 8), 0);   // budget
        EXPECT_EQ(u32At(b, 12), 2u);         // flags
        EXPECT_EQ(u32At(b, 16), 0u);         // spare flag and padding
        const float at[][2] = {{20, 1}, {24, 0}, {28, 0.1f}, {32, 0}, {36, 1}, {40, 0}, {44, 1}, {48, 0},
                               {52, 1}, {56, 0}, {60, 1}, {64, 1}, {68, 1}, {72, 1}, {76, 1}, {80, 1},
                               {84, 0}, {88, 0}, {92, 0}, {96, 0}, {100, 0}};
        for (const auto& f : at) EXPECT_FLOAT_EQ(floatAt(b, size_t(f[0])), f[1]) << "offset " << f[0];
        // Direction is at 104, extent A at 116 and extent B at 120: bubbles default to (0, -1, 0)
        // and 100, Brownian to 10 and -10.
        EXPECT_FLOAT_EQ(floatAt(b, 104), c.direction.x);
        EXPECT_FLOAT_EQ(floatAt(b, 108), c.direction.y);
        EXPECT_FLOAT_EQ(floatAt(b, 112), c.direction.z);
        EXPECT_FLOAT_EQ(floatAt(b, 116), c.a);
        EXPECT_FLOAT_EQ(floatAt(b, 120), c.b);
    }
    // Reserved bytes are skipped on reading and written as 0; the spare byte is kept.
    SG::SphereEmitter e;
    e.setName("e");
    std::string bytes = nodeBytes(e);
    // Byte 0 is reserved, byte 16 is the spare flag and byte 17 is padding; after reading, 7 is
    // kept while the 'x' and the 9 are written back as 0.
    bytes[node + 0] = 'x';
    bytes[node + 16] = 7;
    bytes[node + 17] = 9;
    std::istringstream is(bytes);
    SG::SphereEmitter back;
    back.read(is);
    EXPECT_EQ(back.props().spareFlag, 7);
    const std::string again = nodeBytes(back);
    EXPECT_EQ(again[node], 0);
    EXPECT_EQ(again[node + 16], 7);
    EXPECT_EQ(again[node + 17], 0);
}

TEST_F(ParticlesCpu, EveryClassRoundTripsByteExact) {
    const char* names[] = {"Particles",      "RadialForce",   "ReflectionPlane", "ReflectionSphere", "Force",
                           "ForceToVelocity", "BubbleEmitter", "FireEmitter",     "NewtonEmitter",    "RainEmitter",
                           "SmokeEmitter",   "SphereEmitter", "BrownianEmitter"};
    // k keeps rising across all classes, so every field of every class gets a value different from
    // the rest.
    float k = 1.25f;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(name);
        ASSERT_TRUE(obj);
        auto* n = dynamic_cast<SG::Node*>(obj.get());
        ASSERT_NE(n, nullptr);
        n->setName(std::string("n ") + name);
        n->setPosition({k, -k, 2 * k});
        if (auto* e = dynamic_cast<SG::ParticleEmitter*>(n)) {
            SG::ParticleEmitterProps& p = e->props();
            float* fields[] = {&p.rate,        &p.budget,          &p.lifeBase,        &p.lifeVariance,
                               &p.massBase,    &p.massVariance,    &p.speedBase,       &p.speedVariance,
                               &p.sizeBase,    &p.sizeVariance,    &p.energyBase,      &p.energyVariance,
                               &p.energyFade,  &p.sizeRate,        &p.colourBase.x,    &p.colourBase.w,
                               &p.colourVariance.y, &p.spread,     &p.direction.z,     &p.extentA, &p.extentB};
            for (float* f : fields) *f = (k += 0.5f);
            p.flags = 3;
            p.spareFlag = 5;
        }
        if (auto* r = dynamic_cast<SG::RadialForce*>(n)) r->radius = 3, r->strength = -2;
        if (auto* r = dynamic_cast<SG::ReflectionSphere*>(n)) r->radius = 4, r->bounce = 1.5f;
        if (auto* r = dynamic_cast<SG::ReflectionPlane*>(n)) r->bounce = 0.5f;
        if (auto* r = dynamic_cast<SG::Force*>(n)) r->strength = 9;
        // The copy must have the same dynamic type and write the same bytes.
        const std::string bytes = kxtest::objectBytes(obj);
        Ref<Core::Streamable> back = kxtest::readBytes(bytes);
        ASSERT_TRUE(back);
        const Core::Streamable& backObject = *back;
        const Core::Streamable& original = *obj;
        EXPECT_EQ(typeid(backObject), typeid(original));
        EXPECT_EQ(kxtest::objectBytes(back), bytes);
    }
}

Ref<SG::Scene> particleScene() {
    Ref<SG::Group> root = namedNode<SG::Group>("root");
    Ref<SG::Particles> s = namedNode<SG::Particles>("system");
    root->addChild(namedNode<SG::SphereEmitter>("sphere"));
    root->addChild(namedNode<SG::Model>("mesh"));
    root->addChild(namedNode<SG::FireEmitter>("fire"));
    root->addChild(namedNode<SG::ForceToVelocity>("ftv"));
    root->addChild(namedNode<SG::RadialForce>("radial"));
    root->addChild(s);
    // The emitter list names a model ("mesh"), a missing node and "sphere" twice; the operator
    // list names the fire emitter.
    s->setEmitterNames({"sphere", "mesh", "missing", "fire", "sphere"});
    s->setOperatorNames({"ftv", "fire", "radial"});
    root->linkTree(root);
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setName("p");
    scene->setRoot(root);
    return scene;
}

TEST_F(ParticlesCpu, UnresolvedNamesAreDroppedAndWritingStoresWhatLinked) {
    Ref<SG::Scene> scene = particleScene();
    Ref<SG::Particles> s = Core::dynamicRef<SG::Particles>(scene->getRoot()->find("system"));
    std::vector<std::string> emitters, operators;
    for (const auto& e : s->getEmitters()) emitters.push_back(e->getName());
    for (const auto& o : s->getOperators()) operators.push_back(o->getName());
    // Linking drops the names that are not emitters or are absent and keeps the duplicate
    // "sphere"; the operators follow the same reversed order.
    EXPECT_EQ(emitters, (std::vector<std::string>{"sphere", "fire", "sphere"}));
    EXPECT_EQ(operators, (std::vector<std::string>{"radial", "ftv"}));

    SG::Group plain;
    plain.setName("system");
    const std::string tail = nodeBytes(*s).substr(nodeBytes(plain).size());
    // One zero byte, then a little-endian count of 3 and three zero-terminated names, then a count
    // of 2 and two names: only the linked lists are written.
    const std::string want = std::string("\0", 1) + std::string("\3\0\0\0", 4) + std::string("sphere\0fire\0sphere\0", 19) +
                             std::string("\2\0\0\0", 4) + std::string("radial\0ftv\0", 11);
    EXPECT_EQ(tail, want);

    // The whole scene reads back, links the same lists and writes the same bytes.
    const std::string bytes = kxtest::objectBytes(Ref<Core::Streamable>(scene));
    Ref<SG::Scene> back = Core::dynamicRef<SG::Scene>(kxtest::readBytes(bytes));
    ASSERT_TRUE(back);
    Ref<SG::Particles> s2 = Core::dynamicRef<SG::Particles>(back->getRoot()->find("system"));
    ASSERT_TRUE(s2);
    EXPECT_EQ(s2->getEmitters().size(), 3u);
    EXPECT_EQ(s2->getOperators().size(), 2u);
    // The reread scene links the same lists and so writes identical bytes.
    EXPECT_EQ(kxtest::objectBytes(Ref<Core::Streamable>(back)), bytes);
}

TEST_F(ParticlesCpu, ShaderNamesResolveThroughTheRegistry) {
    Ref<Rend::Shader> shader(new Rend::Shader);
    shader->setName("glow");
    Rend::ShaderRegistry::instance().add(shader);
    Ref<SG::Particles> s(new SG::Particles);
    s->setShader(shader);
    const std::string bytes = kxtest::objectBytes(Ref<Core::Streamable>(s));
    Ref<SG::Particles> back = Core::dynamicRef<SG::Particles>(kxtest::readBytes(bytes));
    ASSERT_TRUE(back);
    // The shader is written by name and resolved through the registry to the same object when
    // read.
    EXPECT_EQ(back->getShader().get(), shader.get());
    EXPECT_TRUE(back->getRenderable());
    EXPECT_TRUE(back->getDrawnLate());
    // A read system is renderable and drawn late, with draw mode 4.
    EXPECT_EQ(back->getDrawMode(), 4);
}

} // namespace
