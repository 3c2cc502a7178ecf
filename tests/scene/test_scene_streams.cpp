// Every registered scene-graph class round-trips byte for byte; records read
// from bytes laid out by hand land in the fields they name; classes without a
// creator make nothing; the scene library's header errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Envelope.h"
#include "core/Stream.h"
#include "core/Variable.h"
#include "effects/EffectNode.h"
#include "effects/Registration.h"
#include "scene/Camera.h"
#include "scene/Controller.h"
#include "scene/Light.h"
#include "scene/MeshEditControllers.h"
#include "scene/ParticleEmitters.h"
#include "scene/Particles.h"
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
    // Emptying the creator registry first means names() holds only the scene graph's rows, and
    // comparing with kSceneRows checks that it keeps registration order.
    SG::registerCreators();
    const std::vector<std::string> rows = Core::CreatorRegistry::instance().names();
    EXPECT_EQ(rows, kSceneRows);
    kxtest::SceneFactory refilled;

    for (const std::string& name : rows) {
        SCOPED_TRACE(name);
        // Each class is created by name, mapped back to the same name, written, read and written
        // again; a null create stops the whole test at the assertion.
        Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(name);
        ASSERT_TRUE(obj);
        EXPECT_EQ(Core::CreatorRegistry::instance().className(*obj), name);
        // A scene is written with a root; the library with one scene.
        if (auto* scene = dynamic_cast<SG::Scene*>(obj.get())) scene->setRoot(Ref<SG::Node>(new SG::Group));
        // The library writes the scenes held in the registry, so one named scene is added before
        // its bytes are taken; the checks after the loop show that reading it back leaves that
        // single scene.
        if (dynamic_cast<SG::SceneResource*>(obj.get())) {
            Ref<SG::Scene> s(new SG::Scene);
            s->setName("only");
            s->setRoot(Ref<SG::Node>(new SG::Group));
            SG::SceneRegistry::instance().add(s);
        }
        const std::string first = kxtest::objectBytes(obj);
        // Comparing the name plus its zero byte checks the class-name string as a whole, so a
        // longer name that merely starts with it would not pass.
        ASSERT_EQ(first.compare(0, name.size() + 1, name + '\0'), 0) << "written under its own name";
        std::string nameRead;
        std::istringstream is(first);
        // The second argument receives the class name the reader found at the front of the bytes.
        Ref<Core::Streamable> back = Core::CreatorRegistry::instance().readObject(is, &nameRead);
        ASSERT_TRUE(back);
        EXPECT_EQ(nameRead, name);
        // typeid on a reference to a polymorphic object gives its dynamic type, so this compares
        // the most-derived classes of the original and the copy.
        const Core::Streamable& backObject = *back;
        const Core::Streamable& original = *obj;
        EXPECT_EQ(typeid(backObject), typeid(original));
        EXPECT_EQ(is.peek(), std::char_traits<char>::eof()) << "read to its end";
        // Writing the read object must reproduce the first bytes exactly, so any field the reader
        // skips or reorders shows up here.
        EXPECT_EQ(kxtest::objectBytes(back), first);
    }
    EXPECT_EQ(SG::SceneRegistry::instance().size(), 1u);
    EXPECT_EQ(SG::SceneRegistry::instance().getList()[0]->getName(), "only");

    // Fields written and read back, not just the defaults.
    Ref<SG::PerspectiveCamera> cam(new SG::PerspectiveCamera);
    // Each field gets a value distinct from its default and from the others, so a dropped or
    // swapped field changes what reads back.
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
    // A default Switch round trip comes back with no active child.
    EXPECT_FALSE(Core::dynamicRef<SG::Switch>(kxtest::readBytes(kxtest::objectBytes(Ref<Core::Streamable>(new SG::Switch))))
                     ->getActiveChild());
}

// Bytes laid out by hand from the stream forms: 4-byte little-endian
// integers and IEEE floats, 1-byte flags, strings with their zero byte.
struct Bytes {
    // The bytes built so far; every helper appends and returns the builder so calls chain.
    std::string b;
    // Appends the characters and then a zero byte, so str("") writes exactly one byte.
    Bytes& str(const std::string& s) {
        b += s;
        b.push_back('\0');
        return *this;
    }
    Bytes& u8(uint8_t v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u32(uint32_t v) {
        // Lowest byte first: 0x01020304 appends 04 03 02 01.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& f(std::initializer_list<float> vs) {
        for (float v : vs) {
            uint32_t u;
            // memcpy copies the float's bit pattern; 1.0f is 0x3F800000 and appends 00 00 80 3F.
            std::memcpy(&u, &v, 4);
            u32(u);
        }
        return *this;
    }
    // Appends without a terminator, for parts already built elsewhere such as a node body or an
    // envelope.
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
};

// A scene-graph node's own part with nothing in it: the name, no children,
// lit, pivot 0, position 0, scale 1, rotation 0, no controllers.
std::string plainNode(const std::string& name) {
    // For name "kid" this is 4 + 4 + 1 + 48 + 4 = 61 bytes: name and zero, child count, lit flag,
    // twelve floats, controller count.
    return Bytes().str(name).u32(0).u8(1).f({0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}).u32(0).b;
}

// A class-named envelope with one key of `value` at time 0: pre, post,
// reserved word, count, then value, time, shape, tension, continuity, bias
// and the four parameters.
std::string oneKeyEnvelope(float value, int32_t pre, int32_t post) {
    // The record is 9 + 16 + 8 + 4 + 28 = 65 bytes: class name with its zero, four integers, value
    // and time, shape 3, then seven zero floats.
    return Bytes()
        .str("Envelope")
        .u32(uint32_t(pre))
        .u32(uint32_t(post))
        .u32(0)
        .u32(1)
        .f({value, 0})
        .u32(3)
        .f({0, 0, 0, 0, 0, 0, 0})
        .b;
}

void expectVec(const Math::Vector3& v, float x, float y, float z) {
    // Exact equality fits here because the values reach the object as the same float bits the
    // builder wrote.
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}
void expectVec(const Math::Vector4& v, float x, float y, float z, float w) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
    EXPECT_EQ(v.w, w);
}

template <class T>
T& as(Core::Streamable& obj) {
    // A wrong class throws instead of returning, so the row loop reports it as one failure and
    // moves on to the next row.
    T* t = dynamic_cast<T*>(&obj);
    if (!t) throw std::runtime_error("read as another class");
    return *t;
}

// Effect nodes own their variable maps and hold themselves through them.
void forgetOwners(Core::Node& n) {
    // Children are cleared before their parent, so every effect node anywhere in the tree drops
    // its self-holding references before the tree is released.
    for (const Ref<Core::Node>& c : n.getChildren()) forgetOwners(*c);
    if (auto* m = dynamic_cast<EFX::Node*>(&n)) m->clearOwners();
}

float keyValue(const Ref<Math::Envelope>& e) {
    // -1000 stands for a missing envelope or a missing key 1; no row expects it, so the comparison
    // then fails.
    if (!e || !e->getKey(1)) return -1000;
    return e->getKey(1)->value;
}

// Each record read from bytes written from its format, every field told
// apart by its value: a reader and writer that swap two fields alike still
// fail here. Reading consumes the row exactly, and writing the object gives
// the row again (with the reserved and padding bytes as 0 where the form
// says so).
TEST_F(SceneStreams, FieldOrderFromHandWrittenBytes) {
    // Registers the effect classes so the Sequence and FloatVariable records can be created by
    // name.
    EFX::registerCreators();
    struct Row {
        const char* what;
        std::string bytes;
        // Checks run on the read object; a failing ASSERT inside returns from the lambda only.
        std::function<void(Core::Streamable&)> check;
        std::string rewritten;  // when writing does not give `bytes` back
    };
    // The emitter's props block: reserved (skipped), rate, budget, flags, the
    // spare flag and three padding bytes, then the floats from life base to
    // extent B.
    auto props = [](uint32_t reserved, const std::string& padding) {
        // 4 + 8 + 4 + 1 + 3 + 26 × 4 = 124 bytes, the block size the sphere-emitter row names.
        return Bytes()
            .u32(reserved)
            .f({5, 2.5f})
            .u32(3)
            .u8(1)
            .raw(padding)
            .f({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35})
            .b;
    };
    // Writing puts zero in the reserved word and the padding, so the sphere row is read with
    // 0xA5A5A5A5 and 0x7f bytes but expected back as props(0, pad).
    const std::string pad(3, '\0');
    const Row rows[] = {
        {"group: children, lit, pivot, position, scale, rotation, controllers",
         Bytes()
             .str("Group")
             .str("root")
             .u32(1)
             .str("Group")
             .raw(plainNode("kid"))
             .u8(0)
             .f({1, 2, 3})
             .f({4, 5, 6})
             .f({7, 8, 9})
             .f({0.1f, 0.2f, 0.3f})
             .u32(1)
             .str("BevelController")
             .u32(0)
             .str("lbl")
             .u32(0)
             .b,
         [](Core::Streamable& o) {
             // The group's own body comes after a whole nested Group record and before the
             // controller list, whose one BevelController carries label "lbl" and a zero record
             // count.
             auto& n = as<SG::Group>(o);
             EXPECT_EQ(n.getName(), "root");
             ASSERT_EQ(n.getChildren().size(), 1u);
             EXPECT_EQ(n.getChildren()[0]->getName(), "kid");
             EXPECT_FALSE(n.getLit());
             expectVec(n.getPivot(), 1, 2, 3);
             expectVec(n.getPosition(), 4, 5, 6);
             expectVec(n.getScale(), 7, 8, 9);
             expectVec(n.getRotation(), 0.1f, 0.2f, 0.3f);
             ASSERT_EQ(n.getControllers().size(), 1u);
             EXPECT_EQ(n.getControllers()[0]->getLabel(), "lbl");
         },
         {}},
        {"perspective camera: near, far, field of view",
         Bytes().str("PerspectiveCamera").raw(plainNode("persp")).f({0.5f, 99, 70}).b,
         [](Core::Streamable& o) {
             // The three floats after the plain node part are near, far and field of view, in that
             // order.
             auto& c = as<SG::PerspectiveCamera>(o);
             EXPECT_EQ(c.getName(), "persp");
             EXPECT_EQ(c.getNear(), 0.5f);
             EXPECT_EQ(c.getFar(), 99);
             EXPECT_EQ(c.getFieldOfView(), 70);
         },
         {}},
        {"orthographic camera: width, height, depth",
         Bytes().str("OrthographicCamera").raw(plainNode("ortho")).f({320, 200, 50}).b,
         [](Core::Streamable& o) {
             auto& c = as<SG::OrthographicCamera>(o);
             EXPECT_EQ(c.getWidth(), 320);
             EXPECT_EQ(c.getHeight(), 200);
             EXPECT_EQ(c.getDepth(), 50);
         },
         {}},
        {"spot light: ambient, diffuse, specular, cutoff, exponent, attenuation",
         Bytes()
             .str("SpotLight")
             .raw(plainNode("spot"))
             .f({0.1f, 0.2f, 0.3f, 0.4f})
             .f({0.5f, 0.6f, 0.7f, 0.8f})
             .f({0.9f, 0.15f, 0.25f, 0.35f})
             .f({30, 2, 1, 0.5f, 0.25f})
             .b,
         [](Core::Streamable& o) {
             // Three colours of four floats each, then cutoff 30, exponent 2 and attenuation 1,
             // 0.5, 0.25.
             auto& l = as<SG::SpotLight>(o);
             expectVec(l.getAmbient(), 0.1f, 0.2f, 0.3f, 0.4f);
             expectVec(l.getDiffuse(), 0.5f, 0.6f, 0.7f, 0.8f);
             expectVec(l.getSpecular(), 0.9f, 0.15f, 0.25f, 0.35f);
             EXPECT_EQ(l.getCutoff(), 30);
             EXPECT_EQ(l.getExponent(), 2);
             float c = 0, lin = 0, q = 0;
             l.getAttenuation(c, lin, q);
             EXPECT_EQ(c, 1);
             EXPECT_EQ(lin, 0.5f);
             EXPECT_EQ(q, 0.25f);
             EXPECT_FLOAT_EQ(l.getBounds().getRadius(), 5) << "ten times the linear factor";
         },
         {}},
        {"point light: colours, range, flare name",
         Bytes()
             .str("PointLight")
             .raw(plainNode("point"))
             .f({0.05f, 0.1f, 0.15f, 1})
             .f({0.2f, 0.4f, 0.6f, 1})
             .f({0.3f, 0.5f, 0.7f, 1})
             .f({3})
             .str("")
             .b,
         [](Core::Streamable& o) {
             // An empty flare name reads as no shader; range 3 is the single float before it.
             auto& l = as<SG::PointLight>(o);
             expectVec(l.getAmbient(), 0.05f, 0.1f, 0.15f, 1);
             expectVec(l.getDiffuse(), 0.2f, 0.4f, 0.6f, 1);
             expectVec(l.getSpecular(), 0.3f, 0.5f, 0.7f, 1);
             EXPECT_EQ(l.getRange(), 3);
             EXPECT_FALSE(l.getShader());
             EXPECT_FLOAT_EQ(l.getBounds().getRadius(), 60) << "twenty times the range";
         },
         {}},
        {"projective light: its two parameters in order",
         Bytes()
             .str("ProjectiveLight")
             .raw(plainNode("proj"))
             .f({0, 0, 0, 1, 0.8f, 0.8f, 0.8f, 1, 1, 1, 1, 1})
             .f({300, 30})
             .b,
         [](Core::Streamable& o) {
             // Only range and angle are checked; the twelve floats before them just fill the
             // record.
             auto& l = as<SG::ProjectiveLight>(o);
             EXPECT_EQ(l.getRange(), 300);
             EXPECT_EQ(l.getAngle(), 30);
         },
         {}},
        {"sphere emitter: the 124-byte props block",
         Bytes().str("SphereEmitter").raw(plainNode("emit")).raw(props(0xA5A5A5A5u, "\x7f\x7f\x7f")).b,
         [](Core::Streamable& o) {
             // Values 10 to 35 step by one through the float fields, so each field's expected
             // value gives its position in the block.
             const SG::ParticleEmitterProps& p = as<SG::SphereEmitter>(o).props();
             EXPECT_EQ(p.rate, 5);
             EXPECT_EQ(p.budget, 2.5f);
             EXPECT_EQ(p.flags, 3u);
             EXPECT_EQ(p.spareFlag, 1);
             EXPECT_EQ(p.lifeBase, 10);
             EXPECT_EQ(p.lifeVariance, 11);
             EXPECT_EQ(p.massBase, 12);
             EXPECT_EQ(p.massVariance, 13);
             EXPECT_EQ(p.speedBase, 14);
             EXPECT_EQ(p.speedVariance, 15);
             EXPECT_EQ(p.sizeBase, 16);
             EXPECT_EQ(p.sizeVariance, 17);
             EXPECT_EQ(p.energyBase, 18);
             EXPECT_EQ(p.energyVariance, 19);
             EXPECT_EQ(p.energyFade, 20);
             EXPECT_EQ(p.sizeRate, 21);
             expectVec(p.colourBase, 22, 23, 24, 25);
             expectVec(p.colourVariance, 26, 27, 28, 29);
             EXPECT_EQ(p.spread, 30);
             expectVec(p.direction, 31, 32, 33);
             EXPECT_EQ(p.extentA, 34);
             EXPECT_EQ(p.extentB, 35);
         },
         Bytes().str("SphereEmitter").raw(plainNode("emit")).raw(props(0, pad)).b},
        {"bevel records: face, vector, move envelope, scale envelope",
         Bytes()
             .str("BevelController")
             .u32(0)
             .str("bv")
             .u32(2)
             .u32(3)
             .f({1, 2, 3})
             .raw(oneKeyEnvelope(0.25f, 0, 2))
             .raw(oneKeyEnvelope(4, 3, 5))
             .u32(7)
             .f({-1, 0.5f, 8})
             .raw(oneKeyEnvelope(0.75f, 1, 1))
             .raw(oneKeyEnvelope(2, 1, 1))
             .b,
         [](Core::Streamable& o) {
             // The read fills getPendingRecords and leaves getRecords empty while the controller
             // has no owner.
             auto& c = as<SG::BevelController>(o);
             EXPECT_EQ(c.getLabel(), "bv");
             EXPECT_TRUE(c.getRecords().empty()) << "no owner yet";
             const std::vector<SG::BevelRecord>& r = c.getPendingRecords();
             ASSERT_EQ(r.size(), 2u);
             EXPECT_EQ(r[0].face, 3u);
             expectVec(r[0].vector, 1, 2, 3);
             EXPECT_EQ(keyValue(r[0].move), 0.25f);
             EXPECT_EQ(keyValue(r[0].scale), 4);
             ASSERT_TRUE(r[0].move && r[0].scale);
             // Pre and post behaviours 0, 2 and 3, 5 differ between the two envelopes, so swapping
             // the envelopes or the behaviour fields shows.
             EXPECT_EQ(r[0].move->getPreBehaviour(), 0);
             EXPECT_EQ(r[0].move->getPostBehaviour(), 2);
             EXPECT_EQ(r[0].scale->getPreBehaviour(), 3);
             EXPECT_EQ(r[0].scale->getPostBehaviour(), 5);
             EXPECT_EQ(r[1].face, 7u);
             expectVec(r[1].vector, -1, 0.5f, 8);
             EXPECT_EQ(keyValue(r[1].move), 0.75f);
             EXPECT_EQ(keyValue(r[1].scale), 2);
         },
         {}},
        {"extrude record: face, vector, envelope",
         Bytes()
             .str("ExtrudeController")
             .u32(0)
             .str("ex")
             .u32(1)
             .u32(5)
             .f({0, -3, 2})
             .raw(oneKeyEnvelope(0.5f, 1, 1))
             .b,
         [](Core::Streamable& o) {
             auto& c = as<SG::ExtrudeController>(o);
             EXPECT_EQ(c.getLabel(), "ex");
             const std::vector<SG::ExtrudeRecord>& r = c.getPendingRecords();
             ASSERT_EQ(r.size(), 1u);
             EXPECT_EQ(r[0].face, 5u);
             expectVec(r[0].vector, 0, -3, 2);
             EXPECT_EQ(keyValue(r[0].envelope), 0.5f);
         },
         {}},
        {"effect node: children, variables, then its span",
         Bytes()
             .str("Sequence")
             .str("seq")
             .u32(1)
             .str("Sequence")
             .str("inner")
             .u32(0)
             .u32(0)
             .f({1, 2})
             .u32(1)
             .str("FloatVariable")
             .str("Speed")
             .str("how fast")
             .u8(1)
             .u8(0)
             .u8(1)
             .f({0.75f})
             .u8(0)
             .u8(0)
             .f({2.5f, 7.25f})
             .b,
         [](Core::Streamable& o) {
             // The inner Sequence carries zero children, zero variables and interval 1 to 2; the
             // outer then has one FloatVariable followed by interval 2.5 to 7.25, so the span is
             // read after the variables.
             auto& s = as<EFX::Sequence>(o);
             EXPECT_EQ(s.getName(), "seq");
             EXPECT_EQ(s.getInterval().getStart(), 2.5f);
             EXPECT_EQ(s.getInterval().getEnd(), 7.25f);
             ASSERT_EQ(s.getChildren().size(), 1u);
             auto* inner = dynamic_cast<EFX::Sequence*>(s.getChildren()[0].get());
             ASSERT_TRUE(inner);
             EXPECT_EQ(inner->getName(), "inner");
             EXPECT_EQ(inner->getInterval().getStart(), 1);
             EXPECT_EQ(inner->getInterval().getEnd(), 2);
             // Qualified so the call resolves to the variable map's find.
             auto speed = Core::dynamicRef<Core::FloatVariable>(s.Core::VariableMap::find("Speed"));
             ASSERT_TRUE(speed);
             EXPECT_EQ(speed->getDescription(), "how fast");
             // The flag bytes 1, 0, 1 read as static, not reinit-on-change, and hidden, matching
             // these three checks in order.
             EXPECT_TRUE(speed->getStatic());
             EXPECT_FALSE(speed->getReinitOnChange());
             EXPECT_TRUE(speed->getHidden());
             EXPECT_EQ(speed->getValue(), 0.75f);
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::istringstream is(row.bytes);
        Ref<Core::Streamable> obj;
        try {
            // A read that throws is recorded as a failure, and the next row still runs.
            obj = Core::CreatorRegistry::instance().readObject(is);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "read failed: " << e.what();
            continue;
        }
        ASSERT_TRUE(obj);
        // At the end of the data, peek sets only eofbit, so fail() stays false unless some read
        // ran past the data.
        EXPECT_EQ(is.peek(), std::char_traits<char>::eof()) << "the row is read to its end";
        EXPECT_FALSE(is.fail());
        try {
            row.check(*obj);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        // The written object must match the row, or its rewritten form where writing zeroes
        // reserved and padding bytes.
        EXPECT_EQ(kxtest::objectBytes(obj), row.rewritten.empty() ? row.bytes : row.rewritten);
        // Only node objects go through this release, after their effect-node owners are cleared.
        if (auto* n = dynamic_cast<Core::Node*>(obj.get())) {
            forgetOwners(*n);
            n->releaseTree();
        }
    }
}

TEST_F(SceneStreams, ClassesWithoutACreatorMakeNothing) {
    // These classes have no creator: create returns null, reading their name returns null, and a
    // typed node read throws.
    for (const char* name : {"Node", "Camera", "Light", "Controller", "Collector", "CameraCollector"}) {
        EXPECT_FALSE(Core::CreatorRegistry::instance().create(name)) << name;
        // The name's zero byte is appended explicitly, so the reader sees a whole class name
        // followed by unrelated payload.
        std::string bytes = std::string(name) + '\0' + "payload";
        EXPECT_FALSE(kxtest::readBytes(bytes)) << name;
        std::istringstream is(bytes);
        try {
            Core::readObject<SG::Node>(is);
            ADD_FAILURE() << name << " was read as a node";
        } catch (const std::runtime_error& e) {
            // Only the "unable to read " prefix is checked, so the rest of the message may vary.
            EXPECT_EQ(std::string(e.what()).rfind("unable to read ", 0), 0u) << e.what();
        }
    }
}

// A scene library resource: the resource part, then the given header bytes
// and what follows.
std::string library(const std::string& header, const std::string& rest = std::string()) {
    // The resource part carries the name "scenes.sg", which every case later finds on the resource
    // whether or not the header read.
    std::ostringstream os;
    Core::Resource plain;
    plain.setName("scenes.sg");
    plain.write(os);
    return os.str() + header + rest;
}

TEST_F(SceneStreams, LibraryHeaderErrorsComeBeforeAnyScene) {
    // The scene list: a 4-byte count of 1, then one Scene record holding a plain Group root.
    const std::string oneScene = [] {
        std::ostringstream os;
        Core::writeI32(os, 1);
        Ref<SG::Scene> s(new SG::Scene);
        s->setName("x");
        s->setRoot(Ref<SG::Node>(new SG::Group));
        Core::writeObject(os, s);
        return os.str();
    }();
    // The first four bytes of oneScene are that count; its first three make a truncated count.
    const std::string count = oneScene.substr(0, 4);
    // Messages are compared exactly; a header cut short reports the first field it lacks, so
    // "SCEN" alone fails on version and "SCEN\x10" fails on flags.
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
        // Each case starts from a registry holding one scene, so cases do not see each other's
        // scenes.
        SG::SceneRegistry::destroy();
        Ref<SG::Scene> before(new SG::Scene);
        before->setName("before");
        SG::SceneRegistry::instance().add(before);
        Ref<SG::SceneResource> res(new SG::SceneResource);
        std::istringstream is(c.bytes);
        try {
            // Every case must throw; reaching the next line means the bad bytes were accepted.
            res->read(is);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The resource part is read before the header, so its name is set even when the header
        // fails.
        EXPECT_EQ(res->getName(), "scenes.sg");
    }
    // The header errors leave the registry untouched.
    SG::SceneRegistry::destroy();
    Ref<SG::Scene> before(new SG::Scene);
    SG::SceneRegistry::instance().add(before);
    // A version error stops the read before the scene list, so the registry still holds the same
    // Ref it had.
    std::istringstream is(library(std::string("SCEN\x0f\x00", 6), oneScene));
    Ref<SG::SceneResource> res(new SG::SceneResource);
    EXPECT_THROW(res->read(is), std::runtime_error);
    EXPECT_EQ(SG::SceneRegistry::instance().size(), 1u);
    EXPECT_EQ(SG::SceneRegistry::instance().getList()[0], before);

    // The whole library reads, whatever name the resource part held.
    std::istringstream ok(library(std::string("SCEN\x10\x00", 6), oneScene));
    // The good read leaves one scene, "x", in place of "before": reading a library replaces the
    // registry's scenes rather than adding to them.
    res->read(ok);
    ASSERT_EQ(SG::SceneRegistry::instance().size(), 1u);
    EXPECT_EQ(SG::SceneRegistry::instance().find("x")->getName(), "x");
    EXPECT_EQ(res->getKey(), 10000);
}



// A group that counts its live instances.
int g_liveGroups = 0;
// Constructor and destructor keep g_liveGroups equal to the number of live CountedGroup objects,
// so a leaked node leaves it above zero.
struct CountedGroup : SG::Group {
    CountedGroup() { ++g_liveGroups; }
    ~CountedGroup() override { --g_liveGroups; }
};

TEST_F(SceneStreams, APartlyReadTreeWithControllersIsFreed) {
    // Registered under its own name, so the class name in the stream creates a CountedGroup when
    // read.
    Core::registerClass<CountedGroup>("CountedGroup");
    std::string whole;
    {
        Ref<SG::Node> root(new CountedGroup), child(new CountedGroup);
        // Controllers on both nodes are part of the tree that the release has to free.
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
