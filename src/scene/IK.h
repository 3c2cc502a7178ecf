#pragma once
// Inverse kinematics: joints say along and about which axes the node above
// them may move, goals pair a target node with an effector node carried by
// the chain, and a controller runs a greedy coordinate search over its joints
// every frame so that the effectors approach their targets.

#include <cstdint>
#include <string>
#include <vector>

#include "scene/Node.h"

namespace SG {

class IKGoal;

// Moves its parent node. Each of the two axis sets (translation, rotation)
// enables components of the parent's position or rotation angles by index
// (0, 1, 2) and limits them.
class IKJoint : public Node {
public:
    struct Axes {
        uint8_t enabled[3] = {0, 0, 0};
        float minimum[3] = {0, 0, 0};
        float maximum[3] = {0, 0, 0};
        // A value below 1 scales the step on that axis.
        float damping[3] = {0, 0, 0};
    };

    Axes& translation() { return translation_; }
    const Axes& translation() const { return translation_; }
    Axes& rotation() { return rotation_; }
    const Axes& rotation() const { return rotation_; }

    // Row `index` of RotY × RotX × RotZ of the parent's world rotation; without
    // a parent, the unit vector of that index.
    Math::Vector3 getAxis(int index) const;
    // Recomposes the parent's matrices.
    void refresh();
    // One step along getAxis(index) of the parent's position, or one turn of
    // the parent's rotation angle `index`, kept only when it lowers `best`
    // (the summed squared target–effector distance), which it then updates.
    bool translateStep(int index, const std::vector<Core::Ref<IKGoal>>& goals, float& best);
    bool rotateStep(int index, const std::vector<Core::Ref<IKGoal>>& goals, float& best);

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    Axes translation_;
    Axes rotation_;
};

// A target node, an effector node and a weight.
class IKGoal : public Node {
public:
    void link(Core::Ref<Node> root) override;

    void setTarget(const Core::Ref<Node>& n) { target_ = n; }
    const Core::Ref<Node>& getTarget() const { return target_; }
    void setEffector(const Core::Ref<Node>& n) { effector_ = n; }
    const Core::Ref<Node>& getEffector() const { return effector_; }
    void setWeight(float w) { weight_ = w; }
    float getWeight() const { return weight_; }

    // World positions, (0, 0, 0) for a missing node.
    Math::Vector3 getTargetPosition() const;
    Math::Vector3 getEffectorPosition() const;
    // Squared target–effector distance, 0 when either is missing.
    float getError() const;

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    std::string targetName_;
    std::string effectorName_;
    Core::Ref<Node> target_;
    Core::Ref<Node> effector_;
    float weight_ = 0;
};

// Poses its joints towards its goals in its own per-frame work.
class IKController : public Node {
public:
    static constexpr size_t kMaxIKJoints = 256;
    static constexpr size_t kMaxIKGoals = 256;

    IKController();

    // Appends unless empty, already listed or the list is full.
    void addJoint(const Core::Ref<IKJoint>& joint);
    void addGoal(const Core::Ref<IKGoal>& goal);
    const std::vector<Core::Ref<IKJoint>>& getJoints() const { return joints_; }
    const std::vector<Core::Ref<IKGoal>>& getGoals() const { return goals_; }

    // Sweeps per solve (none when 0 or less) and the order joints are visited
    // in; neither is stored, a read controller makes 128 sweeps in list order.
    void setIterations(int32_t n) { iterations_ = n; }
    int32_t getIterations() const { return iterations_; }
    void setForward(bool on) { forward_ = on; }
    bool getForward() const { return forward_; }

    void link(Core::Ref<Node> root) override;
    // The solve.
    void updateSelf(float time) override;

    void read(std::istream& is) override;
    void write(std::ostream& os) override;

private:
    void refreshFrom(size_t position);

    std::vector<Core::Ref<IKJoint>> joints_;
    std::vector<std::string> jointNames_;
    std::vector<Core::Ref<IKGoal>> goals_;
    std::vector<std::string> goalNames_;
    int32_t iterations_ = 128;
    bool forward_ = true;
};

} // namespace SG
