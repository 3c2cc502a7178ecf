#pragma once
// Plays a scene of the scene library inside the track: finds it by name,
// updates it at the track time plus an offset, and draws it from its camera
// through a camera collector.

#include "effects/Effect.h"
#include "scene/Scene.h"

namespace EFX {

class SceneEffect : public Effect {
public:
    // "Scene" ("3d scene", static, re-initialise) and "Time Offset" ("offset
    // time in seconds").
    SceneEffect();

    // The scene named by "Scene" at time 0, when the registry holds one.
    void init() override;
    void cleanup() override {}
    void render(Rend::Renderer* renderer, float t) override;
    // The scene's nodes, its particle systems among them, move on as it is drawn.
    bool drawingKeepsState() const override { return true; }
    // Stores the held scene's name ("" without one) as "Scene", then the node form.
    void write(std::ostream& os) override;

    const Core::Ref<SG::Scene>& getScene() const { return scene_; }
    // Plays another scene than the one init found (until the next init).
    void setScene(const Core::Ref<SG::Scene>& scene) { scene_ = scene; }

private:
    Core::Ref<SG::Scene> scene_;
};

} // namespace EFX
