/*
 * Implements the MeshController helpers: finding and preparing the owner model's mesh, the
 * recomputation after a deform, typed parameter reads through evaluate into zero-started values,
 * and Integer parameter declaration.
 */
#include "scene/MeshController.h"

#include "core/Value.h"
#include "scene/Model.h"

namespace SG {

Mesh* MeshController::beginDeform() const {
    auto* model = dynamic_cast<Model*>(getOwner().get());
    if (!model) return nullptr;
    Mesh* mesh = model->getMesh().get();
    if (!mesh) return nullptr;
    // Buffers are dropped only while the Buffers flag is set, so a mesh already drawing from
    // memory is left alone.
    if (mesh->testFlags(Mesh::Buffers)) mesh->dropBuffers();
    return mesh;
}

void MeshController::finishDeform(Mesh& mesh) {
    // Planes come first because the vertex normals are computed from them.
    mesh.computeFacePlanes();
    mesh.computeVertexNormals();
}

int32_t MeshController::integerAt(const char* name, float time) const {
    Core::IntegerValue v;
    evaluate(name, time, &v);
    return v.value;
}

float MeshController::floatAt(const char* name, float time) const {
    Core::FloatValue v;
    evaluate(name, time, &v);
    return v.value;
}

Math::Vector3 MeshController::vector3At(const char* name, float time) const {
    Core::Vector3Value v;
    evaluate(name, time, &v);
    return v.value;
}

void MeshController::declareInteger(const std::string& name, const std::string& description, int32_t value,
                                    bool isStatic) {
    Core::Ref<Core::IntegerVariable> v(new Core::IntegerVariable());
    addVariable(name, v, description);
    v->setStatic(isStatic);
    v->setValue(value);
}

} // namespace SG
