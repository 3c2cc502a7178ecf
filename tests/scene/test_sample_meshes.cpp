// The sample demo's meshes and the nodes of scene "main" that show them.

#include <gtest/gtest.h>

#include <sstream>

#include "mesh_content.h"
#include "mesh_test_util.h"
#include "render_content.h"
#include "scene/Model.h"
#include "scene_content.h"
#include "scene_support.h"

namespace {

using Core::Ref;

// Builds the sample library, checks both meshes and the nodes showing them, then round-trips the
// whole scene library through bytes.
TEST(SampleMeshes, ModelsArrayAndBillboardOfSceneMain) {
    kxtest::SceneFactory factory;
    // The mesh registries are emptied before building and again at the end, so neither meshes from
    // earlier tests nor these leak across.
    kxtest::emptyMeshRegistries();
    Core::KXCFormat kxc;
    mkdemo::addRenderContent(kxc);
    mkdemo::addMeshContent(kxc);
    mkdemo::addSceneContent(kxc);

    Ref<SG::Mesh> torus = SG::MeshRegistry::instance().find("torus.kelm3d");
    Ref<SG::Mesh> crate = SG::MeshRegistry::instance().find("crate.msh");
    ASSERT_TRUE(torus);
    ASSERT_TRUE(crate);
    EXPECT_EQ(torus->getFlags(), 11);
    // 24 by 24 quads, two triangles each: 1152 faces.
    EXPECT_EQ(torus->getFaces().size(), 24u * 24u * 2u);
    EXPECT_EQ(torus->getGroups().size(), 1u);
    EXPECT_EQ(torus->getGroups()[0].getShader()->getName(), "sample.textured");
    // Planar coordinates along Z over 4 x 4: u from x.
    float lo = 1e9f, hi = -1e9f;
    for (const SG::Vertex& v : torus->getVertices()) {
        lo = std::min(lo, v.texCoord.x);
        hi = std::max(hi, v.texCoord.x);
    }
    EXPECT_NEAR(lo, 0.0f, 1e-5);
    EXPECT_NEAR(hi, 1.0f, 1e-5);
    EXPECT_EQ(crate->getFlags(), 11);
    ASSERT_EQ(crate->getGroups().size(), 2u);
    // The second group's shader must have a state of kind 1.
    EXPECT_TRUE(crate->getGroups()[1].getShader()->hasStateKind(1));  // "sample.additive" blends

    Ref<SG::Node> root = SG::SceneRegistry::instance().find("main")->getRoot();
    auto node = [&](const char* name) { return Core::dynamicRef<SG::Node>(root->find(name)); };
    Ref<SG::Model> model = Core::dynamicRef<SG::Model>(node("torus"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->getMesh(), torus);
    Ref<SG::Model> unlit = Core::dynamicRef<SG::Model>(node("crate"));
    ASSERT_TRUE(unlit);
    EXPECT_FALSE(unlit->getLit());
    EXPECT_EQ(unlit->getMesh(), crate);
    Ref<SG::Array> array = Core::dynamicRef<SG::Array>(node("crates"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->getInstanceCount(), 9);
    // The third entry of the array's counts must be 1, with 9 instances overall.
    EXPECT_EQ(array->getCounts()[2], 1);
    Ref<SG::Billboard> sign = Core::dynamicRef<SG::Billboard>(node("sign"));
    ASSERT_TRUE(sign);
    EXPECT_EQ(sign->getMode(), 2);
    ASSERT_TRUE(sign->getShader());
    EXPECT_EQ(sign->getShader()->getName(), "sample.textured");

    // The library reads back into the same bytes with the meshes resolved.
    std::ostringstream os;
    // A fresh resource writes what the registries hold; reading replaces "main", and a second
    // write must equal the first byte for byte.
    Ref<SG::SceneResource> res(new SG::SceneResource);
    res->write(os);
    std::istringstream is(os.str());
    res->read(is);
    std::ostringstream again;
    res->write(again);
    EXPECT_EQ(again.str(), os.str());
    Ref<SG::Node> back = SG::SceneRegistry::instance().find("main")->getRoot();
    // After reading, the array in the new scene must hold the very crate Ref still registered.
    EXPECT_EQ(Core::dynamicRef<SG::Array>(back->find("crates"))->getMesh(), crate);
    kxtest::emptyMeshRegistries();
}

} // namespace
