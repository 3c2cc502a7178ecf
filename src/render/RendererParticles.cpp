// Drawing particle systems.

#include <GL/glew.h>

#include <cstddef>
#include <vector>

#include "render/CameraQuad.h"
#include "render/Renderer.h"
#include "scene/Particles.h"

namespace Rend {

namespace {

// The vertices of a particle primitive, gathered as glBegin ... glEnd would
// take them (each vertex takes the colour and texture coordinate given last)
// and drawn from client arrays. Sent vertex by vertex, a system's thousands
// of records would go through Mesa's immediate-mode buffer, which it keeps
// from draw to draw and cuts a primitive at wherever it fills: a place that
// depends on every vertex sent before, in this frame or any earlier one.
// llvmpipe takes a batch of vertices through its clipping stage when any of
// them lies outside the view, and straight to the rasterizer otherwise, and
// the two round window positions differently: a record inside the view comes
// out a level apart on a few pixels depending on the batch it was cut into.
// From arrays the driver sees the primitive whole and cuts it by its own
// vertices alone, so its pixels depend on this drawing only. A primitive of
// points, lines or quads goes out in parts of whole pieces, so that a huge
// system needs no huge buffer; a loop goes out whole. After end(), OpenGL's
// current colour and texture coordinate are the last ones given, as glEnd
// leaves them.
class ParticleVertices {
public:
    static constexpr size_t kPart = 12288;  // vertices, a multiple of 1, 2 and 4

    void begin(GLenum mode) {
        mode_ = mode;
        piece_ = mode == GL_POINTS ? 1 : mode == GL_LINES ? 2 : mode == GL_QUADS ? 4 : 0;
        vertices_.clear();
        colourGiven_ = texCoordGiven_ = false;
    }
    void colour(const SG::Particle& p) {
        current_.colour[0] = p.colour.x, current_.colour[1] = p.colour.y;
        current_.colour[2] = p.colour.z, current_.colour[3] = p.colour.w;
        colourGiven_ = true;
    }
    void texCoord(float s, float t) {
        current_.texCoord[0] = s, current_.texCoord[1] = t;
        texCoordGiven_ = true;
    }
    void vertex(const Math::Vector3& v) {
        current_.position[0] = v.x, current_.position[1] = v.y, current_.position[2] = v.z;
        vertices_.push_back(current_);
        if (piece_ && vertices_.size() >= kPart && vertices_.size() % piece_ == 0) flush();
    }
    void end() {
        flush();
        if (colourGiven_) glColor4fv(current_.colour);
        if (texCoordGiven_) glTexCoord2fv(current_.texCoord);
    }

private:
    struct Vertex {
        float position[3];
        float colour[4];
        float texCoord[2];
    };

    void flush() {
        if (vertices_.empty()) return;
        // Every vertex of a particle primitive has its colour and texture
        // coordinate given before it.
        const GLsizei stride = sizeof(Vertex);
        glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        if (glBindBuffer) glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (glClientActiveTexture) glClientActiveTexture(GL_TEXTURE0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, vertices_.front().position);
        glColorPointer(4, GL_FLOAT, stride, vertices_.front().colour);
        glTexCoordPointer(2, GL_FLOAT, stride, vertices_.front().texCoord);
        glDrawArrays(mode_, 0, static_cast<GLsizei>(vertices_.size()));
        glPopClientAttrib();
        vertices_.clear();
    }

    GLenum mode_ = GL_POINTS;
    size_t piece_ = 0;  // vertices of one piece, 0 for a loop
    bool colourGiven_ = false, texCoordGiven_ = false;
    Vertex current_{};
    std::vector<Vertex> vertices_;
};

// The one set every system's drawing fills (one thread draws).
ParticleVertices& particleVertices() {
    static ParticleVertices vertices;
    return vertices;
}

// Line width 2 with smoothing around a line primitive, then width 1.
template <class F>
void smoothLines(GLenum primitive, F body) {
    glLineWidth(2);
    glEnable(GL_LINE_SMOOTH);
    ParticleVertices& v = particleVertices();
    v.begin(primitive);
    body(v);
    v.end();
    glLineWidth(1);
    glDisable(GL_LINE_SMOOTH);
}

} // namespace

void Renderer::drawParticleQuad(const SG::Particle& p, const Math::Vector3& X, const Math::Vector3& Y) {
    ParticleVertices& v = particleVertices();
    v.colour(p);
    Math::Vector3 corners[4];
    quadCornerPoints(p.position, X, Y, p.size, p.size, corners);
    for (int k = 0; k < 4; ++k) {
        v.texCoord(kQuadCornerTexCoords[k][0], kQuadCornerTexCoords[k][1]);
        v.vertex(corners[k]);
    }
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
    ParticleVertices& v = particleVertices();

    if (mode & 1) {
        glEnable(GL_POINT_SMOOTH);
        glPointSize(2);
        v.begin(GL_POINTS);
        for (const SG::Particle& p : particles) {
            if (!(p.life > 0.0f)) continue;
            v.colour(p);
            v.texCoord(0.5f, 0.5f);
            v.vertex(p.position);
        }
        v.end();
        glPointSize(1);
        glDisable(GL_POINT_SMOOTH);
    }
    if (mode & 2) {
        smoothLines(GL_LINES, [&](ParticleVertices& lines) {
            for (const SG::Particle& p : particles) {
                if (!(p.life > 0.0f)) continue;
                lines.colour(p);
                lines.texCoord(0.5f, 0.5f);
                lines.vertex(p.previousPosition);
                lines.texCoord(0.5f, 0.5f);
                lines.vertex(p.position);
            }
        });
    }
    if (mode & 4) {
        // The modelview is read once: its rows are the camera's axes.
        const CameraAxes axes = CameraAxes::fromModelview();
        v.begin(GL_QUADS);
        for (const SG::Particle& p : particles)
            if (p.life > 0.0f) drawParticleQuad(p, axes.x, axes.y);
        v.end();
    }
    if (mode & 8) {
        smoothLines(GL_LINE_LOOP, [&](ParticleVertices& loop) {
            loop.texCoord(0.5f, 0.5f);
            for (const SG::Particle& p : particles) {
                if (!(p.life > 0.0f)) continue;
                loop.colour(p);
                loop.texCoord(0.5f, 0.5f);
                loop.vertex(p.position);
            }
        });
    }

    if (shader) shader->restore(*this);
    endUnlit(unlit);
}

} // namespace Rend
