// Drawing scene-graph meshes, models and billboards.

#include <GL/glew.h>

#include "render/CameraQuad.h"
#include "render/Renderer.h"
#include "scene/Mesh.h"
#include "scene/Model.h"

namespace Rend {

void Renderer::drawMesh(SG::Mesh* mesh) {
    if (!mesh) return;
    records_.stats.meshes += 1;
    // Each face counts as one triangle.
    records_.stats.triangles += static_cast<int32_t>(mesh->getFaces().size());
    mesh->bindArrays();
    // Groups draw while the mesh's arrays are bound; the unbind waits until the last group is
    // drawn.
    for (const IndexGroup& g : mesh->getGroups()) g.draw(*this);
    mesh->unbindArrays();
}

bool Renderer::beginUnlit(const SG::Node* node) {
    // Lighting goes off only for an unlit node while some light slot is enabled. The result tells
    // endUnlit whether to turn it back on, so a scene without lights is never lit by this.
    const bool off = !node->getLit() && records_.lightMask != 0;
    if (off) glDisable(GL_LIGHTING);
    return off;
}

void Renderer::endUnlit(bool wasTurnedOff) {
    if (wasTurnedOff) glEnable(GL_LIGHTING);
}

void Renderer::drawModel(SG::Model* model) {
    if (!model) return;
    records_.stats.models += 1;
    const bool unlit = beginUnlit(model);
    if (model->getMesh()) drawMesh(model->getMesh().get());
    endUnlit(unlit);
}

void Renderer::drawBillboard(SG::Billboard* billboard) {
    if (!billboard) return;
    // Counted as two triangles whatever the mode.
    records_.stats.triangles += 2;
    records_.stats.billboards += 1;
    const bool unlit = beginUnlit(billboard);
    Shader* shader = billboard->getShader().get();
    if (shader) shader->apply(*this);
    const CameraAxes axes = CameraAxes::fromModelview();
    const Math::Vector2& size = billboard->getSize();
    Math::Vector3 A, B, normal;
    // The mode picks the two camera axes spanning the quad and a fixed normal; for example, mode 2
    // spans the camera's x and y with normal (0, 0, 1).
    switch (billboard->getMode()) {
    case 0: A = axes.z, B = axes.y, normal = Math::Vector3(1, 0, 0); break;
    case 1: A = axes.x, B = axes.z, normal = Math::Vector3(0, 1, 0); break;
    case 2: A = axes.x, B = axes.y, normal = Math::Vector3(0, 0, 1); break;
    default: break;  // every corner at the origin
    }
    glBegin(GL_QUADS);
    const float n[3] = {normal.x, normal.y, normal.z};
    glNormal3fv(n);
    // Corners around the modelview origin, with half-sizes size.x along A and size.y along B.
    quadCorners(Math::Vector3(), A, B, size.x, size.y);
    glEnd();
    // The shader is restored only after glEnd, since the quad was drawn under it.
    if (shader) shader->restore(*this);
    endUnlit(unlit);
}

} // namespace Rend
