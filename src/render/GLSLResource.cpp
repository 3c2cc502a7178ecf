#include "render/GLSLResource.h"

#include "render/Renderer.h"

namespace Rend {

void GLSLResource::read(std::istream& is) {
    Core::Resource::read(is);
    Renderer* renderer = Renderer::current();
    if (!renderer) return;
    Core::Ref<GLSLProgram> program(new GLSLProgram());
    // Named before it is built, so that a failure names it; it joins the
    // renderer's list only after the load, so a program cannot name itself.
    program->setName(getName());
    program->loadText(resourceText(*this), renderer);
    renderer->addGLSLProgram(program);
    program_ = program;
}

} // namespace Rend
