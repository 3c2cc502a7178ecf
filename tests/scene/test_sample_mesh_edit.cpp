// The sample's face-editing and lagging models of scene "main": stored
// records that attach once read back and updated, lagging kinds under a
// transform controller.

#include <gtest/gtest.h>

#include <sstream>

#include "mesh_content.h"
#include "mesh_test_util.h"
#include "render_content.h"
#include "scene/MeshEditControllers.h"
#include "scene/Model.h"
#include "scene_content.h"
#include "scene_support.h"

namespace {

using Core::Ref;

// Returns the i-th controller as T, or null when i is out of range or the controller is another
// kind, so one ASSERT_TRUE catches both.
template <class T>
T* controller(const SG::Node& n, size_t i) {
    return i < n.getControllers().size() ? dynamic_cast<T*>(n.getControllers()[i].get()) : nullptr;
}

// Edited models are written, read back on their own and updated; only then must their records have
// attached and their vertex counts changed.
TEST(SampleMeshEdit, StoredRecordsAttachAfterReadingAndLaggingModelsTurn) {
    kxtest::SceneFactory factory;
    kxtest::emptyMeshRegistries();
    Core::KXCFormat kxc;
    mkdemo::addRenderContent(kxc);
    mkdemo::addMeshContent(kxc);
    mkdemo::addSceneContent(kxc);
    Ref<SG::Node> root = SG::SceneRegistry::instance().find("main")->getRoot();

    // Read back on their own, as the player reads them.
    auto readBack = [&](const char* name) {
        // A missing name returns the null Ref at once, and the caller's ASSERT_TRUE then stops the
        // test.
        Ref<SG::Model> m = Core::dynamicRef<SG::Model>(root->find(name));
        EXPECT_TRUE(m) << name;
        if (!m) return m;
        EXPECT_LE(m->getMesh()->getVertices().size(), 5000u);
        std::ostringstream os;
        Core::writeObject(os, m);
        std::istringstream is(os.str());
        Ref<SG::Model> back = Core::readObject<SG::Model>(is);
        // The updates after reading are what the test relies on to turn pending records into
        // attached ones.
        for (float t : {5.0f, 5.5f, 6.0f}) back->update(t);
        return back;
    };

    Ref<SG::Model> crate = readBack("extruded crate");
    ASSERT_TRUE(crate);
    auto* ex = controller<SG::ExtrudeController>(*crate, 0);
    ASSERT_TRUE(ex);
    EXPECT_TRUE(ex->getPendingRecords().empty());
    EXPECT_EQ(ex->getRecords().size(), 6u);  // both triangles of three sides
    // The extruded crate must have exactly 18 more vertices than the unedited crate.msh in the
    // registry.
    EXPECT_EQ(crate->getMesh()->getVertices().size(), SG::MeshRegistry::instance().find("crate.msh")->getVertices().size() + 18);

    Ref<SG::Model> torus = readBack("bevelled torus");
    ASSERT_TRUE(torus);
    auto* bevel = controller<SG::BevelController>(*torus, 0);
    ASSERT_TRUE(bevel);
    EXPECT_TRUE(bevel->getPendingRecords().empty());
    EXPECT_GT(bevel->getRecords().size(), 100u);

    for (const char* name : {"slime torus", "lazy crate"}) {
        SCOPED_TRACE(name);
        Ref<SG::Model> m = readBack(name);
        ASSERT_TRUE(m);
        // Order matters: the transform controller sits at index 0 and the lag controller at index
        // 1.
        ASSERT_TRUE(controller<SG::TransformController>(*m, 0));
        auto* lag = controller<SG::LagController>(*m, 1);
        ASSERT_TRUE(lag);
        // The lag controller keeps one rest position per vertex of the model's mesh.
        EXPECT_EQ(lag->getRestPositions().size(), m->getMesh()->getVertices().size());
        // The whole rotation is in the vertices.
        EXPECT_EQ(m->getRotation().x, 0.0f);
        // The node's own x rotation stays 0 while its transform controller gives a nonzero one at
        // time 6.
        EXPECT_NE(m->getTransformController()->evaluateRotation(6).x, 0.0f);
    }
}

} // namespace
