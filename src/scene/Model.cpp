/*
 * Implements the three drawable nodes. A Model resolves its mesh through the registry when read.
 * On its first update it takes its own copy of the mesh if a deforming controller is attached.
 * Each later update puts the vertices back to their rest positions before the controllers run,
 * since updatePass calls updateSelf first. An Array draws its mesh once per grid cell in place of
 * the world matrix already on the modelview, and a Billboard hands itself to the renderer.
 */
#include "scene/Model.h"

#include <GL/glew.h>

#include <algorithm>

#include "core/Stream.h"
#include "render/Renderer.h"
#include "scene/Controller.h"

namespace SG {

namespace {

// Mesh names are looked up only here, at read time; the handle stored is whatever the registry's
// find returns for the name.
Core::Ref<Mesh> readMeshName(std::istream& is) { return MeshRegistry::instance().find(Core::readString(is)); }

void writeMeshName(std::ostream& os, const Core::Ref<Mesh>& mesh) {
    Core::writeString(os, mesh ? mesh->getName() : std::string());
}

} // namespace

// ---- Model ----

Model::Model() { setRenderable(true); }

void Model::setMesh(const Core::Ref<Mesh>& mesh) {
    // An empty handle leaves both the current mesh and its bounds untouched. A read whose name
    // finds nothing therefore keeps the mesh the model already had.
    if (!mesh) return;
    mesh_ = mesh;
    setBounds(mesh_->getBounds());
}

bool Model::hasDeformingController() const {
    // Any controller that is neither a transform nor a field-of-view controller counts as
    // deforming. With only a TransformController this returns false and the registry's mesh stays
    // shared.
    for (const Core::Ref<Controller>& c : getControllers())
        if (!dynamic_cast<TransformController*>(c.get()) && !dynamic_cast<FieldOfViewController*>(c.get()))
            return true;
    return false;
}

void Model::takeRestPositions() {
    const std::vector<Vertex>& vertices = mesh_->getVertices();
    rest_.clear();
    rest_.reserve(vertices.size());
    for (const Vertex& v : vertices) rest_.push_back(v.position);
}

void Model::updateSelf(float time) {
    (void)time;
    if (!mesh_ || getControllers().empty()) return;
    if (!updated_) {
        // The first update: a deforming model takes a mesh of its own, so the
        // registry's mesh and the other nodes sharing it keep their shape, and
        // the rest shape is taken before any controller has run.
        updated_ = true;
        if (hasDeformingController()) mesh_ = mesh_->copyGeometry();
        takeRestPositions();
        return;
    }
    // With the Buffers flag set, rest positions are not restored, and the vertices stay as the
    // controllers last left them.
    if (mesh_->testFlags(Mesh::Buffers)) return;
    std::vector<Vertex>& vertices = mesh_->getVertices();
    // An empty rest list, or one longer than the vertex list (the mesh shrank), is retaken instead
    // of restored this frame, because restoring would index past the vertices. Extra vertices
    // beyond rest_.size() are left alone.
    if (rest_.empty() || rest_.size() > vertices.size()) {
        takeRestPositions();
        return;
    }
    for (size_t i = 0; i < rest_.size(); ++i) vertices[i].position = rest_[i];
}

void Model::render(Rend::Renderer* renderer) {
    // Needs both a renderer and a mesh. A Model read with an unresolved name draws nothing.
    if (renderer && mesh_) renderer->drawModel(this);
}

void Model::read(std::istream& is) {
    Node::read(is);
    setMesh(readMeshName(is));
}

void Model::write(std::ostream& os) {
    Node::write(os);
    writeMeshName(os, mesh_);
}

// ---- Array ----

Array::Array() { setRenderable(true); }

int64_t Array::getInstanceCount() const {
    // Zero or negative counts give 0, and so does any partial product above the limit. For
    // example, counts (10,10,10) give 1000, while (2000,1000,1) reach 2,000,000 after y and give
    // 0. Checking after each factor keeps n well inside int64.
    int64_t n = 1;
    for (int32_t c : counts_) {
        if (c <= 0) return 0;
        n *= c;
        if (n > kMaxArrayInstances) return 0;
    }
    return n;
}

void Array::updateSelf(float time) {
    (void)time;
    // Counts (4,2,1) with spacing (1,3,1) give max(4,6,1) = 6, centred on the pivot.
    const float r = std::max({float(counts_[0]) * spacing_.x, float(counts_[1]) * spacing_.y,
                              float(counts_[2]) * spacing_.z});
    setBounds(Vis::BoundingSphere(getPivot(), r));
}

void Array::render(Rend::Renderer* renderer) {
    if (!renderer || !mesh_ || getInstanceCount() == 0) return;
    // Pops the world matrix pushed for this node, so each instance matrix (offset times world)
    // replaces it rather than stacking on it.
    glPopMatrix();
    forEachInstance([&](const Math::Matrix4& m) {
        renderer->pushTransform(m);
        renderer->drawMesh(mesh_.get());
        glPopMatrix();
    });
    // Pushes the world matrix back, so the caller's closing pop still balances.
    renderer->pushTransform(getWorldMatrix());
}

void Array::read(std::istream& is) {
    Node::read(is);
    // Unlike Model, the handle is taken as is and no bounds come from the mesh; updateSelf derives
    // them from counts and spacing.
    mesh_ = readMeshName(is);
    Core::readFloat(is, spacing_.x);
    Core::readFloat(is, spacing_.y);
    Core::readFloat(is, spacing_.z);
    // Counts are stored unchecked; getInstanceCount filters bad values when drawing.
    for (int32_t& c : counts_) Core::readI32(is, c);
}

void Array::write(std::ostream& os) {
    Node::write(os);
    writeMeshName(os, mesh_);
    Core::writeFloat(os, spacing_.x);
    Core::writeFloat(os, spacing_.y);
    Core::writeFloat(os, spacing_.z);
    for (int32_t c : counts_) Core::writeI32(os, c);
}

// ---- Billboard ----

Billboard::Billboard() { setRenderable(true); }

void Billboard::render(Rend::Renderer* renderer) {
    if (renderer) renderer->drawBillboard(this);
}

void Billboard::read(std::istream& is) {
    Node::read(is);
    Core::readI32(is, mode_);
    Core::readFloat(is, size_.x);
    Core::readFloat(is, size_.y);
    // The shader name is resolved once, here; write stores the resolved shader's name back.
    shader_ = Rend::ShaderRegistry::instance().find(Core::readString(is));
}

void Billboard::write(std::ostream& os) {
    Node::write(os);
    Core::writeI32(os, mode_);
    Core::writeFloat(os, size_.x);
    Core::writeFloat(os, size_.y);
    Core::writeString(os, shader_ ? shader_->getName() : std::string());
}

} // namespace SG
