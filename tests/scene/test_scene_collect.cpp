// Collection from the records of the last update pass against the walk over
// the nodes: the same nodes, the same order (ties and NaN keys included) and
// the same depth keys, on trees with switches, drawn-late, culled and
// unrenderable nodes, and trees edited between and during frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "scene/Collector.h"
#include "scene_support.h"

namespace {

using Core::Ref;
using kxtest::StandIn;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A camera collector of a derived kind: scenes walk the tree for it.
struct WalkingCollector : SG::CameraCollector {
    using SG::CameraCollector::CameraCollector;
    uint8_t classify(SG::Node* n) override {
        ++classified;
        return SG::CameraCollector::classify(n);
    }
    int classified = 0;
};

// A child that is not a scene-graph node: neither pass looks below it.
struct PlainChild : Core::Node {
    void init() override {}
    void cleanup() override {}
};

// Moves its parent during the update pass, as joint solvers do.
struct ParentNudger : SG::Node {
    void updateSelf(float) override {
        if (SG::Node* p = getParentNode()) {
            p->setPosition(p->getPosition() + Math::Vector3(1, 0, 0));
            p->updateTransform();
        }
    }
};

struct Random {
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u; }
    int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }
    // Few distinct values, so that keys tie; now and then NaN (the whole
    // subtree follows), -0 or +0.
    float coordinate() {
        const int k = below(1000);
        if (k == 0) return kNaN;
        if (k < 30) return -0.0f;
        return static_cast<float>(below(9) - 4) * 2.5f;
    }
};

struct Built {
    Ref<SG::Group> root;
    std::vector<Ref<SG::Node>> nodes;
    std::vector<Ref<SG::Switch>> switches;
    std::vector<int> switchIndex;  // in nodes
};

Built buildTree(int n, uint32_t seed) {
    Random rnd{seed};
    Built t;
    t.root = Ref<SG::Group>(new SG::Group);
    t.nodes.push_back(t.root);
    for (int i = 1; i < n; ++i) {
        Ref<SG::Node> node;
        const int kind = rnd.below(20);
        if (kind == 0) {
            Ref<SG::Switch> sw(new SG::Switch);
            sw->setRenderable(rnd.below(2) == 0);
            t.switches.push_back(sw);
            t.switchIndex.push_back(i);
            node = sw;
        } else if (kind < 5) {
            node = Ref<SG::Node>(new SG::Group);
        } else {
            node = Ref<SG::Node>(new StandIn("n" + std::to_string(i)));
            node->setRenderable(rnd.below(8) != 0);
        }
        node->setDrawnLate(rnd.below(10) == 0);
        node->setPosition({rnd.coordinate(), rnd.coordinate(), rnd.coordinate()});
        node->setBounds(Vis::BoundingSphere(Math::Vector3(), static_cast<float>(rnd.below(4))));
        // Now and then a parent among the last few, so that trees grow deep
        // too, else any.
        const int count = static_cast<int>(t.nodes.size());
        const int parent = rnd.below(4) == 0 ? count - 1 - rnd.below(std::min(count, 4)) : rnd.below(count);
        t.nodes[parent]->addChild(node);
        t.nodes.push_back(node);
    }
    // A plain child with a renderable node below it.
    Ref<PlainChild> plain(new PlainChild);
    plain->addChild(Ref<SG::Node>(new StandIn("below plain")));
    t.root->addChild(plain);
    // Active children: one of the switch's own, one from elsewhere (made
    // after the switch, so never above it), none.
    for (size_t i = 0; i < t.switches.size(); ++i) {
        const Ref<SG::Switch>& sw = t.switches[i];
        const auto& kids = sw->getChildren();
        const int later = static_cast<int>(t.nodes.size()) - 1 - t.switchIndex[i];
        if (i % 3 == 0 && !kids.empty())
            sw->setActiveChild(Core::dynamicRef<SG::Node>(kids[kids.size() / 2]));
        else if (i % 3 == 1 && later > 0)
            sw->setActiveChild(t.nodes[t.switchIndex[i] + 1 + rnd.below(later)]);
    }
    return t;
}

class SceneCollect : public ::testing::Test {
protected:
    SceneCollect() {
        // Two planes x >= 0 and four that hold everything: a sphere wholly
        // at negative x is culled.
        Vis::Frustum f;
        for (int i = 0; i < 6; ++i) f.setPlane(i, i < 2 ? Math::Plane(1, 0, 0, 0) : Math::Plane(0, 0, 0, 1));
        renderer->setFrustum(f);
    }

    struct Result {
        std::vector<SG::Node*> order;
        std::vector<float> keys;  // every node's depth key afterwards
    };

    std::vector<float> keysOf(const Built& t) {
        std::vector<float> keys;
        for (const auto& n : t.nodes) keys.push_back(n->getDepthKey());
        return keys;
    }
    void resetKeys(const Built& t) {
        for (const auto& n : t.nodes) n->setDepthKey(-12345);
    }

    // The scene's own collection with a camera collector.
    Result collected(SG::Scene& scene, const Built& t) {
        resetKeys(t);
        SG::CameraCollector c(view);
        Result r;
        scene.collect(c, r.order);
        r.keys = keysOf(t);
        return r;
    }

    // The walk over the nodes, ordered here by a stable sort: normally
    // drawn first, then by key with NaN last.
    Result walked(SG::Scene& scene, const Built& t) {
        resetKeys(t);
        WalkingCollector c(view);
        c.setRoot(scene.getRoot());
        std::vector<SG::Collector::Taken> taken;
        c.collect(taken);
        std::stable_sort(taken.begin(), taken.end(), [](const SG::Collector::Taken& a, const SG::Collector::Taken& b) {
            if (a.late != b.late) return !a.late;
            if (std::isnan(a.key)) return false;
            return std::isnan(b.key) || a.key < b.key;
        });
        Result r;
        for (const auto& it : taken) r.order.push_back(it.node);
        r.keys = keysOf(t);
        // And the scene's collection with that collector walks too.
        WalkingCollector again(view);
        std::vector<SG::Node*> list;
        scene.collect(again, list);
        EXPECT_GT(again.classified, 0);
        EXPECT_EQ(list, r.order);
        return r;
    }

    void expectSame(SG::Scene& scene, const Built& t, bool fromRecords, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(scene.isRecordingCurrent(), fromRecords);
        const Result fast = collected(scene, t);
        const Result slow = walked(scene, t);
        EXPECT_EQ(fast.order, slow.order);
        ASSERT_EQ(fast.keys.size(), slow.keys.size());
        for (size_t i = 0; i < fast.keys.size(); ++i) {
            if (std::isnan(slow.keys[i])) {
                EXPECT_TRUE(std::isnan(fast.keys[i])) << i;
            } else {
                EXPECT_EQ(fast.keys[i], slow.keys[i]) << i;
            }
        }
        taken = fast.order.size();
    }

    kxtest::SceneFactory factory;
    std::unique_ptr<kxtest::HeadlessRenderer> renderer = std::make_unique<kxtest::HeadlessRenderer>();
    Math::Vector3 view{0.3f, -0.5f, 0.8f};
    size_t taken = 0;
};

TEST_F(SceneCollect, RecordsGiveWhatTheWalkGivesOnMixedTrees) {
    // A short list and one long enough for the radix ordering.
    for (const int n : {40, 3000}) {
        SCOPED_TRACE(n);
        Built t = buildTree(n, 7u + static_cast<uint32_t>(n));
        Ref<SG::Scene> scene(new SG::Scene);
        scene->setRoot(t.root);
        expectSame(*scene, t, false, "never updated");
        for (int frame = 0; frame < 2; ++frame) {
            scene->update(static_cast<float>(frame));
            expectSame(*scene, t, true, "updated");
        }
        if (n > 1000) {
            EXPECT_GT(taken, 300u);
        }
        EXPECT_GT(taken, 0u);
        // The walk's collection changes no records: they stay usable.
        expectSame(*scene, t, true, "collected again");
    }
}

TEST_F(SceneCollect, EditsBetweenFramesFallBackToTheWalkUntilTheNextUpdate) {
    Built t = buildTree(600, 99u);
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(t.root);
    ASSERT_FALSE(t.switches.empty());
    Ref<SG::Node> leaf = t.nodes.back();
    Ref<SG::Scene> second(new SG::Scene);
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits = {
        {"drawn late", [&] { for (size_t i = 1; i < t.nodes.size(); i += 7) t.nodes[i]->setDrawnLate(!t.nodes[i]->getDrawnLate()); }},
        {"renderable", [&] { for (size_t i = 1; i < t.nodes.size(); i += 5) t.nodes[i]->setRenderable(!t.nodes[i]->getRenderable()); }},
        {"switch", [&] { t.switches[0]->setActiveChild(leaf); }},
        {"child added",
         [&] {
             Ref<StandIn> added(new StandIn("added"));
             added->setPosition({3, 1, 1});
             added->update(0);
             t.nodes[3]->addChild(added);
             t.nodes.push_back(added);
         }},
        {"subtree updated alone",
         [&] {
             t.nodes[2]->setPosition({-50, 0, 0});
             t.nodes[2]->update(0);
         }},
        {"bounds of one node",
         [&] {
             leaf->setBounds(Vis::BoundingSphere(Math::Vector3(), 1000));
             leaf->updateWorldBounds();
         }},
        {"another scene over a shared subtree",
         [&] {
             t.nodes[1]->setPosition({8, 0, 0});
             second->setRoot(t.nodes[1]);
             second->update(0);
         }},
        {"root replaced", [&] { scene->setRoot(t.root); }},
    };
    float time = 0;
    for (const Edit& e : edits) {
        scene->update(time += 1);
        expectSame(*scene, t, true, e.what);
        e.apply();
        expectSame(*scene, t, false, e.what);
    }
    scene->update(time + 1);
    expectSame(*scene, t, true, "after the edits");
}

TEST_F(SceneCollect, PassesThatReachOtherNodesOrVisitANodeTwiceAreNotUsed) {
    Built t = buildTree(300, 5u);
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(t.root);

    // A node that moves its parent after the parent was recorded.
    Ref<ParentNudger> nudger(new ParentNudger);
    t.nodes[4]->setRenderable(true);
    t.nodes[4]->addChild(nudger);
    scene->update(0);
    expectSame(*scene, t, false, "parent moved during the pass");

    // A node listed under two parents is visited twice in one pass.
    Built d = buildTree(300, 6u);
    Ref<SG::Scene> dag(new SG::Scene);
    dag->setRoot(d.root);
    Ref<StandIn> shared(new StandIn("shared"));
    d.nodes[10]->addChild(shared);
    d.nodes[20]->addChild(shared);
    d.nodes.push_back(shared);
    dag->update(0);
    expectSame(*dag, d, false, "a node under two parents");
}

TEST_F(SceneCollect, LongListsOrderAsTheStableSortWithSignedZerosAndEveryNaNEqual) {
    // Takes every renderable node with the key it already has.
    struct TakeAll : SG::Collector {
        uint8_t classify(SG::Node* n) override { return n->getRenderable() ? Take | Descend : Descend; }
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float keys[] = {1.5f, -0.0f, 0.0f, kNaN, -kNaN, std::nanf("7"), inf, -inf, -1.5f, 3e38f, -3e38f,
                          1e-45f, -1e-45f, 1.5f, 2.0f, -2.0f, 0.0f, 65536.5f, -65536.5f, 1e-30f};
    for (const int n : {20, 257, 2000}) {
        SCOPED_TRACE(n);
        Random rnd{static_cast<uint32_t>(n)};
        Ref<SG::Group> root(new SG::Group);
        std::vector<SG::Collector::Taken> expected;
        for (int i = 0; i < n; ++i) {
            Ref<StandIn> node(new StandIn);
            node->setDepthKey(keys[rnd.below(static_cast<int>(std::size(keys)))]);
            node->setDrawnLate(rnd.below(3) == 0);
            root->addChild(node);
            expected.push_back({node.get(), node->getDepthKey(), node->getDrawnLate()});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const SG::Collector::Taken& a, const SG::Collector::Taken& b) {
                             if (a.late != b.late) return !a.late;
                             if (std::isnan(a.key)) return false;
                             return std::isnan(b.key) || a.key < b.key;
                         });
        Ref<SG::Scene> scene(new SG::Scene);
        scene->setRoot(root);
        TakeAll all;
        std::vector<SG::Node*> list;
        scene->collect(all, list);
        ASSERT_EQ(list.size(), expected.size());
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], expected[i].node) << i;
    }
}

TEST_F(SceneCollect, WithoutAFrustumNothingIsTakenEitherWay) {
    Built t = buildTree(500, 3u);
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(t.root);
    scene->update(0);
    // No current renderer: the collector has no frustum.
    renderer.reset();
    ASSERT_EQ(Rend::Renderer::current(), nullptr);
    expectSame(*scene, t, true, "no renderer");
    EXPECT_EQ(taken, 0u);
}

} // namespace
