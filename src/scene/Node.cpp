/*
 * Runs the per-frame scene-graph pass. Each node does its own work (updateSelf), then runs its
 * controllers in list order. It then builds its local matrix from pivot, position, rotation and
 * scale, derives world matrix, scale, rotation and position from the parent, and sets world bounds
 * before recursing into its children. A recorded pass also appends one NodeRecord per node in
 * pre-order and fills each record's end once the subtree is done. It uses the global edit count
 * and a per-node pass number to tell whether that recording still matches the tree. The rest
 * covers the stream form, adding controllers and linking names.
 */
#include "scene/Node.h"

#include "core/CreatorRegistry.h"
#include "core/Stream.h"
#include "scene/Controller.h"
#include "scene/StreamFields.h"

namespace SG {

Node::Node() : localMatrix_(Math::matrixIdentity()), worldMatrix_(Math::matrixIdentity()) {}

Node::~Node() {
    // The raw sole-controller pointer is cleared before the list that holds its controller is
    // emptied.
    soleController_ = nullptr;
    transformController_.reset();
    controllers_.clear();
}

Node* Node::getParentNode() const { return dynamic_cast<Node*>(getParent().get()); }

const std::vector<Node*>& Node::getNodeChildren() {
    const std::vector<Core::Ref<Core::Node>>& children = getChildren();
    // Appending a child either changes the size or moves the storage to a new block, so comparing
    // both detects every change of an append-only list.
    if (children.size() != nodeChildren_.size() || children.data() != nodeChildrenOf_) {
        nodeChildren_.clear();
        for (const Core::Ref<Core::Node>& c : children) nodeChildren_.push_back(dynamic_cast<Node*>(c.get()));
        nodeChildrenOf_ = children.data();
    }
    return nodeChildren_;
}

void Node::read(std::istream& is) {
    Core::Node::read(is);
    // The field order here must match write below exactly.
    Core::readU8(is, lit_);
    readVector3(is, pivot_);
    readVector3(is, position_);
    readVector3(is, scale_);
    readVector3(is, rotation_);
    uint32_t count = 0;
    Core::readU32(is, count);
    // Each controller arrives whole or ends the read with the typed-read
    // error, so the count is only a loop bound.
    for (uint32_t i = 0; i < count; ++i) addController(Core::readObject<Controller>(is));
}

void Node::write(std::ostream& os) {
    Core::Node::write(os);
    Core::writeU8(os, lit_);
    writeVector3(os, pivot_);
    writeVector3(os, position_);
    writeVector3(os, scale_);
    writeVector3(os, rotation_);
    // The count is written as 32 bits, which read uses only as a loop bound.
    Core::writeU32(os, static_cast<uint32_t>(controllers_.size()));
    for (const Core::Ref<Controller>& c : controllers_) Core::writeObject<Controller>(os, c);
}

void Node::addController(Core::Ref<Controller> controller) {
    // Null and already-listed controllers (the same handle) are ignored, so a controller never
    // runs twice per pass.
    if (!controller) return;
    for (const Core::Ref<Controller>& c : controllers_)
        if (c == controller) return;
    controller->setOwner(Core::Ref<Core::Node>(this));
    controllers_.push_back(controller);
    // Adding the first controller sets it as sole; adding a second clears it, and it stays null
    // from then on.
    soleController_ = controllers_.size() == 1 ? controller.get() : nullptr;
    // A later transform controller replaces an earlier one as the node's transform controller, but
    // both stay in the list and both run.
    if (auto* tc = dynamic_cast<TransformController*>(controller.get()))
        transformController_ = Core::Ref<TransformController>(tc);
}

void Node::releaseTree() {
    // Clearing the owners breaks the node–controller cycle before the base class releases the
    // tree.
    for (const Core::Ref<Controller>& c : controllers_) c->clearOwners();
    Core::Node::releaseTree();
}

Math::Vector3 Node::getPivotAt(float time) {
    return transformController_ ? transformController_->evaluatePivotPoint(time) : pivot_;
}

Math::Vector3 Node::getPositionAt(float time) {
    return transformController_ ? transformController_->evaluatePosition(time) : position_;
}

Math::Vector3 Node::getRotationAt(float time) {
    return transformController_ ? transformController_->evaluateRotation(time) : rotation_;
}

void Node::update(float time) {
    // World bounds change outside any recorded pass.
    noteEdit();
    updatePass(time, getParentNode(), nullptr);
}

void Node::update(float time, NodeRecording& recording) {
    recording.records.clear();
    // A fresh pass number, never the 0 a new node starts with.
    if (++recording.pass == 0) recording.pass = 1;
    recording.complete = true;
    // Noting an edit before reading the count makes earlier recordings stale. Any edit noted
    // during the pass, such as a setRenderable from updateSelf, leaves this one incomplete.
    noteEdit();
    const uint64_t before = getEditCount();
    updatePass(time, getParentNode(), &recording);
    recording.editCount = getEditCount();
    if (recording.editCount != before) recording.complete = false;
}

void Node::updatePass(float time, Node* parent, NodeRecording* recording) {
    // updateSelf runs before the controllers, so a Model can restore its rest shape before they
    // deform it.
    updateSelf(time);
    size_t i = 0;
    if (soleController_) {
        soleController_->apply(time);
        // soleController_ is set only while the list holds exactly that one controller, so
        // starting at index 1 skips exactly it.
        i = 1;
    }
    for (; i < controllers_.size(); ++i) controllers_[i]->apply(time);
    // The transform and bounds are settled before the children run, because they compose with this
    // node's world matrix and scale.
    composeTransform(parent);
    updateBounds();
    size_t recorded = 0;
    if (recording) {
        // Seeing this pass number already means the node was reached twice in one pass.
        if (recordedPass_ == recording->pass) recording->complete = false;
        recordedPass_ = recording->pass;
        // This node's record index is kept so its end can be filled after the children are
        // appended.
        recorded = recording->records.size();
        const uint8_t flags = (renderable_ ? NodeRecord::Renderable : 0) | (drawnLate_ ? NodeRecord::DrawnLate : 0) |
                              (activeChildOnly_ ? NodeRecord::ActiveChildOnly : 0);
        recording->records.push_back(
            {worldBounds_.getCenter(), worldBounds_.getRadius(), worldPosition_, 0, this, flags});
    }
    // Trees nest no deeper than the object reader lets them, so the recursion
    // is bounded. A child listed here whose parent link names another node
    // composes with that one.
    const Core::Node* self = this;
    const std::vector<Node*>& children = getNodeChildren();
    // The children are separate blocks: ask for all of them at once rather
    // than waiting for each in turn.
    for (Node* child : children)
        if (child) {
            __builtin_prefetch(child);
            __builtin_prefetch(&child->soleController_);
            __builtin_prefetch(&child->controllers_);
        }
    for (Node* child : children)
        if (child)
            child->updatePass(time, child->getParent().get() == self ? this : child->getParentNode(), recording);
    // For example, a node recorded at index 3 with two leaf children (records 4 and 5) gets end =
    // 6.
    if (recording) recording->records[recorded].end = static_cast<uint32_t>(recording->records.size());
}

void Node::updateTransform() {
    composeTransform(getParentNode());
    // The public entry notes an edit; the internal pass calls composeTransform without one.
    noteEdit();
}

void Node::composeTransform(Node* parent) {
    const Math::Vector3 minusPivot = Math::Vector3() - pivot_;
    // Local = T(position+pivot) R S T(-pivot), so the pivot stays fixed. With pivot (1,0,0), scale
    // 2 and no rotation, (1,0,0) stays put and (2,0,0) maps to (3,0,0).
    Math::Matrix4 m = Math::matrixTranslation(position_ + pivot_);
    m = Math::matrixMultiply(m, Math::matrixRotationYXZ(rotation_.x, rotation_.y, rotation_.z));
    m = Math::matrixMultiply(m, Math::matrixScale(scale_));
    localMatrix_ = Math::matrixMultiply(m, Math::matrixTranslation(minusPivot));

    if (parent) {
        worldMatrix_ = Math::matrixMultiply(parent->worldMatrix_, localMatrix_);
        const Math::Vector3& ps = parent->worldScale_;
        // World scale and rotation are kept componentwise beside the matrix; updateBounds reads
        // worldScale_.
        worldScale_ = {scale_.x * ps.x, scale_.y * ps.y, scale_.z * ps.z};
        worldRotation_ = rotation_ + parent->worldRotation_;
    } else {
        worldMatrix_ = localMatrix_;
        worldScale_ = scale_;
        worldRotation_ = rotation_;
    }
    // The world position is read from matrix elements 3, 7 and 11.
    worldPosition_ = {worldMatrix_[3], worldMatrix_[7], worldMatrix_[11]};
}

void Node::updateWorldBounds() {
    updateBounds();
    noteEdit();
}

void Node::updateBounds() {
    // The largest signed component is used: world scale (1,3,-5) gives k = 3.
    float k = worldScale_.x;
    if (worldScale_.y > k) k = worldScale_.y;
    if (worldScale_.z > k) k = worldScale_.z;
    worldBounds_.set(Math::transformPoint(worldMatrix_, localBounds_.getCenter()), localBounds_.getRadius() * k);
}

void Node::linkTree(const Core::Ref<Node>& root) {
    // Pre-order: this node links before its children.
    link(root);
    for (const Core::Ref<Core::Node>& c : getChildren())
        if (auto* child = dynamic_cast<Node*>(c.get())) child->linkTree(root);
}

void Switch::render(Rend::Renderer* renderer) {
    // Only the active child is drawn; with none set, the switch draws nothing.
    if (activeChild_) activeChild_->render(renderer);
}

} // namespace SG
