#pragma once
// What drawing touches in OpenGL objects, told to one watcher: the texture
// objects made and bound for drawing and the GLSL programs put in use. Code
// that holds such objects' state while other code draws learns there what to
// hold.
// - Every bind of a texture object for drawing goes through
//   bindTextureForDrawing(). Binds that set a new object up, and binds that
//   work on an object under Platform::HeldTextureBinding (the holds' reads
//   and put-backs, copies, uploads), are not drawing's and bind directly.
// - One watcher at a time, installed for the lifetime of a DrawingWatch.

#include <cstdint>

namespace Rend {

class GLSLProgram;

class DrawingWatcher {
public:
    virtual ~DrawingWatcher() = default;
    // A texture object just made and set up, still bound on `target` of the
    // active unit.
    virtual void textureMade(unsigned /*target*/, uint32_t /*name*/) {}
    // A texture object just bound for drawing on `target` of the active unit,
    // before anything changes it.
    virtual void textureBound(unsigned /*target*/, uint32_t /*name*/) {}
    // A GLSL program with its program object, about to become the one in use.
    virtual void programBound(GLSLProgram& /*program*/) {}
};

// Installs the watcher until it goes. A second one while one is installed
// is refused: it throws std::logic_error and the first stays.
class DrawingWatch {
public:
    explicit DrawingWatch(DrawingWatcher& watcher);
    ~DrawingWatch();
    DrawingWatch(const DrawingWatch&) = delete;
    DrawingWatch& operator=(const DrawingWatch&) = delete;

private:
    DrawingWatcher* watcher_;
};

// Binds texture object `name` on `target` of the active unit for drawing and
// tells the watcher.
void bindTextureForDrawing(unsigned target, uint32_t name);
// Told by the texture kinds once they have made and set up their object.
void noteTextureMade(unsigned target, uint32_t name);
// Told by a GLSL program just before it becomes the one in use.
void noteProgramBound(GLSLProgram& program);

} // namespace Rend
