// ".msh" files cut short, with counts that cannot fit and with indices
// outside the vertex list: each gives no mesh, never a crash, an overrun or
// a runaway allocation.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "mesh_test_util.h"
#include "msh_writer.h"
#include "scene/MeshLoaders.h"

namespace {

using kxtest::meshResource;

class HostileMSH : public kxtest::MeshTest {
protected:
    // Outside the sanitizer build (which caps single allocations itself) the
    // address space is capped, so a runaway allocation fails the test.
    static void SetUpTestSuite() {
#if !defined(__SANITIZE_ADDRESS__)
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
    for (size_t at : {l.firstFaceIndex, l.firstFaceIndex + 8, l.firstGroupIndex, l.firstGroupIndex + 4})
        for (uint32_t bad : {v, v + 1, 0xFFFFFFFFu}) {
            std::string s = good;
            putU32(s, at, bad);
            EXPECT_FALSE(load(s)) << "index at " << at << " = " << bad;
        }
    std::string s = good;
    putU32(s, l.firstGroupIndex, v - 1);
    EXPECT_TRUE(load(s));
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
