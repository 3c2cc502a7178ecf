// Mesh loaders and mesh resources: loader choice, materials, ".kelm3d"
// graphs, ".msh" files, the "Flags" property and the resource's stream form.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "core/CreatorRegistry.h"
#include "core/Registration.h"
#include "core/Stream.h"
#include "meshlib/meshlib_test_util.h"
#include "mesh_test_util.h"
#include "msh_writer.h"
#include "scene/MeshLoaders.h"
#include "scene/MeshResource.h"

namespace {

using kxtest::meshResource;

class MeshLoaders : public kxtest::MeshTest {};

std::string boxFile(const std::string& a = "mat.a", const std::string& b = "mat.b") {
    return mshfile::write(mshfile::box(2, 2, 2, a, b));
}

// A surfaced cube, and the same cube merged with an unsurfaced one.
std::string surfacedCube(bool withBareCube = false) {
    GraphBytes g;
    g.node(KELM3D_CUBE).node(KELM3D_SURFACE, {1});
    const char name[16] = {'m', 'e', 't', 'a', 'l'};
    g.bytes.insert(g.bytes.end(), name, name + 16);
    g.u8(200).u8(100).u8(50);
    if (withBareCube) g.node(KELM3D_CUBE).node(KELM3D_MERGE, {2, 3});
    g.end();
    return std::string(g.bytes.begin(), g.bytes.end());
}

TEST_F(MeshLoaders, LoaderChosenByName) {
    const std::string msh = boxFile();
    struct Case {
        const char* name;
        bool loads;
    } cases[] = {
        {"x.msh", true},
        {"dir/box.msh.bak", true},
        {"x.MSH", false},          // case-sensitive
        {"a.kelm3d.msh", false},   // the graph loader is asked first
        {"ring.lwo.msh", false},   // then the LWO2 loader
        {"plain.bin", false},
    };
    for (const Case& c : cases) {
        auto r = meshResource(c.name, msh);
        EXPECT_EQ(bool(SG::loadMesh(Core::Ref<Core::Resource>(r))), c.loads) << c.name;
        EXPECT_EQ(bool(SG::MeshRegistry::instance().find(c.name)), c.loads) << c.name;
    }
    // A graph under a name with both extensions is a graph.
    auto g = meshResource("a.kelm3d.msh", surfacedCube());
    EXPECT_TRUE(SG::loadMesh(Core::Ref<Core::Resource>(g)));
    // Only mesh resources are loaded.
    Core::Ref<Core::Resource> plain(new Core::Resource);
    plain->setName("x.msh");
    plain->setData(msh.data(), uint32_t(msh.size()));
    EXPECT_FALSE(SG::loadMSHMesh(plain));
    EXPECT_FALSE(SG::loadKelm3dMesh(plain));
    EXPECT_FALSE(SG::loadLWOMesh(plain));
}

TEST_F(MeshLoaders, MSHFileAsStored) {
    mshfile::Mesh src = mshfile::box(2, 4, 6, "mat.a", "mat.b");
    src.vertices[5].texCoord[0] = 0.25f;
    src.faces[3].plane[3] = 42;  // planes and normals are taken as stored
    auto r = meshResource("box.msh", mshfile::write(src));
    Core::Ref<SG::Mesh> m = SG::loadMSHMesh(Core::Ref<Core::Resource>(r));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getName(), "box.msh");
    EXPECT_EQ(m->getFlags(), 11);
    ASSERT_EQ(m->getVertices().size(), 24u);
    ASSERT_EQ(m->getFaces().size(), 12u);
    EXPECT_FLOAT_EQ(m->getVertices()[5].texCoord.x, 0.25f);
    EXPECT_FLOAT_EQ(m->getFaces()[3].plane.d, 42);
    EXPECT_EQ(m->getFaces()[3].v[2], src.faces[3].v[2]);
    ASSERT_EQ(m->getGroups().size(), 2u);
    EXPECT_EQ(m->getGroups()[0].getCount(), 18);
    EXPECT_EQ(m->getGroups()[0].getShader()->getName(), "mat.a");
    EXPECT_NEAR(m->getBounds().getRadius(), std::sqrt(4.f + 16.f + 36.f) * 0.51f, 1e-5);
    EXPECT_EQ(SG::MeshRegistry::instance().find("box.msh"), m);
}

TEST_F(MeshLoaders, MissingMaterialIsMadeOnceAndShared) {
    Core::Ref<Rend::Shader> known(new Rend::Shader("mat.a"));
    Rend::ShaderRegistry::instance().add(known);
    auto r = meshResource("box.msh", boxFile("mat.a", "new.set"));
    Core::Ref<SG::Mesh> m = SG::loadMSHMesh(Core::Ref<Core::Resource>(r));
    ASSERT_TRUE(m);
    EXPECT_EQ(Rend::ShaderRegistry::instance().size(), 2u);
    Core::Ref<Rend::Shader> made = Rend::ShaderRegistry::instance().find("new.set");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->getStates().empty());
    int withMade = 0;
    for (const SG::Face& f : m->getFaces()) {
        if (f.material == made) ++withMade;
        else EXPECT_EQ(f.material, known);
    }
    EXPECT_EQ(withMade, 6);
    EXPECT_EQ(m->getGroups()[1].getShader(), made);
    // A second mesh finds the same set.
    auto r2 = meshResource("box2.msh", boxFile("new.set", "new.set"));
    Core::Ref<SG::Mesh> m2 = SG::loadMSHMesh(Core::Ref<Core::Resource>(r2));
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->getFaces()[0].material, made);
    EXPECT_EQ(Rend::ShaderRegistry::instance().size(), 2u);
    // The lookup alone.
    EXPECT_EQ(SG::findMaterial("new.set"), made);
}

// Runs of faces naming one material are matched without a lookup: names that
// extend, shorten or differ late from the previous one, names of 15, 16 and
// more bytes, the empty name, and repeats at the very end of the file.
TEST_F(MeshLoaders, MSHFaceMaterialRuns) {
    const std::string n15 = "fifteen.bytes.a", n15b = "fifteen.bytes.b", n16 = "sixteen.bytes.ab";
    const std::string n40(40, 'q');
    const std::vector<std::string> names = {"a", "a", "ab", "ab", "a", "", "", "x", n15, n15, n15b, n16,
                                            n16, n15, n40, n40 + "r", n40, "a", "ab", "ab"};
    mshfile::Mesh src = mshfile::box(1, 1, 1, "m", "m");
    std::vector<mshfile::Face> faces;
    for (size_t i = 0; i < names.size(); ++i) {
        mshfile::Face f = src.faces[i % src.faces.size()];
        f.material = names[i];
        faces.push_back(f);
    }
    src.faces = faces;
    for (bool withGroups : {true, false}) {
        SCOPED_TRACE(withGroups ? "with groups" : "file ends after the faces");
        if (withGroups) mshfile::groupByMaterial(src);
        else src.groups.clear();
        std::string bytes = mshfile::write(src);
        if (!withGroups) bytes.resize(bytes.size() - 4);  // no group count: 0 groups
        const std::string name = withGroups ? "runs.msh" : "runs-bare.msh";
        Core::Ref<SG::Mesh> m = SG::loadMSHMesh(Core::Ref<Core::Resource>(meshResource(name, bytes)));
        ASSERT_TRUE(m);
        ASSERT_EQ(m->getFaces().size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(m->getFaces()[i].material) << i;
            EXPECT_EQ(m->getFaces()[i].material->getName(), names[i]) << i;
            EXPECT_EQ(m->getFaces()[i].material, Rend::ShaderRegistry::instance().find(names[i])) << i;
        }
        EXPECT_EQ(m->getGroups().size(), withGroups ? src.groups.size() : 0u);
    }
}

// Every face holds one count of its material, also when runs alternate, and
// a load given up after some runs leaves every count as it was.
TEST_F(MeshLoaders, MSHMaterialCountsFollowTheFaces) {
    const std::vector<std::string> names = {"a", "a", "a", "b", "a", "b", "b", "c", "a", "a", "a", "a"};
    mshfile::Mesh src = mshfile::box(1, 1, 1, "m", "m");
    for (size_t i = 0; i < src.faces.size(); ++i) src.faces[i].material = names[i];
    mshfile::groupByMaterial(src);
    const std::string good = mshfile::write(src);
    auto countOf = [](const char* name) { return Rend::ShaderRegistry::instance().find(name)->refCount(); };
    {
        Core::Ref<SG::Mesh> m = SG::loadMSHMesh(Core::Ref<Core::Resource>(meshResource("counts.msh", good)));
        ASSERT_TRUE(m);
        // The registry's handle, the temporary of this lookup, the faces and
        // one group each.
        EXPECT_EQ(countOf("a"), 1 + 1 + 8 + 1);
        EXPECT_EQ(countOf("b"), 1 + 1 + 3 + 1);
        EXPECT_EQ(countOf("c"), 1 + 1 + 1 + 1);
        SG::MeshRegistry::destroy();
    }
    EXPECT_EQ(countOf("a"), 2);
    EXPECT_EQ(countOf("c"), 2);
    // An index = V in each face in turn: the faces before it are dropped.
    size_t at = 16 + 4 + 32 * src.vertices.size() + 4;
    for (size_t i = 0; i < src.faces.size(); ++i) {
        std::string bad = good;
        const uint32_t v = uint32_t(src.vertices.size());
        std::memcpy(&bad[at + 8], &v, 4);
        EXPECT_FALSE(SG::loadMSHMesh(Core::Ref<Core::Resource>(meshResource("bad.msh", bad)))) << i;
        EXPECT_EQ(countOf("a"), 2) << i;
        EXPECT_EQ(countOf("b"), 2) << i;
        at += 28 + src.faces[i].material.size() + 1;
    }
}

// The loader's bounds are those of the box a plain loop finds (a bound moves
// only for a position strictly beyond it), and computeBounds gives the same:
// across the blocks the loader reads in, with NaNs first and later,
// infinities and signed zeros.
TEST_F(MeshLoaders, MSHBoundsAreComputeBounds) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* what;
        size_t count;
        std::vector<std::pair<long, std::array<float, 3>>> placed;  // at i, or at count + i when i < 0
    } cases[] = {
        {"one vertex", 1, {{0, {1, 2, 3}}}},
        {"a block and a bit", 5000, {}},
        {"two blocks exactly", 4096, {}},
        {"NaN first", 3000, {{0, {nan, 1, nan}}}},
        {"NaN later", 3000, {{1, {nan, nan, nan}}}},
        {"NaN last", 3000, {{-1, {nan, nan, nan}}}},
        {"NaN last of a block", 3000, {{2047, {nan, 0, nan}}}},
        {"infinities", 2100, {{0, {-inf, 0, 1}}, {2050, {2, inf, 3}}}},
        {"signed zeros", 2049, {{0, {0.0f, -0.0f, 0.0f}}, {-1, {-0.0f, 0.0f, -0.0f}}}},
    };
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 20);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mshfile::Mesh src;
        src.vertices.resize(c.count);
        for (size_t i = 0; i < c.count; ++i)
            for (int k = 0; k < 3; ++k) {
                src.vertices[i].position[k] = std::string(c.what) == "signed zeros" ? 0.0f : next();
                src.vertices[i].normal[k] = nan;  // the lane after a position is never used
            }
        for (const auto& at : c.placed)
            for (int k = 0; k < 3; ++k)
                src.vertices[size_t(at.first < 0 ? long(c.count) + at.first : at.first)].position[k] = at.second[size_t(k)];
        Core::Ref<SG::Mesh> m = SG::loadMSHMesh(Core::Ref<Core::Resource>(meshResource("b.msh", mshfile::write(src))));
        ASSERT_TRUE(m);
        float lo[3], hi[3];
        for (int k = 0; k < 3; ++k) lo[k] = hi[k] = src.vertices[0].position[k];
        for (const mshfile::Vertex& v : src.vertices)
            for (int k = 0; k < 3; ++k) {
                if (v.position[k] < lo[k]) lo[k] = v.position[k];
                if (v.position[k] > hi[k]) hi[k] = v.position[k];
            }
        SG::Mesh expected;
        expected.setBounds(Math::Vector3(lo[0], lo[1], lo[2]), Math::Vector3(hi[0], hi[1], hi[2]));
        auto same = [](const Vis::BoundingSphere& a, const Vis::BoundingSphere& b) {
            const Math::Vector3 ca = a.getCenter(), cb = b.getCenter();
            const float ra = a.getRadius(), rb = b.getRadius();
            return std::memcmp(&ca, &cb, sizeof ca) == 0 && std::memcmp(&ra, &rb, sizeof ra) == 0;
        };
        EXPECT_TRUE(same(m->getBounds(), expected.getBounds()));
        m->computeBounds();
        EXPECT_TRUE(same(m->getBounds(), expected.getBounds()));
        SG::MeshRegistry::destroy();
    }
}

TEST_F(MeshLoaders, Kelm3dGraphs) {
    auto r = meshResource("cube.kelm3d", surfacedCube());
    Core::Ref<SG::Mesh> m = SG::loadKelm3dMesh(Core::Ref<Core::Resource>(r));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getName(), "cube.kelm3d");
    EXPECT_EQ(m->getVertices().size(), 8u);
    EXPECT_EQ(m->getFaces().size(), 12u);
    EXPECT_EQ(m->getFlags(), 9);
    ASSERT_EQ(m->getGroups().size(), 1u);
    EXPECT_EQ(m->getGroups()[0].getShader()->getName(), "metal");
    EXPECT_EQ(m->getGroups()[0].getCount(), 36);
    EXPECT_NEAR(m->getBounds().getRadius(), std::sqrt(3.f) * 0.51f, 1e-5);
    EXPECT_TRUE(Rend::ShaderRegistry::instance().find("metal"));

    // Without materials: no mesh.
    GraphBytes bare;
    bare.node(KELM3D_CUBE).end();
    auto rb = meshResource("bare.kelm3d", std::string(bare.bytes.begin(), bare.bytes.end()));
    EXPECT_FALSE(SG::loadKelm3dMesh(Core::Ref<Core::Resource>(rb)));
    EXPECT_FALSE(SG::MeshRegistry::instance().find("bare.kelm3d"));
    // Not a graph: no mesh.
    auto rj = meshResource("junk.kelm3d", "junk");
    EXPECT_FALSE(SG::loadKelm3dMesh(Core::Ref<Core::Resource>(rj)));

    // A merged unsurfaced part gets the set named "".
    auto rm = meshResource("merged.kelm3d", surfacedCube(true));
    Core::Ref<SG::Mesh> merged = SG::loadKelm3dMesh(Core::Ref<Core::Resource>(rm));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->getFaces().size(), 24u);
    ASSERT_EQ(merged->getGroups().size(), 2u);
    std::set<std::string> names;
    for (const auto& g : merged->getGroups()) names.insert(g.getShader()->getName());
    EXPECT_EQ(names, (std::set<std::string>{"metal", ""}));
    EXPECT_TRUE(Rend::ShaderRegistry::instance().find(""));
}

TEST_F(MeshLoaders, ResourceFlagsAndDuplicateNames) {
    Core::registerCreators();
    // "Flags" 1: normals only, client arrays, whatever the loader set.
    auto one = meshResource("box.msh", boxFile(), 1);
    one->load();
    ASSERT_TRUE(one->getMesh());
    EXPECT_EQ(one->getMesh()->getFlags(), 1);
    // A second resource of the same name keeps its own flags.
    auto eleven = meshResource("box.msh", boxFile(), 0x10000 | 11);  // the low 16 bits count
    eleven->load();
    ASSERT_TRUE(eleven->getMesh());
    EXPECT_EQ(eleven->getMesh()->getFlags(), 11);
    EXPECT_EQ(SG::MeshRegistry::instance().size(), 2u);
    EXPECT_EQ(SG::MeshRegistry::instance().find("box.msh"), one->getMesh());

    // Each writes its own mesh's flags.
    eleven->getMesh()->dropBuffers();
    std::ostringstream a, b;
    one->write(a);
    eleven->write(b);
    auto readBack = [](const std::string& bytes) {
        Core::Ref<SG::MeshResource> r(new SG::MeshResource);
        std::istringstream is(bytes);
        r->read(is);
        return r;
    };
    auto ra = readBack(a.str());
    auto rb = readBack(b.str());
    ASSERT_TRUE(ra->getMesh());
    ASSERT_TRUE(rb->getMesh());
    EXPECT_EQ(ra->getMesh()->getFlags(), 1);
    EXPECT_EQ(rb->getMesh()->getFlags(), 0x13);  // deformed: 0x08 off, 0x10 on

    // Without the property the loader's flags stay.
    Core::Ref<SG::MeshResource> noFlags(new SG::MeshResource);
    std::ostringstream os;
    Core::writeU32(os, 0);
    Core::writeString(os, "c.msh");
    const std::string file = boxFile();
    Core::writeU32(os, uint32_t(file.size()));
    os << file;
    std::istringstream is(os.str());
    noFlags->read(is);
    ASSERT_TRUE(noFlags->getMesh());
    EXPECT_EQ(noFlags->getMesh()->getFlags(), 11);
    Core::CreatorRegistry::destroy();
}

TEST_F(MeshLoaders, ResourceRoundTripIsByteExact) {
    Core::registerCreators();
    for (const char* name : {"box.msh", "cube.kelm3d", "ring.lwo.msh", "other.bin"}) {
        SCOPED_TRACE(name);
        auto r = meshResource(name, std::string(name).find("kelm3d") != std::string::npos ? surfacedCube() : boxFile(),
                              std::string(name) == "box.msh" ? 11 : 0);
        r->load();
        std::ostringstream first;
        r->write(first);
        Core::Ref<SG::MeshResource> back(new SG::MeshResource);
        EXPECT_EQ(back->getKey(), 1000);
        std::istringstream is(first.str());
        back->read(is);
        std::ostringstream second;
        back->write(second);
        EXPECT_EQ(second.str(), first.str());
    }
    Core::CreatorRegistry::destroy();
}

} // namespace
