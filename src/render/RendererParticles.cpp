// Drawing particle systems.

#include <GL/glew.h>

#include "render/CameraQuad.h"
#include "render/Renderer.h"
#include "scene/Particles.h"

namespace Rend {

namespace {

inline void vertex(const Math::Vector3& v) { glVertex3f(v.x, v.y, v.z); }
inline void colour(const SG::Particle& p) { glColor4f(p.colour.x, p.colour.y, p.colour.z, p.colour.w); }

// Line width 2 with smoothing around a line primitive, then width 1.
template <class F>
void smoothLines(GLenum primitive, F body) {
    glLineWidth(2);
    glEnable(GL_LINE_SMOOTH);
    glBegin(primitive);
    body();
    glEnd();
    glLineWidth(1);
    glDisable(GL_LINE_SMOOTH);
}

} // namespace

void Renderer::drawParticleQuad(const SG::Particle& p, const Math::Vector3& X, const Math::Vector3& Y) {
    colour(p);
    quadCorners(p.position, X, Y, p.size, p.size);
}

void Renderer::drawParticles(SG::Particles* system) {
    if (!system) return;
    const std::vector<SG::Particle>& particles = system->getParticles();
    const int32_t n = static_cast<int32_t>(particles.size());
    records_.stats.particles += n;
    records_.stats.triangles += 2 * n;
    const bool unlit = beginUnlit(system);
    Shader* shader = system->getShader().get();
    if (shader) shader->apply(*this);
    const uint16_t mode = system->getDrawMode();

    if (mode & 1) {
        glEnable(GL_POINT_SMOOTH);
        glPointSize(2);
        glBegin(GL_POINTS);
        for (const SG::Particle& p : particles) {
            if (!(p.life > 0.0f)) continue;
            colour(p);
            glTexCoord2f(0.5f, 0.5f);
            vertex(p.position);
        }
        glEnd();
        glPointSize(1);
        glDisable(GL_POINT_SMOOTH);
    }
    if (mode & 2) {
        smoothLines(GL_LINES, [&] {
            for (const SG::Particle& p : particles) {
                if (!(p.life > 0.0f)) continue;
                colour(p);
                glTexCoord2f(0.5f, 0.5f);
                vertex(p.previousPosition);
                glTexCoord2f(0.5f, 0.5f);
                vertex(p.position);
            }
        });
    }
    if (mode & 4) {
        // The modelview is read once: its rows are the camera's axes.
        const CameraAxes axes = CameraAxes::fromModelview();
        glBegin(GL_QUADS);
        for (const SG::Particle& p : particles)
            if (p.life > 0.0f) drawParticleQuad(p, axes.x, axes.y);
        glEnd();
    }
    if (mode & 8) {
        smoothLines(GL_LINE_LOOP, [&] {
            glTexCoord2f(0.5f, 0.5f);
            for (const SG::Particle& p : particles) {
                if (!(p.life > 0.0f)) continue;
                colour(p);
                glTexCoord2f(0.5f, 0.5f);
                vertex(p.position);
            }
        });
    }

    if (shader) shader->restore(*this);
    endUnlit(unlit);
}

} // namespace Rend
