#include "render/Program.h"

#include "platform/gl_extensions.h"

namespace Rend {

int GLSLProgram::getSamplerUnit(const std::string& sampler) const {
    using Platform::Extension;
    if (!Platform::hasExtension(Extension::ARB_vertex_shader) ||
        !Platform::hasExtension(Extension::ARB_fragment_shader))
        return -1;
    for (const auto& entry : samplers_)
        if (entry.first == sampler) return entry.second;
    return -1;
}

} // namespace Rend
