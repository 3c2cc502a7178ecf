// Drawing scene-graph meshes, models, billboards and point-light sprites.

#include <GL/glew.h>

#include "render/Renderer.h"
#include "scene/Mesh.h"

namespace Rend {

void Renderer::drawMesh(SG::Mesh* mesh) {
    if (!mesh) return;
    stats_.meshes += 1;
    stats_.triangles += static_cast<int32_t>(mesh->getFaces().size());
    mesh->bindArrays();
    for (const IndexGroup& g : mesh->getGroups()) g.draw(*this);
    mesh->unbindArrays();
}

} // namespace Rend
