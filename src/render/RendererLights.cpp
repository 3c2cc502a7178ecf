// OpenGL lights fed from scene-graph lights.

#include "render/Renderer.h"

namespace Rend {

// Configures GL_LIGHT0 + slot from the light's class (directional, spot or
// point) and enables it. The light classes arrive with the scene graph; until
// they do no light class is known, so a slot is taken and no OpenGL light is
// configured or enabled, as for any light class without a set-up of its own.
void Renderer::setupLight(int slot, SG::Light* light) {
    (void)slot;
    (void)light;
}

} // namespace Rend
