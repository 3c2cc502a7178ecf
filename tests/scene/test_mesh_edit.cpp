// Face-editing controllers (Bevel, Extrude) and lagging controllers
// (VectorSlime, LazyPoints) on the CPU: the moved faces and their groups,
// records stored in streams that attach once the mesh is known, hostile
// record streams, and the lagged rotation with its rest copy.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "core/Stream.h"
#include "mesh_test_util.h"
#include "scene/Controller.h"
#include "scene/MeshEditControllers.h"
#include "scene/Model.h"
#include "scene/Registration.h"

namespace {

using Core::Ref;
using Math::Vector3;

// Absolute tolerance applied to each component separately, wide enough for the float trigonometry
// in the lag tests.
constexpr float kTol = 1e-4f;
// Normals the mesh starts with: they survive only where nothing recomputes them.
const Vector3 kMarker(0, 0, 5);

// Checks x, y and z on their own, so one wrong component is reported alone; `what` labels the
// failure when several vertices are checked in a loop.
void expectNear(const Vector3& got, const Vector3& want, const std::string& what = "") {
    EXPECT_NEAR(got.x, want.x, kTol) << what;
    EXPECT_NEAR(got.y, want.y, kTol) << what;
    EXPECT_NEAR(got.z, want.z, kTol) << what;
}

// A single step key at time 0; the tests read it as the same value v at every time they sample
// (0.1 to 3), so an extrude or bevel built on it gives the same offset each frame.
Ref<Math::Envelope> constant(float v) {
    Ref<Math::Envelope> e(new Math::Envelope);
    e->insertKey(Math::createStepKey(v, 0));
    return e;
}

// value = slope x time, linear on both sides of the keys.
Ref<Math::Envelope> ramp(float slope) {
    // Keys at (time 0, value 0) and (time 100, value slope x 100) with linear behaviour outside
    // them; for example ramp(2) at time 3 gives 6, and ramp(1) at time 2 gives 2.
    Ref<Math::Envelope> e(new Math::Envelope);
    e->insertKey(Math::createLinearKey(0, 0));
    e->insertKey(Math::createLinearKey(slope * 100, 100));
    e->setBehaviours(Math::kBehaviourLinear, Math::kBehaviourLinear);
    return e;
}

// A strip of three unit squares along x in z = 0: vertex 2i + j at (i, j, 0),
// square q as faces 2q (2q, 2q+2, 2q+3) and 2q+1 (2q, 2q+3, 2q+1), one group.
Ref<SG::Mesh> strip(const std::string& name = "strip.msh") {
    // Texture coordinates equal the x and y of the position, so a copied vertex can be matched to
    // its source. Example: q = 1 gives a = 2, so face 2 is (2, 4, 5) and face 3 is (2, 5, 3);
    // vertex 5 is i = 2, j = 1, at (2, 1, 0).
    Ref<SG::Mesh> m(new SG::Mesh);
    m->setName(name);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            SG::Vertex v = kxtest::vertex(float(i), float(j), 0, float(i), float(j));
            v.normal = kMarker;
            m->addVertex(v);
        }
    for (uint32_t q = 0; q < 3; ++q) {
        const uint32_t a = 2 * q;
        SG::Face f0, f1;
        f0.v[0] = a, f0.v[1] = a + 2, f0.v[2] = a + 3;
        f1.v[0] = a, f1.v[1] = a + 3, f1.v[2] = a + 1;
        m->getFaces().push_back(f0);
        m->getFaces().push_back(f1);
    }
    // The groups built here hold the index arrays that the extrude tests read back; the faces must
    // be complete before this call.
    m->buildMaterialGroups();
    m->computeBounds();
    return m;
}

// A triangle with vertices at distances 2, 1 and 1 from the origin.
Ref<SG::Mesh> triangle() {
    // Vertex 2 lies on the Y axis, so turning about Y never moves it; vertices 0 and 1 give two
    // lag distances, 2 and 1.
    Ref<SG::Mesh> m(new SG::Mesh);
    m->setName("triangle.msh");
    for (const Vector3& p : {Vector3(2, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0)}) {
        SG::Vertex v = kxtest::vertex(p.x, p.y, p.z);
        v.normal = kMarker;
        m->addVertex(v);
    }
    SG::Face f;
    f.v[0] = 0, f.v[1] = 1, f.v[2] = 2;
    m->getFaces().push_back(f);
    m->buildMaterialGroups();
    m->computeBounds();
    return m;
}

// Turned about Y by `a` (the node's first rotation angle).
Vector3 aboutY(const Vector3& p, float a) {
    // Example: (2, 0, 0) turned by a gives (2 cos a, 0, 2 sin a); y is kept unchanged.
    return {std::cos(a) * p.x - std::sin(a) * p.z, p.y, std::sin(a) * p.x + std::cos(a) * p.z};
}

// Registers creators per test and destroys the registry after, so readObject and
// create-by-class-name work inside each test.
class MeshEdit : public kxtest::MeshTest {
protected:
    void SetUp() override {
        MeshTest::SetUp();
        Core::registerCreators();
        Math::registerCreators();
        SG::registerCreators();
    }
    // The held models are dropped before the registry is destroyed, so their controllers go while
    // the creators still exist.
    void TearDown() override {
        models_.clear();
        Core::CreatorRegistry::destroy();
        MeshTest::TearDown();
    }

    // A model of the mesh with the controllers in order (node and
    // controllers hold each other: these tests run without leak detection).
    Ref<SG::Model> model(const Ref<SG::Mesh>& mesh, std::initializer_list<Ref<SG::Controller>> controllers) {
        // The model is kept in models_ for the whole test; the caller's Ref may go out of scope
        // while the model is still updated.
        Ref<SG::Model> m(new SG::Model);
        m->setName("model");
        m->setMesh(mesh);
        for (const Ref<SG::Controller>& c : controllers) m->addController(c);
        models_.push_back(m);
        return m;
    }

    // Serialises through the registered writer; tests compare these strings to prove a read-back
    // object rewrites byte for byte.
    static std::string bytes(const Ref<Core::Streamable>& obj) {
        std::ostringstream os;
        Core::writeObject(os, obj);
        return os.str();
    }

    // Released in TearDown.
    std::vector<Ref<SG::Model>> models_;
};

// ---- Bevel and Extrude ----

TEST_F(MeshEdit, ExtrudedFaceSitsAboveItsSourceAndItsNeighboursStay) {
    // Extrude of face 3 by 0.5 x (0, 0, 2): its three vertices get copies raised by 1 in z, and
    // the shared input mesh keeps 8 vertices.
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    Ref<SG::Mesh> shared = strip();
    // Buffers is set on the input so the check after the first update can show that the model's
    // copy clears it and sets Dropped.
    shared->setFlags(SG::Mesh::Normals | SG::Mesh::Buffers);
    Ref<SG::Model> m = model(shared, {ex});
    // The record can only be added after this update, because adding needs the model's mesh.
    m->update(0);  // the model takes its own copy of the mesh
    SG::Mesh& mesh = *m->getMesh();
    ASSERT_NE(&mesh, shared.get());
    // Masking with both bits and expecting Dropped means the copy has Dropped set and Buffers
    // cleared.
    EXPECT_EQ(mesh.getFlags() & (SG::Mesh::Buffers | SG::Mesh::Dropped), SG::Mesh::Dropped);

    // The result is the new record's index; 8 vertices plus 3 copies gives 11.
    ASSERT_EQ(ex->addExtrude(3, constant(0.5f), Vector3(0, 0, 2)), 0);
    ASSERT_EQ(mesh.getVertices().size(), 11u);
    const SG::ExtrudeRecord& r = ex->getRecords()[0];
    // Face 3 is (2, 5, 3): its own vertices are the three new ones.
    EXPECT_EQ((std::vector<uint32_t>{r.source[0], r.source[1], r.source[2]}), (std::vector<uint32_t>{2, 5, 3}));
    EXPECT_EQ((std::vector<uint32_t>{r.own[0], r.own[1], r.own[2]}), (std::vector<uint32_t>{8, 9, 10}));
    // Face 3 was (2, 5, 3); its first corner now points at the copy 8.
    EXPECT_EQ(mesh.getFaces()[3].v[0], 8u);
    // The group draws the moved face from its own vertices, the rest as before.
    const uint32_t* idx = mesh.getGroups()[0].getIndices();
    // For each of the 6 faces, the group's index at 3f + k is the face's vertex k, so the group
    // follows the rewritten face list.
    for (uint32_t f = 0; f < 6; ++f)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(idx[3 * f + k], mesh.getFaces()[f].v[k]) << f;
    // Index 9 is face 3, corner 0, which is 3 x 3 + 0.
    EXPECT_EQ(idx[9], 8u);
    // Not the shared mesh.
    EXPECT_EQ(shared->getVertices().size(), 8u);

    // The envelope is constant, so every time gives the same lift of 0.5 x 2 = 1.
    for (float t : {0.1f, 0.2f, 0.3f}) {
        m->update(t);
        const std::vector<SG::Vertex>& v = mesh.getVertices();
        // Original vertex i stays at (i / 2, i % 2, 0); for example i = 5 gives (2, 1, 0).
        for (uint32_t i = 0; i < 8; ++i) expectNear(v[i].position, Vector3(float(i / 2), float(i % 2), 0));
        for (int k = 0; k < 3; ++k) {
            expectNear(v[r.own[k]].position, v[r.source[k]].position + Vector3(0, 0, 1));
            // No epilogue: the copied normals and texture coordinates stay.
            expectNear(v[r.own[k]].normal, kMarker);
            EXPECT_EQ(v[r.own[k]].texCoord.x, v[r.source[k]].texCoord.x);
        }
    }
}

// Each case expects (p + move x vector) multiplied component-wise by (scale x vector), applied to
// the source positions of face 4, (4, 6, 7).
TEST_F(MeshEdit, BevelMovesThenScalesAboutTheOrigin) {
    struct Case {
        Vector3 vector;
        float move, scale;
        Vector3 (*want)(const Vector3& p);
    } cases[] = {
        {{1, 1, 1}, 0, 1, [](const Vector3& p) { return p; }},
        {{1, 1, 1}, 0, 0, [](const Vector3&) { return Vector3(0, 0, 0); }},
        {{1, 1, 1}, 2, 1, [](const Vector3& p) { return p + Vector3(2, 2, 2); }},
        // (p + 0.5 (1, 2, 3)) x 2 (1, 2, 3)
        {{1, 2, 3}, 0.5f, 2, [](const Vector3& p) { return Vector3((p.x + 0.5f) * 2, (p.y + 1) * 4, (p.z + 1.5f) * 6); }},
    };
    // A fresh controller and mesh per case, so records never pile up across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        Ref<SG::BevelController> bevel(new SG::BevelController);
        Ref<SG::Model> m = model(strip(), {bevel});
        m->update(0);
        ASSERT_EQ(bevel->addBevel(4, constant(c.move), constant(c.scale), c.vector), 0);
        m->update(1);
        const std::vector<SG::Vertex>& v = m->getMesh()->getVertices();
        const SG::BevelRecord& r = bevel->getRecords()[0];
        for (int k = 0; k < 3; ++k) expectNear(v[r.own[k]].position, c.want(v[r.source[k]].position));
        // The bevel moves only its copies; the strip's 8 vertices stay where strip() put them.
        for (uint32_t i = 0; i < 8; ++i) expectNear(v[i].position, Vector3(float(i / 2), float(i % 2), 0));
    }
}

// Two extrudes on face 1: the second copies the first's copies, so the vertex count is 8 + 3 + 3 =
// 14 and the offsets add.
TEST_F(MeshEdit, SecondRecordOnAFaceStartsFromTheFirstsVertices) {
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    Ref<SG::Model> m = model(strip(), {ex});
    m->update(0);
    ASSERT_EQ(ex->addExtrude(1, constant(1), Vector3(0, 0, 1)), 0);
    ASSERT_EQ(ex->addExtrude(1, constant(1), Vector3(1, 0, 0)), 1);
    const SG::ExtrudeRecord& a = ex->getRecords()[0];
    const SG::ExtrudeRecord& b = ex->getRecords()[1];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.source[k], a.own[k]);
    EXPECT_EQ(m->getMesh()->getVertices().size(), 14u);
    // Only the last set is drawn.
    const uint32_t* idx = m->getMesh()->getGroups()[0].getIndices();
    // Face 1 sits at indices 3 to 5 and now points at the second record's copies only.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(idx[3 + k], b.own[k]);
    m->update(1);
    const std::vector<SG::Vertex>& v = m->getMesh()->getVertices();
    // (0, 0, 1) from the first record plus (1, 0, 0) from the second, measured from the original
    // corners.
    for (int k = 0; k < 3; ++k) expectNear(v[b.own[k]].position, v[a.source[k]].position + Vector3(1, 0, 1));
}

// Each case must give -1 from both controllers and leave their record lists empty; face 6 equals
// the strip's face count, so it is one past the end.
TEST_F(MeshEdit, AddingFailsWithoutAModelMeshOrFace) {
    Ref<SG::Mesh> empty(new SG::Mesh);
    empty->setName("empty.msh");
    Ref<SG::Mesh> one = strip();
    struct Case {
        const char* what;
        Ref<SG::Node> owner;
        uint32_t face;
    } cases[] = {
        {"no owner", Ref<SG::Node>(), 0},
        {"a group", Ref<SG::Node>(new SG::Group), 0},
        {"a model without mesh", Ref<SG::Node>(new SG::Model), 0},
        {"a mesh without faces", Ref<SG::Node>(model(empty, {}).get()), 0},
        {"face = count", Ref<SG::Node>(model(one, {}).get()), 6},
        {"huge face", Ref<SG::Node>(model(one, {}).get()), 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
        Ref<SG::BevelController> bevel(new SG::BevelController);
        // Without an owner the controllers are left as created, covering the case where there is
        // no node at all.
        if (c.owner) {
            ex->setOwner(c.owner);
            bevel->setOwner(c.owner);
        }
        EXPECT_EQ(ex->addExtrude(c.face, constant(1), Vector3(1, 0, 0)), -1);
        EXPECT_EQ(bevel->addBevel(c.face, constant(1), constant(1), Vector3(1, 0, 0)), -1);
        EXPECT_TRUE(ex->getRecords().empty());
        EXPECT_TRUE(bevel->getRecords().empty());
        // Detached before the next case, so the owner and its controllers no longer refer to each
        // other.
        ex->setOwner(Ref<SG::Node>());
        bevel->setOwner(Ref<SG::Node>());
    }
    // No model was updated and no record was added, so the shared strip keeps its 8 vertices and
    // face 0 is still (0, 2, 3).
    EXPECT_EQ(one->getVertices().size(), 8u);
    EXPECT_EQ(one->getFaces()[0].v[2], 3u);
}

// Records that no longer fit the mesh, or lack an envelope, are skipped.
TEST_F(MeshEdit, RecordsOutsideTheMeshOrWithoutEnvelopeAreSkipped) {
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    Ref<SG::BevelController> bevel(new SG::BevelController);
    Ref<SG::Model> m = model(strip(), {ex, bevel});
    m->update(0);
    ASSERT_EQ(ex->addExtrude(0, Ref<Math::Envelope>(), Vector3(0, 0, 1)), 0);
    ASSERT_EQ(bevel->addBevel(2, constant(1), Ref<Math::Envelope>(), Vector3(1, 1, 1)), 0);
    m->update(1);
    const std::vector<SG::Vertex>& v = m->getMesh()->getVertices();
    // Copies 8 to 10 belong to the extrude (source index i - 8) and 11 to 13 to the bevel (source
    // index i - 11), in the order the records were added.
    for (uint32_t i = 8; i < 14; ++i) expectNear(v[i].position, v[i < 11 ? ex->getRecords()[0].source[i - 8]
                                                                          : bevel->getRecords()[0].source[i - 11]]
                                                                     .position);
    // A smaller mesh: the records' vertices are past its end.
    m->setMesh(triangle());
    m->update(2);
    m->update(3);
    EXPECT_EQ(m->getMesh()->getVertices().size(), 3u);
}

// Records stored before any mesh is known stay pending, are written and read back as pending, and
// are attached at the first update. The bytes are the same before and after the attach.
TEST_F(MeshEdit, StoredRecordsAttachAtTheFirstFrameAndRewriteByteExact) {
    SG::MeshRegistry::instance().add(strip());
    Ref<SG::Model> m = model(SG::MeshRegistry::instance().find("strip.msh"), {});
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    // Two records on face 3: the second is built from the first's copies, as in the test above.
    ex->storeExtrude(3, constant(0.5f), Vector3(0, 0, 2));
    ex->storeExtrude(3, ramp(1), Vector3(1, 0, 0));
    Ref<SG::BevelController> bevel(new SG::BevelController);
    bevel->storeBevel(0, constant(0), constant(2), Vector3(1, 1, 1));
    m->addController(ex);
    m->addController(bevel);
    const std::string stored = bytes(m);

    std::istringstream is(stored);
    Ref<SG::Model> back = Core::readObject<SG::Model>(is);
    models_.push_back(back);
    ASSERT_EQ(back->getControllers().size(), 2u);
    auto* ex2 = dynamic_cast<SG::ExtrudeController*>(back->getControllers()[0].get());
    auto* bevel2 = dynamic_cast<SG::BevelController*>(back->getControllers()[1].get());
    ASSERT_TRUE(ex2 && bevel2);
    EXPECT_EQ(ex2->getLabel(), "Extrude");
    EXPECT_EQ(bevel2->getLabel(), "Bevel");
    EXPECT_EQ(ex2->getPendingRecords().size(), 2u);
    EXPECT_TRUE(ex2->getRecords().empty());
    EXPECT_EQ(bytes(back), stored);

    // At time 2 the second record moves by ramp(1)(2) x (1, 0, 0) = (2, 0, 0); with the first's
    // (0, 0, 1) the total is (2, 0, 1). The bevel with move 0 and scale 2 doubles its copies.
    back->update(2);
    EXPECT_TRUE(ex2->getPendingRecords().empty());
    ASSERT_EQ(ex2->getRecords().size(), 2u);
    ASSERT_EQ(bevel2->getRecords().size(), 1u);
    const std::vector<SG::Vertex>& v = back->getMesh()->getVertices();
    // 8 vertices + 3 for each of the three records gives 17.
    ASSERT_EQ(v.size(), 17u);
    // Face 3 went up by 1 and over by 2; face 0 doubled.
    const SG::ExtrudeRecord& first = ex2->getRecords()[0];
    const SG::ExtrudeRecord& second = ex2->getRecords()[1];
    for (int k = 0; k < 3; ++k) {
        expectNear(v[second.own[k]].position, v[first.source[k]].position + Vector3(2, 0, 1));
        expectNear(v[bevel2->getRecords()[0].own[k]].position,
                   v[bevel2->getRecords()[0].source[k]].position * 2.0f);
    }
    // Attaching does not change what is written.
    EXPECT_EQ(bytes(back), stored);
    // The registry's mesh keeps its shape.
    EXPECT_EQ(SG::MeshRegistry::instance().find("strip.msh")->getVertices().size(), 8u);
}

// Face 99 fails on the 6-face strip, so only the face 2 record survives, adding 3 vertices for 11;
// nothing is left pending.
TEST_F(MeshEdit, StoredRecordWithAFailingFaceIsDropped) {
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    ex->storeExtrude(99, constant(1), Vector3(0, 0, 1));
    ex->storeExtrude(2, constant(1), Vector3(0, 0, 1));
    Ref<SG::Model> m = model(strip(), {ex});
    m->update(0);
    ASSERT_EQ(ex->getRecords().size(), 1u);
    EXPECT_EQ(ex->getRecords()[0].face, 2u);
    EXPECT_TRUE(ex->getPendingRecords().empty());
    EXPECT_EQ(m->getMesh()->getVertices().size(), 11u);

    // Without a mesh the records wait.
    Ref<SG::BevelController> bevel(new SG::BevelController);
    bevel->storeBevel(0, constant(1), constant(1), Vector3(1, 1, 1));
    // With no mesh the pending record is kept, not dropped.
    Ref<SG::Model> bare = model(Ref<SG::Mesh>(), {bevel});
    bare->update(0);
    EXPECT_EQ(bevel->getPendingRecords().size(), 1u);
}

// Every prefix of a stored controller, and counts far beyond what follows,
// end in the typed-read error or a shorter read; nothing is reserved from a
// count.
TEST_F(MeshEdit, HostileRecordStreams) {
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    ex->storeExtrude(1, ramp(2), Vector3(1, 2, 3));
    ex->storeExtrude(2, constant(1), Vector3(0, 0, 1));
    Ref<SG::BevelController> bevel(new SG::BevelController);
    bevel->storeBevel(1, ramp(2), constant(3), Vector3(1, 2, 3));
    for (const Ref<SG::Controller>& c : {Ref<SG::Controller>(ex), Ref<SG::Controller>(bevel)}) {
        const std::string full = bytes(c);
        for (size_t n = 0; n < full.size(); ++n) {
            std::istringstream is(full.substr(0, n));
            try {
                Ref<SG::Controller> back = Core::readObject<SG::Controller>(is);
                (void)back;
            } catch (const std::runtime_error&) {
            }
        }
        std::istringstream whole(full);
        EXPECT_EQ(bytes(Core::readObject<SG::Controller>(whole)), full);
    }
    // The count word is the four bytes before the first face index.
    for (const char* cls : {"ExtrudeController", "BevelController"}) {
        SCOPED_TRACE(cls);
        Ref<Core::Streamable> c = Core::CreatorRegistry::instance().create(cls);
        std::string s = bytes(c);
        ASSERT_EQ(s.substr(s.size() - 4), std::string(4, '\0'));
        for (const std::string& tail : {std::string(), std::string("\x01\x00\x00\x00", 4), std::string(20, 'x')}) {
            // A count of 0xFFFFFFFF followed by too little data must throw; with the different
            // tails the failure comes from reading, not from reserving space from the count.
            std::string hostile = s.substr(0, s.size() - 4) + std::string(4, '\xff') + tail;
            std::istringstream is(hostile);
            EXPECT_THROW(Core::readObject<SG::Controller>(is), std::runtime_error);
        }
        // An envelope slot holding a class of another kind.
        std::ostringstream os;
        os << s.substr(0, s.size() - 4);
        Core::writeU32(os, 1);
        Core::writeU32(os, 0);
        for (int i = 0; i < 3; ++i) Core::writeFloat(os, 1);
        Core::writeObject(os, Ref<SG::Model>(new SG::Model));
        std::istringstream is(os.str());
        EXPECT_THROW(Core::readObject<SG::Controller>(is), std::runtime_error);
    }
}

// ---- VectorSlime and LazyPoints ----

TEST_F(MeshEdit, LaggingKindsDeclareInvertAndLagRate) {
    // Both lagging kinds expose exactly Invert (integer, static, default 0) and LagRate (float,
    // animatable, default 0.25). Only LazyPoints uses its class name as its label.
    for (const char* cls : {"VectorSlimeController", "LazyPointsController"}) {
        SCOPED_TRACE(cls);
        Ref<SG::Controller> c = Core::dynamicRef<SG::Controller>(Core::CreatorRegistry::instance().create(cls));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->getLabel(), std::string(cls) == "LazyPointsController" ? "LazyPointsController" : "VectorSlime");
        ASSERT_EQ(c->getVariables().size(), 2u);
        auto* invert = dynamic_cast<Core::IntegerVariable*>(c->find("Invert").get());
        auto* lag = dynamic_cast<Core::FloatVariable*>(c->find("LagRate").get());
        ASSERT_TRUE(invert && lag);
        EXPECT_EQ(invert->getDescription(), "invert");
        EXPECT_EQ(invert->getValue(), 0);
        EXPECT_TRUE(invert->getStatic());
        EXPECT_EQ(lag->getDescription(), "lag rate");
        EXPECT_FLOAT_EQ(lag->getValue(), 0.25f);
        EXPECT_FALSE(lag->getStatic());
    }
    // The face editors have no variables.
    for (const char* cls : {"BevelController", "ExtrudeController"}) {
        Ref<SG::Controller> c = Core::dynamicRef<SG::Controller>(Core::CreatorRegistry::instance().create(cls));
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->getVariables().empty());
    }
}

// A transform controller turning the node about Y at 1 radian per second.
Ref<SG::TransformController> spinner() {
    Ref<SG::TransformController> t(new SG::TransformController);
    Ref<Math::Vector3Envelope> e(new Math::Vector3Envelope);
    e->setComponent(0, ramp(1));
    dynamic_cast<Core::Vector3Variable*>(t->find("Rotation").get())->setEnvelope(e);
    return t;
}

// Both helpers assume the variable exists with that type; the cast result is not checked.
void setInteger(SG::Controller& c, const char* name, int32_t v) {
    dynamic_cast<Core::IntegerVariable*>(c.find(name).get())->setValue(v);
}
void setFloat(SG::Controller& c, const char* name, float v) {
    dynamic_cast<Core::FloatVariable*>(c.find(name).get())->setValue(v);
}

// With LagRate 0.25, a vertex at distance d shows the spinner's angle at t - 0.25 d. For example,
// at t = 2 vertex 0 (d = 2) is turned by 1.5 and vertex 1 (d = 1) by 1.75.
TEST_F(MeshEdit, VectorSlimeShowsTheRotationOfLagTimesDistanceEarlier) {
    // Invert 1 turns the other way; 0 and -1 do not invert.
    for (int32_t invert : {0, 1, -1}) {
        SCOPED_TRACE(invert);
        Ref<SG::VectorSlimeController> slime(new SG::VectorSlimeController);
        setInteger(*slime, "Invert", invert);
        Ref<SG::Model> m = model(triangle(), {spinner(), slime});
        // Only a positive Invert reverses the turn; -1 behaves like 0.
        const float sense = invert > 0 ? -1.0f : 1.0f;
        for (float t : {2.0f, 3.0f}) {
            m->update(t);
            const std::vector<SG::Vertex>& v = m->getMesh()->getVertices();
            // Distance 2: 0.5 radian behind; distance 1: 0.25 behind.
            expectNear(v[0].position, aboutY(Vector3(2, 0, 0), sense * (t - 0.5f)), "d 2");
            expectNear(v[1].position, aboutY(Vector3(0, 0, 1), sense * (t - 0.25f)), "d 1");
            expectNear(v[2].position, Vector3(0, 1, 0), "on the axis");
            // The rotation is moved into the vertices, so the node's own rotation is cleared.
            expectNear(m->getRotation(), Vector3(0, 0, 0), "node rotation");
            // The epilogue ran: normals from the new face plane.
            EXPECT_GT(Math::length(v[0].normal - kMarker), 3.9f);
            EXPECT_NEAR(Math::length(v[0].normal), 1.0f, kTol);
        }
    }
}

// LagRate 0: the rest copy and distances are still taken (|(2, 0, 0)| = 2), but vertices and
// normals stay put and the node keeps the spinner's rotation of 2.
TEST_F(MeshEdit, LagRateZeroMovesNothingButTakesTheRestCopy) {
    for (const char* cls : {"VectorSlimeController", "LazyPointsController"}) {
        SCOPED_TRACE(cls);
        Ref<SG::Controller> c = Core::dynamicRef<SG::Controller>(Core::CreatorRegistry::instance().create(cls));
        setFloat(*c, "LagRate", 0);
        Ref<SG::Model> m = model(triangle(), {spinner(), c});
        m->update(2);
        auto* lagging = dynamic_cast<SG::LagController*>(c.get());
        ASSERT_TRUE(lagging);
        ASSERT_EQ(lagging->getRestPositions().size(), 3u);
        EXPECT_FLOAT_EQ(lagging->getRestDistances()[0], 2);
        const std::vector<SG::Vertex>& v = m->getMesh()->getVertices();
        expectNear(v[0].position, Vector3(2, 0, 0));
        expectNear(v[0].normal, kMarker);
        expectNear(m->getRotation(), Vector3(2, 0, 0));
    }
}

// With no spinner, the node's stored 0.3 turns the vertices on the first update and is then
// cleared, so the next update shows the rest pose again.
TEST_F(MeshEdit, StoredRotationTurnsTheFirstFrameOnly) {
    Ref<SG::VectorSlimeController> slime(new SG::VectorSlimeController);
    Ref<SG::Model> m = model(triangle(), {slime});
    m->setRotation(Vector3(0.3f, 0, 0));
    m->update(5);
    const std::vector<SG::Vertex>& v = m->getMesh()->getVertices();
    expectNear(v[0].position, aboutY(Vector3(2, 0, 0), 0.3f));
    expectNear(v[1].position, aboutY(Vector3(0, 0, 1), 0.3f));
    expectNear(m->getRotation(), Vector3(0, 0, 0));
    // v is the same vertex vector read after the second update; this relies on the mesh keeping
    // its storage.
    m->update(6);
    expectNear(v[0].position, Vector3(2, 0, 0));
    expectNear(v[1].position, Vector3(0, 0, 1));
}

// When the vertex count changes, the rest copy is taken again, including the new copies where the
// extrude put them. Vertex 3 is vertex 0 lifted by (0, 0, 3) to (2, 0, 3), at distance sqrt(4 +
// 9).
TEST_F(MeshEdit, AVertexCountChangeRetakesTheRestCopy) {
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    Ref<SG::VectorSlimeController> slime(new SG::VectorSlimeController);
    Ref<SG::Model> m = model(triangle(), {ex, slime});
    m->update(0);
    EXPECT_EQ(slime->getRestPositions().size(), 3u);
    // The extruded copies join, from where the extrude put them this frame.
    ASSERT_EQ(ex->addExtrude(0, constant(1), Vector3(0, 0, 3)), 0);
    m->update(1);
    ASSERT_EQ(slime->getRestPositions().size(), 6u);
    expectNear(slime->getRestPositions()[3], Vector3(2, 0, 3));
    EXPECT_NEAR(slime->getRestDistances()[3], std::sqrt(13.0f), kTol);
}

// Each vertex uses the rotation and position of time earlier = 2 - 0.25 |rest|, turned about the
// pivot (1, 0, 0). For vertex 0, earlier = 1.5, so the expected position is aboutY((1, 0, 0), 1.5)
// + (0.5, 0, 0).
TEST_F(MeshEdit, LazyPointsFollowPivotAndPositionOfTheEarlierTime) {
    for (int32_t invert : {0, 1}) {
        SCOPED_TRACE(invert);
        Ref<SG::TransformController> t = spinner();
        // Moving along x at 1 unit per second about a pivot at (1, 0, 0).
        Ref<Math::Vector3Envelope> e(new Math::Vector3Envelope);
        e->setComponent(0, ramp(1));
        dynamic_cast<Core::Vector3Variable*>(t->find("Position").get())->setEnvelope(e);
        dynamic_cast<Core::Vector3Variable*>(t->find("PivotPoint").get())->setValue(1, 0, 0);
        Ref<SG::LazyPointsController> lazy(new SG::LazyPointsController);
        setInteger(*lazy, "Invert", invert);
        Ref<SG::Model> m = model(triangle(), {t, lazy});
        m->update(2);
        // Any non-zero Invert here reverses the sense, since only 0 and 1 are tried.
        const float sense = invert ? -1.0f : 1.0f;
        const std::vector<SG::Vertex>& v = m->getMesh()->getVertices();
        const Vector3 rest[3] = {{2, 0, 0}, {0, 0, 1}, {0, 1, 0}};
        for (int i = 0; i < 3; ++i) {
            const float earlier = 2 - 0.25f * Math::length(rest[i]);
            // R (q - P) + P + position(earlier) - position(now)
            const Vector3 want = aboutY(rest[i] - Vector3(1, 0, 0), sense * earlier) + Vector3(1 + earlier - 2, 0, 0);
            expectNear(v[size_t(i)].position, want, std::to_string(i));
        }
        // The rotation is cleared from the node, but its position stays at the current ramp value,
        // 2.
        expectNear(m->getRotation(), Vector3(0, 0, 0));
        expectNear(m->getPosition(), Vector3(2, 0, 0));
    }
}

// Every kind is tried on a Group and on a model without a mesh; the node's rotation of 1 must come
// through unchanged, including for the lagging kinds that clear it when a mesh is present.
TEST_F(MeshEdit, EditorsOnAGroupOrMeshlessModelTouchNothing) {
    for (const char* cls : {"BevelController", "ExtrudeController", "VectorSlimeController", "LazyPointsController"}) {
        SCOPED_TRACE(cls);
        auto make = [&] {
            return Core::dynamicRef<SG::Controller>(Core::CreatorRegistry::instance().create(cls));
        };
        Ref<SG::Group> g(new SG::Group);
        g->setRotation(Vector3(1, 0, 0));
        g->addController(make());
        g->update(1);
        expectNear(g->getRotation(), Vector3(1, 0, 0));
        Ref<SG::Model> bare = model(Ref<SG::Mesh>(), {make()});
        bare->setRotation(Vector3(1, 0, 0));
        bare->update(1);
        expectNear(bare->getRotation(), Vector3(1, 0, 0));
    }
}

} // namespace
