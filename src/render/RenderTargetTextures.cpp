/*
 * Saves the pixels of the registry's depth and internal textures and writes them back later. hold
 * sizes everything first and, when the total passes maxBytes, throws RenderTargetTexturesTooLarge
 * before reading any pixels. Otherwise it reads back level 0 of each texture that exists. restore
 * deletes the textures that had none at hold time and uploads the saved pixels into the rest.
 */
#include "render/RenderTargetTextures.h"

#include <GL/glew.h>

#include <string>

#include "platform/gl_state.h"
#include "render/TextureKinds.h"

namespace Rend {

// held_ is cleared first, so a throw below leaves nothing held.
void HeldRenderTargetTextures::hold(int64_t maxBytes) {
    held_.clear();
    // What there is, and its size.
    std::vector<Held> found;
    int64_t total = 0;
    const Platform::HeldTextureBinding bound(GL_TEXTURE_2D);
    for (const Core::Ref<Texture>& t : TextureRegistry::instance().getList()) {
        const bool depth = dynamic_cast<DepthTexture*>(t.get()) != nullptr;
        if (!depth && !dynamic_cast<InternalTexture*>(t.get())) continue;
        Held h;
        h.texture = t;
        h.depth = depth;
        h.existed = t->hasValidTexture();
        if (h.existed) {
            glBindTexture(GL_TEXTURE_2D, t->getTextureName());
            GLint w = 0, ht = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &ht);
            h.width = w > 0 ? w : 0;
            h.height = ht > 0 ? ht : 0;
            // Both kinds count four bytes per texel: a 1024 x 1024 texture adds 4,194,304 bytes,
            // which the shift by 20 reports as 4 MiB.
            total += int64_t(h.width) * h.height * 4;
        }
        found.push_back(std::move(h));
    }
    if (total > maxBytes)
        throw RenderTargetTexturesTooLarge(
            "the render-target textures take " + std::to_string(total >> 20) + " MiB", total);
    // What was found, read back.
    for (Held& h : found) h.texels.resize(size_t(h.width) * size_t(h.height));
    Platform::pushPlainPixelStore();
    for (Held& h : found)
        if (!h.texels.empty()) {
            glBindTexture(GL_TEXTURE_2D, h.texture->getTextureName());
            glGetTexImage(GL_TEXTURE_2D, 0, h.depth ? GL_DEPTH_COMPONENT : GL_RGBA,
                          h.depth ? GL_FLOAT : GL_UNSIGNED_BYTE, h.texels.data());
        }
    glPopClientAttrib();
    held_ = std::move(found);
}

void HeldRenderTargetTextures::restore() {
    // held_ is emptied before the loop, so a second restore without a new hold does nothing.
    std::vector<Held> held = std::move(held_);
    held_.clear();
    const Platform::HeldTextureBinding bound(GL_TEXTURE_2D);
    Platform::pushPlainPixelStore();
    for (const Held& h : held) {
        if (!h.existed) {
            // Textures created after hold are deleted so they go back to having no texture.
            if (h.texture->hasValidTexture()) h.texture->deleteTexture();
            continue;
        }
        if (h.texels.empty() || !h.texture->hasValidTexture()) continue;
        glBindTexture(GL_TEXTURE_2D, h.texture->getTextureName());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, h.width, h.height, h.depth ? GL_DEPTH_COMPONENT : GL_RGBA,
                        h.depth ? GL_FLOAT : GL_UNSIGNED_BYTE, h.texels.data());
    }
    glPopClientAttrib();
}

int64_t HeldRenderTargetTextures::bytes() const {
    int64_t n = 0;
    for (const Held& h : held_) n += int64_t(h.texels.size()) * 4;
    return n;
}

} // namespace Rend
