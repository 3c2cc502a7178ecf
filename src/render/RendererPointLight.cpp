// The point-light flare sprite.

#include <GL/glew.h>

#include "render/CameraQuad.h"
#include "render/Renderer.h"
#include "scene/Light.h"

namespace Rend {

// A camera-facing quad of half-size range in the light's diffuse colour,
// drawn only for a light with a shader.
void Renderer::drawPointLight(SG::PointLight* light) {
    if (!light || !light->getShader()) return;
    records_.stats.triangles += 2;
    records_.stats.pointLights += 1;
    const bool unlit = beginUnlit(light);
    Shader* shader = light->getShader().get();
    shader->apply(*this);
    const CameraAxes axes = CameraAxes::fromModelview();
    const float range = light->getRange();
    glBegin(GL_QUADS);
    const Math::Vector4& c = light->getDiffuse();
    const float colour[4] = {c.x, c.y, c.z, c.w};
    glColor4fv(colour);
    quadCorners(Math::Vector3(), axes.x, axes.y, range, range);
    glEnd();
    shader->restore(*this);
    endUnlit(unlit);
}

} // namespace Rend
