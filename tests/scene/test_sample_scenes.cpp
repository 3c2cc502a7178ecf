// The sample demo's scene library: what it holds, and that it reads back
// into the same bytes.

#include <gtest/gtest.h>

#include <sstream>

#include "render/Shader.h"
#include "render_content.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene_content.h"
#include "scene_support.h"

namespace {

using Core::Ref;

// Builds render and scene content only, checks the kinds of node in "main" and its camera track,
// round-trips the library and binds the sample's scene effect.
TEST(SampleScenes, MainHoldsEveryKindAndReadsBackByteExact) {
    kxtest::SceneFactory factory;
    Core::KXCFormat kxc;
    mkdemo::addRenderContent(kxc);
    mkdemo::addSceneContent(kxc);
    // With no mesh content added, the registry must hold exactly one scene.
    ASSERT_EQ(SG::SceneRegistry::instance().size(), 1u);
    Ref<SG::Scene> main = SG::SceneRegistry::instance().find("main");
    ASSERT_TRUE(main);
    Ref<SG::Node> root = main->getRoot();
    ASSERT_TRUE(Core::dynamicRef<SG::Group>(root));
    auto node = [&](const char* name) { return Core::dynamicRef<SG::Node>(root->find(name)); };
    Ref<SG::PerspectiveCamera> cam = Core::dynamicRef<SG::PerspectiveCamera>(node("camera"));
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->getControllers().size(), 2u);
    ASSERT_TRUE(Core::dynamicRef<SG::OrthographicCamera>(node("ortho")));
    EXPECT_TRUE(Core::dynamicRef<SG::DirectionalLight>(node("sun")));
    EXPECT_TRUE(Core::dynamicRef<SG::SpotLight>(node("spot")));
    EXPECT_TRUE(Core::dynamicRef<SG::ProjectiveLight>(node("projector")));
    Ref<SG::PointLight> flare = Core::dynamicRef<SG::PointLight>(node("flare"));
    ASSERT_TRUE(flare);
    EXPECT_FALSE(flare->getLit());
    ASSERT_TRUE(flare->getShader());
    EXPECT_EQ(flare->getShader()->getName(), "sample.additive");
    // The flare light must be a child of "moving lights", which has its own controllers.
    EXPECT_EQ(node("flare")->getParent(), node("moving lights"));
    EXPECT_FALSE(node("moving lights")->getControllers().empty());
    EXPECT_TRUE(Core::dynamicRef<SG::Switch>(node("switch")));

    // The camera track: the perspective camera, then the orthographic one.
    EXPECT_EQ(main->cameraAt(0), cam);
    // At mkdemo::kOrthoStart the track must have switched to the orthographic camera.
    EXPECT_EQ(main->cameraAt(mkdemo::kOrthoStart), node("ortho"));
    // The field of view follows its controller.
    main->update(6);
    // After an update at time 6, the field of view must be 55 within 1e-3.
    EXPECT_NEAR(cam->getFieldOfView(), 55, 1e-3f);

    std::ostringstream os;
    // Write, read, write again: the second bytes must equal the first.
    Ref<SG::SceneResource> res(new SG::SceneResource);
    res->write(os);
    std::istringstream is(os.str());
    res->read(is);
    std::ostringstream again;
    res->write(again);
    EXPECT_EQ(again.str(), os.str());
    Ref<SG::Scene> back = SG::SceneRegistry::instance().find("main");
    ASSERT_TRUE(back);
    // Reading registers a new scene object under "main", so back differs from main, which the old
    // Ref still holds.
    EXPECT_NE(back, main);
    Ref<SG::PointLight> flare2 = Core::dynamicRef<SG::PointLight>(back->getRoot()->find("flare"));
    ASSERT_TRUE(flare2 && flare2->getShader());
    // The read-back flare keeps its shader, and its bounds radius is 40.
    EXPECT_FLOAT_EQ(flare2->getBounds().getRadius(), 40);

    // The scene effect of the sample binds "main" and plays it a second ahead.
    Ref<EFX::SceneEffect> effect = mkdemo::mainSceneEffect(4, 16);
    // The effect must bind the scene now registered as "main", the read-back one.
    EXPECT_EQ(effect->getScene(), back);
    Core::FloatValue offset;
    // "Time Offset" evaluated at time 0 must be 1.
    effect->Core::VariableMap::evaluate("Time Offset", 0, &offset);
    EXPECT_FLOAT_EQ(offset.value, 1);
    // The effect's owners are cleared before the test ends.
    effect->clearOwners();
}

} // namespace
