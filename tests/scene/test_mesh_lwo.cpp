// LWO2 objects as meshes: the first layer's triangles, materials by surface
// name, texture coordinates from vertex maps and copies for seams.

#include <gtest/gtest.h>

#include <sstream>

#include "core/CreatorRegistry.h"
#include "core/Registration.h"

#include "core/KXCFormat.h"
#include "lwo_content.h"
#include "lwo_writer.h"
#include "mesh_test_util.h"
#include "scene/MeshLWO.h"
#include "scene/MeshLoaders.h"
#include "scene/Registration.h"

namespace {

using kxtest::meshResource;

class MeshLWO : public kxtest::MeshTest {};

std::string str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

Core::Ref<SG::Mesh> load(const std::string& name, const std::vector<uint8_t>& bytes) {
    return SG::loadLWOMesh(Core::Ref<Core::Resource>(meshResource(name, str(bytes))));
}

// A quad (0,0,0) (1,0,0) (1,1,0) (0,1,0); with `uv` a UV map and a seam on
// the corner at point 2.
std::vector<uint8_t> quad(bool uv, const std::string& surface = "mat") {
    lwow::Writer w = lwow::Writer::object();
    lwow::tags(w, {surface});
    lwow::layr(w, 0, "q", 0);
    lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    lwow::pols(w, {{0, 1, 2, 3}});
    lwow::ptag(w, "SURF", {{0, 0}});
    lwow::ImageBlock b;
    if (uv) {
        lwow::vmap(w, "TXUV", 2, "uv", {{0, 0, {0, 0}}, {1, 0, {1, 0}}, {2, 0, {1, 1}}, {3, 0, {0, 1}}});
        lwow::vmad(w, "TXUV", 2, "uv", {{2, 0, {0.5f, 0.25f}}});
        b.vmap = "uv";
        b.mapping = false;
    }
    lwow::surf(w, surface, {1, 1, 1}, 0.0f, {b});
    return w.finish();
}

TEST_F(MeshLWO, QuadGivesTwoFaces) {
    Core::Ref<SG::Mesh> m = load("plain.lwo", quad(false));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getName(), "plain.lwo");
    EXPECT_EQ(SG::MeshRegistry::instance().find("plain.lwo").get(), m.get());
    EXPECT_EQ(m->getFlags(), 9);
    ASSERT_EQ(m->getVertices().size(), 4u);
    ASSERT_EQ(m->getFaces().size(), 2u);
    const SG::Face& f = m->getFaces()[1];
    EXPECT_EQ(f.v[0], 0u);
    EXPECT_EQ(f.v[1], 2u);
    EXPECT_EQ(f.v[2], 3u);
    EXPECT_EQ(f.plane.c, 1.0f);
    EXPECT_EQ(f.plane.d, 0.0f);
    ASSERT_TRUE(f.material);
    EXPECT_EQ(f.material->getName(), "mat");
    for (const SG::Vertex& v : m->getVertices()) {
        EXPECT_EQ(v.normal.z, 1.0f);
        EXPECT_EQ(v.texCoord.x, 0.0f);
    }
    ASSERT_EQ(m->getGroups().size(), 1u);
    EXPECT_EQ(m->getGroups()[0].getCount(), 6);
}

TEST_F(MeshLWO, UvMapAndSeamCopy) {
    Core::Ref<SG::Mesh> m = load("uv.lwo", quad(true));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getFlags(), 11);
    // One copy of point 2 for its seam entry, shared by both triangles.
    const auto& vs = m->getVertices();
    ASSERT_EQ(vs.size(), 5u);
    const auto& fs = m->getFaces();
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0].v[2], 4u);
    EXPECT_EQ(fs[1].v[1], 4u);
    EXPECT_EQ(vs[4].position.x, 1.0f);
    EXPECT_EQ(vs[4].position.y, 1.0f);
    EXPECT_EQ(vs[4].texCoord.x, 0.5f);
    EXPECT_EQ(vs[4].texCoord.y, 0.75f);
    // The map's values with v flipped.
    EXPECT_EQ(vs[1].texCoord.x, 1.0f);
    EXPECT_EQ(vs[1].texCoord.y, 1.0f);
    EXPECT_EQ(vs[3].texCoord.y, 0.0f);
    EXPECT_EQ(vs[2].texCoord.x, 1.0f);  // the point itself keeps the map's value
    EXPECT_EQ(vs[2].texCoord.y, 0.0f);
}

TEST_F(MeshLWO, ApplyTexCoords) {
    std::vector<SG::Vertex> vs = {kxtest::vertex(0, 0, 0), kxtest::vertex(1, 0, 0), kxtest::vertex(0, 1, 0)};
    float values[] = {0.25f, 0.5f, 0.75f, 1.0f};
    lwo_vmap map{};
    map.dimension = 2;
    map.count = 2;
    map.values = values;
    lwo_vmad_entry entry{};
    entry.values[0] = 0.125f;
    entry.values[1] = 0.25f;
    uint32_t points[3] = {0, 1, 2};
    uint32_t positions[3] = {1, 0, 1};
    lwo_vmad_entry* entries[3] = {nullptr, nullptr, &entry};
    lwo_polygon p{};
    p.count = 3;
    p.points = points;
    p.vmap_positions = positions;
    p.vmad = entries;
    p.vmap = &map;
    SG::LWOCopies copies;
    ASSERT_TRUE(SG::applyLWOTexCoords(vs, p, copies));
    EXPECT_EQ(vs[0].texCoord.x, 0.75f);
    EXPECT_EQ(vs[0].texCoord.y, 0.0f);
    EXPECT_EQ(vs[1].texCoord.x, 0.25f);
    EXPECT_EQ(vs[1].texCoord.y, 0.5f);
    ASSERT_EQ(vs.size(), 4u);
    EXPECT_EQ(points[2], 3u);
    EXPECT_EQ(vs[3].position.y, 1.0f);
    EXPECT_EQ(vs[3].texCoord.x, 0.125f);
    EXPECT_EQ(vs[3].texCoord.y, 0.75f);
    // Met again: the same copy.
    points[2] = 2;
    ASSERT_TRUE(SG::applyLWOTexCoords(vs, p, copies));
    EXPECT_EQ(vs.size(), 4u);
    EXPECT_EQ(points[2], 3u);
}

TEST_F(MeshLWO, MaterialsByName) {
    Core::Ref<Rend::Shader> existing(new Rend::Shader("tex"));
    Rend::ShaderRegistry::instance().add(existing);
    Core::Ref<SG::Mesh> m = load("tex.lwo", lwow::textured_quad());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getFlags(), 11);
    EXPECT_EQ(m->getFaces()[0].material.get(), existing.get());
    // Polygons without a surface take the set named "".
    lwow::Writer w = lwow::Writer::object();
    lwow::layr(w, 0, "bare", 0);
    lwow::pnts(w, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    lwow::pols(w, {{0, 1, 2}, {0, 1}});
    Core::Ref<SG::Mesh> bare = load("bare.lwo", w.finish());
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->getFaces().size(), 1u);  // a two-corner polygon gives no face
    EXPECT_EQ(bare->getFaces()[0].material->getName(), "");
    EXPECT_EQ(Rend::ShaderRegistry::instance().find("").get(), bare->getFaces()[0].material.get());
}

TEST_F(MeshLWO, NamesAndBadBytes) {
    // ".lwo" is asked before ".msh".
    auto ring = meshResource("ring.lwo.msh", str(quad(false)));
    EXPECT_TRUE(SG::loadMesh(Core::Ref<Core::Resource>(ring)));
    ASSERT_TRUE(SG::MeshRegistry::instance().find("ring.lwo.msh"));
    EXPECT_EQ(SG::MeshRegistry::instance().find("ring.lwo.msh")->getFaces().size(), 2u);
    std::vector<uint8_t> cut = quad(true);
    cut.resize(cut.size() / 2);
    for (const std::string& bytes : {std::string(), std::string("junk"), str(cut)}) {
        Core::Ref<SG::Mesh> m;
        EXPECT_NO_THROW(m = SG::loadLWOMesh(Core::Ref<Core::Resource>(meshResource("bad.lwo", bytes))));
        EXPECT_FALSE(m);
    }
    EXPECT_FALSE(SG::MeshRegistry::instance().find("bad.lwo"));
}

// An object that does not load says which and why on one line of the error
// stream, rather than leaving no word.
TEST_F(MeshLWO, ARefusedObjectSaysWhichAndWhyOnOneLine) {
    // 300 planar maps over 60000 points need 300 x (64 + 60000) = 18019200
    // units, more than the budget of a small object, 2^24.
    lwow::Writer w = lwow::Writer::object();
    lwow::layr(w, 0, "l", 0);
    lwow::pnts(w, std::vector<lwow::P3>(60000, lwow::P3{1, 2, 3}));
    lwow::ImageBlock b;
    b.projection = 1;
    for (int i = 0; i < 300; ++i) lwow::surf(w, "s" + std::to_string(i), {1, 1, 1}, 0.0f, {b});
    const std::vector<uint8_t> maps = w.finish();
    ASSERT_LT(maps.size(), size_t(1) << 24);
    std::vector<uint8_t> cut = quad(true);
    cut.resize(cut.size() / 2);
    const struct {
        std::string name, bytes, line;
    } cases[] = {
        {"maps.lwo", str(maps),
         "Mesh \"maps.lwo\" not loaded: its generated texture maps need 18019200 units by layer 1, more than its "
         "budget of 16777216\n"},
        {"junk.lwo", "junk", "Mesh \"junk.lwo\" not loaded: not an LWO2 object\n"},
        {"cut.lwo", str(cut), "Mesh \"cut.lwo\" not loaded: a chunk or field runs past the end of its chunk or of the object\n"},
        {"empty.lwo", "", "Mesh \"empty.lwo\" not loaded: no data\n"},
        // The stored name is quoted as one short line.
        {"two\nlines" + std::string(100, 'x') + ".lwo", "junk",
         "Mesh \"two\\nlines" + std::string(51, 'x') + "...\" not loaded: not an LWO2 object\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        Core::Ref<SG::Mesh> m = SG::loadLWOMesh(Core::Ref<Core::Resource>(meshResource(c.name, c.bytes)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_FALSE(m);
    }
    // An object that loads says nothing.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load("fine.lwo", quad(true)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MeshLWO, SampleContentThroughTheContainer) {
    Core::registerCreators();
    SG::registerCreators();
    Core::Ref<Rend::Shader> textured(new Rend::Shader("sample.textured"));
    Rend::ShaderRegistry::instance().add(textured);
    Core::KXCFormat kxc;
    mkdemo::addLWOContent(kxc);
    std::stringstream ss;
    kxc.write(ss);
    // Read back as the player reads it, into an empty mesh registry.
    SG::MeshRegistry::destroy();
    Core::KXCFormat back;
    back.read(ss);
    ASSERT_TRUE(back.find("sample.lwo"));
    Core::Ref<SG::Mesh> m = SG::MeshRegistry::instance().find("sample.lwo");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getFlags(), 11);
    // Layer 1 only: two quads and a hexagon as 8 triangles, 12 points and a
    // copy for each of the two seam entries.
    EXPECT_EQ(m->getFaces().size(), 8u);
    EXPECT_EQ(m->getVertices().size(), 14u);
    ASSERT_EQ(m->getGroups().size(), 2u);
    EXPECT_EQ(m->getGroups()[0].getShader().get(), textured.get());
    EXPECT_EQ(m->getGroups()[0].getCount(), 12);
    EXPECT_EQ(m->getGroups()[1].getShader()->getName(), "sample.additive");
    Core::CreatorRegistry::destroy();
}

} // namespace
