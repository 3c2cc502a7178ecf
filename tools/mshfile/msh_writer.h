#pragma once
// Writing ".msh" mesh files: "MESH version 1.0", the vertex count and 32-byte
// vertices, the face count and faces (3 indices, plane, material name), the
// group count and groups (material name, index count, indices). Shared by the
// sample builder, the tests, the benchmarks and the fuzz seeds.

#include <cstdint>
#include <string>
#include <vector>

namespace mshfile {

struct Vertex {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float texCoord[2] = {0, 0};
};

struct Face {
    uint32_t v[3] = {0, 0, 0};
    float plane[4] = {0, 0, 0, 0};
    std::string material;
};

struct Group {
    std::string material;
    std::vector<uint32_t> indices;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<Group> groups;
};

// The file's bytes.
std::string write(const Mesh& mesh);

// Face planes from the corner positions, vertex normals as the normalised sum
// of the planes around each vertex.
void computePlanesAndNormals(Mesh& mesh);
// One group per material in order of first use, faces in order.
void groupByMaterial(Mesh& mesh);

// A box of size (sx, sy, sz) centred on the origin: 24 vertices (4 per side,
// uv 0..1 on each side), 12 faces; the sides facing +X, +Y and +Z use
// `materialA`, the others `materialB`. Planes, normals and groups are set.
Mesh box(float sx, float sy, float sz, const std::string& materialA, const std::string& materialB);

// A flat grid in the XY plane of (n + 1) x (n + 1) vertices and 2 n n faces
// spanning [-1, 1]; the faces alternate between the given materials by row.
Mesh grid(int n, const std::vector<std::string>& materials);

} // namespace mshfile
