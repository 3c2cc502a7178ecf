// The renderer's camera set-up, node transforms and light set-up against the
// matrices, lights and pixels OpenGL holds, drawing stand-in quads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "render/gl_fixture.h"
#include "scene/Camera.h"
#include "scene/Collector.h"
#include "scene/Light.h"
#include "scene_support.h"

namespace {

using Core::Ref;
using kxtest::StandIn;

// Checks the renderer against the state OpenGL reports back: the projection and modelview matrices
// after a camera is set, the parameters each light class writes into its light slot, and the
// pixels a small scene draws. The fixture fixes a 64 x 48 viewport before each test and drops the
// camera and all lights after it, so no test inherits another's set-up. drawScene repeats the draw
// pass's enables, then the tests read matrices or pixels once glFinish returns. saveFrame can keep
// a frame on disk for inspection.
constexpr float kPi = 3.14159265358979f;

class SceneGL : public kxtest::GLTest {
protected:
    void SetUp() override {
        kxtest::GLTest::SetUp();
        if (HasFatalFailure()) return;
        // Pixel coordinates in the tests assume this size: (32, 24) is the centre and (1, 1) is a
        // corner.
        app->setViewportSize(64, 48);
        app->resetViewport();
    }
    void TearDown() override {
        // Clearing the camera and lights here keeps a failed test from leaving them set for the
        // next one.
        app->setCamera(nullptr);
        app->removeAllLights();
        kxtest::GLTest::TearDown();
    }

    // glGetFloatv fills the array in OpenGL's column-major order, so element 12 is the x
    // translation.
    static void matrix(GLenum which, float m[16]) { glGetFloatv(which, m); }

    struct Pixel { int r, g, b; };
    static Pixel pixel(int x, int y) {
        unsigned char p[4] = {};
        // glReadPixels counts y from the bottom of the viewport, and only red, green and blue are
        // returned to the caller.
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    // Keeps the frame as a PPM file to look at, in the folder named by
    // KX_FRAME_DIR (nothing is written without it).
    static void saveFrame(const std::string& name) {
        const char* dir = std::getenv("KX_FRAME_DIR");
        if (!dir) return;
        const int w = 64, h = 48;
        // The buffer is sized for the fixed 64 x 48 viewport at three bytes per pixel.
        unsigned char px[w * h * 3];
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px);
        const std::string ppm = std::string(dir) + "/" + name + ".ppm";
        if (FILE* f = std::fopen(ppm.c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", w, h);
            // PPM stores the top row first while glReadPixels fills the bottom row first, so the
            // rows are written in reverse.
            for (int y = h - 1; y >= 0; --y) std::fwrite(px + y * w * 3, 1, w * 3, f);
            std::fclose(f);
        }
    }

    // Draws the scene the way the scene effect does: its enables, a state
    // reset, then the draw pass from the current camera.
    void drawScene(const Ref<SG::Scene>& scene) {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glEnable(GL_NORMALIZE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        app->resetStates();
        scene->update(0);
        Ref<SG::Node> cam = scene->cameraAt(0);
        // The collector sits at the picked camera's world position, or at the origin when the
        // track picks nothing.
        SG::CameraCollector collector(cam ? cam->getWorldPosition() : Math::Vector3());
        scene->draw(collector, app.get(), false);
        // glFinish makes drawing complete before any pixel is read back.
        glFinish();
    }

    kxtest::SceneFactory factory;
};

TEST_F(SceneGL, PerspectiveAspectComesFromTheViewportRectangleAndViewportChangesSetTheCameraUpAgain) {
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    cam->update(0);
    app->setViewportSize(800, 600);
    app->resetViewport();
    app->setCamera(cam.get());
    // The window changes size; the rectangle stays 800 x 600.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    app->setViewportSize(64, 48);
    float p[16];
    matrix(GL_PROJECTION_MATRIX, p);
    // p[0] equals p[5] divided by the aspect, so p[5] / p[0] recovers 800 / 600. p[5] itself is 1
    // / tan(22.5 degrees), half of a 45-degree field of view.
    EXPECT_NEAR(p[5] / p[0], 4.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(p[5], 1 / std::tan(22.5f * kPi / 180), 1e-4f);

    // A rectangle without height: aspect 1.
    app->setViewportSize(64, 0);
    app->resetViewport();
    matrix(GL_PROJECTION_MATRIX, p);
    EXPECT_NEAR(p[5] / p[0], 1.0f, 1e-6f);
    // The camera stays set through viewport changes.
    EXPECT_EQ(app->getCamera(), cam.get());
}

TEST_F(SceneGL, ANullCameraGivesIdentityAndRefreshesTheFrustum) {
    Ref<SG::OrthographicCamera> ortho(new SG::OrthographicCamera);
    ortho->update(0);
    app->setCamera(ortho.get());
    float p[16];
    matrix(GL_PROJECTION_MATRIX, p);
    // The default extents of 256 give an x scale of 2 / 256 and a z scale of -1 / 256.
    EXPECT_NEAR(p[0], 2.0f / 256, 1e-7f);
    EXPECT_NEAR(p[10], -1.0f / 256, 1e-7f);

    // An empty frustum is installed first, so the plane checked below must have come from setting
    // the null camera.
    app->setFrustum(Vis::Frustum());
    app->setCamera(nullptr);
    float m[16];
    matrix(GL_PROJECTION_MATRIX, p);
    matrix(GL_MODELVIEW_MATRIX, m);
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
        EXPECT_FLOAT_EQ(p[i], i % 5 == 0 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    const Math::Plane& left = app->getFrustum().getPlane(Vis::Frustum::Left);
    // With identity matrices the left clip plane is x + 1 >= 0, stored as a = 1 and d = 1.
    EXPECT_FLOAT_EQ(left.a, 1);
    EXPECT_FLOAT_EQ(left.d, 1);
    EXPECT_EQ(app->getCamera(), nullptr);
}

// glOrtho(-w/2, w/2, -h/2, h/2, -d, d): x scaled by 2/w, y by 2/h, z by
// -2/(2d) = -1/d, no translation (OpenGL's column-major order).
TEST_F(SceneGL, AnOrthographicCameraScalesEachAxisByItsOwnExtent) {
    const struct {
        float w, h, d;
    } cases[] = {{320, 200, 50}, {100, 400, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.d);
        Ref<SG::OrthographicCamera> ortho(new SG::OrthographicCamera);
        ortho->setSize(c.w, c.h, c.d);
        ortho->update(0);
        app->setCamera(ortho.get());
        float p[16];
        matrix(GL_PROJECTION_MATRIX, p);
        for (int i = 0; i < 16; ++i) {
            const float want = i == 0 ? 2 / c.w : i == 5 ? 2 / c.h : i == 10 ? -1 / c.d : i == 15 ? 1 : 0;
            EXPECT_NEAR(p[i], want, 1e-7f) << "element " << i;
        }
        app->setCamera(nullptr);
    }
}

TEST_F(SceneGL, TheViewMatrixIsTheNegatedRotationTimesTheNegatedTranslationNotTheInverse) {
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    cam->setPosition({1, 2, 3});
    cam->setRotation({0.3f, 0.2f, 0.1f});
    cam->update(0);
    app->setCamera(cam.get());
    float m[16];
    matrix(GL_MODELVIEW_MATRIX, m);
    const Math::Matrix4 v = Math::matrixMultiply(Math::matrixRotationYXZ(-0.3f, -0.2f, -0.1f),
                                                 Math::matrixTranslation({-1, -2, -3}));
    float inverseGap = 0;
    // Inverse of the camera's world matrix: RotZ(-c) RotX(-b) RotY(-a) T(-p).
    const Math::Matrix4 inv = Math::matrixMultiply(
        Math::matrixMultiply(Math::matrixMultiply(Math::matrixRotationZ(-0.1f), Math::matrixRotationX(-0.2f)),
                             Math::matrixRotationY(-0.3f)),
        Math::matrixTranslation({-1, -2, -3}));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // m is column-major while the Math matrices are indexed row-major, hence the swapped
            // indices.
            EXPECT_NEAR(m[c * 4 + r], v[r * 4 + c], 1e-5f) << r << "," << c;
            inverseGap = std::fmax(inverseGap, std::fabs(m[c * 4 + r] - inv[r * 4 + c]));
        }
    EXPECT_GT(inverseGap, 0.01f);

    // pushTransform multiplies the transposed matrix on and leaves the pop.
    GLint depth0 = geti(GL_MODELVIEW_STACK_DEPTH);
    glLoadIdentity();
    // The translation lands in elements 12 and 14 of the column-major result. The push is left for
    // the glPopMatrix below.
    app->pushTransform(Math::matrixTranslation({4, 5, 6}));
    EXPECT_EQ(geti(GL_MODELVIEW_STACK_DEPTH), depth0 + 1);
    matrix(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[12], 4);
    EXPECT_FLOAT_EQ(m[14], 6);
    glPopMatrix();
}

TEST_F(SceneGL, EachLightClassConfiguresItsOpenGLLight) {
    app->setCamera(nullptr);  // identity modelview: positions arrive as given
    auto light4 = [](int slot, GLenum what) {
        std::array<float, 4> v{};
        glGetLightfv(GL_LIGHT0 + slot, what, v.data());
        return v;
    };
    auto light1 = [](int slot, GLenum what) {
        float v = 0;
        glGetLightfv(GL_LIGHT0 + slot, what, &v);
        return v;
    };

    Ref<SG::DirectionalLight> sun(new SG::DirectionalLight);
    sun->setRotation({kPi / 3, 0, 0});
    sun->setDiffuse({0.5f, 0.25f, 0.125f, 1});
    sun->update(0);
    app->addLight(sun.get());
    auto pos = light4(0, GL_POSITION);
    // A rotation of pi/3 gives x = sin(pi/3) and z = cos(pi/3) = 0.5. w = 0 marks a direction
    // rather than a position.
    EXPECT_NEAR(pos[0], std::sin(kPi / 3), 1e-5f);
    EXPECT_NEAR(pos[2], 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(pos[3], 0);
    EXPECT_FLOAT_EQ(light4(0, GL_DIFFUSE)[1], 0.25f);
    // Specular and ambient are not set in this test, so these checks read the light's own
    // defaults.
    EXPECT_FLOAT_EQ(light4(0, GL_SPECULAR)[0], 1);
    EXPECT_FLOAT_EQ(light4(0, GL_AMBIENT)[3], 1);
    EXPECT_TRUE(on(GL_LIGHT0));
    EXPECT_TRUE(on(GL_LIGHTING));

    Ref<SG::SpotLight> spot(new SG::SpotLight);
    spot->setPosition({1, 2, 3});
    spot->setCutoff(30);
    spot->setExponent(4);
    spot->setAttenuation(0.5f, 0.25f, 0.125f);
    spot->update(0);
    app->addLight(spot.get());
    pos = light4(1, GL_POSITION);
    EXPECT_FLOAT_EQ(pos[0], 1);
    EXPECT_FLOAT_EQ(pos[2], 3);
    EXPECT_FLOAT_EQ(pos[3], 1);
    // An unrotated spot light points along +z.
    EXPECT_FLOAT_EQ(light4(1, GL_SPOT_DIRECTION)[2], 1);
    EXPECT_FLOAT_EQ(light1(1, GL_SPOT_CUTOFF), 30);
    EXPECT_FLOAT_EQ(light1(1, GL_SPOT_EXPONENT), 4);
    EXPECT_FLOAT_EQ(light1(1, GL_CONSTANT_ATTENUATION), 0.5f);
    EXPECT_FLOAT_EQ(light1(1, GL_LINEAR_ATTENUATION), 0.25f);
    EXPECT_FLOAT_EQ(light1(1, GL_QUADRATIC_ATTENUATION), 0.125f);
    EXPECT_TRUE(on(GL_LIGHT1));

    // Point lights: linear 1 / range when that is finite and positive, else 1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct { float range, linear; } points[] = {{4, 0.25f}, {0, 1}, {-2, 1}, {nan, 1}};
    // keep holds the point lights so they outlive each loop pass while the renderer still refers
    // to them; keep[0] is reused below.
    std::vector<Ref<SG::PointLight>> keep;
    // Slots 0 and 1 hold the sun and the spot light, so point lights start at slot 2.
    int slot = 2;
    for (const auto& c : points) {
        Ref<SG::PointLight> p(new SG::PointLight);
        p->setPosition({-1, 0, 2});
        p->setRange(c.range);
        p->update(0);
        keep.push_back(p);
        app->addLight(p.get());
        EXPECT_FLOAT_EQ(light1(slot, GL_LINEAR_ATTENUATION), c.linear) << c.range;
        EXPECT_FLOAT_EQ(light1(slot, GL_CONSTANT_ATTENUATION), 1);
        EXPECT_FLOAT_EQ(light1(slot, GL_QUADRATIC_ATTENUATION), 0);
        EXPECT_FLOAT_EQ(light4(slot, GL_POSITION)[0], -1);
        EXPECT_FLOAT_EQ(light4(slot, GL_POSITION)[3], 1);
        EXPECT_TRUE(on(GL_LIGHT0 + slot));
        ++slot;
    }

    // A projective light takes a slot and leaves its OpenGL light off.
    Ref<SG::ProjectiveLight> projector(new SG::ProjectiveLight);
    projector->update(0);
    app->addLight(projector.get());
    // After four point lights the next slot, 6, holds the projector.
    EXPECT_EQ(app->getLightSlot(slot), projector.get());
    EXPECT_FALSE(on(GL_LIGHT0 + slot));

    app->removeAllLights();
    // Removing every light also turns lighting off.
    EXPECT_FALSE(on(GL_LIGHTING));

    // Slots go to the lights of each frame in turn: a directional or point
    // light taking the slot a spot light had shines without its cone.
    for (SG::Light* next : {static_cast<SG::Light*>(sun.get()), static_cast<SG::Light*>(keep[0].get())}) {
        app->addLight(spot.get());
        ASSERT_FLOAT_EQ(light1(0, GL_SPOT_CUTOFF), 30);
        app->removeAllLights();
        app->addLight(next);
        // 180 is OpenGL's cutoff for a light without a cone, so a light reusing the spot's slot
        // must set it back.
        EXPECT_FLOAT_EQ(light1(0, GL_SPOT_CUTOFF), 180) << (next == sun.get() ? "directional" : "point");
        app->removeAllLights();
    }
    // None of the calls above may leave an OpenGL error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A scene of one stand-in quad at the origin seen from a perspective camera
// at (0, 0, 5).
Ref<SG::Scene> quadScene(Ref<SG::Group>& root) {
    // root is handed back through the reference so tests can add lights or change the quad. The
    // camera's track entry at start 0 is what drawScene picks.
    root = Ref<SG::Group>(new SG::Group);
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    cam->setName("cam");
    cam->setPosition({0, 0, 5});
    root->addChild(cam);
    root->addChild(Ref<SG::Node>(new StandIn("quad")));
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(root);
    scene->addTrackEntry(cam, 0);
    return scene;
}

TEST_F(SceneGL, ADirectionalLightShadesTheQuadByItsAngle) {
    // Only the light's angle changes between rows. The expected grey level falls from 255 face on
    // to 51 when the light points away, and the checks allow 2 levels either way.
    struct { float angle; int level; } cases[] = {{0, 255}, {kPi / 3, 153}, {kPi, 51}};
    for (const auto& c : cases) {
        Ref<SG::Group> root;
        Ref<SG::Scene> scene = quadScene(root);
        Ref<SG::DirectionalLight> sun(new SG::DirectionalLight);
        sun->setRotation({c.angle, 0, 0});
        root->addChild(sun);
        drawScene(scene);
        saveFrame("directional_" + std::to_string(c.level));
        const Pixel centre = pixel(32, 24), corner = pixel(1, 1);
        EXPECT_NEAR(centre.r, c.level, 2) << c.angle;
        EXPECT_NEAR(centre.g, c.level, 2) << c.angle;
        EXPECT_NEAR(centre.b, c.level, 2) << c.angle;
        // The corner lies outside the quad and keeps the black clear colour.
        EXPECT_EQ(corner.r + corner.g + corner.b, 0);
        // The draw pass released its lights and camera.
        EXPECT_FALSE(on(GL_LIGHTING));
        EXPECT_EQ(app->getCamera(), nullptr);
    }
}

TEST_F(SceneGL, AnUnlitNodeDrawsWhiteWhileAPointLightBehindTheCameraIsOn) {
    Ref<SG::Group> root;
    Ref<SG::Scene> scene = quadScene(root);
    // find locates the quad by the name quadScene gave it.
    Core::dynamicRef<SG::Node>(root->find("quad"))->setLit(false);
    Ref<SG::PointLight> behind(new SG::PointLight);
    behind->setPosition({0, 0, 10});
    behind->setRange(1);
    root->addChild(behind);
    // The quad turned away from the light would be dark if it were lit.
    Core::dynamicRef<SG::Node>(root->find("quad"))->setRotation({0, 0, 0.3f});
    drawScene(scene);
    saveFrame("unlit_point");
    const Pixel centre = pixel(32, 24);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.g, 255);
    EXPECT_EQ(centre.b, 255);
    EXPECT_EQ(pixel(1, 1).r, 0);
}

TEST_F(SceneGL, ATurnedCameraSeesAQuadTurnedAlike) {
    Ref<SG::Group> root(new SG::Group);
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    cam->setRotation({kPi / 2, 0, 0});
    root->addChild(cam);
    Ref<StandIn> quad(new StandIn("quad"));
    quad->setPosition({5, 0, 0});
    quad->setRotation({kPi / 2, 0, 0});
    root->addChild(quad);
    Ref<SG::Scene> scene(new SG::Scene);
    scene->setRoot(root);
    scene->addTrackEntry(cam, 0);
    // With back faces culled, the quad shows only if its front faces the camera, which both
    // quarter turns must preserve.
    glEnable(GL_CULL_FACE);
    drawScene(scene);
    saveFrame("turned_camera");
    EXPECT_EQ(pixel(32, 24).r, 255);
    EXPECT_EQ(pixel(1, 1).r, 0);
    // Culling is switched off again because drawScene never disables it.
    glDisable(GL_CULL_FACE);
}

} // namespace
