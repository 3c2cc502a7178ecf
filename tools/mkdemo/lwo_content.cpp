/*
 * Stores the LWO2 writer's sample object as a mesh resource and loads it so the mesh registry
 * holds it, then places a Model of it in the scene.
 */
#include "lwo_content.h"

#include <cstdint>
#include <vector>

#include "lwo_writer.h"
#include "scene/MeshResource.h"
#include "scene/Model.h"

namespace mkdemo {

using Core::Ref;

void addLWOContent(Core::KXCFormat& kxc) {
    const std::vector<uint8_t> bytes = lwow::sample_object();
    Ref<SG::MeshResource> r(new SG::MeshResource);
    r->setName("sample.lwo");
    r->setData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Flags changes only when the resource exposes it as an integer property; otherwise the
    // default stays.
    if (auto* p = dynamic_cast<Core::IntegerProperty*>(r->find("Flags").get())) p->setValue(11);
    r->load();
    kxc.add(Ref<Core::Resource>(r));
}

void addLWONodes(SG::Node& root) {
    Ref<SG::Model> model(new SG::Model);
    model->setName("lwo");
    model->setMesh(SG::MeshRegistry::instance().find("sample.lwo"));
    model->setPosition({-2.0f, -2.5f, 0.0f});
    root.addChild(model);
}

} // namespace mkdemo
