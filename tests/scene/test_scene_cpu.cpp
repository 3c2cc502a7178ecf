// Transforms, bounds, controllers, cameras, lights and the draw pass's
// collection and ordering, without OpenGL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/Envelope.h"
#include "core/Stream.h"
#include "core/Variable.h"
#include "scene/Camera.h"
#include "scene/Collector.h"
#include "scene/Controller.h"
#include "scene/Light.h"
#include "scene_support.h"

namespace {

using Core::Ref;
using kxtest::StandIn;

// Exercises the scene graph without OpenGL: node transforms and world bounds, the order in which
// update runs a node, its controllers and its children, transform and field-of-view controllers,
// camera corners and frustum planes, light bounds and stream layout, the scene's camera track, and
// how nodes are collected and sorted for drawing. Each test builds nodes by hand, calls update
// before reading any world value, and checks what getters and streams return. The fixture's
// renderer supplies the viewport size and frustum that cameras and collectors query, and each test
// gets a fresh one.
constexpr float kPi = 3.14159265358979f;
// Used as input that setters and readers must reject, and as a track start or pick time, because
// NaN fails every comparison with a number.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Checks each component against its own absolute tolerance, so a failure reports the axis that is
// off.
void expectNear(const Math::Vector3& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

class SceneCpu : public ::testing::Test {
protected:
    kxtest::SceneFactory factory;
    kxtest::HeadlessRenderer renderer;
};

TEST_F(SceneCpu, TransformsComposeAboutThePivotAndBoundsUseTheLargestSignedScale) {
    Ref<SG::Group> n(new SG::Group);
    n->setPivot({1, 0, 0});
    n->setRotation({kPi / 2, 0, 0});
    n->update(0);
    // The origin lies one unit from the pivot along -x. A quarter turn carries that offset to (0,
    // 0, -1), and adding the pivot back gives (1, 0, -1), so the rotation happens about the pivot
    // and not about the origin.
    expectNear(Math::transformPoint(n->getWorldMatrix(), Math::Vector3()), 1, 0, -1);

    // The radius follows the largest signed scale component: 3 for (2, 1, 3) and (1, 3, 2), but 1
    // for (-4, 1, 1), because -4 is smaller than 1 and the mirrored axis is not compared by
    // magnitude.
    struct { Math::Vector3 scale; float radius; } cases[] = {{{2, 1, 3}, 3}, {{1, 3, 2}, 3}, {{-4, 1, 1}, 1}};
    for (const auto& c : cases) {
        Ref<SG::Group> parent(new SG::Group);
        Ref<SG::Group> child(new SG::Group);
        parent->addChild(child);
        child->setScale(c.scale);
        child->setPosition({0, 5, 0});
        // Only the parent is updated, yet the child's world bounds are read afterwards, so
        // updating a parent must also recompose its children.
        parent->update(0);
        EXPECT_FLOAT_EQ(child->getWorldBounds().getRadius(), c.radius);
        expectNear(child->getWorldBounds().getCenter(), 0, 5, 0);
    }

    Ref<SG::Group> parent(new SG::Group);
    Ref<SG::Group> child(new SG::Group);
    parent->addChild(child);
    parent->setRotation({0.5f, 0, 0});
    child->setRotation({0.25f, 0.1f, 0});
    parent->setScale({2, 3, 4});
    child->setScale({0.5f, 1, 2});
    parent->update(0);
    // World rotation adds the angles per component (0.5 + 0.25, 0 + 0.1), while world scale
    // multiplies them (2 * 0.5, 3 * 1, 4 * 2).
    expectNear(child->getWorldRotation(), 0.75f, 0.1f, 0);
    expectNear(child->getWorldScale(), 1, 3, 8);
}

TEST_F(SceneCpu, UpdateRunsSelfControllersMatricesThenChildrenInListOrder) {
    std::vector<std::string> log;
    // A controller that logs, and checks that the owner's matrices are not yet
    // recomposed when it runs.
    struct Probe : SG::Controller {
        std::vector<std::string>* log = nullptr;
        std::string name;
        void apply(float) override {
            auto* node = dynamic_cast<SG::Node*>(getOwner().get());
            // The world x reads 0 only while the owner's world matrix still predates the position
            // set on it, which is how the probe tells stale from fresh.
            log->push_back("apply " + name + (node && node->getWorldPosition().x == 0 ? " stale" : " fresh"));
        }
    };
    Ref<StandIn> root(new StandIn("root", &log));
    Ref<StandIn> a(new StandIn("a", &log));
    Ref<StandIn> b(new StandIn("b", &log));
    Ref<StandIn> a1(new StandIn("a1", &log));
    root->addChild(a);
    root->addChild(b);
    a->addChild(a1);
    Ref<Probe> p1(new Probe), p2(new Probe);
    p1->log = p2->log = &log;
    p1->name = "1";
    p2->name = "2";
    // A non-zero position makes the stale check meaningful, because after recomposition the root's
    // world x becomes 3.
    root->setPosition({3, 0, 0});
    root->addController(p1);
    root->addController(p2);
    root->addController(p1);  // the very controller again: ignored
    EXPECT_EQ(root->getControllers().size(), 2u);
    root->update(0);
    // The node's own update logs first, then each controller in insertion order with matrices
    // still stale, then the subtree depth first: a and its child a1 before b.
    const std::vector<std::string> want = {"update root", "apply 1 stale", "apply 2 stale", "update a",
                                           "update a1",   "update b"};
    EXPECT_EQ(log, want);
    // The grandchild inherits the root's translation, so the root's matrices were composed before
    // its children ran.
    expectNear(a1->getWorldPosition(), 3, 0, 0);
}

TEST_F(SceneCpu, TransformControllersApplyInTheSameFrameAndTheLastOneAnswersGetters) {
    Ref<SG::Group> n(new SG::Group);
    n->setPosition({9, 9, 9});
    // No controller: the stored values whatever the time.
    expectNear(n->getPositionAt(100), 9, 9, 9);
    expectNear(n->getRotationAt(-3), 0, 0, 0);
    expectNear(n->getPivotAt(5), 0, 0, 0);

    Ref<SG::TransformController> first(new SG::TransformController);
    Ref<SG::TransformController> second(new SG::TransformController);
    // find returns the controller's variable by name, and dynamicRef casts it to the vector kind
    // so a value or an envelope can be set on it.
    Core::dynamicRef<Core::Vector3Variable>(first->find("Position"))->setValue(1, 0, 0);
    Core::dynamicRef<Core::Vector3Variable>(first->find("Scale"))->setValue(2, 2, 2);
    const float t[] = {0, 10};
    Ref<Math::Vector3Envelope> env(new Math::Vector3Envelope);
    // Keys are created as (value, time): 0 at time 0 and 20 at time 10. The x component therefore
    // interpolates to 10 at time 5 and to 4 at time 2.
    for (int i = 0; i < 2; ++i) env->getComponent(0)->insertKey(Math::createLinearKey(t[i] * 2, t[i]));
    Core::dynamicRef<Core::Vector3Variable>(second->find("Position"))->setEnvelope(env);
    Core::dynamicRef<Core::Vector3Variable>(second->find("Rotation"))->setValue(0.5f, 0, 0);
    n->addController(first);
    n->addController(second);
    // When two transform controllers are present, getTransformController reports the one added
    // last.
    EXPECT_EQ(n->getTransformController(), second);
    EXPECT_EQ(first->getLabel(), "Transform");
    n->update(5);
    // The second wrote last: position from its envelope, its own scale (1).
    expectNear(n->getPosition(), 10, 0, 0);
    expectNear(n->getScale(), 1, 1, 1);
    expectNear(n->getWorldPosition(), 10, 0, 0);
    expectNear(n->getRotation(), 0.5f, 0, 0);
    // The At getters evaluate the last controller at the requested time and leave the stored
    // position as it was after update(5).
    expectNear(n->getPositionAt(2), 4, 0, 0);
    expectNear(n->getRotationAt(2), 0.5f, 0, 0);
}

// The controller keeps its variables between frames: whatever replaces one
// later (a new variable, another kind, a second controller) must be what the
// next update uses.
TEST_F(SceneCpu, TransformControllerFollowsVariablesReplacedAfterItsFirstApply) {
    Ref<SG::Group> n(new SG::Group);
    Ref<SG::TransformController> tc(new SG::TransformController);
    n->addController(tc);
    Core::dynamicRef<Core::Vector3Variable>(tc->find("Position"))->setValue(1, 0, 0);
    n->update(0);
    expectNear(n->getPosition(), 1, 0, 0);

    // A new variable under the same name replaces the one evaluated so far.
    Ref<Core::Vector3Variable> position(new Core::Vector3Variable);
    position->setValue(3, 0, 0);
    tc->addVariable("Position", position, "position");
    n->update(0);
    expectNear(n->getPosition(), 3, 0, 0);
    expectNear(n->getPositionAt(0), 3, 0, 0);

    // An envelope given to the variable in place is followed too (its empty
    // components give 0).
    Ref<Math::Vector3Envelope> env(new Math::Vector3Envelope);
    // Only component 1 has keys, 0 at time 0 and 8 at time 4, so at time 2 y interpolates to 4.
    env->getComponent(1)->insertKey(Math::createLinearKey(0, 0));
    env->getComponent(1)->insertKey(Math::createLinearKey(8, 4));
    position->setEnvelope(env);
    n->update(2);
    expectNear(n->getPosition(), 0, 4, 0);

    // "Rotation" of another kind writes nothing: the rotation takes what the
    // pivot's evaluation left in the scratch value.
    Core::dynamicRef<Core::Vector3Variable>(tc->find("PivotPoint"))->setValue(0.25f, 0, 0);
    Ref<Core::FloatVariable> notAVector(new Core::FloatVariable);
    notAVector->setValue(7);
    tc->addVariable("Rotation", notAVector, "rotation");
    n->update(0);
    expectNear(n->getRotation(), 0.25f, 0, 0);
    // Alone, it gives what the last evaluation (the scale) left.
    expectNear(n->getRotationAt(0), 1, 1, 1);

    // A second controller added after the first updates runs after it.
    Ref<SG::TransformController> later(new SG::TransformController);
    Core::dynamicRef<Core::Vector3Variable>(later->find("Position"))->setValue(7, 0, 0);
    n->addController(later);
    n->update(0);
    expectNear(n->getPosition(), 7, 0, 0);
    // Adding the later controller does not disturb the first one; both stay attached, and the
    // later one's position wins.
    EXPECT_EQ(n->getControllers().size(), 2u);
}

TEST_F(SceneCpu, FieldOfViewClampsThroughSetterReadAndController) {
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    // The setter clamps to [1, 179]. NaN is ignored, so the 60 set by the row before stays.
    struct { float in, want; } setter[] = {{0.5f, 1}, {200, 179}, {179, 179}, {60, 60}, {kNaN, 60}};
    for (const auto& c : setter) {
        cam->setFieldOfView(c.in);
        EXPECT_FLOAT_EQ(cam->getFieldOfView(), c.want) << c.in;
    }

    // Reading clamps the same way, but a NaN read from the stream falls back to 45 instead of
    // keeping an earlier value.
    struct { float stored, want; } read[] = {{0, 1}, {200, 179}, {kNaN, 45}};
    for (const auto& c : read) {
        Ref<SG::PerspectiveCamera> src(new SG::PerspectiveCamera);
        std::ostringstream os;
        src->write(os);
        std::string bytes = os.str();
        // The field of view is the stream's last float.
        std::memcpy(&bytes[bytes.size() - 4], &c.stored, 4);
        Ref<SG::PerspectiveCamera> back(new SG::PerspectiveCamera);
        std::istringstream is(bytes);
        back->read(is);
        EXPECT_FLOAT_EQ(back->getFieldOfView(), c.want) << c.stored;
    }

    // The controller's value passes through the same clamp, so -7 becomes 1 and 200 becomes 179.
    struct { float value, want; } ctl[] = {{0.5f, 1}, {200, 179}, {45, 45}, {-7, 1}};
    for (const auto& c : ctl) {
        Ref<SG::PerspectiveCamera> owner(new SG::PerspectiveCamera);
        Ref<SG::FieldOfViewController> fov(new SG::FieldOfViewController);
        EXPECT_EQ(fov->getLabel(), "FOV");
        Core::dynamicRef<Core::FloatVariable>(fov->find("Field Of View"))->setValue(c.value);
        owner->addController(fov);
        owner->update(0);
        EXPECT_FLOAT_EQ(owner->getFieldOfView(), c.want) << c.value;
    }

    // Other owners are left alone; without an owner nothing happens.
    Ref<SG::OrthographicCamera> ortho(new SG::OrthographicCamera);
    Ref<SG::FieldOfViewController> fov(new SG::FieldOfViewController);
    // Called with no owner, it is expected to have no effect. On an orthographic owner the
    // controller then leaves the 256 extents unchanged.
    fov->apply(0);
    ortho->addController(fov);
    ortho->update(0);
    EXPECT_FLOAT_EQ(ortho->getWidth(), 256);
    EXPECT_FLOAT_EQ(ortho->getHeight(), 256);
    EXPECT_FLOAT_EQ(ortho->getDepth(), 256);
}

TEST_F(SceneCpu, PerspectiveCornersAndFrustumFollowTheViewportAspect) {
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    // A 90-degree field of view makes the half-extent equal to the distance, so the near corner at
    // distance 1 is (1, -1, 1) and the far corner at 256 is (-256, 256, 256).
    cam->setFieldOfView(90);
    cam->update(0);
    renderer.setViewportSize(100, 100);
    renderer.resetViewport();
    Math::Vector3 c[8];
    cam->computeCorners(c);
    expectNear(c[0], 1, -1, 1);
    expectNear(c[7], -256, 256, 256, 1e-3f);

    // A rectangle without width: aspect 1 as well.
    renderer.setViewportSize(0, 100);
    renderer.resetViewport();
    cam->computeCorners(c);
    expectNear(c[0], 1, -1, 1);

    renderer.setViewportSize(200, 100);
    renderer.resetViewport();
    cam->computeCorners(c);
    // At 200 x 100 the aspect is 2, so x at the near plane reaches twice the y extent, and corner
    // 1 sits at x = -2.
    expectNear(c[1], -2, -1, 1);

    // The six planes through the corners all face one way: a point on the
    // view axis between near and far lies on the same side of each.
    Vis::Frustum f;
    cam->computeFrustum(f);
    for (int i = 0; i < 6; ++i) {
        const Math::Plane& pl = f.getPlane(i);
        // Each plane is evaluated at the point (0, 0, 100) on the view axis. Its normal must also
        // be unit length, so that the value is a true distance.
        EXPECT_LT(pl.c * 100 + pl.d, 0) << "plane " << i;
        EXPECT_NEAR(pl.a * pl.a + pl.b * pl.b + pl.c * pl.c, 1, 1e-4f);
    }
}

TEST_F(SceneCpu, LightBoundsAndTheNewSpotLightsStreamTail) {
    auto spotRadius = [](float c, float l, float q) {
        Ref<SG::SpotLight> s(new SG::SpotLight);
        s->setAttenuation(c, l, q);
        return kxtest::roundTrip(s)->getBounds().getRadius();
    };
    EXPECT_FLOAT_EQ(spotRadius(1, 0.5f, 0), 5);
    EXPECT_FLOAT_EQ(spotRadius(1, 0, 0.1f), 10240);
    auto pointRadius = [](float range) {
        Ref<SG::PointLight> p(new SG::PointLight);
        p->setRange(range);
        return kxtest::roundTrip(p)->getBounds().getRadius();
    };
    EXPECT_FLOAT_EQ(pointRadius(0.5f), 20);
    EXPECT_FLOAT_EQ(pointRadius(3), 60);
    // Directional and projective lights report fixed radii, 10240 and 1, straight from a new
    // object with no stream involved.
    EXPECT_FLOAT_EQ(Ref<SG::DirectionalLight>(new SG::DirectionalLight)->getBounds().getRadius(), 10240);
    EXPECT_FLOAT_EQ(Ref<SG::ProjectiveLight>(new SG::ProjectiveLight)->getBounds().getRadius(), 1);

    Ref<SG::SpotLight> fresh(new SG::SpotLight);
    std::ostringstream os;
    fresh->write(os);
    const std::string bytes = os.str();
    // The last 20 bytes are five native-order floats that a fresh spot light writes at the end of
    // its stream. The assert keeps substr in range if the stream is short.
    ASSERT_GE(bytes.size(), 20u);
    const float want[] = {90, 1, 1, 0, 0};
    EXPECT_EQ(bytes.substr(bytes.size() - 20), std::string(reinterpret_cast<const char*>(want), 20));

    // Spot lights are renderable and drawn in the normal pass, while point lights are flagged to
    // be drawn late.
    EXPECT_TRUE(fresh->getRenderable());
    EXPECT_FALSE(fresh->getDrawnLate());
    EXPECT_TRUE(Ref<SG::PointLight>(new SG::PointLight)->getDrawnLate());
}

// A scene's stream with a root group holding cameras named A and B, and the
// given track entries in their stored order.
std::string sceneBytes(const std::vector<std::pair<std::string, float>>& track) {
    // The stream is built by hand in the order Scene::read consumes it: a string, the root object,
    // an entry count, then name and start pairs. This lets tests store entries unsorted or under
    // names no camera has.
    Ref<SG::Group> root(new SG::Group);
    root->setName("root");
    for (const char* n : {"A", "B"}) {
        Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
        cam->setName(n);
        root->addChild(cam);
    }
    std::ostringstream os;
    Core::writeString(os, "s");
    Core::writeObject(os, Ref<SG::Node>(root));
    Core::writeU32(os, static_cast<uint32_t>(track.size()));
    for (const auto& e : track) {
        Core::writeString(os, e.first);
        Core::writeFloat(os, e.second);
    }
    return os.str();
}

Ref<SG::Scene> readScene(const std::string& bytes) {
    Ref<SG::Scene> s(new SG::Scene);
    std::istringstream is(bytes);
    s->read(is);
    return s;
}

// An empty pick maps to "-", so the expected names in the tables can express "no camera".
std::string cameraName(const Ref<SG::Node>& n) { return n ? n->getName() : "-"; }

TEST_F(SceneCpu, CameraTrackPicksTheLastEntryStartedSortedStablyWithNaNLast) {
    struct Case {
        std::vector<std::pair<std::string, float>> track;
        std::vector<std::pair<float, std::string>> picks;
    } cases[] = {
        {{{"A", 0}, {"B", 10}}, {{5, "A"}, {10, "B"}, {12, "B"}, {-1, "-"}}},
        {{{"B", 10}, {"A", 0}}, {{5, "A"}, {10, "B"}, {12, "B"}, {-1, "-"}}},
        {{{"A", 10}}, {{0, "A"}, {-50, "A"}, {kNaN, "A"}}},
        {{{"B", kNaN}, {"A", 0}}, {{5, "A"}, {1e30f, "A"}, {-1, "-"}, {kNaN, "-"}}},
        // Equal starts: the one stored last wins.
        {{{"A", 3}, {"B", 3}}, {{3, "B"}, {2, "-"}}},
        // A name that finds nothing gives an empty camera.
        {{{"A", 0}, {"nobody", 5}}, {{6, "-"}, {1, "A"}}},
    };
    // For each time, the scene picks the last entry in sorted order whose start is at or before
    // that time. A time before every start picks nothing, yet a lone entry answers any time, even
    // -50 and NaN. An entry with a NaN start sorts last and is never reached.
    for (const Case& c : cases) {
        Ref<SG::Scene> s = readScene(sceneBytes(c.track));
        for (const auto& p : c.picks) EXPECT_EQ(cameraName(s->cameraAt(p.first)), p.second) << p.first;
    }

    Ref<SG::Scene> s = readScene(sceneBytes({{"B", kNaN}, {"A", 0}, {"B", 4}}));
    // The sort is stable and puts NaN last: starts 0 and 4 come first, and the NaN start ends the
    // list.
    ASSERT_EQ(s->getTrack().size(), 3u);
    EXPECT_EQ(s->getTrack()[0].start, 0);
    EXPECT_EQ(s->getTrack()[1].start, 4);
    EXPECT_TRUE(std::isnan(s->getTrack()[2].start));

    // update keeps the previous camera when the pick is empty.
    Ref<SG::Scene> u = readScene(sceneBytes({{"A", 0}, {"B", 10}}));
    u->update(12);
    EXPECT_EQ(cameraName(u->getCurrentCamera()), "B");
    // At -1 the pick is empty, so update keeps B instead of clearing the camera.
    u->update(-1);
    EXPECT_EQ(cameraName(u->getCurrentCamera()), "B");

    // No root or no entries: empty.
    EXPECT_FALSE(Ref<SG::Scene>(new SG::Scene)->cameraAt(0));
    // A default scene with no root and a scene with an empty track both pick nothing.
    EXPECT_FALSE(readScene(sceneBytes({}))->cameraAt(0));
}

TEST_F(SceneCpu, TrackEntriesThatFoundNoCameraWriteTheirStoredName) {
    const std::string bytes = sceneBytes({{"A", 0}, {"ghost", 2}, {"B", 1}});
    Ref<SG::Scene> s = readScene(bytes);
    std::ostringstream os;
    s->write(os);
    // Sorted on read: A 0, B 1, ghost 2.
    EXPECT_EQ(os.str(), sceneBytes({{"A", 0}, {"B", 1}, {"ghost", 2}}));
    // Writing the reread stream gives identical bytes, so the sorted form stays fixed through
    // repeated round trips.
    std::ostringstream again;
    readScene(os.str())->write(again);
    EXPECT_EQ(again.str(), os.str());
}

TEST_F(SceneCpu, DrawOrderPutsDrawnLateLastAndKeysAscendingSwitchesHide) {
    renderer.acceptEverything();
    std::vector<std::string> log;
    Ref<SG::Group> root(new SG::Group);
    Ref<StandIn> p(new StandIn("P", &log)), q(new StandIn("Q", &log)), r(new StandIn("R", &log));
    p->setDrawnLate(true);
    p->setPosition({5, 0, 0});
    q->setPosition({7, 0, 0});
    r->setPosition({2, 0, 0});
    for (auto& n : {p, q, r}) root->addChild(n);
    Ref<SG::Switch> sw(new SG::Switch);
    Ref<SG::Group> under(new SG::Group);
    Ref<StandIn> hidden(new StandIn("hidden", &log));
    under->addChild(hidden);
    sw->addChild(under);
    root->addChild(sw);
    Ref<StandIn> culled(new StandIn("culled", &log));
    // A node that is not renderable is never taken, and its depth key stays at the default.
    culled->setRenderable(false);
    root->addChild(culled);

    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(root);
    scene->update(0);
    // The switch's subtree is updated, never collected.
    EXPECT_NE(std::find(log.begin(), log.end(), "update hidden"), log.end());

    SG::CameraCollector collector({1, 0, 0});
    std::vector<SG::Node*> list;
    scene->collect(collector, list);
    std::vector<std::string> order;
    for (auto& n : list) order.push_back(n->getName());
    // Keys ascend from R (2) to Q (7). P comes last despite its smaller key, because drawn-late
    // nodes follow all others.
    EXPECT_EQ(order, (std::vector<std::string>{"R", "Q", "P"}));
    // Collection stores a key on every node it takes, and 7 is the value stored for Q.
    EXPECT_FLOAT_EQ(q->getDepthKey(), 7);
    EXPECT_FLOAT_EQ(culled->getDepthKey(), SG::Node::kDefaultDepthKey);

    // With an active child the switch exposes just that one.
    sw->setActiveChild(under);
    list.clear();
    scene->collect(collector, list);
    // The list holds the three earlier nodes plus hidden from the active subtree.
    EXPECT_EQ(list.size(), 4u);

    // Outside the frustum nothing is taken, and the keys stay.
    Vis::Frustum none;
    // A zero normal makes every plane give the same value for every point, so every node falls on
    // the rejected side.
    for (int i = 0; i < 6; ++i) none.setPlane(i, Math::Plane(0, 0, 0, -10));
    renderer.setFrustum(none);
    list.clear();
    // A key set by hand must survive a collection that takes nothing.
    r->setDepthKey(-3);
    scene->collect(collector, list);
    EXPECT_TRUE(list.empty());
    EXPECT_FLOAT_EQ(r->getDepthKey(), -3);
}

TEST_F(SceneCpu, OrderingPutsNaNKeysAfterEveryNumberAndKeepsTiesInCollectionOrder) {
    // Takes every renderable node with the key it already has.
    struct TakeAll : SG::Collector {
        // Returns Take together with Descend for renderable nodes, and Descend alone otherwise, so
        // the walk reaches every child.
        uint8_t classify(SG::Node* n) override { return n->getRenderable() ? Take | Descend : Descend; }
    };
    Ref<SG::Group> root(new SG::Group);
    const std::pair<const char*, float> nodes[] = {{"n1", kNaN}, {"a", 1}, {"n2", kNaN}, {"b", -1}, {"c", 1}};
    for (const auto& e : nodes) {
        Ref<StandIn> n(new StandIn(e.first));
        n->setDepthKey(e.second);
        root->addChild(n);
    }
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(root);
    TakeAll all;
    std::vector<SG::Node*> list;
    scene->collect(all, list);
    std::vector<std::string> order;
    for (auto& n : list) order.push_back(n->getName());
    // -1 comes first, then a and c (both 1) in insertion order, then both NaN keys, also in
    // insertion order.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "n1", "n2"}));
}

} // namespace
