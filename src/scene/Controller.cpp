/*
 * Controllers keep their parameters in a variable map and write their effect onto the object that
 * owns the map. read and write stream the map first and the label after it. The declare helpers
 * register a new variable and then set its default. TransformController caches the four variables
 * it needs, redoing the lookup whenever the map's revision changes, and evaluates each into one
 * scratch value before copying it onto the owning node. FieldOfViewController evaluates its single
 * float, clamps it and hands it to a perspective camera.
 */
#include "scene/Controller.h"

#include <typeinfo>

#include "core/Stream.h"
#include "scene/Camera.h"
#include "scene/Node.h"

namespace SG {

void Controller::read(std::istream& is) {
    Core::VariableMap::read(is);
    // The label is read after the map, mirroring write, so a stream written by one controller
    // reads back into another of the same kind.
    label_ = Core::readString(is);
}

void Controller::write(std::ostream& os) {
    Core::VariableMap::write(os);
    Core::writeString(os, label_);
}

void Controller::declareVector3(const std::string& name, const std::string& description,
                                const Math::Vector3& value) {
    Core::Ref<Core::Vector3Variable> v(new Core::Vector3Variable());
    // The map holds the counted handle, so setting the default through v after adding it changes
    // the registered variable.
    addVariable(name, v, description);
    v->setValue(value.x, value.y, value.z);
}

void Controller::declareFloat(const std::string& name, const std::string& description, float value) {
    Core::Ref<Core::FloatVariable> v(new Core::FloatVariable());
    addVariable(name, v, description);
    v->setValue(value);
}

TransformController::TransformController() {
    setLabel("Transform");
    declareVector3("Position", "position", {0, 0, 0});
    declareVector3("PivotPoint", "pivot point", {0, 0, 0});
    declareVector3("Rotation", "rotation", {0, 0, 0});
    declareVector3("Scale", "scale", {1, 1, 1});
}

void TransformController::lookUpSlots() {
    // These names must stay in the order of the Slot enum, because slots_ is indexed by Slot.
    static const char* const kNames[kSlots] = {"Position", "PivotPoint", "Rotation", "Scale"};
    for (int i = 0; i < kSlots; ++i) {
        Core::Variable* v = find(kNames[i]).get();
        slots_[i].variable = v;
        // The type check is exact: a class derived from Vector3Variable leaves vector null and
        // goes through the generic evaluate.
        slots_[i].vector = v && typeid(*v) == typeid(Core::Vector3Variable) ? static_cast<Core::Vector3Variable*>(v)
                                                                            : nullptr;
    }
    // evaluateSlot compares this stamp with the map's current revision and looks the slots up
    // again when they differ.
    slotsRevision_ = getRevision();
    slotsLookedUp_ = true;
}

Math::Vector3 TransformController::evaluateSlot(Slot slot, float time) {
    // The first call, or any call after the map's revision moves, refreshes the cached pointers
    // before they are read.
    if (!slotsLookedUp_ || slotsRevision_ != getRevision()) lookUpSlots();
    const Lookup& s = slots_[slot];
    if (s.vector)
        scratch_.value = s.vector->evaluateVector(time);
    else if (s.variable)
        s.variable->evaluate(time, &scratch_);
    // With no variable, scratch_ is returned unchanged: if "Rotation" is missing, evaluateRotation
    // returns whatever the previous slot evaluation left there, such as the position.
    return scratch_.value;
}

Math::Vector3 TransformController::evaluatePosition(float time) { return evaluateSlot(kPosition, time); }
Math::Vector3 TransformController::evaluatePivotPoint(float time) { return evaluateSlot(kPivotPoint, time); }
Math::Vector3 TransformController::evaluateRotation(float time) { return evaluateSlot(kRotation, time); }

void TransformController::apply(float time) {
    const Core::Node* owner = getOwner().get();
    // The dynamic_cast only reruns when the owner pointer changes, so each apply for the same
    // owner skips it.
    if (owner != convertedOwner_) {
        convertedOwner_ = owner;
        ownerNode_ = dynamic_cast<Node*>(getOwner().get());
    }
    Node* node = ownerNode_;
    if (!node) return;
    // The four variables are separate blocks whose values and envelopes sit
    // at their ends: ask for them all before the first is needed.
    if (slotsLookedUp_)
        for (const Lookup& s : slots_)
            if (s.variable) {
                const char* v = reinterpret_cast<const char*>(s.variable);
                __builtin_prefetch(v + sizeof(Core::Vector3Variable) / 2);
                __builtin_prefetch(v + sizeof(Core::Vector3Variable) - 24);
            }
    // Each slot is evaluated into the shared scratch value and returned by value, so each setter
    // gets its own copy before the next evaluation overwrites it.
    node->setPosition(evaluateSlot(kPosition, time));
    node->setPivot(evaluateSlot(kPivotPoint, time));
    node->setRotation(evaluateSlot(kRotation, time));
    node->setScale(evaluateSlot(kScale, time));
}

FieldOfViewController::FieldOfViewController() {
    setLabel("FOV");
    declareFloat("Field Of View", "field of view", 45.0f);
}

void FieldOfViewController::apply(float time) {
    auto* camera = dynamic_cast<PerspectiveCamera*>(getOwner().get());
    if (!camera) return;
    Core::FloatValue v;
    evaluate("Field Of View", time, &v);
    float fov = v.value;
    // For example, 200 becomes 180 and -5 becomes 0.001, so the camera never gets a zero or
    // negative angle.
    if (fov < 0.001f)
        fov = 0.001f;
    else if (fov > 180.0f)
        fov = 180.0f;
    camera->setFieldOfView(fov);
}

} // namespace SG
