// LWO2 objects as meshes.

#include "scene/MeshLoaders.h"
#include "scene/MeshResource.h"

namespace SG {

// The LWO2 reader is not part of the build yet: a mesh resource of that kind
// loads nothing. Once it is, this builds the mesh with Mesh(points, 3 x
// points) and looks materials up with findMaterial().
Core::Ref<Mesh> loadLWOMesh(Core::Resource& resource) {
    if (!dynamic_cast<MeshResource*>(&resource)) return Core::Ref<Mesh>();
    return Core::Ref<Mesh>();
}

Core::Ref<Mesh> loadLWOMesh(const Core::Ref<Core::Resource>& resource) {
    return resource ? loadLWOMesh(*resource) : Core::Ref<Mesh>();
}

} // namespace SG
