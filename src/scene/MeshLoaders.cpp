#include "scene/MeshLoaders.h"

#include <algorithm>
#include <cstring>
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

bool readVertices(Cursor& c, std::vector<Vertex>& out, uint32_t n) {
    out.resize(n);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The file's records are the in-memory ones.
    return c.bytes(out.data(), size_t(n) * sizeof(Vertex));
#endif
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
bool readFaceFields(Cursor& c, Face& f) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static_assert(sizeof(Math::Plane) == 16, "a plane is 4 packed floats");
    if (c.left < 28) return false;
    std::memcpy(f.v, c.p, 12);
    std::memcpy(&f.plane, c.p + 12, 16);
    c.p += 28;
    c.left -= 28;
    return true;
#endif
    for (uint32_t& i : f.v)
        if (!c.u32(i)) return false;
    return c.f32(f.plane.a) && c.f32(f.plane.b) && c.f32(f.plane.c) && c.f32(f.plane.d);
}

// k indices, each below the vertex count.
bool readIndices(Cursor& c, uint32_t* out, uint32_t k, uint32_t vertexCount) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (!c.bytes(out, size_t(k) * 4)) return false;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < k; ++i) largest = std::max(largest, out[i]);
    return k == 0 || largest < vertexCount;
#endif
    for (uint32_t i = 0; i < k; ++i)
        if (!c.u32(out[i]) || out[i] >= vertexCount) return false;
    return true;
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
    faces.resize(faceCount);
    // Materials by name for this file; the lookup itself runs once per name.
    std::map<std::string, Core::Ref<Rend::Shader>> materials;
    std::string name;
    // Runs of faces share a material: the last name's bytes answer most
    // faces without a lookup.
    const uint8_t* lastName = nullptr;
    size_t lastLength = 0;
    Core::Ref<Rend::Shader> lastMaterial;
    for (Face& f : faces) {
        if (!readFaceFields(c, f) || f.v[0] >= vertexCount || f.v[1] >= vertexCount || f.v[2] >= vertexCount)
            return Core::Ref<Mesh>();
        const void* end = std::memchr(c.p, 0, c.left);
        if (!end) return Core::Ref<Mesh>();
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - c.p);
        if (!lastName || length != lastLength || std::memcmp(c.p, lastName, length) != 0) {
            name.assign(reinterpret_cast<const char*>(c.p), length);
            auto it = materials.find(name);
            if (it == materials.end()) it = materials.emplace(name, findMaterial(name)).first;
            lastMaterial = it->second;
            lastName = c.p;
            lastLength = length;
        }
        c.p += length + 1;
        c.left -= length + 1;
        f.material = lastMaterial;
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
        g.reserve(static_cast<int32_t>(k));
        uint32_t* out = g.getIndices();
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
