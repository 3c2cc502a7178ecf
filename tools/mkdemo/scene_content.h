#pragma once
// The sample demo's scene library "scenes.sg": one scene "main" under a root
// group, a perspective camera animated by a transform and a field-of-view
// controller, an orthographic camera that takes over later, one light of
// each kind (the point light unlit with the flare "sample.additive"), a
// group of moving lights and a switch.

#include <string>

#include "core/Envelope.h"
#include "core/KXCFormat.h"
#include "core/Math.h"
#include "effects/SceneEffect.h"
#include "scene/Scene.h"

namespace mkdemo {

// Scene time at which the orthographic camera takes over.
constexpr float kOrthoStart = 12.0f;

// Builds the scene "main" (the shader registry must hold the render content).
Core::Ref<SG::Scene> buildMainScene();

// Fills the scene registry with the sample's scenes and adds the scene
// library to the container. Registers the scene graph's classes.
void addSceneContent(Core::KXCFormat& kxc);

// The scene effect playing "main" one second ahead of the track, over
// [start, end]; the scene registry must hold "main" (addSceneContent).
Core::Ref<EFX::SceneEffect> mainSceneEffect(float start, float end);

// A new scene-graph node of kind T with that name, at `at`.
template <class T>
Core::Ref<T> placedNode(const std::string& name, const Math::Vector3& at = Math::Vector3()) {
    Core::Ref<T> n(new T);
    n->setName(name);
    n->setPosition(at);
    return n;
}

// A vector envelope with linear keys (time, value) per component.
Core::Ref<Math::Vector3Envelope> linearEnvelope3(const float* times, const Math::Vector3* values, int count);

} // namespace mkdemo
