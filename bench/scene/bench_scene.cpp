// Scene-graph costs per node, each against a plain reference measured in the
// same run:
//   - SG::Scene::update over trees of 1k, 10k and 100k groups (fan-out 8),
//     each with a transform controller whose Position and Rotation follow
//     4-key envelopes, against a loop over flat arrays that evaluates the same
//     envelopes and composes the same matrices and bounds;
//   - collection and ordering of the draw pass (half the nodes culled, a
//     tenth drawn late) against the same sphere tests over an array followed
//     by std::stable_sort.
// Subject and reference are timed alternately and compared by their medians.
// --smoke runs the 1k size only, with few rounds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/Envelope.h"
#include "core/Variable.h"
#include "render/ApplicationAdapter.h"
#include "scene/Collector.h"
#include "scene/Controller.h"
#include "scene/Scene.h"

namespace {

using Core::Ref;

volatile float g_sink;

class HeadlessRenderer : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
};

struct Timing {
    double subject, reference;  // medians, nanoseconds per call
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times the subject and the reference alternately, each round starting with
// the other one, and gives the median of each.
Timing interleaved(int rounds, const std::function<void(int)>& subject, const std::function<void(int)>& reference) {
    std::vector<double> a, b;
    auto time = [](const std::function<void(int)>& body, int r) {
        auto t0 = std::chrono::steady_clock::now();
        body(r);
        auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::nano>(t1 - t0).count();
    };
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            a.push_back(time(subject, r));
            b.push_back(time(reference, r));
        } else {
            b.push_back(time(reference, r));
            a.push_back(time(subject, r));
        }
    }
    return {median(a), median(b)};
}

Ref<Math::Vector3Envelope> envelope(int seed) {
    Ref<Math::Vector3Envelope> env(new Math::Vector3Envelope);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            env->getComponent(c)->insertKey(
                Math::createLinearKey(static_cast<float>((seed * 7 + c * 3 + k * 5) % 11) * 0.1f, k * 2.0f));
    return env;
}

struct Tree {
    Ref<SG::Scene> scene;
    std::vector<Ref<SG::Group>> nodes;  // index order: parents first
    std::vector<int> parent;            // -1 for the root
    std::vector<Ref<Math::Vector3Envelope>> position, rotation;
};

Tree buildTree(int n) {
    Tree t;
    for (int i = 0; i < n; ++i) {
        Ref<SG::Group> g(new SG::Group);
        Ref<SG::TransformController> c(new SG::TransformController);
        Ref<Math::Vector3Envelope> p = envelope(i), r = envelope(i + 1);
        Core::dynamicRef<Core::Vector3Variable>(c->find("Position"))->setEnvelope(p);
        Core::dynamicRef<Core::Vector3Variable>(c->find("Rotation"))->setEnvelope(r);
        g->addController(c);
        const int parent = i == 0 ? -1 : (i - 1) / 8;
        if (parent >= 0) t.nodes[parent]->addChild(g);
        t.nodes.push_back(g);
        t.parent.push_back(parent);
        t.position.push_back(p);
        t.rotation.push_back(r);
    }
    t.scene = Ref<SG::Scene>(new SG::Scene);
    t.scene->setRoot(t.nodes[0]);
    return t;
}

// The same per-node work over flat arrays.
struct Flat {
    std::vector<Math::Matrix4> world;
    std::vector<Math::Vector3> worldScale, worldRotation, centre;
    std::vector<float> radius;
    explicit Flat(size_t n) : world(n), worldScale(n), worldRotation(n), centre(n), radius(n) {}

    void update(const Tree& t, float time) {
        const Math::Vector3 pivot, scale(1, 1, 1);
        for (size_t i = 0; i < t.parent.size(); ++i) {
            const Math::Vector3 pos = t.position[i]->evaluate(time);
            const Math::Vector3 rot = t.rotation[i]->evaluate(time);
            Math::Matrix4 m = Math::matrixTranslation(pos + pivot);
            m = Math::matrixMultiply(m, Math::matrixRotationYXZ(rot.x, rot.y, rot.z));
            m = Math::matrixMultiply(m, Math::matrixScale(scale));
            m = Math::matrixMultiply(m, Math::matrixTranslation(Math::Vector3() - pivot));
            const int p = t.parent[i];
            if (p >= 0) {
                world[i] = Math::matrixMultiply(world[p], m);
                const Math::Vector3& ps = worldScale[p];
                worldScale[i] = {scale.x * ps.x, scale.y * ps.y, scale.z * ps.z};
                worldRotation[i] = rot + worldRotation[p];
            } else {
                world[i] = m;
                worldScale[i] = scale;
                worldRotation[i] = rot;
            }
            const Math::Vector3& s = worldScale[i];
            const float k = std::max(s.x, std::max(s.y, s.z));
            centre[i] = Math::transformPoint(world[i], Math::Vector3());
            radius[i] = k;
        }
    }
};

void benchUpdate(int n, int rounds) {
    Tree t = buildTree(n);
    Flat flat(t.parent.size());
    const Timing tm = interleaved(
        rounds, [&](int r) { t.scene->update(0.7f + (r % 21) * 0.37f); },
        [&](int r) { flat.update(t, 0.7f + (r % 21) * 0.37f); });
    const double sgNs = tm.subject, refNs = tm.reference;
    g_sink = flat.centre.back().x + t.nodes.back()->getWorldPosition().x;
    std::printf("update %6d groups   %8.1f ns/node   reference (flat arrays) %8.1f ns/node   ratio %.2f\n", n,
                sgNs / n, refNs / n, sgNs / refNs);
}

void benchCollect(int n, int rounds, HeadlessRenderer& renderer) {
    // Two planes x >= 0: a sphere wholly at negative x lies outside both and is culled.
    Vis::Frustum f;
    for (int i = 0; i < 6; ++i) f.setPlane(i, i < 2 ? Math::Plane(1, 0, 0, 0) : Math::Plane(0, 0, 0, 1));
    renderer.setFrustum(f);

    // Fan-out 8, like the update trees.
    // Positions are relative to the parent: each node is placed so that its
    // world position is the wanted one.
    std::vector<Ref<SG::Group>> nodes;
    std::vector<Math::Vector3> wanted;
    for (int i = 0; i < n; ++i) {
        Ref<SG::Group> g(new SG::Group);
        const int parent = i > 0 ? (i - 1) / 8 : -1;
        if (parent >= 0) nodes[parent]->addChild(g);
        g->setRenderable(true);
        g->setDrawnLate(i % 10 == 0);
        const float x = (i % 2 ? 10.0f : -10.0f) + static_cast<float>((i * 37) % 101) * 0.01f;
        wanted.emplace_back(x, static_cast<float>(i % 13), static_cast<float>((i * 7) % 17));
        g->setPosition(parent >= 0 ? wanted[i] - wanted[parent] : wanted[i]);
        nodes.push_back(g);
    }
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(nodes[0]);
    scene->update(0);
    const Math::Vector3 view(0.3f, -0.5f, 0.8f);

    struct Item {
        int index;
        float key;
        bool late;
    };
    std::vector<Math::Vector3> centre;
    std::vector<float> radius;
    std::vector<bool> late;
    for (auto& g : nodes) {
        centre.push_back(g->getWorldBounds().getCenter());
        radius.push_back(g->getWorldBounds().getRadius());
        late.push_back(g->getDrawnLate());
    }
    std::vector<Item> items;
    std::vector<SG::Node*> list;
    const Timing tm = interleaved(
        rounds,
        [&](int) {
            list.clear();
            SG::CameraCollector collector(view);
            scene->collect(collector, list);
        },
        [&](int) {
        items.clear();
        for (int i = 0; i < n; ++i) {
            if (!f.testSphere(centre[i], radius[i])) continue;
            const Math::Vector3& p = centre[i];
            items.push_back({i, (p.z * view.z + p.y * view.y) + p.x * view.x, late[i]});
        }
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.late != b.late) return !a.late;
            return a.key < b.key;
        });
        });
    const double sgNs = tm.subject, refNs = tm.reference;
    g_sink = static_cast<float>(items.size() + list.size());
    std::printf("collect %5d nodes    %8.1f ns/node   reference (array + stable_sort) %6.1f ns/node   ratio %.2f"
                "   (%zu taken)\n",
                n, sgNs / n, refNs / n, sgNs / refNs, list.size());
}

} // namespace

int main(int argc, char** argv) {
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    HeadlessRenderer renderer;
    const std::vector<int> sizes = smoke ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 100000};
    for (int n : sizes) benchUpdate(n, smoke ? 5 : (n >= 100000 ? 15 : 41));
    for (int n : sizes) benchCollect(n, smoke ? 5 : (n >= 100000 ? 15 : 41), renderer);
    return 0;
}
