#pragma once
// Controllers animate the scene-graph node they are attached to: a set of
// named animatable parameters plus one operation, apply at a time, which the
// node's update pass calls after the node's own work and before it recomposes
// its matrices. The node reaches its controllers through its list, a
// controller its node only through the map's owner.

#include <string>

#include "core/Math.h"
#include "core/Value.h"
#include "core/Variable.h"

namespace SG {

class Node;

class Controller : public Core::VariableMap {
public:
    Controller() = default;

    virtual void apply(float time) = 0;

    const std::string& getLabel() const { return label_; }
    void setLabel(const std::string& label) { label_ = label; }

    // The variable map, then the label.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

protected:
    // Declares a Vector3 parameter with its default.
    void declareVector3(const std::string& name, const std::string& description, const Math::Vector3& value);
    // Declares a Float parameter with its default.
    void declareFloat(const std::string& name, const std::string& description, float value);

private:
    std::string label_;
};

// Drives position, pivot, rotation and scale of any node from "Position",
// "PivotPoint", "Rotation" and "Scale".
class TransformController : public Controller {
public:
    TransformController();

    void apply(float time) override;

    // The variable at `time`; a missing variable gives what the last
    // evaluation left.
    Math::Vector3 evaluatePosition(float time);
    Math::Vector3 evaluatePivotPoint(float time);
    Math::Vector3 evaluateRotation(float time);

private:
    enum Slot { kPosition, kPivotPoint, kRotation, kScale, kSlots };
    // The variable of the slot at `time` into the scratch value.
    Math::Vector3 evaluateSlot(Slot slot, float time);
    void lookUpSlots();

    Core::Vector3Value scratch_;
    // The four variables, looked up once per revision of the map (which holds
    // them counted). A plain Vector3Variable is evaluated straight into the
    // scratch value; any other kind goes through the generic evaluation.
    struct Lookup {
        Core::Variable* variable = nullptr;
        Core::Vector3Variable* vector = nullptr;
    };
    Lookup slots_[kSlots];
    uint32_t slotsRevision_ = 0;
    bool slotsLookedUp_ = false;
    // The owner as a scene-graph node, converted once per owner (the map
    // holds the owner counted, so the pair stays valid while it is owner).
    const Core::Node* convertedOwner_ = nullptr;
    Node* ownerNode_ = nullptr;
};

// Drives a perspective camera's field of view from "Field Of View"
// (degrees); any other owner is left alone.
class FieldOfViewController : public Controller {
public:
    FieldOfViewController();

    void apply(float time) override;
};

} // namespace SG
