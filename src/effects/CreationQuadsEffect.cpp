/*
 * Builds one textured square per creation particle at init, then at each render draws every live
 * square moving along its path as it fades. init samples the particles, fixes each square's
 * corners and texture coordinates, and sorts the list by spawn time. drawQuads then asks centreAt
 * for each square's place and progress, stopping early when the list is ordered.
 */
#include "effects/CreationQuadsEffect.h"

#include <GL/glew.h>

#include <algorithm>

#include "effects/CreationParticles.h"
#include "effects/PicturePass.h"
#include "render/Texture.h"

namespace EFX {

static_assert(sizeof(CreationQuadsEffect::Quad) == 23 * sizeof(float), "a quad is twenty-three floats");

CreationQuadsEffect::CreationQuadsEffect() {
    useDrawMode();
    declare<Core::Vector2Variable>("Position", "position", kReinit, 0.5f, 0.5f);
    declare<Core::Vector4Variable>("Color", "RGBA Color", kReinit, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::FloatVariable>("Size", "ray size", kReinit, 0.2f);
    declare<Core::FloatVariable>("Frequency", "ray frequency", kStatic | kReinit, 5.0f);
    declare<Core::FloatVariable>("Duration", "ray duration", kReinit, 0.4f);
    declare<Core::FloatVariable>("Radius", "ray radius", kReinit, 0.6f);
    declare<Core::FloatVariable>("Randomness", "randomness", kReinit, 0.4f);
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
}

CreationQuadsEffect::~CreationQuadsEffect() = default;

void CreationQuadsEffect::init() {
    initDrawMode();
    findPicture(evalString("Texture", 0.0f), texture_);
    // Frees the previous particles and forgets their order before resampling.
    std::vector<Quad>().swap(quads_);
    ordered_ = false;
    const int64_t n = creationCount(getInterval(), evalFloat("Frequency", 0.0f));
    quads_.reserve(static_cast<size_t>(n));
    adviseHugePages(quads_.data(), quads_.capacity() * sizeof(Quad));
    const CreationInputs inputs(*this);
    for (int64_t k = 0; k < n; ++k) {
        const CreationSample s = sampleCreation(inputs, getInterval(), k, n, true);
        const float h = s.size * 0.5f;
        const Math::Vector2 &e1 = s.e1, &e2 = s.e2;
        Quad q{};
        q.x0 = s.x0;
        q.y0 = s.y0;
        q.x1 = s.x1;
        q.y1 = s.y1;
        // These are the corners of a square of side size, turned by the sample's angle: at angle 0
        // and size 0.2 they are (−0.1, 0.1), (0.1, 0.1), (0.1, −0.1) and (−0.1, −0.1).
        const float corners[8] = {(e2.x - e1.x) * h,  (e2.y - e1.y) * h,  (e1.x + e2.x) * h,  (e1.y + e2.y) * h,
                                  (e1.x - e2.x) * h,  (e1.y - e2.y) * h,  (-e1.x - e2.x) * h, (-e1.y - e2.y) * h};
        for (int c = 0; c < 4; ++c) {
            q.corner[2 * c] = corners[2 * c];
            q.corner[2 * c + 1] = corners[2 * c + 1];
            // Texture coordinates are the corner positions at spawn, so each square keeps showing
            // the patch of picture it was born over as it moves.
            q.tex[2 * c] = s.x0 + corners[2 * c];
            q.tex[2 * c + 1] = s.y0 + corners[2 * c + 1];
        }
        q.size = s.size;
        q.start = s.start;
        q.duration = s.duration;
        quads_.push_back(q);
    }
    // If sorting cannot give finite, ascending starts, ordered_ stays false and drawQuads tests
    // every square.
    ordered_ = orderByStart(quads_);
}

bool CreationQuadsEffect::centreAt(const Quad& quad, float t, Math::Vector2& centre, float& progress) {
    if (!creationAlive(quad.start, quad.duration, t, progress)) return false;
    centre = Math::Vector2(quad.x0 + (quad.x1 - quad.x0) * progress, quad.y0 + (quad.y1 - quad.y0) * progress);
    return true;
}

void CreationQuadsEffect::drawQuads(float t, float alpha, const Math::Vector4& colour) {
    glBegin(GL_QUADS);
    for (const Quad& q : quads_) {
        // This early stop is valid only because ordered_ guarantees the starts ascend.
        if (ordered_ && q.start > t) break;  // none later is born yet
        Math::Vector2 m;
        float g = 0.0f;
        if (!centreAt(q, t, m, g)) continue;
        // Alpha fades linearly with progress: at g 0.25 and alpha 1 it is 0.75, reaching 0 at the
        // end of life.
        const Math::Vector4 faded(colour.x, colour.y, colour.z, (1.0f - g) * alpha);
        glColor4fv(&faded.x);
        for (int c = 0; c < 4; ++c) {
            glTexCoord2fv(&q.tex[2 * c]);
            glVertex2f(m.x + q.corner[2 * c], m.y + q.corner[2 * c + 1]);
        }
    }
    glEnd();
}

void CreationQuadsEffect::render(Rend::Renderer* renderer, float t) {
    // Without a texture or with no particles nothing is drawn, not even the unit-square setup.
    if (!texture_ || quads_.empty()) return;
    const Math::Vector4 colour = evalVector4("Color", t);
    beginUnitSquare(-1.0, 1.0, false);
    bindPicture(renderer, texture_, GL_CLAMP);
    drawWithMode([&] { drawQuads(t, colour.w, colour); });
    unbindPicture(renderer, texture_);
    endUnitSquare();
}

} // namespace EFX
