// ".msh" files cut short, with counts that cannot fit and with indices
// outside the vertex list: each gives no mesh, never a crash, an overrun or
// a runaway allocation.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "mesh_test_util.h"
#include "sanitized.h"
#include "msh_writer.h"
#include "scene/MeshLoaders.h"

namespace {

using kxtest::meshResource;

class HostileMSH : public kxtest::MeshTest {
protected:
    // Outside the sanitizer build (which caps single allocations itself) the
    // address space is capped, so a runaway allocation fails the test.
    static void SetUpTestSuite() {
#if !defined(KX_TEST_SANITIZED)
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = rlim_t(2) << 30;
        setrlimit(RLIMIT_AS, &lim);
#endif
    }

    static Core::Ref<SG::Mesh> load(const std::string& bytes) {
        auto r = meshResource("f.msh", bytes);
        return SG::loadMSHMesh(Core::Ref<Core::Resource>(r));
    }
};

void putU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Offsets of the counts in the writer's box: V at 16, then F, G and the first k.
struct Layout {
    size_t v, f, g, k, firstFaceIndex, firstGroupIndex;
};

Layout layoutOf(const mshfile::Mesh& m) {
    Layout l{};
    l.v = 16;
    l.f = 20 + 32 * m.vertices.size();
    size_t at = l.f + 4;
    l.firstFaceIndex = at;
    for (const auto& f : m.faces) at += 28 + f.material.size() + 1;
    l.g = at;
    l.k = l.g + 4 + m.groups[0].material.size() + 1;
    l.firstGroupIndex = l.k + 4;
    return l;
}

TEST_F(HostileMSH, ValidAndBadMagic) {
    const std::string good = mshfile::write(mshfile::box(1, 1, 1, "a", "b"));
    EXPECT_TRUE(load(good));
    std::string bad = good;
    bad[5] = 'X';
    Core::Ref<SG::Mesh> none;
    EXPECT_NO_THROW(none = load(bad));
    EXPECT_FALSE(none);
    EXPECT_FALSE(load("MESH version 1."));
    EXPECT_FALSE(load(""));
    // Only the magic: every count reads as 0, an empty mesh.
    Core::Ref<SG::Mesh> empty = load("MESH version 1.0");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->getVertices().empty());
    EXPECT_FLOAT_EQ(empty->getBounds().getRadius(), 0);
}

TEST_F(HostileMSH, EveryTruncation) {
    const mshfile::Mesh box = mshfile::box(1, 1, 1, "a", "b");
    const std::string good = mshfile::write(box);
    const Layout l = layoutOf(box);
    for (size_t n = 0; n < good.size(); ++n) {
        Core::Ref<SG::Mesh> m = load(good.substr(0, n));
        // Only cuts exactly where a count starts load (that count as 0).
        const bool atCount = n == 16 || n == l.f || n == l.g;
        EXPECT_EQ(bool(m), atCount) << "cut at " << n;
        if (m && n == l.f) {
            EXPECT_EQ(m->getVertices().size(), 24u);
            EXPECT_TRUE(m->getFaces().empty());
        }
    }
    EXPECT_EQ(SG::MeshRegistry::instance().size(), 3u);
}

TEST_F(HostileMSH, CountsThatCannotFit) {
    const mshfile::Mesh box = mshfile::box(1, 1, 1, "a", "b");
    const std::string good = mshfile::write(box);
    const Layout l = layoutOf(box);
    for (size_t at : {l.v, l.f, l.g, l.k})
        for (uint32_t v : {0xFFFFFFFFu, 0x80000000u, 4194305u, 12582913u, 0x08000001u}) {
            std::string s = good;
            putU32(s, at, v);
            EXPECT_FALSE(load(s)) << "count at " << at << " = " << v;
        }
    // Large counts with the bytes to back them still pass the limits.
    for (uint32_t n : {4194305u, 100000u}) {
        std::string s(16 + 4 + 32 * size_t(n), '\0');
        std::memcpy(&s[0], "MESH version 1.0", 16);
        putU32(s, 16, n);
        EXPECT_EQ(bool(load(s)), n <= 4194304u) << n;
    }
}

TEST_F(HostileMSH, IndexOutsideTheVertices) {
    const mshfile::Mesh box = mshfile::box(1, 1, 1, "a", "b");
    const std::string good = mshfile::write(box);
    const Layout l = layoutOf(box);
    const uint32_t v = uint32_t(box.vertices.size());
    // Every index of every face and of both groups (18 each).
    std::vector<size_t> places;
    for (size_t at = l.firstFaceIndex, i = 0; i < box.faces.size(); at += 28 + box.faces[i].material.size() + 1, ++i)
        for (size_t k = 0; k < 3; ++k) places.push_back(at + 4 * k);
    // Group records: name, count, indices.
    const size_t second = l.firstGroupIndex + 4 * box.groups[0].indices.size() + box.groups[1].material.size() + 1 + 4;
    for (size_t k = 0; k < box.groups[0].indices.size(); ++k) places.push_back(l.firstGroupIndex + 4 * k);
    for (size_t k = 0; k < box.groups[1].indices.size(); ++k) places.push_back(second + 4 * k);
    for (size_t place : places)
        for (uint32_t bad : {v, v + 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            std::string s = good;
            putU32(s, place, bad);
            EXPECT_FALSE(load(s)) << "index at " << place << " = " << bad;
        }
    for (size_t place : {l.firstFaceIndex, l.firstGroupIndex, second + 4 * 17}) {
        std::string s = good;
        putU32(s, place, v - 1);
        EXPECT_TRUE(load(s)) << place;
    }
    // Long groups are checked in blocks: an index = V at the first, a
    // block's edge or the last place of a group of 58,806.
    const mshfile::Mesh grid = mshfile::grid(99, {"a"});
    ASSERT_EQ(grid.groups.size(), 1u);
    const std::string big = mshfile::write(grid);
    const uint32_t gv = uint32_t(grid.vertices.size());
    const size_t last = big.size() - 4;
    const size_t first = last - 4 * (grid.groups[0].indices.size() - 1);
    ASSERT_TRUE(load(big));
    for (size_t place : {first, first + 4 * 4095, first + 4 * 4096, first + 4 * 4097, last}) {
        std::string s = big;
        putU32(s, place, gv);
        EXPECT_FALSE(load(s)) << place;
    }
    // With no vertices, no index fits; an empty group still loads.
    mshfile::Mesh empty;
    empty.groups.push_back({"a", {}});
    EXPECT_TRUE(load(mshfile::write(empty)));
    empty.groups[0].indices = {0};
    EXPECT_FALSE(load(mshfile::write(empty)));
}

TEST_F(HostileMSH, UnterminatedNames) {
    const mshfile::Mesh box = mshfile::box(1, 1, 1, "a", "b");
    std::string s = mshfile::write(box);
    // The last group's name runs to the end of the block.
    mshfile::Mesh noGroups = box;
    noGroups.groups.clear();
    std::string t = mshfile::write(noGroups);
    putU32(t, t.size() - 4, 1);
    t += "abc";
    EXPECT_FALSE(load(t));
    // A face name without its zero byte.
    mshfile::Mesh oneFace;
    oneFace.vertices.resize(3);
    oneFace.faces.resize(1);
    oneFace.faces[0].material = "m";
    std::string u = mshfile::write(oneFace);
    u.resize(u.size() - 5);  // drop the zero byte and the group count
    EXPECT_FALSE(load(u));
}

} // namespace
