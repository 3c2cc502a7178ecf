#pragma once
// A GLSL program resource: the program text as its data, load-order key 0.
// Reading it builds the program and adds it, under the resource's name, to the
// current renderer's GLSL list. Read with no renderer (the container tools),
// it keeps its text and makes no program.

#include "core/Resource.h"
#include "render/Program.h"

namespace Rend {

class GLSLResource : public Core::Resource {
public:
    static constexpr int32_t kKey = 0;

    GLSLResource() : Core::Resource(kKey) {}

    // The plain resource read, then the program (parse and build errors propagate).
    void read(std::istream& is) override;
    // The plain resource write.

    // The program this read made, empty when there was no renderer.
    const Core::Ref<GLSLProgram>& getProgram() const { return program_; }

private:
    Core::Ref<GLSLProgram> program_;
};

} // namespace Rend
