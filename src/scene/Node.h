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
class Node;
class TransformController;

// One node as a recorded update pass left it: exactly what collection reads
// of it. A pass records the nodes it visits in visiting (pre-)order, so a
// node's subtree is the run of records up to `end`.
struct NodeRecord {
    enum : uint8_t { Renderable = 1, DrawnLate = 2, ActiveChildOnly = 4 };

    Math::Vector3 centre;    // world bounds
    float radius;
    Math::Vector3 position;  // world position
    uint32_t end;            // index just past the node's subtree
    Node* node;
    uint8_t flags;
};

// The records of one update pass over a tree, and whether they still say
// what the nodes say.
struct NodeRecording {
    std::vector<NodeRecord> records;
    // Good while the tree edit count is still `editCount`: nothing that a
    // collection reads changed since the pass.
    bool complete = false;
    uint64_t editCount = 0;
    uint32_t pass = 0;

    bool isCurrent() const { return complete && Core::Node::getEditCount() == editCount; }
};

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
    // The same pass, recording every node it visits. The recording is
    // complete unless a node was visited twice or a tree was edited during
    // the pass (a node's own work may reach other nodes).
    void update(float time, NodeRecording& recording);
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
    void setRenderable(bool on) {
        renderable_ = on ? 1 : 0;
        noteEdit();
    }
    bool getDrawnLate() const { return drawnLate_ != 0; }
    void setDrawnLate(bool on) {
        drawnLate_ = on ? 1 : 0;
        noteEdit();
    }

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
    // The update pass with the parent already converted (null for none),
    // recording into `recording` when there is one.
    void updatePass(float time, Node* parent, NodeRecording* recording);
    void composeTransform(Node* parent);
    // World bounds from the world matrix and scale, no edit noted.
    void updateBounds();

    void setExposesActiveChildOnly() {
        activeChildOnly_ = 1;
        noteEdit();
    }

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
    // The recorded pass that last visited this node.
    uint32_t recordedPass_ = 0;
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
    void setActiveChild(const Core::Ref<Node>& child) {
        activeChild_ = child;
        noteEdit();
    }
    void render(Rend::Renderer* renderer) override;

private:
    Core::Ref<Node> activeChild_;
};

} // namespace SG
