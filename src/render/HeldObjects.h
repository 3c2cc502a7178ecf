#pragma once
// State that OpenGL keeps in objects rather than in the context, held while
// other code draws and put back afterwards: the parameters of texture objects
// and the uniform values of GLSL programs. An attribute push keeps neither:
// it keeps the parameters of the textures bound at that moment only, and no
// uniform at all.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Countable.h"
#include "render/DrawingWatcher.h"
#include "render/Program.h"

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

// The parameters of the texture objects that drawing reaches, held while it
// draws and put back afterwards: each object as it is first bound for
// drawing, the objects bound on any unit when holding begins (drawing may
// change those without binding them), and each object a kind makes
// meanwhile, with the parameters it starts with. It learns of the objects
// drawing binds and makes as their watcher (DrawingWatcher.h), installed by
// its owner while it holds. An object drawing never binds is never read.
class HeldTextureParameters : public DrawingWatcher {
public:
    HeldTextureParameters() = default;
    HeldTextureParameters(const HeldTextureParameters&) = delete;
    HeldTextureParameters& operator=(const HeldTextureParameters&) = delete;

    // Reads the objects bound now, in the current context, and holds the
    // others as they come, until restore(). `clock` (seconds; the monotonic
    // clock when empty) times the holding.
    void hold(std::function<double()> clock = nullptr);
    // Writes every held object's parameters back (one made meanwhile gets
    // those it started with) and lets them go. The bindings stay as they are.
    void restore();
    // The objects held, and the time holding them has taken so far.
    size_t size() const { return held_.size(); }
    double seconds() const { return seconds_; }

    // While holding: an object made keeps what it starts with, whatever
    // object had its name before; an object bound is held unless it is already.
    void textureMade(unsigned target, uint32_t name) override;
    void textureBound(unsigned target, uint32_t name) override;

private:
    // The object `name`, bound on `target` of the active unit, unless held already.
    void holdBound(unsigned target, uint32_t name);

    struct Held {
        uint32_t name = 0;
        unsigned target = 0;
        TextureParameters parameters;
    };
    std::vector<Held> held_;
    std::unordered_map<uint32_t, size_t> index_;  // by name, into held_
    std::function<double()> clock_;
    double seconds_ = 0;
    bool holding_ = false;
};

// The uniforms of the GLSL programs that drawing uses, held while it draws and
// put back afterwards: the program in use when holding begins, and each
// program as it is first bound, which it learns as the programs' watcher
// (DrawingWatcher.h), installed by its owner while it holds. A program
// drawing never binds is never read.
class HeldUniforms : public DrawingWatcher {
public:
    HeldUniforms() = default;
    HeldUniforms(const HeldUniforms&) = delete;
    HeldUniforms& operator=(const HeldUniforms&) = delete;

    // Reads the uniforms of the renderer's program in use now and holds the
    // others as they are bound, until restore(). `clock` (seconds; the
    // monotonic clock when empty) times the holding.
    void hold(const Renderer& renderer, std::function<double()> clock = nullptr);
    // Sets them again, program by program, and lets them go; the program in
    // use stays the one in use.
    void restore();
    // The programs held, and the time holding them has taken so far.
    size_t size() const { return held_.size(); }
    double seconds() const { return seconds_; }

    // While holding: a program bound is held unless it is already.
    void programBound(GLSLProgram& program) override;

private:
    void holdProgram(const Core::Ref<Program>& program);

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
    std::unordered_set<uint32_t> handles_;  // of the programs held
    std::function<double()> clock_;
    double seconds_ = 0;
    bool holding_ = false;
};

} // namespace Rend
