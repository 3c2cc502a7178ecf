#pragma once
// State that OpenGL keeps in objects rather than in the context, held while
// other code draws and put back afterwards: the parameters of texture objects
// and the uniform values of GLSL programs. An attribute push keeps neither:
// it keeps the parameters of the textures bound at that moment only, and no
// uniform at all.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/Countable.h"
#include "render/Program.h"
#include "render/Texture.h"

namespace Rend {

class Renderer;

// The parameters of a texture object: filters, wrap modes, border colour,
// priority, levels and levels of detail, mipmap generation, depth mode and
// comparison, and the anisotropy where the driver has it.
class TextureParameters {
public:
    // From / to the texture bound on `target` of the active unit.
    void read(unsigned target);
    void write(unsigned target) const;
    bool operator==(const TextureParameters& other) const;

    static constexpr int kCount = 17;

private:
    struct Value {
        int32_t integer = 0;
        float floats[4] = {0, 0, 0, 0};
    };
    Value values_[kCount];
};

class HeldTextureParameters {
public:
    HeldTextureParameters() = default;
    ~HeldTextureParameters();
    HeldTextureParameters(const HeldTextureParameters&) = delete;
    HeldTextureParameters& operator=(const HeldTextureParameters&) = delete;

    // Reads the parameters of every texture of the registry that has an
    // OpenGL texture and of the texture of every pbuffer of the renderer;
    // until restore(), each texture object a kind makes is held too, with
    // the parameters it starts with.
    void hold(const Renderer& renderer);
    // Writes every held texture's parameters back (one made meanwhile gets
    // those it started with) and lets them go. The bindings stay as they are.
    void restore();

private:
    void add(const Core::Ref<Texture>& texture, uint32_t name, unsigned target, std::unordered_set<uint32_t>& seen);

    struct Held {
        Core::Ref<Texture> texture;  // empty for a pbuffer's texture
        uint32_t name = 0;
        unsigned target = 0;
        TextureParameters parameters;
    };
    std::vector<Held> held_;
    bool holding_ = false;
};

class HeldUniforms {
public:
    // Reads the value of every active uniform (every element of an array) of
    // every GLSL program of the renderer that has a program object.
    void hold(const Renderer& renderer);
    // Sets them again, program by program, and lets them go; the program in
    // use stays the one in use.
    void restore();

private:
    struct Uniform {
        int32_t location = -1;
        uint32_t type = 0;
        float floats[16] = {};
        int32_t integers[4] = {};
    };
    struct Held {
        Core::Ref<Program> program;
        uint32_t handle = 0;
        std::vector<Uniform> uniforms;
    };
    std::vector<Held> held_;
};

} // namespace Rend
