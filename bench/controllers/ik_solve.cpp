// The inverse-kinematics section of bench_controllers: one SG::IKController solve (128 sweeps in
// list order) over chains of 4, 8 and 16 links, each link on a joint that
// moves it along three axes and turns it about three within limits, with two
// goals (the tip towards one target, the middle link towards another),
// against the same sweeps over plain arrays of node fields in the same run.
// Every solve starts from the same pose. Rounds interleave the two and keep
// the best of each. Also prints how the cost grows from 4 to 16 joints
// against J^2. In the smoke form, 4 joints only, with few rounds.

#include "ik_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scene/IK.h"

namespace {

using Core::Ref;
using Math::Matrix4;
using Math::Vector3;

// Passes the plain solve makes over the whole joint list; the header line printed by runIKSection
// reports it as the sweeps per solve.
constexpr int kSweeps = 128;

const Vector3 kTargetA(1.5f, 3.0f, 0.8f);
const Vector3 kTargetB(-1.0f, 1.2f, -0.6f);
// Each link's local offset from its parent, so the start pose is a straight column along y.
// resetPlain and resetScene put every link back here before each timed solve.
const Vector3 kLinkOffset(0, 0.5f, 0);

// Fills all three axes with one range and damping 1. The steps scale by damping only when it is
// below 1, so damping 1 leaves them unscaled.
void limits(float (&lo)[3], float (&hi)[3], float (&damping)[3], float l, float h) {
    for (int i = 0; i < 3; ++i) {
        lo[i] = l;
        hi[i] = h;
        damping[i] = 1;
    }
}

// ---- the reference: the same sweeps over plain arrays ----

struct PlainNode {
    // Pivot zero and scale one by default, so compose reduces to the parent's world times
    // translation times rotation.
    Vector3 pivot, position, scale{1, 1, 1}, rotation;
    Matrix4 world = Math::matrixIdentity();
    Vector3 worldRotation, worldPosition;
    int parent = -1;
};

// One movable link. tOn and rOn pick which of the three translation and rotation axes are stepped.
// The min, max and damping arrays are indexed by axis 0 to 2.
struct PlainJoint {
    int node;  // the node it moves
    uint8_t tOn[3], rOn[3];
    float tMin[3], tMax[3], tDamp[3], rMin[3], rMax[3], rDamp[3];
};

// Node indices of the target and the effector. The weight scales this goal's pull in the step
// sums, but the error that decides acceptance is the unweighted sum of squared distances.
struct PlainGoal {
    int target, effector;
    float weight;
};

struct PlainChain {
    std::vector<PlainNode> nodes;
    std::vector<PlainJoint> joints;
    std::vector<PlainGoal> goals;

    // local = T(position + pivot) · R_YXZ(rotation) · S(scale) · T(-pivot), and world = parent
    // world · local. The parent's world must already be current, so nodes are composed parent
    // first. worldRotation is the parent's summed Euler angles plus this node's own, not angles
    // taken from the matrix.
    void compose(int n) {
        PlainNode& p = nodes[n];
        Matrix4 m = Math::matrixTranslation(p.position + p.pivot);
        m = Math::matrixMultiply(m, Math::matrixRotationYXZ(p.rotation.x, p.rotation.y, p.rotation.z));
        m = Math::matrixMultiply(m, Math::matrixScale(p.scale));
        const Matrix4 local = Math::matrixMultiply(m, Math::matrixTranslation(Vector3() - p.pivot));
        if (p.parent >= 0) {
            const PlainNode& q = nodes[p.parent];
            p.world = Math::matrixMultiply(q.world, local);
            p.worldRotation = p.rotation + q.worldRotation;
        } else {
            p.world = local;
            p.worldRotation = p.rotation;
        }
        // The translation is read from elements 3, 7 and 11 of the world matrix.
        p.worldPosition = {p.world[3], p.world[7], p.world[11]};
    }

    // Rebuilds a rotation from the node's summed world angles and returns elements 4i to 4i+2 as
    // axis i.
    Vector3 axis(int n, int i) const {
        const Vector3& r = nodes[n].worldRotation;
        const Matrix4 m = Math::matrixRotationYXZ(r.x, r.y, r.z);
        return {m[4 * i], m[4 * i + 1], m[4 * i + 2]};
    }

    // Index 0 gives x, 1 gives y, and any other value gives z.
    static float& at(Vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
    static float clamp(float w, float lo, float hi) { return w <= lo ? lo : (w >= hi ? hi : w); }
    const Vector3& pos(int n) const { return nodes[n].worldPosition; }

    // The step along axis a is the weighted mean of each goal's error projected on a. Example: one
    // goal, weight 1, error (0, 1, 0), axis y gives a step of 1. The old y of 0.5 becomes 1.5,
    // clamped to 0.6, so only 0.1 is applied. The prediction shifts every effector by a times the
    // applied amount and leaves the targets fixed.
    bool translateStep(const PlainJoint& j, int i, float& best) {
        const Vector3 a = axis(j.node, i);
        float num = 0, den = 0;
        for (const PlainGoal& g : goals) {
            num += g.weight * Math::dot(a, pos(g.target) - pos(g.effector));
            den += g.weight;
        }
        // No goals, or weights summing to zero: there is no mean, so nothing moves.
        if (std::fabs(den) <= 1e-8f) return false;
        float step = num / den;
        if (j.tDamp[i] < 1) step *= j.tDamp[i];
        Vector3 p = nodes[j.node].position;
        const float old = at(p, i);
        at(p, i) = clamp(old + step, j.tMin[i], j.tMax[i]);
        const float applied = at(p, i) - old;
        float predicted = 0;
        for (const PlainGoal& g : goals) {
            const Vector3 d = pos(g.target) - (pos(g.effector) + a * applied);
            predicted += Math::dot(d, d);
        }
        // Only a strict improvement is kept. An equal or NaN prediction is refused. best then
        // carries the new error into the next step.
        if (!(predicted < best)) return false;
        best = predicted;
        nodes[j.node].position = p;
        return true;
    }

    // Rotating u about a gives v·R(θ)u = const + s·sinθ + k·cosθ, with s and k as summed below.
    // That is largest at θ = atan2(s, k). Since the rotation keeps |u|, this θ also minimises the
    // weighted squared distances.
    bool rotateStep(const PlainJoint& j, int i, float& best) {
        const Vector3 a = axis(j.node, i);
        const Vector3 c = pos(j.node);
        float s = 0, k = 0;
        for (const PlainGoal& g : goals) {
            const Vector3 u = pos(g.effector) - c, v = pos(g.target) - c;
            const Vector3 au = Math::cross(a, u);
            s += g.weight * Math::dot(au, v);
            k -= g.weight * Math::dot(Math::cross(a, au), v);
        }
        // Both sums near zero means every effector and target lies on the axis or already lines
        // up, so no angle is preferred.
        if (s * s + k * k <= 1e-8f) return false;
        float angle = std::atan2(s, k);
        if (j.rDamp[i] < 1) angle *= j.rDamp[i];
        Vector3 r = nodes[j.node].rotation;
        const float old = at(r, i);
        at(r, i) = clamp(old + angle, j.rMin[i], j.rMax[i]);
        // The prediction rotates each effector about a through the joint's position c by the
        // clamped change only.
        const Matrix4 m = Math::matrixRotationAxis(a, at(r, i) - old);
        float predicted = 0;
        for (const PlainGoal& g : goals) {
            const Vector3 d = pos(g.target) - (c + Math::transformPoint(m, pos(g.effector) - c));
            predicted += Math::dot(d, d);
        }
        if (!(predicted < best)) return false;
        best = predicted;
        nodes[j.node].rotation = r;
        return true;
    }

    // Recomposes joint j's node and every later one in list order. The joint list runs root to
    // tip, so each parent is redone before its child. The root and the targets never change and
    // are not recomposed.
    void refreshFrom(size_t j) {
        for (; j < joints.size(); ++j) compose(joints[j].node);
    }

    // Every joint is composed first, because the reset rewrote positions and rotations without
    // updating the world matrices. Then, per sweep and joint, up to three translation steps and
    // three rotation steps follow. Each accepted step recomposes from that joint, so the next step
    // reads current world positions.
    void solve() {
        for (const PlainJoint& j : joints) compose(j.node);
        float best = 0;
        for (const PlainGoal& g : goals) {
            const Vector3 d = pos(g.target) - pos(g.effector);
            best += Math::dot(d, d);
        }
        for (int n = 0; n < kSweeps; ++n)
            for (size_t j = 0; j < joints.size(); ++j) {
                const PlainJoint& joint = joints[j];
                for (int i = 0; i < 3; ++i)
                    if (joint.tOn[i] && translateStep(joint, i, best)) refreshFrom(j);
                for (int i = 0; i < 3; ++i)
                    if (joint.rOn[i] && rotateStep(joint, i, best)) refreshFrom(j);
            }
    }
};

// Node 0 the root, 1 and 2 the targets, 3 ... 3 + J - 1 the links.
PlainChain plainChain(int count) {
    PlainChain c;
    c.nodes.resize(3 + count);
    c.nodes[1].position = kTargetA;
    c.nodes[1].parent = 0;
    c.nodes[2].position = kTargetB;
    c.nodes[2].parent = 0;
    for (int i = 0; i < count; ++i) {
        PlainNode& n = c.nodes[3 + i];
        n.position = kLinkOffset;
        // The first link hangs on the root and each later one on the link before it. A parent's
        // index is therefore always lower than its child's, which compose relies on.
        n.parent = i == 0 ? 0 : 3 + i - 1;
        PlainJoint j{};
        j.node = 3 + i;
        for (int k = 0; k < 3; ++k) j.tOn[k] = j.rOn[k] = 1;
        limits(j.tMin, j.tMax, j.tDamp, -0.4f, 0.6f);
        limits(j.rMin, j.rMax, j.rDamp, -0.2f, 0.2f);
        c.joints.push_back(j);
    }
    // The tip goes to target A with weight 1. Node 3 + count/2 goes to target B with weight 0.5;
    // for 4 links, nodes 3 to 6, that is node 5, matching links[count / 2] on the scene side.
    c.goals.push_back({1, 3 + count - 1, 1});
    c.goals.push_back({2, 3 + count / 2, 0.5f});
    // Every node, the root and targets included, gets its world matrix here. solve recomposes only
    // the joints.
    for (int n = 0; n < 3 + count; ++n) c.compose(n);
    return c;
}

// Resets only the local fields; solve recomposes them.
void resetPlain(PlainChain& c) {
    for (const PlainJoint& j : c.joints) {
        c.nodes[j.node].position = kLinkOffset;
        c.nodes[j.node].rotation = Vector3();
    }
}

// ---- the subject: the scene graph's nodes ----

struct SceneChain {
    Ref<SG::Group> root;
    Ref<SG::IKController> solver;
    std::vector<Ref<SG::Group>> links;
};

// Builds the same chain in the scene graph. Each link is a Group nested under the previous one,
// with an IKJoint child carrying the same limits as the plain joints. Links are added to the
// solver in root-to-tip order.
SceneChain sceneChain(int count) {
    SceneChain c;
    c.root = Ref<SG::Group>(new SG::Group);
    Ref<SG::Group> a(new SG::Group), b(new SG::Group);
    a->setPosition(kTargetA);
    b->setPosition(kTargetB);
    c.root->addChild(a);
    c.root->addChild(b);
    c.solver = Ref<SG::IKController>(new SG::IKController);
    SG::Node* parent = c.root.get();
    for (int i = 0; i < count; ++i) {
        Ref<SG::Group> link(new SG::Group);
        link->setPosition(kLinkOffset);
        Ref<SG::IKJoint> j(new SG::IKJoint);
        SG::IKJoint::Axes& t = j->translation();
        SG::IKJoint::Axes& r = j->rotation();
        for (int k = 0; k < 3; ++k) t.enabled[k] = r.enabled[k] = 1;
        limits(t.minimum, t.maximum, t.damping, -0.4f, 0.6f);
        limits(r.minimum, r.maximum, r.damping, -0.2f, 0.2f);
        link->addChild(j);
        parent->addChild(link);
        c.solver->addJoint(j);
        c.links.push_back(link);
        parent = link.get();
    }
    for (int g = 0; g < 2; ++g) {
        Ref<SG::IKGoal> goal(new SG::IKGoal);
        goal->setTarget(g == 0 ? a : b);
        goal->setEffector(g == 0 ? c.links.back() : c.links[count / 2]);
        goal->setWeight(g == 0 ? 1 : 0.5f);
        c.root->addChild(goal);
        c.solver->addGoal(goal);
    }
    // One update at time 0 before any timing.
    c.root->update(0);
    return c;
}

void resetScene(SceneChain& c) {
    for (const Ref<SG::Group>& l : c.links) {
        l->setPosition(kLinkOffset);
        l->setRotation(Vector3());
    }
}

template <class F>
double timeUs(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

struct Figures {
    double subject, reference;
    bool posesAgree;
};

// Each round resets and times the scene solve, then resets and times the plain solve. The minimum
// of each is kept, starting from 1e300 so the first round always counts. Agreement compares only
// the tip's world position after the last rounds, within 1e-3.
Figures bench(int count, int rounds) {
    SceneChain scene = sceneChain(count);
    PlainChain plain = plainChain(count);
    double bestScene = 1e300, bestPlain = 1e300;
    for (int r = 0; r < rounds; ++r) {
        resetScene(scene);
        bestScene = std::min(bestScene, timeUs([&] { scene.solver->updateSelf(0); }));
        resetPlain(plain);
        bestPlain = std::min(bestPlain, timeUs([&] { plain.solve(); }));
    }
    // Both must have reached the same pose.
    const Vector3 a = scene.links.back()->getWorldPosition();
    const Vector3 b = plain.nodes.back().worldPosition;
    const bool agree = Math::distance(a, b) <= 1e-3f;
    if (!agree) std::printf("  (poses differ by %g)\n", Math::distance(a, b));
    // A ratio above 1 means the scene controller took longer than the plain arrays.
    std::printf("solve %2d joints, 2 goals   %9.1f us   reference (plain arrays) %9.1f us   ratio %.2f\n", count,
                bestScene, bestPlain, bestScene / bestPlain);
    return {bestScene, bestPlain, agree};
}

} // namespace

bool runIKSection(bool smoke) {
    std::printf("\nIK: us per solve (%d sweeps), controller against plain arrays (best of rounds, same run)\n",
                kSweeps);
    // The smoke form checks pose agreement on 4 joints only, with 3 rounds.
    if (smoke) return bench(4, 3).posesAgree;
    const Figures f4 = bench(4, 41);
    const Figures f8 = bench(8, 31);
    const Figures f16 = bench(16, 21);
    // Going from 4 to 16 joints is (16 / 4)² = 16 under quadratic cost, hence the fixed x16.0.
    std::printf("growth 4 -> 16 joints   x%.1f   reference x%.1f   J^2 x16.0\n", f16.subject / f4.subject,
                f16.reference / f4.reference);
    return f4.posesAgree && f8.posesAgree && f16.posesAgree;
}
