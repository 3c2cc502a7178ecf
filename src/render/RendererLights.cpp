// OpenGL lights fed from scene-graph lights.

#include <GL/glew.h>

#include <cmath>

#include "render/Renderer.h"
#include "scene/Light.h"

namespace Rend {

namespace {

void setColours(GLenum l, const SG::Light& light) {
    glLightfv(l, GL_AMBIENT, &light.getAmbient().x);
    glLightfv(l, GL_DIFFUSE, &light.getDiffuse().x);
    glLightfv(l, GL_SPECULAR, &light.getSpecular().x);
}

} // namespace

// Configures GL_LIGHT0 + slot from the light's class (directional, spot or
// point) and enables it; any other class keeps its slot with its OpenGL
// light left alone. A slot is handed to whichever light comes next, so a
// directional or point light sets the cutoff of no cone (180 degrees) rather
// than shine through the cone a spot light left in its slot.
void Renderer::setupLight(int slot, SG::Light* light) {
    if (!light) return;
    const GLenum l = GL_LIGHT0 + slot;
    if (dynamic_cast<SG::DirectionalLight*>(light)) {
        const Math::Vector3 z = light->getWorldAxisZ();
        const GLfloat pos[4] = {z.x, z.y, z.z, 0};
        glLightfv(l, GL_POSITION, pos);
        glLightf(l, GL_SPOT_CUTOFF, 180);
    } else if (auto* spot = dynamic_cast<SG::SpotLight*>(light)) {
        const Math::Vector3& p = light->getWorldPosition();
        const Math::Vector3 z = light->getWorldAxisZ();
        const GLfloat pos[4] = {p.x, p.y, p.z, 1};
        const GLfloat dir[3] = {z.x, z.y, z.z};
        glLightfv(l, GL_POSITION, pos);
        glLightfv(l, GL_SPOT_DIRECTION, dir);
        glLightf(l, GL_SPOT_CUTOFF, spot->getCutoff());
        glLightf(l, GL_SPOT_EXPONENT, spot->getExponent());
        float c = 1, lin = 0, q = 0;
        spot->getAttenuation(c, lin, q);
        glLightf(l, GL_CONSTANT_ATTENUATION, c);
        glLightf(l, GL_LINEAR_ATTENUATION, lin);
        glLightf(l, GL_QUADRATIC_ATTENUATION, q);
    } else if (auto* point = dynamic_cast<SG::PointLight*>(light)) {
        const Math::Vector3& p = light->getWorldPosition();
        const GLfloat pos[4] = {p.x, p.y, p.z, 1};
        glLightfv(l, GL_POSITION, pos);
        glLightf(l, GL_SPOT_CUTOFF, 180);
        // A range of 0, below 0 or not a number would give an attenuation
        // OpenGL refuses or that blinds the light: 1 stands in.
        const float inv = 1.0f / point->getRange();
        glLightf(l, GL_CONSTANT_ATTENUATION, 1);
        glLightf(l, GL_LINEAR_ATTENUATION, std::isfinite(inv) && inv > 0 ? inv : 1.0f);
        glLightf(l, GL_QUADRATIC_ATTENUATION, 0);
    } else {
        return;
    }
    setColours(l, *light);
    glEnable(l);
}

} // namespace Rend
