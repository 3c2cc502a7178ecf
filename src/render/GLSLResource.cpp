#include "render/GLSLResource.h"

#include "render/Renderer.h"

namespace Rend {

void GLSLResource::read(std::istream& is) {
    Core::Resource::read(is);
    Renderer* renderer = Renderer::current();
    if (!renderer) return;
    Core::Ref<GLSLProgram> program(new GLSLProgram());
    program->loadText(resourceText(*this), renderer);
    // Named after the load, so a program cannot name itself.
    program->setName(getName());
    renderer->addGLSLProgram(program);
    program_ = program;
}

} // namespace Rend
