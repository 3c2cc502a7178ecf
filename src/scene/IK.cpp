#include "scene/IK.h"

#include <cmath>

#include "core/Stream.h"
#include "scene/StreamFields.h"

namespace SG {

namespace {

float& component(Math::Vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

float squaredLength(const Math::Vector3& v) { return Math::dot(v, v); }

// Row `index` of the rotation that updateTransform builds from `rotation`.
Math::Vector3 rotationRow(const Math::Vector3& rotation, int index) {
    const Math::Matrix4 r = Math::matrixRotationYXZ(rotation.x, rotation.y, rotation.z);
    const int o = 4 * index;
    return {r[o], r[o + 1], r[o + 2]};
}

// The new value of a limited component: the limit it would reach or pass,
// else the wanted value.
float clampToLimits(float wanted, float minimum, float maximum) {
    if (wanted <= minimum) return minimum;
    if (wanted >= maximum) return maximum;
    return wanted;
}

void readAxes(std::istream& is, IKJoint::Axes& a) {
    for (uint8_t& e : a.enabled) Core::readU8(is, e);
    for (float& f : a.minimum) Core::readFloat(is, f);
    for (float& f : a.maximum) Core::readFloat(is, f);
    for (float& f : a.damping) Core::readFloat(is, f);
}

void writeAxes(std::ostream& os, const IKJoint::Axes& a) {
    for (uint8_t e : a.enabled) Core::writeU8(os, e);
    for (float f : a.minimum) Core::writeFloat(os, f);
    for (float f : a.maximum) Core::writeFloat(os, f);
    for (float f : a.damping) Core::writeFloat(os, f);
}

// The node a stored name finds in the root's subtree, converted; empty when
// the name is empty (what a missing node is written as) or finds nothing.
template <class T>
Core::Ref<T> findNamed(const Core::Ref<Node>& root, const std::string& name) {
    if (!root || name.empty()) return Core::Ref<T>();
    return Core::dynamicRef<T>(root->find(name));
}

// Appends unless empty, already listed or the list holds `cap` entries.
template <class T>
void appendOnce(std::vector<Core::Ref<T>>& list, const Core::Ref<T>& obj, size_t cap) {
    if (!obj || list.size() >= cap) return;
    for (const Core::Ref<T>& o : list)
        if (o == obj) return;
    list.push_back(obj);
}

// Replaces the list with the nodes of kind T the names find, in name order,
// then frees the names. The names grew only with what arrived, and room is
// never made for more than the cap.
template <class T>
void linkNamed(const Core::Ref<Node>& root, std::vector<std::string>& names, std::vector<Core::Ref<T>>& list,
               size_t cap) {
    list.clear();
    list.reserve(names.size() < cap ? names.size() : cap);
    for (const std::string& name : names) appendOnce(list, findNamed<T>(root, name), cap);
    names.clear();
    names.shrink_to_fit();
}

} // namespace

// ---- IKJoint ----

Math::Vector3 IKJoint::getAxis(int index) const {
    if (const Node* parent = getParentNode()) return rotationRow(parent->getWorldRotation(), index);
    Math::Vector3 unit;
    component(unit, index) = 1;
    return unit;
}

void IKJoint::refresh() {
    if (Node* parent = getParentNode()) parent->updateTransform();
}

bool IKJoint::translateStep(int i, const std::vector<Core::Ref<IKGoal>>& goals, float& best) {
    Node* parent = getParentNode();
    if (!parent) return false;
    const Math::Vector3 a = rotationRow(parent->getWorldRotation(), i);

    float num = 0, den = 0;
    for (const Core::Ref<IKGoal>& g : goals) {
        const float w = g->getWeight();
        num += w * Math::dot(a, g->getTargetPosition() - g->getEffectorPosition());
        den += w;
    }
    if (std::fabs(den) <= 1e-8f) return false;
    float step = num / den;
    if (translation_.damping[i] < 1) step *= translation_.damping[i];

    Math::Vector3 p = parent->getPosition();
    float& pi = component(p, i);
    const float old = pi;
    pi = clampToLimits(old + step, translation_.minimum[i], translation_.maximum[i]);
    const float applied = pi - old;

    float predicted = 0;
    for (const Core::Ref<IKGoal>& g : goals)
        predicted += squaredLength(g->getTargetPosition() - (g->getEffectorPosition() + a * applied));
    if (!(predicted < best)) return false;
    best = predicted;
    parent->setPosition(p);
    return true;
}

// The step's prediction turns the effectors about getAxis(i), while the change
// goes into the Euler angle of index i, which the node turns about its own Y,
// X or Z axis: the two agree only as far as those axes and senses coincide.
bool IKJoint::rotateStep(int i, const std::vector<Core::Ref<IKGoal>>& goals, float& best) {
    Node* parent = getParentNode();
    if (!parent) return false;
    const Math::Vector3 a = rotationRow(parent->getWorldRotation(), i);
    const Math::Vector3 c = parent->getWorldPosition();

    float s = 0, k = 0;
    for (const Core::Ref<IKGoal>& g : goals) {
        const float w = g->getWeight();
        const Math::Vector3 u = g->getEffectorPosition() - c;
        const Math::Vector3 v = g->getTargetPosition() - c;
        const Math::Vector3 au = Math::cross(a, u);
        s += w * Math::dot(au, v);
        k -= w * Math::dot(Math::cross(a, au), v);
    }
    if (s * s + k * k <= 1e-8f) return false;
    float angle = std::atan2(s, k);
    if (rotation_.damping[i] < 1) angle *= rotation_.damping[i];

    Math::Vector3 r = parent->getRotation();
    float& ri = component(r, i);
    const float old = ri;
    ri = clampToLimits(old + angle, rotation_.minimum[i], rotation_.maximum[i]);
    const float applied = ri - old;

    const Math::Matrix4 m = Math::matrixRotationAxis(a, applied);
    float predicted = 0;
    for (const Core::Ref<IKGoal>& g : goals) {
        const Math::Vector3 turned = c + Math::transformPoint(m, g->getEffectorPosition() - c);
        predicted += squaredLength(g->getTargetPosition() - turned);
    }
    if (!(predicted < best)) return false;
    best = predicted;
    parent->setRotation(r);
    return true;
}

void IKJoint::read(std::istream& is) {
    Node::read(is);
    readAxes(is, translation_);
    readAxes(is, rotation_);
}

void IKJoint::write(std::ostream& os) {
    Node::write(os);
    writeAxes(os, translation_);
    writeAxes(os, rotation_);
}

// ---- IKGoal ----

void IKGoal::link(Core::Ref<Node> root) {
    // A name that finds nothing leaves the handle as it was.
    target_ = findNamed<Node>(root, targetName_);
    effector_ = findNamed<Node>(root, effectorName_);
    targetName_.clear();
    effectorName_.clear();
}

Math::Vector3 IKGoal::getTargetPosition() const { return target_ ? target_->getWorldPosition() : Math::Vector3(); }

Math::Vector3 IKGoal::getEffectorPosition() const {
    return effector_ ? effector_->getWorldPosition() : Math::Vector3();
}

float IKGoal::getError() const {
    if (!target_ || !effector_) return 0;
    return squaredLength(target_->getWorldPosition() - effector_->getWorldPosition());
}

void IKGoal::read(std::istream& is) {
    Node::read(is);
    targetName_ = Core::readString(is);
    effectorName_ = Core::readString(is);
    Core::readFloat(is, weight_);
}

void IKGoal::write(std::ostream& os) {
    Node::write(os);
    Core::writeString(os, target_ ? target_->getName() : std::string());
    Core::writeString(os, effector_ ? effector_->getName() : std::string());
    Core::writeFloat(os, weight_);
}

// ---- IKController ----

IKController::IKController() {
    joints_.reserve(8);
    goals_.reserve(8);
}

void IKController::addJoint(const Core::Ref<IKJoint>& joint) { appendOnce(joints_, joint, kMaxIKJoints); }

void IKController::addGoal(const Core::Ref<IKGoal>& goal) { appendOnce(goals_, goal, kMaxIKGoals); }

void IKController::link(Core::Ref<Node> root) {
    linkNamed(root, jointNames_, joints_, kMaxIKJoints);
    linkNamed(root, goalNames_, goals_, kMaxIKGoals);
}

void IKController::refreshFrom(size_t position) {
    for (size_t j = position; j < joints_.size(); ++j) joints_[j]->refresh();
}

void IKController::updateSelf(float time) {
    (void)time;
    for (const Core::Ref<IKJoint>& j : joints_) j->refresh();
    float best = 0;
    for (const Core::Ref<IKGoal>& g : goals_) best += g->getError();

    const size_t count = joints_.size();
    for (int32_t n = 0; n < iterations_; ++n) {
        for (size_t visit = 0; visit < count; ++visit) {
            const size_t j = forward_ ? visit : count - 1 - visit;
            IKJoint& joint = *joints_[j];
            for (int i = 0; i < 3; ++i)
                if (joint.translation().enabled[i] && joint.translateStep(i, goals_, best)) refreshFrom(j);
            for (int i = 0; i < 3; ++i)
                if (joint.rotation().enabled[i] && joint.rotateStep(i, goals_, best)) refreshFrom(j);
        }
    }
}

void IKController::read(std::istream& is) {
    Node::read(is);
    readNameList(is, jointNames_);
    readNameList(is, goalNames_);
}

void IKController::write(std::ostream& os) {
    Node::write(os);
    writeNodeNames(os, joints_);
    writeNodeNames(os, goals_);
}

} // namespace SG
