#include "scene/MeshLoaders.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "meshlib/kelm3d.h"
#include "scene/MeshResource.h"

namespace SG {

Core::Ref<Rend::Shader> findMaterial(const std::string& name) {
    Rend::ShaderRegistry& shaders = Rend::ShaderRegistry::instance();
    Core::Ref<Rend::Shader> s = shaders.find(name);
    if (!s) {
        s = Core::Ref<Rend::Shader>(new Rend::Shader(name));
        shaders.add(s);
    }
    return s;
}

Core::Ref<Mesh> loadMesh(Core::Resource& resource) {
    const std::string& name = resource.getName();
    if (name.find(".kelm3d") != std::string::npos) return loadKelm3dMesh(resource);
    if (name.find(".lwo") != std::string::npos) return loadLWOMesh(resource);
    if (name.find(".msh") != std::string::npos) return loadMSHMesh(resource);
    return Core::Ref<Mesh>();
}

Core::Ref<Mesh> loadMesh(const Core::Ref<Core::Resource>& resource) {
    return resource ? loadMesh(*resource) : Core::Ref<Mesh>();
}

namespace {

// Little-endian fields of a block, each taken only when all its bytes are
// there.
struct Cursor {
    const uint8_t* p;
    size_t left;

    bool bytes(void* out, size_t n) {
        if (left < n) return false;
        if (n) std::memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool u32(uint32_t& v) {
        uint8_t b[4];
        if (!bytes(b, 4)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool f32(float& f) {
        uint32_t v;
        if (!u32(v)) return false;
        std::memcpy(&f, &v, 4);
        return true;
    }
    // A count where the block ends reads as 0.
    bool count(uint32_t& v) {
        v = 0;
        return left == 0 || u32(v);
    }
    // A count of records of at least `minBytes` each that the rest can hold.
    bool fits(uint32_t n, size_t minBytes) const { return size_t(n) <= left / minBytes; }
    bool name(std::string& s) {
        const void* end = std::memchr(p, 0, left);
        if (!end) return false;
        size_t n = static_cast<const uint8_t*>(end) - p;
        s.assign(reinterpret_cast<const char*>(p), n);
        p += n + 1;
        left -= n + 1;
        return true;
    }
};

constexpr char kMSHMagic[] = "MESH version 1.0";
constexpr size_t kFaceRecordMin = 3 * 4 + 4 * 4 + 1;
constexpr size_t kGroupRecordMin = 1 + 4;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

// Walks packed little-endian vertex records as vertices, so that the vector
// is built from the bytes in one pass (no zeroing before the copy).
struct VertexRecords {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Vertex;
    using difference_type = std::ptrdiff_t;
    using pointer = const Vertex*;
    using reference = Vertex;

    const uint8_t* p;

    Vertex operator*() const {
        Vertex v;
        std::memcpy(&v, p, sizeof(Vertex));
        return v;
    }
    VertexRecords& operator++() {
        p += sizeof(Vertex);
        return *this;
    }
    VertexRecords operator++(int) {
        VertexRecords old = *this;
        p += sizeof(Vertex);
        return old;
    }
    VertexRecords& operator--() {
        p -= sizeof(Vertex);
        return *this;
    }
    VertexRecords& operator+=(difference_type n) {
        p += n * difference_type(sizeof(Vertex));
        return *this;
    }
    VertexRecords operator+(difference_type n) const { return VertexRecords{p} += n; }
    difference_type operator-(const VertexRecords& o) const { return (p - o.p) / difference_type(sizeof(Vertex)); }
    bool operator==(const VertexRecords& o) const { return p == o.p; }
    bool operator!=(const VertexRecords& o) const { return p != o.p; }
};

bool readVertices(Cursor& c, std::vector<Vertex>& out, uint32_t n) {
    if (kLittleEndian) {
        // The file's records are the in-memory ones.
        const size_t bytes = size_t(n) * sizeof(Vertex);
        if (c.left < bytes) return false;
        out.assign(VertexRecords{c.p}, VertexRecords{c.p + bytes});
        c.p += bytes;
        c.left -= bytes;
        return true;
    }
    out.resize(n);
    for (Vertex& v : out) {
        float f[8];
        for (float& x : f)
            if (!c.f32(x)) return false;
        v.position = Math::Vector3(f[0], f[1], f[2]);
        v.normal = Math::Vector3(f[3], f[4], f[5]);
        v.texCoord = Math::Vector2(f[6], f[7]);
    }
    return true;
}

// The 3 indices and the plane of a face record.
bool readFaceFields(Cursor& c, uint32_t (&v)[3], Math::Plane& plane) {
    if (kLittleEndian) {
        static_assert(sizeof(Math::Plane) == 16, "a plane is 4 packed floats");
        if (c.left < 28) return false;
        std::memcpy(v, c.p, 12);
        std::memcpy(&plane, c.p + 12, 16);
        c.p += 28;
        c.left -= 28;
        return true;
    }
    for (uint32_t& i : v)
        if (!c.u32(i)) return false;
    return c.f32(plane.a) && c.f32(plane.b) && c.f32(plane.c) && c.f32(plane.d);
}

// A material name and its terminating 0 held as two little-endian words with
// a mask each, so that a run of faces naming the same material is matched
// without a scan for the terminator. Names of 16 bytes or more take memcmp.
struct NameKey {
    const uint8_t* bytes = nullptr;  // the name, in the file
    size_t length = 0;
    uint64_t word[2] = {0, 0};
    uint64_t mask[2] = {0, 0};

    static uint64_t load(const uint8_t* p, size_t n) {
        uint64_t w = 0;
        for (size_t i = 0; i < n; ++i) w |= uint64_t(p[i]) << (8 * i);
        return w;
    }
    void set(const uint8_t* name, size_t n) {
        bytes = name;
        length = n;
        const size_t total = n + 1;  // with the 0
        for (int k = 0; k < 2; ++k) {
            const size_t from = size_t(k) * 8;
            const size_t take = total > from ? std::min<size_t>(8, total - from) : 0;
            mask[k] = take == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * take)) - 1;
            word[k] = take ? load(name + from, take) : 0;
        }
    }
    // Whether the block at p (left bytes) starts with this name and its 0.
    bool matches(const uint8_t* p, size_t left) const {
        if (!bytes || left <= length) return false;
        if (length < 16 && left >= 16) {
            uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            if (!kLittleEndian) {
                a = load(p, 8);
                b = load(p + 8, 8);
            }
            return (a & mask[0]) == word[0] && (b & mask[1]) == word[1];
        }
        return p[length] == 0 && std::memcmp(p, bytes, length) == 0;
    }
};

// k indices, each below the vertex count, read in one pass.
bool readIndices(Cursor& c, uint32_t* out, uint32_t k, uint32_t vertexCount) {
    const size_t bytes = size_t(k) * 4;
    if (c.left < bytes) return false;
    uint32_t largest = 0;
    const uint8_t* p = c.p;
    for (uint32_t i = 0; i < k; ++i, p += 4) {
        uint32_t x;
        if (kLittleEndian)
            std::memcpy(&x, p, 4);
        else
            x = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        out[i] = x;
        largest = std::max(largest, x);
    }
    c.p += bytes;
    c.left -= bytes;
    return k == 0 || largest < vertexCount;
}

Core::Ref<Mesh> parseMSH(const uint8_t* data, size_t size) {
    Cursor c{data, size};
    char magic[16];
    if (!data || !c.bytes(magic, 16) || std::memcmp(magic, kMSHMagic, 16) != 0) return Core::Ref<Mesh>();

    uint32_t vertexCount = 0;
    if (!c.count(vertexCount) || vertexCount > kMaxMeshVertices || !c.fits(vertexCount, sizeof(Vertex)))
        return Core::Ref<Mesh>();
    Core::Ref<Mesh> mesh(new Mesh(vertexCount, 0));
    if (!readVertices(c, mesh->getVertices(), vertexCount)) return Core::Ref<Mesh>();

    uint32_t faceCount = 0;
    if (!c.count(faceCount) || faceCount > kMaxMeshFaces || !c.fits(faceCount, kFaceRecordMin))
        return Core::Ref<Mesh>();
    std::vector<Face>& faces = mesh->getFaces();
    // The count is bounded by the bytes left: each face is then built once,
    // in place, with no zeroing before.
    faces.reserve(faceCount);
    // Materials by name for this file; the lookup itself runs once per name.
    std::map<std::string, Core::Ref<Rend::Shader>> materials;
    std::string name;
    // Runs of faces share a material: the last name answers most faces
    // without a lookup.
    NameKey last;
    Core::Ref<Rend::Shader> lastMaterial;
    uint32_t v[3];
    Math::Plane plane;
    for (uint32_t i = 0; i < faceCount; ++i) {
        if (!readFaceFields(c, v, plane) || v[0] >= vertexCount || v[1] >= vertexCount || v[2] >= vertexCount)
            return Core::Ref<Mesh>();
        size_t length = last.length;
        if (!last.matches(c.p, c.left)) {
            const void* end = std::memchr(c.p, 0, c.left);
            if (!end) return Core::Ref<Mesh>();
            length = static_cast<size_t>(static_cast<const uint8_t*>(end) - c.p);
            name.assign(reinterpret_cast<const char*>(c.p), length);
            auto it = materials.find(name);
            if (it == materials.end()) it = materials.emplace(name, findMaterial(name)).first;
            lastMaterial = it->second;
            last.set(c.p, length);
        }
        c.p += length + 1;
        c.left -= length + 1;
        faces.emplace_back(lastMaterial, v, plane);
    }

    uint32_t groupCount = 0;
    if (!c.count(groupCount) || !c.fits(groupCount, kGroupRecordMin)) return Core::Ref<Mesh>();
    std::vector<Rend::IndexGroup>& groups = mesh->getGroups();
    groups.resize(groupCount);
    size_t totalIndices = 0;
    for (Rend::IndexGroup& g : groups) {
        uint32_t k = 0;
        if (!c.name(name) || !c.u32(k) || !c.fits(k, 4)) return Core::Ref<Mesh>();
        totalIndices += k;
        if (totalIndices > kMaxMeshGroupIndices) return Core::Ref<Mesh>();
        // Groups take existing sets only: the faces have made theirs.
        g.setShader(Rend::ShaderRegistry::instance().find(name));
        uint32_t* out = g.allocate(static_cast<int32_t>(k));
        if (!readIndices(c, out, k, vertexCount)) return Core::Ref<Mesh>();
        g.setCount(static_cast<int32_t>(k));
    }

    mesh->setFlags(Mesh::Normals | Mesh::TexCoords | Mesh::Buffers);
    mesh->computeBounds();
    return mesh;
}

} // namespace

Core::Ref<Mesh> loadMSHMesh(Core::Resource& resource) {
    if (!dynamic_cast<MeshResource*>(&resource)) return Core::Ref<Mesh>();
    Core::Ref<Mesh> mesh = parseMSH(resource.getData(), resource.getSize());
    if (!mesh) return mesh;
    mesh->setName(resource.getName());
    MeshRegistry::instance().add(mesh);
    return mesh;
}

Core::Ref<Mesh> loadMSHMesh(const Core::Ref<Core::Resource>& resource) {
    return resource ? loadMSHMesh(*resource) : Core::Ref<Mesh>();
}

namespace {

Core::Ref<Mesh> copyGraphMesh(const kelm3d_mesh* km) {
    const uint32_t vertexCount = kelm3d_vertex_count(km);
    const uint32_t faceCount = kelm3d_face_count(km);
    Core::Ref<Mesh> mesh(new Mesh(vertexCount, faceCount));
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const kelm3d_vertex& gv = km->vertices->items[i];
        Vertex v;
        v.position = Math::Vector3(gv.x, gv.y, gv.z);
        v.normal = Math::Vector3(gv.nx, gv.ny, gv.nz);
        v.texCoord = Math::Vector2(gv.u, gv.v);
        mesh->addVertex(v);
    }
    // One lookup per graph material; faces without one get the set named "".
    const uint32_t materialCount = km->materials->count;
    std::vector<Core::Ref<Rend::Shader>> materials(materialCount);
    Core::Ref<Rend::Shader> unnamed;
    std::vector<Face>& faces = mesh->getFaces();
    faces.resize(faceCount);
    for (uint32_t i = 0; i < faceCount; ++i) {
        const kelm3d_face& gf = km->faces->items[i];
        Face& f = faces[i];
        for (int k = 0; k < 3; ++k) {
            if (gf.v[k] >= vertexCount) return Core::Ref<Mesh>();
            f.v[k] = gf.v[k];
        }
        f.plane = Math::Plane(gf.nx, gf.ny, gf.nz, gf.d);
        if (gf.material >= 0 && uint32_t(gf.material) < materialCount) {
            Core::Ref<Rend::Shader>& m = materials[size_t(gf.material)];
            if (!m) {
                const char* n = km->materials->items[gf.material].name;
                m = findMaterial(std::string(n, strnlen(n, sizeof km->materials->items[0].name)));
            }
            f.material = m;
        } else {
            if (!unnamed) unnamed = findMaterial("");
            f.material = unnamed;
        }
    }
    return mesh;
}

} // namespace

Core::Ref<Mesh> loadKelm3dMesh(Core::Resource& resource) {
    if (!dynamic_cast<MeshResource*>(&resource) || !resource.getData()) return Core::Ref<Mesh>();
    kelm3d_init();
    // A non-zero source: the graph comes from the memory block.
    kelm3d_mesh* km = kelm3d_load_mesh(1, resource.getData(), resource.getSize());
    Core::Ref<Mesh> mesh;
    if (km && km->materials) mesh = copyGraphMesh(km);
    if (km) kelm3d_destroy_mesh(km);
    kelm3d_shutdown();
    if (!mesh) return mesh;
    mesh->setName(resource.getName());
    mesh->buildMaterialGroups();
    mesh->computeBounds();
    MeshRegistry::instance().add(mesh);
    return mesh;
}

Core::Ref<Mesh> loadKelm3dMesh(const Core::Ref<Core::Resource>& resource) {
    return resource ? loadKelm3dMesh(*resource) : Core::Ref<Mesh>();
}

} // namespace SG
