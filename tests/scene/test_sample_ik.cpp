// The sample's inverse-kinematics chain: linked after reading back, its tip
// follows the flying target, and every link stays within its joint's limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sample_support.h"
#include "scene/IK.h"

namespace {

using Core::Ref;

// Checks the read-back chain's shape first: three joints, one goal aimed from "ik link 2" at "ik
// target", translation enabled on all three axes of every joint, and x rotation on exactly one
// joint.
TEST(SampleIK, ChainLinkedAfterReadingFollowsItsTarget) {
    kxtest::SampleReadBack sample;
    const Ref<SG::Scene>& main = sample.main;
    ASSERT_TRUE(main);
    Ref<SG::Node> root = main->getRoot();
    auto solver = Core::dynamicRef<SG::IKController>(root->find("ik solver"));
    ASSERT_TRUE(solver);
    ASSERT_EQ(solver->getJoints().size(), 3u);
    ASSERT_EQ(solver->getGoals().size(), 1u);
    const Ref<SG::IKGoal>& goal = solver->getGoals()[0];
    ASSERT_TRUE(goal->getTarget());
    EXPECT_EQ(goal->getTarget()->getName(), "ik target");
    ASSERT_TRUE(goal->getEffector());
    EXPECT_EQ(goal->getEffector()->getName(), "ik link 2");
    int rotating = 0;
    for (const Ref<SG::IKJoint>& j : solver->getJoints()) {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(j->translation().enabled[i]) << j->getName();
        // A bool adds 0 or 1, so rotating counts joints with x rotation enabled.
        rotating += j->rotation().enabled[0];
    }
    EXPECT_EQ(rotating, 1);

    // Over the loop the tip stays close to the target, and no link leaves
    // its limits.
    float worst = 0, total = 0;
    int frames = 0;
    // Steps of 1/15 from 0.5 to below 8 give about 113 frames; frames counts every pass, so the
    // mean below never divides by zero.
    for (float t = 0.5f; t < 8; t += 1.0f / 15, ++frames) {
        main->update(t);
        // The square root of the goal's error is used as the tip-to-target distance.
        const float d = std::sqrt(goal->getError());
        worst = std::max(worst, d);
        total += d;
        for (const Ref<SG::IKJoint>& j : solver->getJoints()) {
            const Math::Vector3 p = j->getParentNode()->getPosition();
            const Math::Vector3 r = j->getParentNode()->getRotation();
            const SG::IKJoint::Axes& a = j->translation();
            EXPECT_GE(p.x, a.minimum[0]);
            EXPECT_LE(p.x, a.maximum[0]);
            EXPECT_GE(p.y, a.minimum[1]);
            EXPECT_LE(p.y, a.maximum[1]);
            // A joint without x rotation must keep its x rotation at exactly 0, since the minimum
            // and maximum both become 0.
            EXPECT_GE(r.x, j->rotation().enabled[0] ? j->rotation().minimum[0] : 0.0f);
            EXPECT_LE(r.x, j->rotation().enabled[0] ? j->rotation().maximum[0] : 0.0f);
        }
    }
    std::printf("tip to target: mean %.4f, worst %.4f over %d frames\n", total / frames, worst, frames);
    // The mean must stay under 0.1 and the single worst frame under 0.5.
    EXPECT_LT(total / frames, 0.1f);
    EXPECT_LT(worst, 0.5f);
}

} // namespace
