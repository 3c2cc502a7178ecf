#include "scene/Controller.h"

#include "core/Stream.h"
#include "scene/Camera.h"
#include "scene/Node.h"

namespace SG {

void Controller::read(std::istream& is) {
    Core::VariableMap::read(is);
    label_ = Core::readString(is);
}

void Controller::write(std::ostream& os) {
    Core::VariableMap::write(os);
    Core::writeString(os, label_);
}

void Controller::declareVector3(const std::string& name, const std::string& description,
                                const Math::Vector3& value) {
    Core::Ref<Core::Vector3Variable> v(new Core::Vector3Variable());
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

Math::Vector3 TransformController::evaluateInto(const char* name, float time) {
    evaluate(name, time, &scratch_);
    return scratch_.value;
}

Math::Vector3 TransformController::evaluatePosition(float time) { return evaluateInto("Position", time); }
Math::Vector3 TransformController::evaluatePivotPoint(float time) { return evaluateInto("PivotPoint", time); }
Math::Vector3 TransformController::evaluateRotation(float time) { return evaluateInto("Rotation", time); }

void TransformController::apply(float time) {
    const Core::Node* owner = getOwner().get();
    if (owner != convertedOwner_) {
        convertedOwner_ = owner;
        ownerNode_ = dynamic_cast<Node*>(getOwner().get());
    }
    Node* node = ownerNode_;
    if (!node) return;
    node->setPosition(evaluateInto("Position", time));
    node->setPivot(evaluateInto("PivotPoint", time));
    node->setRotation(evaluateInto("Rotation", time));
    node->setScale(evaluateInto("Scale", time));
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
    if (fov < 0.001f)
        fov = 0.001f;
    else if (fov > 180.0f)
        fov = 180.0f;
    camera->setFieldOfView(fov);
}

} // namespace SG
