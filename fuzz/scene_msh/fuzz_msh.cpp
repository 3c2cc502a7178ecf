// Feeds arbitrary bytes to the ".msh" loader as a mesh resource "f.msh", with
// no OpenGL context. A crash, a sanitizer report or a returned mesh with an
// index outside its vertex list is a finding. The mesh and shader
// registries are emptied after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/Shader.h"
#include "scene/MeshLoaders.h"
#include "scene/MeshResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    {
        Core::Ref<SG::MeshResource> r(new SG::MeshResource);
        r->setName("f.msh");
        r->setData(data, static_cast<uint32_t>(size));
        Core::Ref<SG::Mesh> mesh = SG::loadMSHMesh(Core::Ref<Core::Resource>(r));
        if (mesh) {
            const size_t v = mesh->getVertices().size();
            for (const SG::Face& f : mesh->getFaces())
                for (uint32_t i : f.v)
                    if (i >= v) std::abort();
            for (const Rend::IndexGroup& g : mesh->getGroups())
                for (int32_t k = 0; k < g.getCount(); ++k)
                    if (g.getIndices()[k] >= v) std::abort();
        }
    }
    SG::MeshRegistry::destroy();
    Rend::ShaderRegistry::destroy();
    return 0;
}
