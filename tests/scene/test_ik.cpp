// Inverse kinematics on unrotated chains: single steps of both kinds, the
// limits and damping, what moves nothing, linking by name and the stream
// forms, including a hostile name count read through the scene library.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/Stream.h"
#include "scene/IK.h"
#include "scene_support.h"

namespace {

using Core::Ref;
using GoalList = std::vector<Ref<SG::IKGoal>>;

template <class T>
Ref<T> named(const std::string& name, const Math::Vector3& at = Math::Vector3()) {
    Ref<T> n(new T);
    n->setName(name);
    n->setPosition(at);
    return n;
}

void expectNear(const Math::Vector3& v, const Math::Vector3& want, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, want.x, tol);
    EXPECT_NEAR(v.y, want.y, tol);
    EXPECT_NEAR(v.z, want.z, tol);
}

// Every axis of the set enabled within [lo, hi], damping 1.
void openAxes(SG::IKJoint::Axes& a, float lo, float hi, float damping = 1) {
    for (int i = 0; i < 3; ++i) {
        a.enabled[i] = 1;
        a.minimum[i] = lo;
        a.maximum[i] = hi;
        a.damping[i] = damping;
    }
}

void expectSameAxes(const SG::IKJoint::Axes& a, const SG::IKJoint::Axes& b) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.enabled[i], b.enabled[i]) << i;
        EXPECT_EQ(a.minimum[i], b.minimum[i]) << i;
        EXPECT_EQ(a.maximum[i], b.maximum[i]) << i;
        EXPECT_EQ(a.damping[i], b.damping[i]) << i;
    }
}

// root: "target" at `targetAt`, "arm" at `armAt` carrying "joint" and the
// child "tip" at `tipAt` (relative to the arm), then "ik" solving one goal
// (target, effector "arm" or "tip", weight 1). The update pass reaches the
// target before the controller.
struct Chain {
    Ref<SG::Group> root = named<SG::Group>("root");
    Ref<SG::Group> target, arm, tip;
    Ref<SG::IKJoint> joint = named<SG::IKJoint>("joint");
    Ref<SG::IKGoal> goal = named<SG::IKGoal>("goal");
    Ref<SG::IKController> ik = named<SG::IKController>("ik");

    Chain(const Math::Vector3& targetAt, const Math::Vector3& armAt, bool tipIsEffector = false,
          const Math::Vector3& tipAt = {1, 0, 0}) {
        target = named<SG::Group>("target", targetAt);
        arm = named<SG::Group>("arm", armAt);
        tip = named<SG::Group>("tip", tipAt);
        root->addChild(target);
        root->addChild(arm);
        arm->addChild(joint);
        arm->addChild(tip);
        root->addChild(goal);
        root->addChild(ik);
        goal->setTarget(target);
        goal->setEffector(tipIsEffector ? Ref<SG::Node>(tip) : Ref<SG::Node>(arm));
        goal->setWeight(1);
        ik->addJoint(joint);
        ik->addGoal(goal);
    }
    // The pose without solving: world positions current, nothing moved.
    void pose() {
        ik->setIterations(0);
        root->update(0);
        ik->setIterations(128);
    }
    GoalList goals() const { return ik->getGoals(); }
};

class IKTest : public ::testing::Test {
protected:
    kxtest::SceneFactory factory;
};

TEST_F(IKTest, TranslationJointMovingItsEffectorReachesTheTargetInOneUpdate) {
    Chain c({1, 2, -3}, {0, 0, 0});
    openAxes(c.joint->translation(), -10, 10);
    c.root->update(0);
    expectNear(c.arm->getPosition(), {1, 2, -3});
    expectNear(c.arm->getWorldPosition(), {1, 2, -3});
    EXPECT_NEAR(c.goal->getError(), 0, 1e-8);
}

TEST_F(IKTest, TranslationStopsAtItsLimits) {
    const struct {
        float lo, hi, start, target, want;
    } cases[] = {
        {-10, 10, 0, 2, 2},    {-0.5f, 0.5f, 0, 2, 0.5f}, {-0.5f, 0.5f, 0, -2, -0.5f},
        {0, 0, 0.3f, -2, 0},   // min = max = 0: a step can only set 0
        {0, 0, 0.3f, 2, 0.3f}, // ... which is kept only when it helps
    };
    for (const auto& k : cases) {
        Chain c({k.target, 0, 0}, {k.start, 0, 0});
        SG::IKJoint::Axes& a = c.joint->translation();
        a.enabled[0] = 1;
        a.minimum[0] = k.lo;
        a.maximum[0] = k.hi;
        a.damping[0] = 1;
        c.root->update(0);
        EXPECT_FLOAT_EQ(c.arm->getPosition().x, k.want) << k.lo << " " << k.hi << " " << k.target;
        EXPECT_FLOAT_EQ(c.arm->getPosition().y, 0);
    }
}

TEST_F(IKTest, DampingBelowOneScalesOneTranslateStep) {
    const struct {
        float damping, want;
    } cases[] = {{0.5f, 1}, {1, 2}, {2, 2}, {0, 0}};
    for (const auto& k : cases) {
        Chain c({2, 0, 0}, {0, 0, 0});
        openAxes(c.joint->translation(), -10, 10, k.damping);
        c.pose();
        float best = c.goal->getError();
        ASSERT_FLOAT_EQ(best, 4);
        const bool moved = c.joint->translateStep(0, c.goals(), best);
        EXPECT_EQ(moved, k.want != 0) << k.damping;
        EXPECT_FLOAT_EQ(c.arm->getPosition().x, k.want) << k.damping;
        EXPECT_FLOAT_EQ(best, moved ? (2 - k.want) * (2 - k.want) : 4) << k.damping;
    }
}

TEST_F(IKTest, NoGoalsZeroWeightsOrARootJointMoveNothing) {
    // No goals: best is 0 and nothing can lower it.
    {
        Chain c({2, 2, 2}, {0.5f, 0, 0}, true);
        openAxes(c.joint->translation(), -10, 10);
        openAxes(c.joint->rotation(), -3, 3);
        Ref<SG::IKController> bare = named<SG::IKController>("bare");
        bare->addJoint(c.joint);
        c.root->addChild(bare);
        c.ik->setIterations(0);
        c.root->update(0);
        expectNear(c.arm->getPosition(), {0.5f, 0, 0});
        expectNear(c.arm->getRotation(), {0, 0, 0});
    }
    // Every weight 0: no step has a direction.
    {
        Chain c({2, 2, 2}, {0.5f, 0, 0}, true);
        openAxes(c.joint->translation(), -10, 10);
        openAxes(c.joint->rotation(), -3, 3);
        c.goal->setWeight(0);
        Ref<SG::IKGoal> second = named<SG::IKGoal>("second");
        second->setTarget(c.target);
        second->setEffector(c.arm);
        c.ik->addGoal(second);
        c.root->update(0);
        expectNear(c.arm->getPosition(), {0.5f, 0, 0});
        expectNear(c.arm->getRotation(), {0, 0, 0});
        float best = c.goal->getError() + second->getError();
        EXPECT_FALSE(c.joint->translateStep(0, c.goals(), best));
        EXPECT_FALSE(c.joint->rotateStep(0, c.goals(), best));
    }
    // A joint without a parent is skipped; its axes are the unit vectors.
    {
        Chain c({2, 0, 0}, {0, 0, 0});
        Ref<SG::IKJoint> loose = named<SG::IKJoint>("loose");
        openAxes(loose->translation(), -10, 10);
        openAxes(loose->rotation(), -3, 3);
        c.ik->addJoint(loose);
        c.root->update(0);
        expectNear(c.arm->getPosition(), {0, 0, 0});
        float best = c.goal->getError();
        EXPECT_FALSE(loose->translateStep(0, c.goals(), best));
        EXPECT_FALSE(loose->rotateStep(2, c.goals(), best));
        EXPECT_FLOAT_EQ(best, 4);
        expectNear(loose->getAxis(0), {1, 0, 0});
        expectNear(loose->getAxis(1), {0, 1, 0});
        expectNear(loose->getAxis(2), {0, 0, 1});
        loose->refresh();
    }
}

// Targets fuzzed into non-finite places: every step's prediction fails the
// comparison, so nothing moves and nothing turns non-finite.
TEST_F(IKTest, NonFiniteTargetsMoveNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Math::Vector3& at : {Math::Vector3(nan, 0, 0), Math::Vector3(inf, 1, 0), Math::Vector3(-inf, inf, 0)}) {
        Chain c(at, {0.25f, 0, 0}, true);
        openAxes(c.joint->translation(), -10, 10);
        openAxes(c.joint->rotation(), -3, 3);
        c.root->update(0);
        expectNear(c.arm->getPosition(), {0.25f, 0, 0});
        expectNear(c.arm->getRotation(), {0, 0, 0});
    }
}

// Effector "tip" one unit along +X from the arm at the origin, target one
// unit away at angle a from +X about +Z: with u = (1, 0, 0) and v = (cos a,
// sin a, 0), s = (Z x u) . v = sin a and k = -(Z x (Z x u)) . v = cos a, so the
// wanted angle is a itself. Away from 90 degrees a sign slip in k turns the
// wrong way (45 becomes 135 and 135 becomes 45).
TEST_F(IKTest, RotateStepWritesTheBestAngleClamped) {
    const float halfPi = 1.5707963f, quarterPi = 0.78539816f;
    const struct {
        float lo, hi, damping, at, want;
    } cases[] = {{-3, 3, 1, halfPi, halfPi},
                 {-0.5f, 0.5f, 1, halfPi, 0.5f},
                 {-3, 3, 0.5f, halfPi, halfPi / 2},
                 {-3, 0.25f, 1, halfPi, 0.25f},
                 {-3, 3, 1, quarterPi, quarterPi},
                 {-3, 3, 1, 3 * quarterPi, 3 * quarterPi},
                 {-3, 3, 0.5f, 3 * quarterPi, 1.5f * quarterPi},
                 {-3, 0.5f, 1, quarterPi, 0.5f}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "target at " << k.at << ", limits " << k.lo << " " << k.hi
                                        << ", damping " << k.damping);
        Chain c({std::cos(k.at), std::sin(k.at), 0}, {0, 0, 0}, true);
        SG::IKJoint::Axes& a = c.joint->rotation();
        a.enabled[2] = 1;
        a.minimum[2] = k.lo;
        a.maximum[2] = k.hi;
        a.damping[2] = k.damping;
        c.pose();
        expectNear(c.joint->getAxis(2), {0, 0, 1});
        float best = c.goal->getError();
        ASSERT_NEAR(best, 2 - 2 * std::cos(k.at), 1e-5);
        ASSERT_TRUE(c.joint->rotateStep(2, c.goals(), best));
        EXPECT_NEAR(c.arm->getRotation().z, k.want, 1e-5);
        EXPECT_FLOAT_EQ(c.arm->getRotation().x, 0);
        EXPECT_FLOAT_EQ(c.arm->getRotation().y, 0);
        // The predicted error: the tip turned by +want about +Z, at angle
        // at - want from the target.
        EXPECT_NEAR(best, 2 - 2 * std::cos(k.at - k.want), 1e-5);
    }
}

// The step predicts a turn about getAxis(i) by +angle but writes the Euler
// angle, and the node's turn about Z runs the other way: the tip ends below
// the arm, not at the target above it.
TEST_F(IKTest, RotateStepPredictionAndWrittenAngleDisagreeAboutZ) {
    Chain c({0, 1, 0}, {0, 0, 0}, true);
    openAxes(c.joint->rotation(), -3, 3);
    c.pose();
    float best = c.goal->getError();
    ASSERT_TRUE(c.joint->rotateStep(2, c.goals(), best));
    EXPECT_NEAR(best, 0, 1e-6);
    c.joint->refresh();
    c.tip->updateTransform();
    expectNear(c.tip->getWorldPosition(), {0, -1, 0});
    EXPECT_NEAR(c.goal->getError(), 4, 1e-4);
}

// A three-link chain on translation joints: each link's joint moves it
// within limits, the last link is the effector.
TEST_F(IKTest, ThreeLinkTranslationChainFollowsAReachableTarget) {
    Ref<SG::Group> root = named<SG::Group>("root");
    Ref<SG::Group> target = named<SG::Group>("target", {1.5f, 2.5f, -0.5f});
    root->addChild(target);
    Ref<SG::IKController> ik = named<SG::IKController>("ik");
    SG::Node* parent = root.get();
    Ref<SG::Group> last;
    for (int i = 0; i < 3; ++i) {
        Ref<SG::Group> link = named<SG::Group>("link" + std::to_string(i), {0, 1, 0});
        Ref<SG::IKJoint> j = named<SG::IKJoint>("joint" + std::to_string(i));
        openAxes(j->translation(), -0.6f, 1.1f);
        link->addChild(j);
        parent->addChild(link);
        ik->addJoint(j);
        parent = link.get();
        last = link;
    }
    Ref<SG::IKGoal> goal = named<SG::IKGoal>("goal");
    goal->setTarget(target);
    goal->setEffector(last);
    goal->setWeight(1);
    ik->addGoal(goal);
    root->addChild(goal);
    root->addChild(ik);
    root->update(0);
    root->update(0);
    expectNear(last->getWorldPosition(), {1.5f, 2.5f, -0.5f}, 1e-3f);
    for (const Ref<SG::IKJoint>& j : ik->getJoints()) {
        const Math::Vector3 p = j->getParentNode()->getPosition();
        for (float v : {p.x, p.y, p.z}) {
            EXPECT_GE(v, -0.6f);
            EXPECT_LE(v, 1.1f);
        }
    }
}

// Two translation joints on x, link0 carrying link1 (the effector, one up),
// target at (3, 1, 0); link1's joint stops at 1. In list order link0 takes
// the whole way at once; in reverse order link1 goes first to its limit and
// link0 makes up the rest.
TEST_F(IKTest, TheDirectionFlagSetsWhichJointMovesFirst) {
    const struct {
        bool forward;
        float link0, link1;
    } cases[] = {{true, 3, 0}, {false, 2, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.forward ? "forward" : "backward");
        Ref<SG::Group> root = named<SG::Group>("root");
        Ref<SG::Group> target = named<SG::Group>("target", {3, 1, 0});
        Ref<SG::Group> link0 = named<SG::Group>("link0");
        Ref<SG::Group> link1 = named<SG::Group>("link1", {0, 1, 0});
        Ref<SG::IKJoint> joint0 = named<SG::IKJoint>("joint0"), joint1 = named<SG::IKJoint>("joint1");
        Ref<SG::IKGoal> goal = named<SG::IKGoal>("goal");
        Ref<SG::IKController> ik = named<SG::IKController>("ik");
        root->addChild(target);
        root->addChild(link0);
        link0->addChild(joint0);
        link0->addChild(link1);
        link1->addChild(joint1);
        root->addChild(goal);
        root->addChild(ik);
        for (auto [j, hi] : {std::pair<SG::IKJoint*, float>{joint0.get(), 10}, {joint1.get(), 1}}) {
            SG::IKJoint::Axes& a = j->translation();
            a.enabled[0] = 1;
            a.minimum[0] = -10;
            a.maximum[0] = hi;
            a.damping[0] = 1;
        }
        goal->setTarget(target);
        goal->setEffector(link1);
        goal->setWeight(1);
        ik->addJoint(joint0);
        ik->addJoint(joint1);
        ik->addGoal(goal);
        ik->setForward(k.forward);
        root->update(0);
        expectNear(link0->getPosition(), {k.link0, 0, 0});
        expectNear(link1->getPosition(), {k.link1, 1, 0});
        expectNear(link1->getWorldPosition(), {3, 1, 0});
        root->releaseTree();
    }
}

TEST_F(IKTest, ListsTakeEachObjectOnceUpToTheirCaps) {
    Ref<SG::IKController> ik(new SG::IKController);
    Ref<SG::IKJoint> j(new SG::IKJoint);
    ik->addJoint(j);
    ik->addJoint(j);
    ik->addJoint(Ref<SG::IKJoint>());
    EXPECT_EQ(ik->getJoints().size(), 1u);
    for (size_t i = 0; i < SG::IKController::kMaxIKJoints + 10; ++i) {
        ik->addJoint(Ref<SG::IKJoint>(new SG::IKJoint));
        ik->addGoal(Ref<SG::IKGoal>(new SG::IKGoal));
    }
    EXPECT_EQ(ik->getJoints().size(), SG::IKController::kMaxIKJoints);
    EXPECT_EQ(ik->getGoals().size(), SG::IKController::kMaxIKGoals);
    EXPECT_EQ(ik->getJoints()[0], j);
    EXPECT_EQ(ik->getIterations(), 128);
    EXPECT_TRUE(ik->getForward());
}

// The chain's tree written, read back and linked: names find their nodes,
// and writing again gives the same bytes.
TEST_F(IKTest, LinkedTreesRoundTripByteExact) {
    Chain c({1, 2, 3}, {0, 0, 0}, true);
    SG::IKJoint::Axes& t = c.joint->translation();
    SG::IKJoint::Axes& r = c.joint->rotation();
    for (int i = 0; i < 3; ++i) {
        t.enabled[i] = uint8_t(i & 1);
        t.minimum[i] = -1.0f - i;
        t.maximum[i] = 2.0f + i;
        t.damping[i] = 0.25f * i;
        r.enabled[i] = uint8_t(i != 1);
        r.minimum[i] = -0.1f * i;
        r.maximum[i] = 0.3f + i;
        r.damping[i] = 0.9f + i;
    }
    c.goal->setWeight(0.75f);
    const std::string bytes = kxtest::objectBytes(Ref<Core::Streamable>(c.root));
    Ref<SG::Group> again = Core::dynamicRef<SG::Group>(kxtest::readBytes(bytes));
    ASSERT_TRUE(again);
    again->linkTree(again);
    auto ik = Core::dynamicRef<SG::IKController>(again->find("ik"));
    auto goal = Core::dynamicRef<SG::IKGoal>(again->find("goal"));
    auto joint = Core::dynamicRef<SG::IKJoint>(again->find("joint"));
    ASSERT_TRUE(ik && goal && joint);
    ASSERT_EQ(ik->getJoints().size(), 1u);
    EXPECT_EQ(ik->getJoints()[0], joint);
    ASSERT_EQ(ik->getGoals().size(), 1u);
    EXPECT_EQ(ik->getGoals()[0], goal);
    EXPECT_EQ(goal->getTarget(), again->find("target"));
    EXPECT_EQ(goal->getEffector(), again->find("tip"));
    EXPECT_FLOAT_EQ(goal->getWeight(), 0.75f);
    expectSameAxes(joint->translation(), t);
    expectSameAxes(joint->rotation(), r);
    EXPECT_EQ(kxtest::objectBytes(Ref<Core::Streamable>(again)), bytes);

    // Each kind's own form after the node form: joint 3 + 36 + 3 + 36 bytes,
    // goal two names and a float, controller two counts and the names.
    const struct {
        Ref<SG::Node> node;
        size_t own;
    } forms[] = {{joint, 78}, {goal, 7 + 4 + 4}, {ik, 4 + 6 + 4 + 5}};
    for (const auto& f : forms) {
        SG::Group plain;
        plain.setName(f.node->getName());
        std::ostringstream a, b;
        f.node->write(a);
        plain.write(b);
        EXPECT_EQ(a.str().size(), b.str().size() + f.own) << f.node->getName();
    }
}

// Names that find nothing, or a node of another kind, are dropped and
// written as count 0; a goal's missing node is written as "".
TEST_F(IKTest, UnresolvedNamesAreDroppedAndWrittenAsNothing) {
    Ref<SG::Group> root = named<SG::Group>("root");
    root->addChild(named<SG::Group>("impostor"));
    Ref<SG::IKController> ik = named<SG::IKController>("ik");
    ik->addJoint(named<SG::IKJoint>("absent"));
    ik->addJoint(named<SG::IKJoint>("impostor"));
    ik->addGoal(named<SG::IKGoal>("impostor"));
    Ref<SG::IKGoal> goal = named<SG::IKGoal>("goal");
    goal->setTarget(named<SG::Group>("nowhere"));
    goal->setWeight(1);
    root->addChild(ik);
    root->addChild(goal);
    // An unnamed node is not what a missing one's "" finds.
    root->addChild(Ref<SG::Node>(new SG::Group));

    Ref<SG::Group> again = kxtest::roundTrip(root);
    ASSERT_TRUE(again);
    again->linkTree(again);
    auto ik2 = Core::dynamicRef<SG::IKController>(again->find("ik"));
    auto goal2 = Core::dynamicRef<SG::IKGoal>(again->find("goal"));
    ASSERT_TRUE(ik2 && goal2);
    EXPECT_TRUE(ik2->getJoints().empty());
    EXPECT_TRUE(ik2->getGoals().empty());
    EXPECT_FALSE(goal2->getTarget());
    EXPECT_FALSE(goal2->getEffector());
    EXPECT_EQ(goal2->getError(), 0);
    expectNear(goal2->getTargetPosition(), {0, 0, 0});

    Ref<SG::IKController> fresh = named<SG::IKController>("ik");
    EXPECT_EQ(kxtest::objectBytes(Ref<Core::Streamable>(ik2)), kxtest::objectBytes(Ref<Core::Streamable>(fresh)));
    std::ostringstream os;
    goal2->write(os);
    const std::string g = os.str();
    ASSERT_GE(g.size(), 6u);
    EXPECT_EQ(g.substr(g.size() - 6), std::string("\0\0", 2) + std::string("\0\0\x80\x3f", 4));
}

// A scene library whose controller claims 0xFFFFFFFF joint (or goal) names
// and ends after one: the list stops there and the library read fails.
TEST_F(IKTest, NameCountPastTheEndEndsTheLibraryRead) {
    for (const char* list : {"JOINTNAME", "GOALNAME"}) {
        Ref<SG::Group> root = named<SG::Group>("root");
        Ref<SG::IKController> ik = named<SG::IKController>("ik");
        ik->addJoint(named<SG::IKJoint>("JOINTNAME"));
        ik->addGoal(named<SG::IKGoal>("GOALNAME"));
        root->addChild(ik);
        Ref<SG::Scene> scene(new SG::Scene);
        scene->setName("s");
        scene->setRoot(root);
        SG::SceneRegistry::instance().add(scene);
        std::ostringstream os;
        Ref<SG::SceneResource> res(new SG::SceneResource);
        res->write(os);
        SG::SceneRegistry::destroy();

        std::string bytes = os.str();
        const size_t at = bytes.find(list);
        ASSERT_NE(at, std::string::npos);
        ASSERT_GE(at, 4u);
        std::memset(&bytes[at - 4], 0xFF, 4);
        bytes.resize(at + std::strlen(list) + 1);
        std::istringstream is(bytes);
        Ref<SG::SceneResource> back(new SG::SceneResource);
        EXPECT_THROW(back->read(is), std::runtime_error) << list;
        SG::SceneRegistry::destroy();
    }
}

TEST_F(IKTest, FactoryCreatesEachKindByName) {
    for (const char* cls : {"IKController", "IKGoal", "IKJoint"}) {
        Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(cls);
        ASSERT_TRUE(obj) << cls;
        const std::string bytes = kxtest::objectBytes(obj);
        EXPECT_EQ(bytes.compare(0, std::strlen(cls) + 1, std::string(cls) + '\0'), 0) << cls;
        EXPECT_EQ(kxtest::objectBytes(kxtest::readBytes(bytes)), bytes) << cls;
    }
    EXPECT_TRUE(dynamic_cast<SG::IKController*>(Core::CreatorRegistry::instance().create("IKController").get()));
    EXPECT_TRUE(dynamic_cast<SG::IKGoal*>(Core::CreatorRegistry::instance().create("IKGoal").get()));
    EXPECT_TRUE(dynamic_cast<SG::IKJoint*>(Core::CreatorRegistry::instance().create("IKJoint").get()));
}

} // namespace
