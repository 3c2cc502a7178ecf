#pragma once
// The triangle mesh: vertices, faces with their materials, the index groups
// that batch the faces by material, a bounding sphere and, optionally, two
// OpenGL buffer objects holding the interleaved vertex data and every index
// list. Persistent as its name and flag word only; the geometry comes from
// the mesh loaders.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Bounds.h"
#include "core/Math.h"
#include "core/Registry.h"
#include "core/Streamable.h"
#include "render/IndexGroup.h"
#include "render/Shader.h"

namespace SG {

// One vertex: the same 32 bytes in memory, in the interleaved client arrays
// and in ".msh" files.
struct Vertex {
    Math::Vector3 position;
    Math::Vector3 normal;
    Math::Vector2 texCoord;
};
static_assert(sizeof(Vertex) == 32, "a vertex is 8 packed floats");

// Grows lo and hi to hold the positions of n vertices. Each keeps its value
// unless a position is strictly beyond it, so a NaN never enters and ties
// keep the first value.
void growBox(const Vertex* v, size_t n, Math::Vector3& lo, Math::Vector3& hi);

struct Face {
    Core::Ref<Rend::Shader> material;
    uint32_t v[3] = {0, 0, 0};
    Math::Plane plane;

    Face() = default;
    Face(const Face&) = default;
    Face(const Core::Ref<Rend::Shader>& m, const uint32_t (&idx)[3], const Math::Plane& p)
        : material(m), v{idx[0], idx[1], idx[2]}, plane(p) {}
    // A material whose count for this face the caller has already added.
    struct Retained {
        Rend::Shader* material;
    };
    Face(Retained m, const uint32_t (&idx)[3], const Math::Plane& p)
        : material(Core::Ref<Rend::Shader>::adopt(m.material)), v{idx[0], idx[1], idx[2]}, plane(p) {}
    // Takes the other face's material even when that one is empty.
    Face& operator=(const Face& o) {
        if (this != &o) {
            material.reset();
            material = o.material;
            for (int i = 0; i < 3; ++i) v[i] = o.v[i];
            plane = o.plane;
        }
        return *this;
    }
};

class Mesh : public virtual Core::Streamable {
public:
    // Flag bits.
    enum : uint16_t {
        Normals = 0x01,       // the normal array is drawn
        TexCoords = 0x02,     // the texture-coordinate array of unit 0 is drawn
        Buffers = 0x08,       // draw from the two buffer objects
        Dropped = 0x10,       // the buffer objects were dropped
        Blending = 0x20,      // some group's material blends
    };
    static constexpr uint16_t kDefaultFlags = Normals | Buffers;

    Mesh();
    // Room for that many vertices and faces (the loaders know their counts).
    Mesh(size_t vertexCount, size_t faceCount);
    ~Mesh() override;

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    std::vector<Vertex>& getVertices() { return vertices_; }
    const std::vector<Vertex>& getVertices() const { return vertices_; }
    std::vector<Face>& getFaces() { return faces_; }
    const std::vector<Face>& getFaces() const { return faces_; }
    std::vector<Rend::IndexGroup>& getGroups() { return groups_; }
    const std::vector<Rend::IndexGroup>& getGroups() const { return groups_; }
    // Index of the appended vertex.
    uint32_t addVertex(const Vertex& v);

    void setFlags(uint16_t flags) { flags_ = flags; }
    uint16_t getFlags() const { return flags_; }
    bool testFlags(uint16_t mask) const { return (flags_ & mask) != 0; }

    const Vis::BoundingSphere& getBounds() const { return bounds_; }

    // Geometry.
    void computeFacePlanes();
    void computeVertexNormals();
    // Centre of the box, radius 0.51 of its diagonal; a mesh without
    // vertices gets centre (0, 0, 0) and radius 0.
    void computeBounds();
    // The same from the box of the vertex positions, found by the caller.
    void setBounds(const Math::Vector3& lo, const Math::Vector3& hi);
    // One group per material in order of first use, each with its faces'
    // indices in face order.
    void buildMaterialGroups();

    // A copy of the geometry, name and flags without the buffer objects
    // (for a model that deforms a mesh of its own).
    Core::Ref<Mesh> copyGeometry() const;

    // Vertex arrays around drawing: from the buffer objects (made on the
    // first draw) or from memory. unbindArrays undoes the last bindArrays.
    void bindArrays();
    void unbindArrays();

    // Buffer objects.
    void enableBuffers();
    void dropBuffers();
    void uploadVertexBuffer();
    void uploadIndexBuffer();
    void deleteIndexBuffer();
    uint32_t getVertexBuffer() const { return vertexBuffer_; }
    uint32_t getIndexBuffer() const { return indexBuffer_; }
    // The interleaved records of the vertex buffer: position, then normal
    // (flag 0x01) and texture coordinate (0x02); sets the offsets and stride.
    void buildVertexRecords(std::vector<float>& block);
    // Byte offsets of position, normal and texture coordinate in one record
    // of the vertex buffer, and the record size, as the last upload set them.
    int32_t getOffset(int i) const { return offsets_[i]; }
    int32_t getStride() const { return stride_; }

    // Name, then the flags as 2 bytes.
    void read(std::istream& is) override;
    void write(std::ostream& os) override;

    // Test seam: uploads then report running out of video memory (bit 0 the
    // vertex buffer, bit 1 the index buffer), which drivers hardly ever do.
    static void setUploadFailures(int mask);

private:
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    void deleteVertexBuffer();
    static bool releaseBuffer(uint32_t& name);

    std::string name_;
    uint16_t flags_ = kDefaultFlags;
    int32_t offsets_[3] = {0, 0, 0};
    int32_t stride_ = 0;
    uint32_t vertexBuffer_ = 0;
    uint32_t indexBuffer_ = 0;
    bool buffersBound_ = false;  // the last bindArrays could make buffer calls
    std::vector<Vertex> vertices_;
    std::vector<Face> faces_;
    std::vector<Rend::IndexGroup> groups_;
    Vis::BoundingSphere bounds_;
};

using MeshRegistry = Core::Registry<Mesh>;

} // namespace SG
