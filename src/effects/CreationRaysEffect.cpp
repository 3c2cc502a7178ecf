/*
 * Builds, at init, a fixed list of rays from creation samples taken over the node's interval. Each
 * ray stores its path, that same path reused as texture coordinates, its length, its spawn time
 * and its life, and the list is then ordered by start. Render draws every ray alive at t as one
 * textured GL_LINES batch: a segment of the ray's length centred on a point moving along the path,
 * with alpha falling to zero over the ray's life. init must run before render; a missing texture
 * or an empty list draws nothing.
 */
#include "effects/CreationRaysEffect.h"

#include <GL/glew.h>

#include <algorithm>

#include "effects/CreationParticles.h"
#include "effects/PicturePass.h"
#include "render/Texture.h"

namespace EFX {

// render passes &ray.s0 and &ray.s1 to glTexCoord2fv, which reads two consecutive floats, so the
// struct must stay packed floats with s0, t0 and s1, t1 adjacent.
static_assert(sizeof(CreationRaysEffect::Ray) == 11 * sizeof(float), "a ray is eleven floats");

CreationRaysEffect::CreationRaysEffect() {
    useDrawMode();
    declare<Core::Vector2Variable>("Position", "position", kReinit, 0.5f, 0.5f);
    declare<Core::Vector4Variable>("Color", "RGBA Color", kReinit, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::FloatVariable>("LineSize", "line size", kStatic, 1.0f);
    declare<Core::FloatVariable>("Size", "ray size", kReinit, 0.2f);
    declare<Core::FloatVariable>("Frequency", "ray frequency", kStatic | kReinit, 5.0f);
    declare<Core::FloatVariable>("Duration", "ray duration", kReinit, 0.4f);
    declare<Core::FloatVariable>("Radius", "ray radius", kReinit, 0.6f);
    declare<Core::FloatVariable>("Randomness", "randomness", kReinit, 0.4f);
    declare<Core::StringVariable>("Texture", "texture", kStatic | kReinit);
}

CreationRaysEffect::~CreationRaysEffect() = default;

void CreationRaysEffect::init() {
    initDrawMode();
    findPicture(evalString("Texture", 0.0f), texture_);
    // Swapping with an empty vector also drops the old capacity, so the reserve below sizes the
    // buffer for this run only.
    std::vector<Ray>().swap(rays_);
    ordered_ = false;
    const int64_t n = creationCount(getInterval(), evalFloat("Frequency", 0.0f));
    rays_.reserve(static_cast<size_t>(n));
    adviseHugePages(rays_.data(), rays_.capacity() * sizeof(Ray));
    const CreationInputs inputs(*this);
    for (int64_t k = 0; k < n; ++k) {
        const CreationSample s = sampleCreation(inputs, getInterval(), k, n, false);
        // The texture coordinates are the path ends themselves, so each ray samples the texture
        // along the line it travels.
        rays_.push_back({s.x0, s.y0, s.x1, s.y1, s.x0, s.y0, s.x1, s.y1, s.size, s.start, s.duration});
    }
    ordered_ = orderByStart(rays_);
}

bool CreationRaysEffect::segmentAt(const Ray& ray, float t, Math::Vector2& a, Math::Vector2& b, float& progress) {
    if (!creationAlive(ray.start, ray.duration, t, progress)) return false;
    const float dx = ray.x1 - ray.x0, dy = ray.y1 - ray.y0;
    // The centre moves linearly along the path with progress: path (0, 0) to (0.2, 0) at progress
    // 0.5 with size 0.1 gives centre (0.1, 0), A (0.05, 0) and B (0.15, 0).
    const Math::Vector2 m(ray.x0 + dx * progress, ray.y0 + dy * progress);
    Math::Vector2 u(dx, dy);
    Math::normalize2(u);
    const float half = 0.5f * ray.size;
    a = Math::Vector2(m.x - u.x * half, m.y - u.y * half);
    b = Math::Vector2(m.x + u.x * half, m.y + u.y * half);
    return true;
}

void CreationRaysEffect::render(Rend::Renderer* renderer, float t) {
    if (!texture_ || rays_.empty()) return;
    const float width = evalFloat("LineSize", t);
    const Math::Vector4 colour = evalVector4("Color", t);
    beginUnitSquare(-1.0, 1.0, false);
    bindPicture(renderer, texture_, GL_CLAMP);
    // Drawn once in every mode: in mode 6 with the blend function current.
    const int mode = getDrawMode();
    beginDrawMode(mode);
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(usableLineWidth(width));
    glBegin(GL_LINES);
    for (const Ray& ray : rays_) {
        if (ordered_ && ray.start > t) break;  // none later is born yet
        Math::Vector2 a, b;
        float g = 0.0f;
        if (!segmentAt(ray, t, a, b, g)) continue;
        // Alpha falls linearly with progress: at g = 0.25 and a colour alpha of 0.8 the ray is
        // drawn at 0.6.
        const Math::Vector4 faded(colour.x, colour.y, colour.z, colour.w * (1.0f - g));
        glColor4fv(&faded.x);
        glTexCoord2fv(&ray.s0);
        glVertex2fv(&a.x);
        glTexCoord2fv(&ray.s1);
        glVertex2fv(&b.x);
    }
    glEnd();
    endDrawMode(mode);
    unbindPicture(renderer, texture_);
    glLineWidth(1.0f);
    endUnitSquare();
}

} // namespace EFX
