// Particle systems from hostile bytes: runaway rates and budgets, a name
// repeated without end, name counts past the stream's end. Runs under an
// allocation cap; nothing may outgrow the record limit or hang.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>

#include "core/Stream.h"
#include "particle_support.h"

namespace {

using Core::Ref;
using kxtest::FrameClock;
using kxtest::namedNode;

class ParticlesHostile : public ::testing::Test {
protected:
    void SetUp() override { Math::seedRandom(1); }
    kxtest::SceneFactory factory;
    FrameClock clock{1.0 / 60};
};

// An emitter's class-named bytes with the float at `offset` of its props
// block replaced.
std::string emitterWith(const char* cls, size_t offset, float value) {
    Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(cls);
    auto* e = dynamic_cast<SG::ParticleEmitter*>(obj.get());
    e->setName("e");
    std::string bytes = kxtest::objectBytes(obj);
    std::memcpy(&bytes[bytes.size() - 124 + offset], &value, 4);
    return bytes;
}

Ref<SG::ParticleEmitter> readEmitter(const std::string& bytes) {
    Ref<SG::ParticleEmitter> e = Core::dynamicRef<SG::ParticleEmitter>(kxtest::readBytes(bytes));
    EXPECT_TRUE(e);
    return e;
}

// A system's bytes: the node form, no shader, `count` emitter names (only
// `given` of them present), then no operators unless the count was honest.
std::string systemBytes(uint32_t count, uint32_t given) {
    Ref<SG::Particles> s = namedNode<SG::Particles>("s");
    std::ostringstream os;
    Core::writeString(os, "Particles");
    s->SG::Node::write(os);
    Core::writeString(os, "");
    Core::writeU32(os, count);
    for (uint32_t i = 0; i < given; ++i) Core::writeString(os, "e");
    if (given == count) Core::writeU32(os, 0);
    return os.str();
}

TEST_F(ParticlesHostile, RunawayRatesAndBudgetsStayWithinTheLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct { const char* what; size_t offset; float value; uint32_t flags; bool emits; } cases[] = {
        {"rate 1e30", 4, 1e30f, 2, true},
        {"rate inf", 4, inf, 0, true},
        {"rate NaN", 4, std::numeric_limits<float>::quiet_NaN(), 2, false},
        {"burst budget 1e12", 8, 1e12f, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = emitterWith("SphereEmitter", c.offset, c.value);
        std::memcpy(&bytes[bytes.size() - 124 + 12], &c.flags, 4);
        Ref<SG::ParticleEmitter> e = readEmitter(bytes);
        ASSERT_TRUE(e);
        Ref<SG::Particles> s(new SG::Particles);
        s->addEmitter(e);
        for (int frame = 1; frame <= 3; ++frame) {
            e->update(0);
            s->update(0);
            const size_t want = c.emits ? size_t(frame) * SG::Particles::kMaxEmitsPerFrame : 0;
            EXPECT_EQ(s->getParticles().size(), want);
        }
        s.reset();
        EXPECT_EQ(SG::Particles::getTotalRecords(), 0u);
    }
}

TEST_F(ParticlesHostile, OneEmitterNamedOverAndOverFillsOnlyUpToTheCap) {
    Ref<SG::Group> root = namedNode<SG::Group>("root");
    std::string bytes = emitterWith("SphereEmitter", 4, 1e30f);
    Ref<SG::ParticleEmitter> e = readEmitter(bytes);
    root->addChild(e);
    std::vector<Ref<SG::Particles>> systems;
    for (int i = 0; i < 2; ++i) {
        Ref<SG::Particles> s = Core::dynamicRef<SG::Particles>(kxtest::readBytes(systemBytes(100000, 100000)));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->getEmitterNames().size(), 100000u);
        root->addChild(s);
        systems.push_back(s);
    }
    root->linkTree(root);
    EXPECT_EQ(systems[0]->getEmitters().size(), 100000u);
    for (int frame = 0; frame < 3; ++frame) {
        root->update(0);
        EXPECT_EQ(SG::Particles::getTotalRecords(), SG::Particles::kMaxParticleRecords);
    }
    EXPECT_EQ(systems[0]->getParticles().size(), SG::Particles::kMaxParticleRecords);
    EXPECT_EQ(systems[1]->getParticles().size(), 0u);
}

TEST_F(ParticlesHostile, NameCountsPastTheEndStopTheRead) {
    const struct { uint32_t count, given; } cases[] = {{0xFFFFFFFFu, 2}, {0xFFFFFFFFu, 0}, {7, 3}};
    for (const auto& c : cases) {
        std::string bytes = systemBytes(c.count, c.given);
        // After the class name: the read stops at the first name that
        // fails, and the stream's failure is left for the scene reader.
        std::istringstream again(bytes.substr(std::strlen("Particles") + 1));
        SG::Particles s;
        s.read(again);
        EXPECT_EQ(s.getEmitterNames().size(), c.given);
        EXPECT_TRUE(s.getOperatorNames().empty());
        EXPECT_TRUE(again.fail());
    }
    // A truncated props block leaves the remaining fields at their defaults.
    std::string bytes = emitterWith("SphereEmitter", 4, 3);
    bytes.resize(bytes.size() - 100);
    Ref<Core::Streamable> obj = kxtest::readBytes(bytes);
    auto* e = dynamic_cast<SG::SphereEmitter*>(obj.get());
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->props().rate, 3);
    EXPECT_FLOAT_EQ(e->props().sizeBase, 1);
}

} // namespace
