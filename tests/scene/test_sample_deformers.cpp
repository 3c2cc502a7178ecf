// The sample demo's deformed models: every deforming kind is there, each
// model moves away from its rest shape while the scene plays, and stays
// finite.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/Perlin.h"
#include "mesh_content.h"
#include "mesh_test_util.h"
#include "render_content.h"
#include "scene/Deformers.h"
#include "scene/Model.h"
#include "scene_content.h"
#include "scene_support.h"

namespace {

using Core::Ref;

TEST(SampleDeformers, EveryKindDeformsAModelOfSceneMain) {
    kxtest::SceneFactory factory;
    kxtest::emptyMeshRegistries();
    // Perlin is initialised with a fixed argument before any content is built, so every run sees
    // the same noise; the matching destroy comes last, after every assertion has passed.
    Math::Perlin::instance().init(5);
    Core::KXCFormat kxc;
    mkdemo::addRenderContent(kxc);
    mkdemo::addMeshContent(kxc);
    mkdemo::addSceneContent(kxc);
    // Scene "main" is built from the in-memory library by the three add calls, not read from disk.
    Ref<SG::Scene> main = SG::SceneRegistry::instance().find("main");
    ASSERT_TRUE(main);
    Ref<SG::Node> group = Core::dynamicRef<SG::Node>(main->getRoot()->find("deformed"));
    ASSERT_TRUE(group);

    std::set<std::string> kinds;
    // Every child of "deformed" must be a model with a mesh; the controller class names of all
    // models go into one set.
    for (const Ref<Core::Node>& child : group->getChildren()) {
        auto* model = dynamic_cast<SG::Model*>(child.get());
        ASSERT_TRUE(model);
        ASSERT_TRUE(model->getMesh());
        // Each deformed mesh is capped at 5000 vertices.
        EXPECT_LE(model->getMesh()->getVertices().size(), 5000u);
        for (const Ref<SG::Controller>& c : model->getControllers())
            kinds.insert(Core::CreatorRegistry::instance().className(*c));
    }
    // A set comparison: a missing or extra class name fails, while a kind used on several models
    // counts once.
    EXPECT_EQ(kinds, (std::set<std::string>{"BendController", "Pole1DController", "Pole2DController",
                                            "Taper1DController", "Taper2DController", "TwistController",
                                            "SinWaveController", "VortexController", "WaveController",
                                            "SinNormalController", "PerlinController", "MeltController"}));

    // Time 0 is in the list, so every model must already be away from its rest shape at the first
    // update.
    for (float t : {0.0f, 5.5f, 8.0f, 10.5f, 15.0f}) {
        SCOPED_TRACE(t);
        main->update(t);
        for (const Ref<Core::Node>& child : group->getChildren()) {
            auto* model = dynamic_cast<SG::Model*>(child.get());
            SCOPED_TRACE(model->getName());
            const auto& vs = model->getMesh()->getVertices();
            const auto& rest = model->getRestPositions();
            // Rest positions pair one to one with vertices; without this size check, rest[i] below
            // could index past the end.
            ASSERT_EQ(vs.size(), rest.size());
            float moved = 0;
            for (size_t i = 0; i < vs.size(); ++i) {
                const Math::Vector3& p = vs[i].position;
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
                const Math::Vector3& n = vs[i].normal;
                ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << i;
                // moved is the largest single-vertex displacement, so one vertex moved 0.1 passes
                // even if all the others are still at rest.
                moved = std::max(moved, Math::length(p - rest[i]));
            }
            EXPECT_GT(moved, 0.05f);
        }
    }
    Math::Perlin::destroy();
}

} // namespace
