#include "scene/MeshLoaders.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Vertices are taken in blocks small enough to stay in the cache while the
// box of their positions is found.
constexpr size_t kVertexBlock = 2048;

// Reads n vertex records into out (which has room for them) and sets the
// mesh's bounds from their positions.
bool readVertices(Cursor& c, Mesh& mesh, uint32_t n) {
    std::vector<Vertex>& out = mesh.getVertices();
    if (kLittleEndian) {
        // The file's records are the in-memory ones.
        const size_t bytes = size_t(n) * sizeof(Vertex);
        if (c.left < bytes) return false;
        if (n == 0) {
            mesh.computeBounds();
            return true;
        }
        Math::Vector3 lo, hi;
        std::memcpy(&lo, c.p, sizeof lo);
        hi = lo;
        for (size_t done = 0; done < n;) {
            const size_t k = std::min<size_t>(kVertexBlock, n - done);
            const uint8_t* from = c.p + done * sizeof(Vertex);
            if (reinterpret_cast<uintptr_t>(from) % alignof(Vertex) == 0) {
                const Vertex* records = reinterpret_cast<const Vertex*>(from);
                out.insert(out.end(), records, records + k);
            } else {
                out.insert(out.end(), VertexRecords{from}, VertexRecords{from + k * sizeof(Vertex)});
            }
            growBox(out.data() + done, k, lo, hi);
            done += k;
        }
        mesh.setBounds(lo, hi);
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
    mesh.computeBounds();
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

// Copies k little-endian indices from p to out: non-zero when some index is
// not below vertexCount.
uint32_t copyIndices(uint32_t* out, const uint8_t* p, size_t k, uint32_t vertexCount) {
    if (vertexCount == 0) return k != 0;
    size_t i = 0;
    uint32_t outside = 0;
#if defined(__SSE2__)
    if (kLittleEndian) {
        // Unsigned x > vertexCount - 1, as a signed comparison of both with
        // the top bit flipped.
        const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
        const __m128i last = _mm_xor_si128(_mm_set1_epi32(int32_t(vertexCount - 1)), flip);
        __m128i any0 = _mm_setzero_si128(), any1 = any0;
        for (; i + 8 <= k; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), b);
            any0 = _mm_or_si128(any0, _mm_cmpgt_epi32(_mm_xor_si128(a, flip), last));
            any1 = _mm_or_si128(any1, _mm_cmpgt_epi32(_mm_xor_si128(b, flip), last));
        }
        outside = uint32_t(_mm_movemask_epi8(_mm_or_si128(any0, any1)));
    }
#endif
    for (; i < k; ++i) {
        const uint8_t* b = p + 4 * i;
        const uint32_t x = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        out[i] = x;
        outside |= uint32_t(x >= vertexCount);
    }
    return outside;
}

// k indices, each below the vertex count.
bool readIndices(Cursor& c, uint32_t* out, uint32_t k, uint32_t vertexCount) {
    const size_t bytes = size_t(k) * 4;
    if (c.left < bytes) return false;
    const uint32_t outside = copyIndices(out, c.p, k, vertexCount);
    c.p += bytes;
    c.left -= bytes;
    return outside == 0;
}

// Faces of a run naming one material take it without a count each: the
// run's counts (the faces added since it started) are added at once when it
// ends or when the faces stop, on success or failure alike.
class RunCounts {
public:
    explicit RunCounts(const std::vector<Face>& faces) : faces_(faces), from_(faces.size()) {}
    RunCounts(const RunCounts&) = delete;
    RunCounts& operator=(const RunCounts&) = delete;
    ~RunCounts() { flush(); }

    void start(Rend::Shader* material) {
        flush();
        material_ = material;
    }
    // The material of the next face added.
    Face::Retained take() const { return Face::Retained{material_}; }
    void flush() {
        const size_t n = faces_.size() - from_;
        if (material_ && n) material_->retain(static_cast<int>(n));
        from_ = faces_.size();
    }

private:
    const std::vector<Face>& faces_;
    size_t from_;
    Rend::Shader* material_ = nullptr;
};

// The material names of the face records, each run of faces naming one
// material found once: the key of the last name answers most faces without
// a scan or a lookup. Gone, it has added every face's count.
class FaceNames {
public:
    explicit FaceNames(const std::vector<Face>& faces) : counts_(faces) {}

    size_t lastLength() const { return last_.length; }
    // Whether the last name is short enough for its key below: the name and
    // its 0 are the first 16 bytes of a record's name under the masks
    // (little-endian hosts only).
    bool shortKey() const { return kLittleEndian && mask0_ != 0; }
    uint64_t word0() const { return word0_; }
    uint64_t word1() const { return word1_; }
    uint64_t mask0() const { return mask0_; }
    uint64_t mask1() const { return mask1_; }

    // The name at p (left bytes) and its material; false when it has no 0.
    bool next(const uint8_t* p, size_t left, size_t& length);
    // The material of the next face added.
    Face::Retained take() const { return counts_.take(); }

private:
    std::map<std::string, Core::Ref<Rend::Shader>> materials_;  // for this file
    // After the map: the last run's counts are added while the map still
    // holds its material.
    RunCounts counts_;
    std::string name_;
    NameKey last_;
    // The last name's key while it is short, else all 0.
    uint64_t word0_ = 0, word1_ = 0, mask0_ = 0, mask1_ = 0;
};

bool FaceNames::next(const uint8_t* p, size_t left, size_t& length) {
    if (last_.matches(p, left)) {
        length = last_.length;
        return true;
    }
    const void* end = std::memchr(p, 0, left);
    if (!end) return false;
    length = static_cast<size_t>(static_cast<const uint8_t*>(end) - p);
    name_.assign(reinterpret_cast<const char*>(p), length);
    auto it = materials_.find(name_);
    if (it == materials_.end()) it = materials_.emplace(name_, findMaterial(name_)).first;
    counts_.start(it->second.get());
    last_.set(p, length);
    const bool isShort = length < 16;
    word0_ = isShort ? last_.word[0] : 0;
    word1_ = isShort ? last_.word[1] : 0;
    mask0_ = isShort ? last_.mask[0] : 0;
    mask1_ = isShort ? last_.mask[1] : 0;
    return true;
}

// A run of face records naming one short material: the name and its 0 are
// the record's first 16 name bytes under the masks.
struct ShortRun {
    uint64_t word0, word1, mask0, mask1;
    size_t record;  // bytes of each record: its 28 fixed bytes and the name
    uint32_t vertexCount;
    Face::Retained material;
};

// Appends the faces of at most `most` records from p on while they name the
// run's material and their indices are below the vertex count; the number
// appended. Its own function, so that the loop keeps the run in registers.
__attribute__((noinline)) size_t takeShortRun(const uint8_t* p, size_t most, const ShortRun run,
                                              std::vector<Face>& faces) {
    size_t j = 0;
    for (; j < most; ++j, p += run.record) {
        uint32_t v[3];
        uint64_t a, b;
        std::memcpy(v, p, 12);
        std::memcpy(&a, p + 28, 8);
        std::memcpy(&b, p + 36, 8);
        const bool outside = (v[0] >= run.vertexCount) | (v[1] >= run.vertexCount) | (v[2] >= run.vertexCount);
        if (outside | ((((a & run.mask0) ^ run.word0) | ((b & run.mask1) ^ run.word1)) != 0)) break;
        Math::Plane plane;
        std::memcpy(&plane, p + 12, 16);
        faces.emplace_back(run.material, v, plane);
    }
    return j;
}

// Reads n face records into faces (which has room for them), each index
// below vertexCount.
bool readFaces(Cursor& c, std::vector<Face>& faces, uint32_t n, uint32_t vertexCount) {
    FaceNames names(faces);
    const uint8_t* p = c.p;
    size_t left = c.left;
    uint32_t i = 0;
    while (i < n) {
        // One face in full: its fields, then its name, matched or looked up.
        {
            Cursor fields{p, left};
            uint32_t v[3];
            Math::Plane plane;
            if (!readFaceFields(fields, v, plane) || v[0] >= vertexCount || v[1] >= vertexCount ||
                v[2] >= vertexCount)
                return false;
            p = fields.p;
            left = fields.left;
            size_t length;
            if (!names.next(p, left, length)) return false;
            p += length + 1;
            left -= length + 1;
            faces.emplace_back(names.take(), v, plane);
            ++i;
        }
        // Then the faces that follow it naming the same short material, while
        // a whole record and 16 name bytes are there. The first face this
        // does not take goes through the step above.
        if (!names.shortKey() || left < 28 + 16) continue;
        const ShortRun run{names.word0(), names.word1(), names.mask0(), names.mask1(),
                           28 + names.lastLength() + 1, vertexCount, names.take()};
        // Records whose 28 fixed bytes and 16 name bytes are all there.
        const size_t most = std::min<size_t>(n - i, (left - (28 + 16)) / run.record + 1);
        const size_t taken = takeShortRun(p, most, run, faces);
        i += static_cast<uint32_t>(taken);
        p += taken * run.record;
        left -= taken * run.record;
    }
    c.p = p;
    c.left = left;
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
    if (!readVertices(c, *mesh, vertexCount)) return Core::Ref<Mesh>();

    uint32_t faceCount = 0;
    if (!c.count(faceCount) || faceCount > kMaxMeshFaces || !c.fits(faceCount, kFaceRecordMin))
        return Core::Ref<Mesh>();
    std::vector<Face>& faces = mesh->getFaces();
    // The count is bounded by the bytes left: each face is then built once,
    // in place, with no zeroing before.
    faces.reserve(faceCount);
    if (!readFaces(c, faces, faceCount, vertexCount)) return Core::Ref<Mesh>();

    std::string name;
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
