#pragma once
// A mesh file held as a resource of the container. Reading it builds the mesh
// (the loader is chosen by the resource's name), files it in the mesh
// registry and applies the "Flags" property to it.

#include "core/Resource.h"
#include "scene/Mesh.h"

namespace SG {

class MeshResource : public Core::Resource {
public:
    static constexpr int32_t kKey = 1000;

    // Load-order key 1000, one integer property "Flags" = 0.
    MeshResource();

    // Builds the mesh from the data block now held (what read does after the
    // resource form), applying "Flags" (its low 16 bits) when present.
    void load();
    // The mesh this resource built, or empty.
    const Core::Ref<Mesh>& getMesh() const { return mesh_; }

    void read(std::istream& is) override;
    // "Flags" takes the flag word of the mesh built here (of the registry's
    // mesh of that name when this resource built none; 0 without one).
    void write(std::ostream& os) override;

private:
    Core::Ref<Mesh> mesh_;
};

} // namespace SG
