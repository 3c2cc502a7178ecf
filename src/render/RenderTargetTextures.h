#pragma once
// The contents of the texture registry's render-target textures, held and put
// back: the internal textures that framebuffer copies go into and the depth
// textures, whose pictures drawing changes. Level 0 is read back (internal
// textures as 8-bit RGBA, so a format with more bits a channel comes back
// rounded; depth as floats) and uploaded again; mipmapped ones rebuild their
// other levels.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Countable.h"
#include "render/Texture.h"

namespace Rend {

// What hold() throws when the texels would take more than it may hold.
struct RenderTargetTexturesTooLarge : std::length_error {
    RenderTargetTexturesTooLarge(const std::string& what, int64_t total) : std::length_error(what), bytes(total) {}
    int64_t bytes;  // what they would take
};

class HeldRenderTargetTextures {
public:
    // Finds the registry's render-target textures and their sizes, then reads
    // back those that have an OpenGL texture and notes the others. Throws
    // RenderTargetTexturesTooLarge, holding nothing, when the texels would
    // take more than `maxBytes`.
    void hold(int64_t maxBytes);
    // Uploads the held texels again; a texture that had no OpenGL texture when
    // held loses the one made since (it is made again on its next bind).
    // Lets go of what was held.
    void restore();
    int64_t bytes() const;

private:
    struct Held {
        Core::Ref<Texture> texture;
        bool depth = false;
        bool existed = false;
        int width = 0, height = 0;
        std::vector<uint32_t> texels;
    };
    std::vector<Held> held_;
};

} // namespace Rend
