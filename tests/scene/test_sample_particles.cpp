// The sample's particle systems: every emitter and operator kind, linked
// after reading back, and a few thousand records once running.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <typeindex>

#include "particle_support.h"
#include "sample_support.h"

namespace {

using Core::Ref;

// Reads the sample back, collects the dynamic types of the direct children of "particles", checks
// each system's emitters and shader, then plays four seconds and bounds the total record count.
TEST(SampleParticles, EveryKindLinkedAfterReadingAndAFewThousandRecords) {
    kxtest::SampleReadBack sample;
    Ref<SG::Scene> main = sample.main;
    ASSERT_TRUE(main);
    Ref<SG::Node> group = Core::dynamicRef<SG::Node>(main->getRoot()->find("particles"));
    ASSERT_TRUE(group);

    std::set<std::type_index> kinds;
    std::vector<SG::Particles*> systems;
    for (const Ref<Core::Node>& c : group->getChildren()) {
        const Core::Node& child = *c;
        // child is a reference to a polymorphic type, so typeid gives the node's dynamic type, not
        // Core::Node.
        kinds.insert(typeid(child));
        if (auto* s = dynamic_cast<SG::Particles*>(c.get())) {
            systems.push_back(s);
            EXPECT_FALSE(s->getEmitters().empty()) << s->getName();
            ASSERT_TRUE(s->getShader());
            EXPECT_EQ(s->getShader()->getName(), "sample.sparks");
        }
    }
    // All twelve kinds must appear among the children; further kinds are allowed.
    const std::type_index want[] = {typeid(SG::BubbleEmitter),  typeid(SG::FireEmitter),     typeid(SG::NewtonEmitter),
                                    typeid(SG::RainEmitter),    typeid(SG::SmokeEmitter),    typeid(SG::SphereEmitter),
                                    typeid(SG::BrownianEmitter), typeid(SG::RadialForce),    typeid(SG::ReflectionPlane),
                                    typeid(SG::ReflectionSphere), typeid(SG::Force),         typeid(SG::ForceToVelocity)};
    for (const std::type_index& t : want) EXPECT_TRUE(kinds.count(t)) << t.name();
    Ref<SG::Particles> odd = Core::dynamicRef<SG::Particles>(group->find("oddities"));
    ASSERT_TRUE(odd);
    // Order is checked as well: the radial force first, then force-to-velocity.
    ASSERT_EQ(odd->getOperators().size(), 2u);
    EXPECT_TRUE(Core::dynamicRef<SG::RadialForce>(odd->getOperators().front()));
    EXPECT_TRUE(Core::dynamicRef<SG::ForceToVelocity>(odd->getOperators().back()));

    // The frame clock and random seed are fixed before playing, so the record count is repeatable.
    kxtest::FrameClock clock(1.0 / 60);
    Math::seedRandom(1);
    // 240 updates at i/60 cover scene times 0 to 3.983.
    for (int i = 0; i < 240; ++i) main->update(float(i) / 60);
    size_t records = 0;
    for (SG::Particles* s : systems) records += s->getParticles().size();
    // Records are summed over all systems and must fall between 1500 and 5000.
    EXPECT_GE(records, 1500u);
    EXPECT_LE(records, 5000u);
}

} // namespace
