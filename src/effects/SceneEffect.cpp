/*
 * Draws a named scene in the middle of a track. init finds the scene once. Each render then saves
 * GL state, updates the scene at the track time plus "Time Offset", and draws it through a
 * collector placed at the camera's world position. Afterwards it restores the saved state.
 */
#include "effects/SceneEffect.h"

#include <GL/glew.h>

#include "render/Renderer.h"
#include "scene/Collector.h"

namespace EFX {

SceneEffect::SceneEffect() {
    declare<Core::StringVariable>("Scene", "3d scene", kStatic | kReinit, std::string());
    declare<Core::FloatVariable>("Time Offset", "offset time in seconds", 0, 0.0f);
}

void SceneEffect::init() {
    Core::Ref<SG::Scene> found = SG::SceneRegistry::instance().find(evalString("Scene", 0));
    // A name the registry does not know leaves any previously held scene in place.
    if (found) scene_ = found;
}

void SceneEffect::render(Rend::Renderer* renderer, float t) {
    if (!scene_) return;
    // Unlike RenderTargetEffect, this prefers the current renderer and uses the argument only as a
    // fallback.
    Rend::Renderer* r = Rend::Renderer::current();
    if (!r) r = renderer;
    if (!r) return;
    const float ts = t + evalFloat("Time Offset", t);

    // Only the enable flags are saved here; the depth function, cull face, front face and blend
    // function are not covered, so they are reset to fixed values at the end.
    glPushAttrib(GL_ENABLE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_NORMALIZE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    r->resetStates();

    // Hold the scene across the pass: a node's render may reach the effect.
    Core::Ref<SG::Scene> scene = scene_;
    scene->update(ts);
    Core::Ref<SG::Node> camera = scene->cameraAt(ts);
    // Without a camera at ts, the collector is placed at the origin.
    SG::CameraCollector collector(camera ? camera->getWorldPosition() : Math::Vector3());
    scene->draw(collector, r, false);

    r->resetStates();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPopAttrib();
}

void SceneEffect::write(std::ostream& os) {
    // The name comes from scene_, so a scene given by setScene is the one that gets saved.
    if (auto v = Core::dynamicRef<Core::StringVariable>(Core::VariableMap::find("Scene")))
        v->setValue(scene_ ? scene_->getName() : std::string());
    Node::write(os);
}

} // namespace EFX
