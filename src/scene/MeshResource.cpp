/*
 * Keeps the mesh loaded from this resource together with a "Flags" property. Reading the resource
 * loads the mesh through loadMesh and applies the stored flags. Writing first copies the mesh's
 * flags back into that property.
 */
#include "scene/MeshResource.h"

#include "scene/MeshLoaders.h"

namespace SG {

MeshResource::MeshResource() : Core::Resource(kKey) {
    add(Core::Ref<Core::Property>(new Core::IntegerProperty("Flags", 0)));
}

void MeshResource::load() {
    mesh_.reset();
    Core::Ref<Mesh> mesh = loadMesh(*this);
    if (!mesh) return;
    mesh_ = mesh;
    // Only the low 16 bits of the property are applied.
    if (auto* flags = dynamic_cast<Core::IntegerProperty*>(find("Flags").get()))
        mesh_->setFlags(static_cast<uint16_t>(flags->getValue() & 0xFFFF));
}

void MeshResource::read(std::istream& is) {
    Core::Resource::read(is);
    load();
}

void MeshResource::write(std::ostream& os) {
    if (auto* flags = dynamic_cast<Core::IntegerProperty*>(find("Flags").get())) {
        // When loading failed, mesh_ is empty, so the registry entry under this name is used
        // instead. If there is none, the flags are written as 0.
        Core::Ref<Mesh> mesh = mesh_ ? mesh_ : MeshRegistry::instance().find(getName());
        flags->setValue(mesh ? mesh->getFlags() : 0);
    }
    Core::Resource::write(os);
}

} // namespace SG
