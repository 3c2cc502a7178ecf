/*
 * Shared GL set-up for the picture effects: a unit-square projection that an effect pushes, draws
 * in and pops, texture binding on unit 0 through the given renderer or the current one, a registry
 * look-up by name, and two small helpers for memory advice and line widths. The pairs are used
 * nested, the texture pair inside the square pair, as drawPictureGrid does.
 */
#include "effects/PicturePass.h"

#include <GL/glew.h>
#include <sys/mman.h>

#include <cstdint>

#include "effects/Effect.h"
#include "render/Renderer.h"
#include "render/Texture.h"

namespace EFX {

void beginUnitSquare(double zNear, double zFar, bool noCulling) {
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    if (noCulling) glDisable(GL_CULL_FACE);
    // The depth mask is not part of GL_ENABLE_BIT, so popping the enable bits does not undo this;
    // endUnitSquare turns writes back on itself.
    glDepthMask(GL_FALSE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 1, 0, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// The same restoring as the overlay space's.
void endUnitSquare() { Effect::endOverlay(); }

namespace {
// When both are null, bindPicture still sets the wrap and environment state on whatever texture
// unit 0 already has bound.
Rend::Renderer* rendererOr(Rend::Renderer* renderer) { return renderer ? renderer : Rend::Renderer::current(); }
} // namespace

void bindPicture(Rend::Renderer* renderer, const Core::Ref<Rend::Texture>& texture, int wrap) {
    if (Rend::Renderer* r = rendererOr(renderer)) r->bindTexture(0, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_GEN_Q);
    glDisable(GL_TEXTURE_GEN_R);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
}

void unbindPicture(Rend::Renderer* renderer, const Core::Ref<Rend::Texture>& texture) {
    if (Rend::Renderer* r = rendererOr(renderer)) r->unbindTexture(0, texture);
}

void findPicture(const std::string& name, Core::Ref<Rend::Texture>& held) {
    held = Rend::TextureRegistry::instance().find(name);
}

void adviseHugePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    // Example: data at 1 MiB with 5 MiB of bytes gives begin 2 MiB and end 6 MiB, so 4 MiB are
    // advised; arrays under 4 MiB are skipped.
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (bytes < 2 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

float usableLineWidth(float w) { return w > 0.0f ? w : 1.0f; }

} // namespace EFX
