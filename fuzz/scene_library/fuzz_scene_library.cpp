// Feeds arbitrary bytes to the scene library reader. A small cube is filed
// in the mesh registry under every mesh name the seeds use, so models read
// with their meshes. Each input ends in an error or a library; every scene
// read (and linked by the read) is updated for three frames at a frame time
// of 1/60 s, so particle systems simulate, deformers and their records meet
// the cube and the inverse-kinematics solve runs; the scene registry is
// emptied after each. A crash, a sanitizer report, a hang or a runaway
// allocation is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "render/ApplicationAdapter.h"
#include "render/Registration.h"
#include "scene/Mesh.h"
#include "scene/Registration.h"
#include "scene/Scene.h"
#include "seed_meshes.h"

namespace {
// The frame time the particle systems run on.
class FrameClock : public Rend::ApplicationAdapter {
public:
    void update(float) override {}
    double getFrameTime() override { return 1.0 / 60; }
};

bool registerOnce() {
    Core::registerCreators();
    Math::registerCreators();
    SG::registerCreators();
    Rend::registerCreators();
    for (const char* name : seeds::kMeshNames) SG::MeshRegistry::instance().add(seeds::makeCube(name));
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = registerOnce();
    (void)registered;
    static FrameClock clock;
    std::istringstream is(std::string(reinterpret_cast<const char*>(data), size));
    Core::Ref<SG::SceneResource> res(new SG::SceneResource);
    try {
        res->read(is);
        for (const Core::Ref<SG::Scene>& scene : SG::SceneRegistry::instance().getList())
            for (int frame = 0; frame < 3; ++frame) scene->update(float(frame) / 60);
    } catch (const std::exception&) {
    }
    // Scene trees hold themselves (children hold their parents): unlink them
    // so that each input's nodes are freed before the next.
    for (const Core::Ref<SG::Scene>& scene : SG::SceneRegistry::instance().getList())
        if (scene->getRoot()) scene->getRoot()->releaseTree();
    SG::SceneRegistry::destroy();
    return 0;
}
