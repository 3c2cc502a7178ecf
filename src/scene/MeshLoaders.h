#pragma once
// Building meshes from mesh resources: ".kelm3d" procedural graphs, LWO2
// objects and ".msh" files. Every loader files the mesh it built in the mesh
// registry under the resource's name and returns it (empty on failure).

#include <cstddef>
#include <string>

#include "core/Resource.h"
#include "render/Shader.h"
#include "scene/Mesh.h"

namespace SG {

// Limits of what one mesh file may hold; past them it gives no mesh.
constexpr size_t kMaxMeshVertices = 4194304;
constexpr size_t kMaxMeshFaces = 4194304;
constexpr size_t kMaxMeshGroupIndices = 12582912;

// The loader the name selects: ".kelm3d" anywhere, else ".lwo", else ".msh"
// (case-sensitive); none for any other name.
Core::Ref<Mesh> loadMesh(const Core::Ref<Core::Resource>& resource);
Core::Ref<Mesh> loadMSHMesh(const Core::Ref<Core::Resource>& resource);
Core::Ref<Mesh> loadKelm3dMesh(const Core::Ref<Core::Resource>& resource);
Core::Ref<Mesh> loadLWOMesh(const Core::Ref<Core::Resource>& resource);
// The same on a resource held elsewhere (a resource reading itself).
Core::Ref<Mesh> loadMesh(Core::Resource& resource);
Core::Ref<Mesh> loadMSHMesh(Core::Resource& resource);
Core::Ref<Mesh> loadKelm3dMesh(Core::Resource& resource);
Core::Ref<Mesh> loadLWOMesh(Core::Resource& resource);

// The shader of that name from the shader registry; a missing one is made
// (no states) and filed there, so every later lookup finds the same set.
Core::Ref<Rend::Shader> findMaterial(const std::string& name);

} // namespace SG
