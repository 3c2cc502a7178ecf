// The scene effect: finds its scene by name, updates it at the track time
// plus its offset, draws it and leaves the OpenGL state as it promises.

#include <gtest/gtest.h>

#include <sstream>

#include "effect_fixture.h"
#include "effects/Registration.h"
#include "effects/SceneEffect.h"
#include "scene/Camera.h"
#include "scene/scene_support.h"

namespace {

using Core::Ref;
using kxtest::RGBA;
using kxtest::StandIn;

// Fixture for scene-effect tests. Stages are registered in the shared SceneRegistry and effects
// are built by effect(). The effects vector keeps every effect it built so that TearDown can clear
// their owner links before the base TearDown runs.
class SceneEffectGL : public kxtest::EffectGLTest {
protected:
    void SetUp() override {
        kxtest::EffectGLTest::SetUp();
        // After a fatal failure in the base SetUp the fixture is not usable, so nothing else is
        // registered or sized.
        if (HasFatalFailure()) return;
        EFX::registerCreators();
        // The viewport matches the kWidth x kHeight frame that the pixel checks read.
        app->setViewportSize(kWidth, kHeight);
        app->resetViewport();
    }
    void TearDown() override {
        // This runs before the base TearDown, so every effect's owner links are cleared while the
        // rest of the fixture still exists.
        for (auto& e : effects) e->clearOwners();
        kxtest::EffectGLTest::TearDown();
    }

    // A scene "stage": a stand-in quad at the origin seen from (0, 0, 5).
    Ref<StandIn> addStage(const char* name = "stage") {
        // The scene is a root group holding a camera at (0, 0, 5) and a StandIn quad. The quad
        // records the time of each update in updateTimes.
        Ref<SG::Group> root(new SG::Group);
        Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
        cam->setName("cam");
        cam->setPosition({0, 0, 5});
        root->addChild(cam);
        Ref<StandIn> quad(new StandIn("quad"));
        root->addChild(quad);
        Ref<SG::Scene> scene(new SG::Scene);
        scene->setName(name);
        scene->setRoot(root);
        scene->addTrackEntry(cam, 0);
        // The scene must be registered under its name before an effect that names it runs init,
        // because the lookup happens there.
        SG::SceneRegistry::instance().add(scene);
        return quad;
    }

    // Both variables are set before init(). The scene is only looked up at init: the test that
    // sets the variable to "gone" afterwards shows getScene keeping the old scene.
    Ref<EFX::SceneEffect> effect(const std::string& sceneName, float offset = 0) {
        Ref<EFX::SceneEffect> e(new EFX::SceneEffect);
        Core::dynamicRef<Core::StringVariable>(e->Core::VariableMap::find("Scene"))->setValue(sceneName);
        Core::dynamicRef<Core::FloatVariable>(e->Core::VariableMap::find("Time Offset"))->setValue(offset);
        e->init();
        // Kept so that TearDown clears this effect's owners.
        effects.push_back(e);
        return e;
    }

    // Writes the effect, reads the bytes into a fresh effect and evaluates "Scene" at time 0. The
    // result is what write stored, not the live variable. The copy is not in effects, so it clears
    // its own owners here.
    static std::string storedScene(const Ref<EFX::SceneEffect>& e) {
        std::ostringstream os;
        e->write(os);
        Ref<EFX::SceneEffect> back(new EFX::SceneEffect);
        std::istringstream is(os.str());
        back->read(is);
        Core::StringValue v;
        back->Core::VariableMap::evaluate("Scene", 0, &v);
        back->clearOwners();
        return v.value;
    }

    kxtest::SceneFactory factory;
    std::vector<Ref<EFX::SceneEffect>> effects;
};

TEST_F(SceneEffectGL, ParametersAndTheStoredSceneName) {
    Ref<EFX::SceneEffect> e = effect("nowhere");
    Ref<Core::Variable> scene = e->Core::VariableMap::find("Scene");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->getDescription(), "3d scene");
    EXPECT_TRUE(scene->getStatic());
    EXPECT_TRUE(scene->getReinitOnChange());
    Ref<Core::Variable> offset = e->Core::VariableMap::find("Time Offset");
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->getDescription(), "offset time in seconds");
    EXPECT_FALSE(offset->getStatic());
    EXPECT_FALSE(offset->getReinitOnChange());
    EXPECT_TRUE(e->Core::VariableMap::find("DrawMode"));

    // Never found: stored as "". Found: its name, also after the variable
    // changed to a name that finds nothing.
    EXPECT_FALSE(e->getScene());
    // "nowhere" found no scene at init, so the stored name is empty.
    EXPECT_EQ(storedScene(e), "");
    addStage("stage");
    Ref<EFX::SceneEffect> f = effect("stage");
    ASSERT_TRUE(f->getScene());
    // The variable changes after init. The held scene and the stored name both still come from the
    // scene found at init.
    Core::dynamicRef<Core::StringVariable>(f->Core::VariableMap::find("Scene"))->setValue("gone");
    EXPECT_EQ(f->getScene()->getName(), "stage");
    EXPECT_EQ(storedScene(f), "stage");
    EXPECT_EQ(Core::CreatorRegistry::instance().className(*f), "SceneEffect");
}

// Each effect adds its own offset to the track time. At time 10, an offset of -2 updates the quad
// at 8 and an offset of 0.5 at 10.5. Each render adds exactly one entry to updateTimes.
TEST_F(SceneEffectGL, TheSceneIsUpdatedAtTheTrackTimePlusTheOffsetOncePerEffect) {
    Ref<StandIn> quad = addStage();
    Ref<EFX::SceneEffect> a = effect("stage", -2);
    Ref<EFX::SceneEffect> b = effect("stage", 0.5f);
    // Opaque black, so a corner outside the quad reads 0, 0, 0, 255.
    clear(0, 0, 0, 1);
    a->render(app.get(), 10);
    ASSERT_EQ(quad->updateTimes.size(), 1u);
    EXPECT_FLOAT_EQ(quad->updateTimes[0], 8);
    // The scene was drawn: the quad is white in the middle, black around.
    EXPECT_TRUE(kxtest::near(pixel(320, 240), RGBA{255, 255, 255, 255}));
    EXPECT_TRUE(kxtest::near(pixel(5, 5), RGBA{0, 0, 0, 255}));
    b->render(app.get(), 10);
    ASSERT_EQ(quad->updateTimes.size(), 2u);
    EXPECT_FLOAT_EQ(quad->updateTimes[1], 10.5f);
}

TEST_F(SceneEffectGL, EnableBitsAndMatricesComeBackAndTheFixedStatesAreLeftSet) {
    addStage();
    Ref<EFX::SceneEffect> e = effect("stage");
    Ref<EFX::SceneEffect> none = effect("missing");
    // Every state is set away from the value the effect leaves or restores, so each check below
    // can tell the two apart.
    auto setOdd = [] {
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_NORMALIZE);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, kWidth, kHeight);
        glCullFace(GL_FRONT);
        glFrontFace(GL_CW);
        glDepthFunc(GL_ALWAYS);
        glBlendFunc(GL_ONE, GL_ONE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glTranslatef(0.25f, 0, 0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0.5f, 0);
    };
    float p[16], m[16];

    // Without a scene nothing at all changes.
    setOdd();
    // With no scene found, render changes no GL state, so the odd values survive.
    none->render(app.get(), 1);
    EXPECT_FALSE(on(GL_DEPTH_TEST));
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_FRONT);
    EXPECT_EQ(geti(GL_FRONT_FACE), GL_CW);
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_ONE);

    setOdd();
    // With a scene, the enable bits return to their odd values and lighting is off. Cull face,
    // front face, depth func and the blend factors are left at the effect's fixed values. Both
    // matrices come back, and the matrix mode ends as GL_MODELVIEW.
    e->render(app.get(), 1);
    EXPECT_FALSE(on(GL_DEPTH_TEST));
    EXPECT_FALSE(on(GL_COLOR_MATERIAL));
    EXPECT_FALSE(on(GL_NORMALIZE));
    EXPECT_TRUE(on(GL_SCISSOR_TEST));
    EXPECT_FALSE(on(GL_LIGHTING));
    EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(geti(GL_FRONT_FACE), GL_CCW);
    EXPECT_EQ(geti(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(geti(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(geti(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The matrices are column-major: p[12] is the x translation of 0.25, p[0] being 1 shows the
    // identity scale survived, and m[13] is the y translation of 0.5.
    EXPECT_FLOAT_EQ(p[12], 0.25f);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(m[13], 0.5f);
    EXPECT_EQ(geti(GL_MATRIX_MODE), GL_MODELVIEW);
    // The effect restored the scissor test that setOdd enabled, so it is switched off here to keep
    // it from clipping later frames.
    glDisable(GL_SCISSOR_TEST);
}

} // namespace
