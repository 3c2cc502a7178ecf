/*
 * Gives the mesh tests mesh resources built from raw bytes with an optional Flags value, a fixture
 * that empties the mesh and shader registries before and after each test, and a vertex maker that
 * takes a position and texture coordinates.
 */
#pragma once
// Helpers of the mesh tests: registries emptied around each test, mesh
// resources made from bytes.

#include <gtest/gtest.h>

#include <string>

#include "core/Resource.h"
#include "render/Shader.h"
#include "scene/Mesh.h"
#include "scene/MeshResource.h"

namespace kxtest {

inline Core::Ref<SG::MeshResource> meshResource(const std::string& name, const std::string& bytes,
                                                int32_t flags = 0) {
    Core::Ref<SG::MeshResource> r(new SG::MeshResource);
    r->setName(name);
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The flags argument is applied only when a property named Flags exists and is an integer
    // property; otherwise it is silently ignored.
    if (auto* p = dynamic_cast<Core::IntegerProperty*>(r->find("Flags").get())) p->setValue(flags);
    return r;
}

inline void emptyMeshRegistries() {
    SG::MeshRegistry::destroy();
    Rend::ShaderRegistry::destroy();
}

class MeshTest : public ::testing::Test {
protected:
    void SetUp() override { emptyMeshRegistries(); }
    void TearDown() override { emptyMeshRegistries(); }
};

inline SG::Vertex vertex(float x, float y, float z, float u = 0, float v = 0) {
    SG::Vertex r;
    r.position = Math::Vector3(x, y, z);
    r.texCoord = Math::Vector2(u, v);
    return r;
}

} // namespace kxtest
