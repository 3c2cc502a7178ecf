#pragma once
// The scene-graph node: a named tree node with a local transform, the world
// transform and bounds derived from it every frame, a list of animation
// controllers, the drawing flags and a depth key.
//
// Every child of a scene-graph node is itself an SG::Node. Parent and child
// hold each other, and so do a node and its controllers (the controller's map
// has the node as its owner): a built tree lives as a whole.

#include <cstdint>
#include <vector>

#include "core/Bounds.h"
#include "core/Math.h"
#include "core/Node.h"

namespace Rend {
class Renderer;
}

namespace SG {

class Controller;
class TransformController;

class Node : public Core::Node {
public:
    Node();
    ~Node() override;

    // Scene-graph kinds have nothing to set up or tear down.
    void init() override {}
    void cleanup() override {}

    // Resolves node names stored at load time within the root's subtree.
    virtual void link(Core::Ref<Node> root) { (void)root; }
    // The node's own per-frame work, before its controllers run.
    virtual void updateSelf(float time) { (void)time; }
    // Draws the node; the caller has put the world matrix on the modelview.
    virtual void render(Rend::Renderer* renderer) { (void)renderer; }

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    // The per-frame pass: updateSelf, controllers in list order, matrices,
    // bounds, then every child.
    void update(float time);
    // local = T(position) T(pivot) RotY RotX RotZ S(scale) T(-pivot); world
    // matrix, scale, rotation and position from the parent's.
    void updateTransform();
    // World bounds: the local centre through the world matrix, the radius
    // times the largest signed world-scale component.
    void updateWorldBounds();
    // link(root) on this node, then linkTree(root) on each child.
    void linkTree(const Core::Ref<Node>& root);

    // Appends the controller once; it gets this node as owner, and a transform
    // controller becomes the node's transform controller.
    void addController(Core::Ref<Controller> controller);
    const std::vector<Core::Ref<Controller>>& getControllers() const { return controllers_; }
    // Also forgets this node's controllers' owners (this node) on the way.
    void releaseTree() override;
    const Core::Ref<TransformController>& getTransformController() const { return transformController_; }

    // Stored values, or the transform controller's evaluated at `time`.
    Math::Vector3 getPivotAt(float time);
    Math::Vector3 getPositionAt(float time);
    Math::Vector3 getRotationAt(float time);

    void setPivot(const Math::Vector3& v) { pivot_ = v; }
    const Math::Vector3& getPivot() const { return pivot_; }
    void setPosition(const Math::Vector3& v) { position_ = v; }
    const Math::Vector3& getPosition() const { return position_; }
    void setScale(const Math::Vector3& v) { scale_ = v; }
    const Math::Vector3& getScale() const { return scale_; }
    // (about Y, about X, about Z), radians.
    void setRotation(const Math::Vector3& v) { rotation_ = v; }
    const Math::Vector3& getRotation() const { return rotation_; }

    const Math::Matrix4& getLocalMatrix() const { return localMatrix_; }
    const Math::Matrix4& getWorldMatrix() const { return worldMatrix_; }
    const Math::Vector3& getWorldPosition() const { return worldPosition_; }
    const Math::Vector3& getWorldScale() const { return worldScale_; }
    const Math::Vector3& getWorldRotation() const { return worldRotation_; }
    Math::Vector3 getWorldAxisX() const { return {worldMatrix_[0], worldMatrix_[1], worldMatrix_[2]}; }
    Math::Vector3 getWorldAxisY() const { return {worldMatrix_[4], worldMatrix_[5], worldMatrix_[6]}; }
    Math::Vector3 getWorldAxisZ() const { return {worldMatrix_[8], worldMatrix_[9], worldMatrix_[10]}; }

    void setBounds(const Vis::BoundingSphere& b) { localBounds_.set(b.getCenter(), b.getRadius()); }
    const Vis::BoundingSphere& getBounds() const { return localBounds_; }
    const Vis::BoundingSphere& getWorldBounds() const { return worldBounds_; }

    float getDepthKey() const { return depthKey_; }
    void setDepthKey(float k) { depthKey_ = k; }
    bool getLit() const { return lit_ != 0; }
    void setLit(bool on) { lit_ = on ? 1 : 0; }
    bool getRenderable() const { return renderable_ != 0; }
    void setRenderable(bool on) { renderable_ = on ? 1 : 0; }
    bool getDrawnLate() const { return drawnLate_ != 0; }
    void setDrawnLate(bool on) { drawnLate_ = on ? 1 : 0; }

    // The parent as a scene-graph node; null without one.
    Node* getParentNode() const;
    // The children as scene-graph nodes, in list order (null for a child of
    // another kind), converted once per change of the child list.
    const std::vector<Node*>& getNodeChildren();
    // Whether collection descends only into the active child (a switch).
    bool exposesActiveChildOnly() const { return activeChildOnly_ != 0; }
    // Where the fields that collection reads begin (for fetching ahead).
    const void* collectionFields() const { return &lit_; }

    static constexpr float kDefaultDepthKey = 100000000.0f;

protected:
    // The update pass with the parent already converted (null for none).
    void updatePass(float time, Node* parent);
    void composeTransform(Node* parent);

    void setExposesActiveChildOnly() { activeChildOnly_ = 1; }

private:
    // What the collection walk reads comes first, together.
    uint8_t lit_ = 1;
    uint8_t renderable_ = 0;
    uint8_t drawnLate_ = 0;
    uint8_t activeChildOnly_ = 0;
    float depthKey_ = kDefaultDepthKey;
    // The controller while the list holds exactly one: the update pass then
    // reaches it without going through the list's storage.
    Controller* soleController_ = nullptr;
    Vis::BoundingSphere worldBounds_;
    Math::Vector3 worldPosition_;
    // Children converted by getNodeChildren(), and the list they came from:
    // children are only ever appended, so its size and storage tell a change.
    std::vector<Node*> nodeChildren_;
    const Core::Ref<Core::Node>* nodeChildrenOf_ = nullptr;

    std::vector<Core::Ref<Controller>> controllers_;
    Core::Ref<TransformController> transformController_;
    Math::Vector3 pivot_;
    Math::Vector3 position_;
    Math::Vector3 scale_{1, 1, 1};
    Math::Vector3 rotation_;
    Math::Matrix4 localMatrix_;
    Vis::BoundingSphere localBounds_;
    Math::Vector3 worldScale_{1, 1, 1};
    Math::Vector3 worldRotation_;
    Math::Matrix4 worldMatrix_;
};

// A node with no data of its own.
class Group : public Node {};

// A node that draws, and exposes for drawing, only its active child. Nothing
// in the stream sets the active child.
class Switch : public Node {
public:
    Switch() { setExposesActiveChildOnly(); }
    const Core::Ref<Node>& getActiveChild() const { return activeChild_; }
    void setActiveChild(const Core::Ref<Node>& child) { activeChild_ = child; }
    void render(Rend::Renderer* renderer) override;

private:
    Core::Ref<Node> activeChild_;
};

} // namespace SG
