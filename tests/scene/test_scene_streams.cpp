// Every registered scene-graph class round-trips byte for byte; classes
// without a creator make nothing; the scene library's header errors.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Stream.h"
#include "scene/Camera.h"
#include "scene/Controller.h"
#include "scene/Light.h"
#include "scene_support.h"

namespace {

using Core::Ref;

class SceneStreams : public ::testing::Test {
protected:
    kxtest::SceneFactory factory;
};

// The scene graph's registrations, in the order they are made.
const std::vector<std::string> kSceneRows = {
    "Array", "Billboard", "PerspectiveCamera", "OrthographicCamera", "Particles", "Mesh", "Model",
    "DirectionalLight", "SpotLight", "PointLight", "ProjectiveLight", "Switch", "Group",
    "IKController", "IKGoal", "IKJoint", "BendController", "BevelController", "ExtrudeController",
    "Pole1DController", "Pole2DController", "Taper1DController", "Taper2DController", "TwistController",
    "SinWaveController", "VortexController", "SinNormalController", "WaveController", "FieldOfViewController",
    "TransformController", "PerlinController", "MeltController", "VectorSlimeController", "LazyPointsController",
    "Scene", "SceneResource", "MeshResource", "RadialForce", "ReflectionPlane", "ReflectionSphere", "Force",
    "ForceToVelocity", "BubbleEmitter", "FireEmitter", "NewtonEmitter", "RainEmitter", "SmokeEmitter",
    "SphereEmitter", "BrownianEmitter"};

TEST_F(SceneStreams, EveryRegisteredClassIsCreatedWrittenReadAndRewrittenByteExact) {
    // The rows alone, in order, then every registry filled again.
    Core::CreatorRegistry::destroy();
    SG::registerCreators();
    const std::vector<std::string> rows = Core::CreatorRegistry::instance().names();
    EXPECT_EQ(rows, kSceneRows);
    kxtest::SceneFactory refilled;

    for (const std::string& name : rows) {
        SCOPED_TRACE(name);
        Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(name);
        ASSERT_TRUE(obj);
        EXPECT_EQ(Core::CreatorRegistry::instance().className(*obj), name);
        // A scene is written with a root; the library with one scene.
        if (auto* scene = dynamic_cast<SG::Scene*>(obj.get())) scene->setRoot(Ref<SG::Node>(new SG::Group));
        if (dynamic_cast<SG::SceneResource*>(obj.get())) {
            Ref<SG::Scene> s(new SG::Scene);
            s->setName("only");
            s->setRoot(Ref<SG::Node>(new SG::Group));
            SG::SceneRegistry::instance().add(s);
        }
        const std::string first = kxtest::objectBytes(obj);
        ASSERT_EQ(first.compare(0, name.size() + 1, name + '\0'), 0) << "written under its own name";
        std::string nameRead;
        std::istringstream is(first);
        Ref<Core::Streamable> back = Core::CreatorRegistry::instance().readObject(is, &nameRead);
        ASSERT_TRUE(back);
        EXPECT_EQ(nameRead, name);
        EXPECT_EQ(typeid(*back), typeid(*obj));
        EXPECT_EQ(is.peek(), std::char_traits<char>::eof()) << "read to its end";
        EXPECT_EQ(kxtest::objectBytes(back), first);
    }
    EXPECT_EQ(SG::SceneRegistry::instance().size(), 1u);
    EXPECT_EQ(SG::SceneRegistry::instance().getList()[0]->getName(), "only");

    // Fields written and read back, not just the defaults.
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    cam->setName("cam");
    cam->setLit(false);
    cam->setPivot({1, 2, 3});
    cam->setPosition({4, 5, 6});
    cam->setScale({7, 8, 9});
    cam->setRotation({0.1f, 0.2f, 0.3f});
    cam->setRange(0.5f, 99);
    cam->setFieldOfView(70);
    Ref<SG::PerspectiveCamera> c2 = kxtest::roundTrip(cam);
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->getName(), "cam");
    EXPECT_FALSE(c2->getLit());
    EXPECT_FLOAT_EQ(c2->getPivot().z, 3);
    EXPECT_FLOAT_EQ(c2->getPosition().y, 5);
    EXPECT_FLOAT_EQ(c2->getScale().x, 7);
    EXPECT_FLOAT_EQ(c2->getRotation().z, 0.3f);
    EXPECT_FLOAT_EQ(c2->getNear(), 0.5f);
    EXPECT_FLOAT_EQ(c2->getFar(), 99);
    EXPECT_FLOAT_EQ(c2->getFieldOfView(), 70);
    EXPECT_FALSE(c2->getRenderable());
    EXPECT_FALSE(Core::dynamicRef<SG::Switch>(kxtest::readBytes(kxtest::objectBytes(Ref<Core::Streamable>(new SG::Switch))))
                     ->getActiveChild());
}

TEST_F(SceneStreams, ClassesWithoutACreatorMakeNothing) {
    for (const char* name : {"Node", "Camera", "Light", "Controller", "Collector", "CameraCollector"}) {
        EXPECT_FALSE(Core::CreatorRegistry::instance().create(name)) << name;
        std::string bytes = std::string(name) + '\0' + "payload";
        EXPECT_FALSE(kxtest::readBytes(bytes)) << name;
        std::istringstream is(bytes);
        try {
            Core::readObject<SG::Node>(is);
            ADD_FAILURE() << name << " was read as a node";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("unable to read ", 0), 0u) << e.what();
        }
    }
}

// A scene library resource: the resource part, then the given header bytes
// and what follows.
std::string library(const std::string& header, const std::string& rest = std::string()) {
    std::ostringstream os;
    Core::Resource plain;
    plain.setName("scenes.sg");
    plain.write(os);
    return os.str() + header + rest;
}

TEST_F(SceneStreams, LibraryHeaderErrorsComeBeforeAnyScene) {
    const std::string oneScene = [] {
        std::ostringstream os;
        Core::writeI32(os, 1);
        Ref<SG::Scene> s(new SG::Scene);
        s->setName("x");
        s->setRoot(Ref<SG::Node>(new SG::Group));
        Core::writeObject(os, s);
        return os.str();
    }();
    const std::string count = oneScene.substr(0, 4);
    struct { std::string bytes; const char* message; } cases[] = {
        {library("SCEM\x10\x00", oneScene), "unable to read scene resource"},
        {library(std::string("SCEN\x0f\x00", 6), oneScene), "unsupported scene resource version"},
        {library(std::string("SCEN\x10\x01", 6), oneScene), "unsupported scene resource flags"},
        {library("SCE"), "unable to read scene resource"},
        {library("SCEN"), "unsupported scene resource version"},
        {library("SCEN\x10"), "unsupported scene resource flags"},
        // A header with no scene list, or a count with nothing after it.
        {library(std::string("SCEN\x10\x00", 6)), "unable to read scene resource"},
        {library(std::string("SCEN\x10\x00", 6), count.substr(0, 3)), "unable to read scene resource"},
        // The count is unsigned: 2^31 and 2^32 - 1 are counts the stream
        // cannot hold, whether a scene follows or not.
        {library(std::string("SCEN\x10\x00", 6), std::string("\0\0\0\x80", 4)), "unable to read scene resource"},
        {library(std::string("SCEN\x10\x00", 6), std::string("\0\0\0\x80", 4) + oneScene.substr(4)),
         "unable to read scene resource"},
        {library(std::string("SCEN\x10\x00", 6), std::string("\xFF\xFF\xFF\xFF", 4)), "unable to read scene resource"},
        {library(std::string("SCEN\x10\x00", 6), std::string("\xFF\xFF\xFF\xFF", 4) + oneScene.substr(4)),
         "unable to read scene resource"},
        {library(std::string("SCEN\x10\x00", 6), std::string("\x02\0\0\0", 4) + oneScene.substr(4)),
         "unable to read scene resource"},
    };
    for (const auto& c : cases) {
        SG::SceneRegistry::destroy();
        Ref<SG::Scene> before(new SG::Scene);
        before->setName("before");
        SG::SceneRegistry::instance().add(before);
        Ref<SG::SceneResource> res(new SG::SceneResource);
        std::istringstream is(c.bytes);
        try {
            res->read(is);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(res->getName(), "scenes.sg");
    }
    // The header errors leave the registry untouched.
    SG::SceneRegistry::destroy();
    Ref<SG::Scene> before(new SG::Scene);
    SG::SceneRegistry::instance().add(before);
    std::istringstream is(library(std::string("SCEN\x0f\x00", 6), oneScene));
    Ref<SG::SceneResource> res(new SG::SceneResource);
    EXPECT_THROW(res->read(is), std::runtime_error);
    EXPECT_EQ(SG::SceneRegistry::instance().size(), 1u);
    EXPECT_EQ(SG::SceneRegistry::instance().getList()[0], before);

    // The whole library reads, whatever name the resource part held.
    std::istringstream ok(library(std::string("SCEN\x10\x00", 6), oneScene));
    res->read(ok);
    ASSERT_EQ(SG::SceneRegistry::instance().size(), 1u);
    EXPECT_EQ(SG::SceneRegistry::instance().find("x")->getName(), "x");
    EXPECT_EQ(res->getKey(), 10000);
}



// A group that counts its live instances.
int g_liveGroups = 0;
struct CountedGroup : SG::Group {
    CountedGroup() { ++g_liveGroups; }
    ~CountedGroup() override { --g_liveGroups; }
};

TEST_F(SceneStreams, APartlyReadTreeWithControllersIsFreed) {
    Core::registerClass<CountedGroup>("CountedGroup");
    std::string whole;
    {
        Ref<SG::Node> root(new CountedGroup), child(new CountedGroup);
        root->addController(Ref<SG::Controller>(new SG::TransformController));
        child->addController(Ref<SG::Controller>(new SG::TransformController));
        root->addChild(child);
        whole = kxtest::objectBytes(root);
        root->releaseTree();
    }
    ASSERT_EQ(g_liveGroups, 0) << "releaseTree lets a built tree with controllers go";
    // Every cut either fails (and leaves nothing) or reads a tree that its
    // release frees.
    for (size_t cut = 1; cut <= whole.size(); cut += 7) {
        std::istringstream is(whole.substr(0, cut));
        try {
            Ref<SG::Node> n = Core::readObject<SG::Node>(is);
            n->releaseTree();
        } catch (const std::exception&) {
        }
        EXPECT_EQ(g_liveGroups, 0) << "cut at " << cut << " of " << whole.size();
    }
}

} // namespace
