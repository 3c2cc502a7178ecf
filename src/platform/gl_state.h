#pragma once
// The current context's OpenGL state, held while other code draws with it and
// put back afterwards: every server and client attribute group (pushed), the
// top matrix of each matrix stack, the bound GLSL program and the bound
// vertex and index buffers. Code that stopped half-way, leaving attribute or
// matrix levels pushed, is undone as well: the restore pops down to the levels
// found when holding. Pixel-store settings for whole-image transfers are here
// too.

#include <vector>

namespace Platform {

class HeldGLState {
public:
    // Holds the current context's state. False, with nothing held, without a
    // current context or when an attribute stack has no level left.
    bool hold();
    // Puts the held state back into the current context, which must be the
    // one that was current when holding; nothing when nothing is held.
    void restore();

private:
    struct Stack {
        unsigned mode = 0;  // GL_MODELVIEW, GL_PROJECTION or GL_TEXTURE
        int unit = 0;       // the texture unit of a texture stack
        int depth = 0;
        float matrix[16] = {};
    };
    bool held_ = false;
    int attribDepth_ = 0, clientDepth_ = 0;  // the levels below the ones pushed here
    std::vector<Stack> stacks_;
    int program_ = 0, arrayBuffer_ = 0, indexBuffer_ = 0;
};

// The texture bound on one target (GL_TEXTURE_1D, _2D, _3D or _CUBE_MAP) of
// the active unit, bound there again when this goes: for code that binds a
// texture object to work on it and must leave the binding as it found it.
// Another target holds nothing.
class HeldTextureBinding {
public:
    explicit HeldTextureBinding(unsigned target);
    ~HeldTextureBinding();
    HeldTextureBinding(const HeldTextureBinding&) = delete;
    HeldTextureBinding& operator=(const HeldTextureBinding&) = delete;

private:
    unsigned target_;
    int name_ = 0;
};

// The query of the texture bound on a target of the active unit; 0 for a
// target other than those four.
unsigned textureBindingQuery(unsigned target);

// Takes the current context's pending error flags, so that a later check
// sees only its own.
void clearGLErrors();

// Pushes the client pixel-store group and sets tightly packed, unswapped rows
// for both packing and unpacking; the caller pops it (glPopClientAttrib).
void pushPlainPixelStore();

// The current context's fragments reach the buffers unchanged: no texturing,
// program, fog, test, blending, dithering or pixel transfer, every colour
// channel written. The caller holds what it changes (HeldGLState).
void plainFragments();

// Untextured, unlit polygons and lines drawn into the back buffer look as in
// a fresh context: plainFragments() with dithering as a fresh context has it,
// and no culling, smoothing, stippling, offset, clipping or vertex program,
// filled polygons, lines a pixel wide, the whole depth range and the viewport
// over width x height. The caller holds what it changes (HeldGLState).
void plainDrawing(int width, int height);

} // namespace Platform
