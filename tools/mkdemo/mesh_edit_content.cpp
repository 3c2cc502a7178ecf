#include "mesh_edit_content.h"

#include <string>

#include "core/Envelope.h"
#include "core/Variable.h"
#include "scene/Controller.h"
#include "scene/MeshEditControllers.h"
#include "scene/Model.h"
#include "scene_content.h"

namespace mkdemo {

using Core::Ref;

namespace {

// Rises from 0 to `peak` and back over `period` seconds, starting at
// `phase`, and repeats.
Ref<Math::Envelope> pulse(float peak, float period, float phase, float base = 0) {
    Ref<Math::Envelope> e(new Math::Envelope);
    e->insertKey(Math::createLinearKey(base, phase));
    e->insertKey(Math::createLinearKey(base + peak, phase + period / 2));
    e->insertKey(Math::createLinearKey(base, phase + period));
    e->setBehaviours(Math::kBehaviourRepeat, Math::kBehaviourRepeat);
    return e;
}

Ref<SG::Model> model(const std::string& name, const char* mesh, const Math::Vector3& position) {
    Ref<SG::Model> m(new SG::Model);
    m->setName(name);
    m->setMesh(SG::MeshRegistry::instance().find(mesh));
    m->setPosition(position);
    return m;
}

// A transform controller holding the node at `position` with `scale`, turning
// it through `turns` over 20 seconds and moving it by `bob` and back over 4.
Ref<SG::TransformController> mover(const Math::Vector3& position, const Math::Vector3& turns, float scale,
                                   const Math::Vector3& bob) {
    Ref<SG::TransformController> c(new SG::TransformController);
    const float t[] = {0, 20};
    const Math::Vector3 rot[] = {{0, 0, 0}, turns};
    Core::dynamicRef<Core::Vector3Variable>(c->find("Rotation"))->setEnvelope(linearEnvelope3(t, rot, 2));
    const float tp[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    Math::Vector3 pos[16];
    for (int i = 0; i < 16; ++i) pos[i] = i % 2 ? position + bob : position;
    Core::dynamicRef<Core::Vector3Variable>(c->find("Position"))->setEnvelope(linearEnvelope3(tp, pos, 16));
    Core::dynamicRef<Core::Vector3Variable>(c->find("Scale"))->setValue(scale, scale, scale);
    return c;
}

} // namespace

void addMeshEditNodes(SG::Node& root) {
    // The crate's sides facing +X, +Y and +Z pulse out in turn, each
    // triangle along its own normal.
    Ref<SG::Model> crate = model("extruded crate", "crate.msh", {0.5f, 5.0f, -1});
    crate->setRotation({0.6f, 0.4f, 0});
    if (const Ref<SG::Mesh>& mesh = crate->getMesh()) {
        Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
        const std::vector<SG::Face>& faces = mesh->getFaces();
        for (uint32_t i = 0; i < faces.size(); ++i) {
            const Math::Plane& p = faces[i].plane;
            const float axis[3] = {p.a, p.b, p.c};
            for (int k = 0; k < 3; ++k)
                if (axis[k] > 0.9f) ex->storeExtrude(i, pulse(0.9f, 3, float(k)), {p.a, p.b, p.c});
        }
        crate->addController(ex);
    }
    root.addChild(crate);

    // Every seventh face of the torus moves out along the diagonal and grows.
    Ref<SG::Model> torus = model("bevelled torus", "torus.kelm3d", {2.7f, 5.0f, -1});
    torus->setScale({0.4f, 0.4f, 0.4f});
    torus->setRotation({0, 1.2f, 0});
    if (const Ref<SG::Mesh>& mesh = torus->getMesh()) {
        Ref<SG::BevelController> bevel(new SG::BevelController);
        const uint32_t n = static_cast<uint32_t>(mesh->getFaces().size());
        for (uint32_t i = 0; i < n; i += 7)
            bevel->storeBevel(i, pulse(0.4f, 2.5f, float(i % 5) * 0.5f), pulse(0.3f, 2.5f, float(i % 3) * 0.7f, 1),
                              {1, 1, 1});
        torus->addController(bevel);
    }
    root.addChild(torus);

    // Turning fast about Y and X: the rim trails the hub.
    Ref<SG::Model> slime = model("slime torus", "torus.kelm3d", {4.9f, 5.0f, -1});
    slime->addController(mover({4.9f, 5.0f, -1}, {25, 6, 0}, 0.4f, {0, 0, 0}));
    {
        Ref<SG::VectorSlimeController> c(new SG::VectorSlimeController);
        Core::dynamicRef<Core::FloatVariable>(c->find("LagRate"))->setValue(0.3f);
        slime->addController(c);
    }
    root.addChild(slime);

    // Bobbing up and down while it turns: the corners lag in both.
    Ref<SG::Model> lazy = model("lazy crate", "crate.msh", {7.1f, 5.0f, -1});
    lazy->addController(mover({7.1f, 5.0f, -1}, {20, 0, 6}, 0.8f, {0, 1.2f, 0}));
    {
        Ref<SG::LazyPointsController> c(new SG::LazyPointsController);
        Core::dynamicRef<Core::FloatVariable>(c->find("LagRate"))->setValue(0.6f);
        lazy->addController(c);
    }
    root.addChild(lazy);
}

} // namespace mkdemo
