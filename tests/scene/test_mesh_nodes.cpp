// Model, Array and Billboard on the CPU: references resolved when read, the
// stream forms, the rest shape kept under a deforming controller, the
// instances of an array.

#include <gtest/gtest.h>

#include <sstream>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "fakes.h"
#include "mesh_test_util.h"
#include "msh_writer.h"
#include "scene/Controller.h"
#include "scene/MeshLoaders.h"
#include "scene/Model.h"
#include "scene/Registration.h"

namespace {

using Core::Ref;

// Moves every vertex of its model's mesh by (1, 0, 0), dropping the mesh's
// buffers first as deforming controllers do.
class ShiftController : public SG::Controller {
public:
    // Each call adds exactly 1 to the x of every vertex the owner's mesh holds at that moment, and
    // the time argument is ignored. DeformingControllerWorksOnAPrivateCopy expects rest + 1 after
    // every frame, not rest + frame, so the model must hand this controller positions reset to
    // rest before each call.
    void apply(float) override {
        // The owner may not be a Model, and a Model may have no mesh; either case returns without
        // touching anything.
        auto* model = dynamic_cast<SG::Model*>(getOwner().get());
        if (!model || !model->getMesh()) return;
        SG::Mesh& mesh = *model->getMesh();
        // The drop happens only when the Buffers flag is set, so a mesh without buffers has its
        // vertices edited directly.
        if (mesh.testFlags(SG::Mesh::Buffers)) mesh.dropBuffers();
        for (SG::Vertex& v : mesh.getVertices()) v.position.x += 1;
    }
};

// Registers the core, math and scene creators so that readObject can build objects by class name,
// and loads a 2 x 2 x 2 box into a resource named "box.msh".
class MeshNodes : public kxtest::MeshTest {
protected:
    void SetUp() override {
        MeshTest::SetUp();
        Core::registerCreators();
        Math::registerCreators();
        SG::registerCreators();
        // The last argument, 11, is the flag value that later checks expect on the loaded mesh and
        // on the resource's written "Flags" property.
        resource = kxtest::meshResource("box.msh", mshfile::write(mshfile::box(2, 2, 2, "a", "b")), 11);
        resource->load();
        ASSERT_TRUE(resource->getMesh());
    }
    void TearDown() override {
        // The resource is released before the creator registry is destroyed and before the base
        // fixture tears down.
        resource.reset();
        Core::CreatorRegistry::destroy();
        MeshTest::TearDown();
    }

    template <class T>
    static Ref<T> roundTrip(const Ref<T>& obj, std::string* bytes = nullptr) {
        std::ostringstream os;
        Core::writeObject(os, obj);
        std::istringstream is(os.str());
        Ref<T> back = Core::readObject<T>(is);
        std::ostringstream again;
        Core::writeObject(again, back);
        // EXPECT rather than ASSERT, so the read object is still returned to the caller for its
        // own checks.
        EXPECT_EQ(again.str(), os.str());
        if (bytes) *bytes = os.str();
        return back;
    }

    Ref<SG::MeshResource> resource;
};

TEST_F(MeshNodes, ByteExactRoundTrips) {
    Ref<SG::Model> model(new SG::Model);
    model->setName("m");
    model->setPosition({1, 2, 3});
    model->setLit(false);
    model->setMesh(resource->getMesh());
    // The model stores its mesh by name; the read copy points at the very same registry mesh, so
    // the name is resolved while reading.
    Ref<SG::Model> m2 = roundTrip(model);
    EXPECT_EQ(m2->getMesh(), resource->getMesh());
    EXPECT_FLOAT_EQ(m2->getBounds().getRadius(), resource->getMesh()->getBounds().getRadius());
    EXPECT_FALSE(m2->getLit());

    Ref<SG::Array> array(new SG::Array);
    array->setMesh(resource->getMesh());
    // A negative count survives the stream unchanged, so counts are written as signed values.
    array->setCounts(3, 2, -1);
    array->setSpacing({0.5f, 2, 4});
    Ref<SG::Array> a2 = roundTrip(array);
    EXPECT_EQ(a2->getMesh(), resource->getMesh());
    EXPECT_EQ(a2->getCounts()[2], -1);
    EXPECT_FLOAT_EQ(a2->getSpacing().z, 4);

    // Registering "flare" by name lets the read billboard resolve to the same shader object.
    Ref<Rend::Shader> flare(new Rend::Shader("flare"));
    Rend::ShaderRegistry::instance().add(flare);
    Ref<SG::Billboard> board(new SG::Billboard);
    board->setMode(2);
    board->setSize({3, 4});
    board->setShader(flare);
    Ref<SG::Billboard> b2 = roundTrip(board);
    EXPECT_EQ(b2->getShader(), flare);
    EXPECT_EQ(b2->getMode(), 2);
    EXPECT_FLOAT_EQ(b2->getSize().y, 4);

    Ref<SG::Mesh> mesh(new SG::Mesh);
    mesh->setName("n");
    mesh->setFlags(0x13);
    EXPECT_EQ(roundTrip(mesh)->getFlags(), 0x13);

    // Reading a resource loads the file again under the same name, which yields a new mesh object
    // that still carries flags 11.
    Ref<SG::MeshResource> r2 = roundTrip(resource);
    ASSERT_TRUE(r2->getMesh());
    EXPECT_NE(r2->getMesh(), resource->getMesh());  // a second entry of that name
    EXPECT_EQ(r2->getMesh()->getFlags(), 11);

    // Defaults, and names the registries do not hold.
    Ref<SG::Billboard> plain(new SG::Billboard);
    EXPECT_EQ(plain->getMode(), 1);
    EXPECT_FLOAT_EQ(plain->getSize().x, 1);
    EXPECT_TRUE(plain->getRenderable());
    // A billboard with no shader writes a name that resolves to nothing, so the copy has no shader
    // either.
    EXPECT_FALSE(roundTrip(plain)->getShader());
    Ref<SG::Array> fresh(new SG::Array);
    EXPECT_EQ(fresh->getCounts()[0], 1);
    EXPECT_FLOAT_EQ(fresh->getSpacing().y, 1);
}

TEST_F(MeshNodes, UnknownMeshLeavesDefaultBoundsAndDrawsNothing) {
    Ref<SG::Model> model(new SG::Model);
    std::string bytes;
    roundTrip(model, &bytes);
    // The same bytes naming a mesh the registry does not hold.
    Ref<SG::Model> named(new SG::Model);
    named->setMesh(resource->getMesh());
    std::ostringstream os;
    Core::writeObject(os, named);
    std::string s = os.str();
    // rfind takes the last occurrence of the name, and the seven-character replacement keeps every
    // following byte at its offset.
    const size_t at = s.rfind("box.msh");
    ASSERT_NE(at, std::string::npos);
    s.replace(at, 7, "zzz.msh");
    std::istringstream is(s);
    Ref<SG::Model> lost = Core::readObject<SG::Model>(is);
    EXPECT_FALSE(lost->getMesh());
    // With the mesh unresolved, the bounds keep their default radius of 1.
    EXPECT_FLOAT_EQ(lost->getBounds().getRadius(), 1);
    kxtest::RecordingApp renderer;
    lost->render(&renderer);
    EXPECT_EQ(renderer.statistics().models, 0);
    EXPECT_EQ(renderer.statistics().meshes, 0);
}

TEST_F(MeshNodes, DeformingControllerWorksOnAPrivateCopy) {
    Ref<SG::Mesh> shared = resource->getMesh();
    std::vector<Math::Vector3> rest;
    // Rest positions are copied before any update so later frames can be compared against them.
    for (const SG::Vertex& v : shared->getVertices()) rest.push_back(v.position);

    Ref<SG::Model> deformed(new SG::Model);
    deformed->setMesh(shared);
    deformed->addController(Ref<SG::Controller>(new ShiftController));
    Ref<SG::Model> sharer(new SG::Model);
    sharer->setMesh(shared);
    // The sharer's TransformController does not deform, so the sharer keeps the shared mesh
    // itself.
    sharer->addController(Ref<SG::Controller>(new SG::TransformController));

    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        deformed->update(float(frame));
        sharer->update(float(frame));
        ASSERT_TRUE(deformed->getMesh());
        EXPECT_NE(deformed->getMesh(), shared);
        const auto& vs = deformed->getMesh()->getVertices();
        ASSERT_EQ(vs.size(), rest.size());
        for (size_t i = 0; i < rest.size(); ++i) {
            EXPECT_FLOAT_EQ(vs[i].position.x, rest[i].x + 1);
            EXPECT_FLOAT_EQ(vs[i].position.y, rest[i].y);
        }
        // The private copy carries flags 0x13 while the shared mesh keeps the loaded 11.
        EXPECT_EQ(deformed->getMesh()->getFlags(), 0x13);
        EXPECT_EQ(sharer->getMesh(), shared);
        for (size_t i = 0; i < rest.size(); ++i) EXPECT_FLOAT_EQ(shared->getVertices()[i].position.x, rest[i].x);
        EXPECT_EQ(shared->getFlags(), 11);
    }
    EXPECT_EQ(deformed->getRestPositions().size(), rest.size());
    EXPECT_FLOAT_EQ(deformed->getRestPositions()[0].x, rest[0].x);
    // The resource still writes the loaded flags.
    std::ostringstream os;
    // Writing the resource must not replace its loaded flags with those of the deformed copy.
    resource->write(os);
    auto* flags = dynamic_cast<Core::IntegerProperty*>(resource->find("Flags").get());
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->getValue(), 11);
}

TEST_F(MeshNodes, ArrayInstancesAndBounds) {
    Ref<SG::Array> array(new SG::Array);
    array->setMesh(resource->getMesh());
    // Instances sit at (i - n / 2) x spacing per axis: with 3 along x and spacing 2 that is (0 -
    // 1.5) x 2 = -3, then -1 and 1; y and z give (0 - 0.5) x 1 = -0.5.
    array->setCounts(3, 1, 1);
    array->setSpacing({2, 1, 1});
    array->update(0);
    std::vector<Math::Vector3> at;
    // Elements 3, 7 and 11 are the translation column of each instance matrix.
    array->forEachInstance([&](const Math::Matrix4& m) { at.emplace_back(m[3], m[7], m[11]); });
    ASSERT_EQ(at.size(), 3u);
    const float xs[] = {-3, -1, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(at[i].x, xs[i]);
        EXPECT_FLOAT_EQ(at[i].y, -0.5f);
        EXPECT_FLOAT_EQ(at[i].z, -0.5f);
    }
    EXPECT_FLOAT_EQ(array->getBounds().getRadius(), 6);

    // Offsets go along world axes, after the node's own transform.
    array->setCounts(1, 1, 1);
    array->setPosition({10, 0, 0});
    array->setRotation({1.5707964f, 0, 0});
    array->setPivot({0, 5, 0});
    array->update(0);
    at.clear();
    array->forEachInstance([&](const Math::Matrix4& m) { at.emplace_back(m[3], m[7], m[11]); });
    ASSERT_EQ(at.size(), 1u);
    EXPECT_NEAR(at[0].x, 10 - 1.0f, 1e-5);  // -0.5 x spacing 2
    EXPECT_FLOAT_EQ(array->getBounds().getCenter().y, 5);

    // Any count of 0 or below gives no instances. 1000 x 1000 x 1 = 10^6 is allowed but twice that
    // gives 0, so there is a cap between the two; the huge cases would also overflow 64 bits if
    // multiplied.
    struct Case {
        int32_t x, y, z;
        int64_t instances;
    } cases[] = {
        {2, 0, 5, 0}, {-1, 3, 3, 0}, {4, 4, 4, 64}, {1000, 1000, 1, 1000000}, {1000, 1000, 2, 0},
        {100000, 100000, 100000, 0}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0},
    };
    for (const Case& c : cases) {
        array->setCounts(c.x, c.y, c.z);
        EXPECT_EQ(array->getInstanceCount(), c.instances) << c.x << " " << c.y << " " << c.z;
        // With no instances the callback must never be called.
        if (c.instances == 0) {
            int64_t calls = 0;
            array->forEachInstance([&](const Math::Matrix4&) { ++calls; });
            EXPECT_EQ(calls, 0);
        }
    }
    // No mesh: nothing drawn whatever the counts.
    Ref<SG::Array> empty(new SG::Array);
    kxtest::RecordingApp renderer;
    empty->render(&renderer);
    EXPECT_EQ(renderer.statistics().meshes, 0);
}

} // namespace
