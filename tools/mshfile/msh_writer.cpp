/*
 * Builds meshes in memory and serialises them as ".msh" bytes. box and grid fill vertices and
 * faces. box computes planes and normals through computePlanesAndNormals, while grid sets them
 * directly. Both call groupByMaterial last, so the groups reflect the final faces. write only
 * serialises: it neither checks indices nor recomputes anything, so groups must be built before it
 * is called.
 */
#include "msh_writer.h"

#include <cmath>
#include <cstring>

namespace mshfile {

namespace {

// Little-endian whatever the host's byte order.
void u32(std::string& out, uint32_t v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

// The float's bits are copied unchanged and written as a 32-bit integer.
void f32(std::string& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(out, v);
}

void name(std::string& out, const std::string& s) {
    out.append(s);
    out.push_back('\0');
}

void sub(const float* a, const float* b, float* r) {
    for (int i = 0; i < 3; ++i) r[i] = a[i] - b[i];
}

void normalise(float* v) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

} // namespace

std::string write(const Mesh& mesh) {
    // Expected size: 16 header bytes, three 4-byte counts, 32 bytes per vertex, 29 bytes per face
    // plus its name (12 index bytes, 16 plane bytes, the terminator), and 5 bytes per group plus
    // its name and 4 per index.
    size_t size = 16 + 4 + 32 * mesh.vertices.size() + 4 + 4;
    for (const Face& f : mesh.faces) size += 29 + f.material.size();
    for (const Group& g : mesh.groups) size += 5 + g.material.size() + 4 * g.indices.size();
    std::string out;
    out.reserve(size);
    // The 16 characters are written without a terminator.
    out = "MESH version 1.0";
    u32(out, static_cast<uint32_t>(mesh.vertices.size()));
    for (const Vertex& v : mesh.vertices) {
        for (float f : v.position) f32(out, f);
        for (float f : v.normal) f32(out, f);
        for (float f : v.texCoord) f32(out, f);
    }
    u32(out, static_cast<uint32_t>(mesh.faces.size()));
    for (const Face& f : mesh.faces) {
        for (uint32_t i : f.v) u32(out, i);
        for (float p : f.plane) f32(out, p);
        name(out, f.material);
    }
    u32(out, static_cast<uint32_t>(mesh.groups.size()));
    for (const Group& g : mesh.groups) {
        name(out, g.material);
        u32(out, static_cast<uint32_t>(g.indices.size()));
        for (uint32_t i : g.indices) u32(out, i);
    }
    return out;
}

void computePlanesAndNormals(Mesh& mesh) {
    // Zeroing first means repeated calls don't accumulate normals. Every face index must be below
    // the vertex count, as nothing here checks it.
    for (Vertex& v : mesh.vertices) std::memset(v.normal, 0, sizeof v.normal);
    for (Face& f : mesh.faces) {
        const float* p0 = mesh.vertices[f.v[0]].position;
        const float* p1 = mesh.vertices[f.v[1]].position;
        const float* p2 = mesh.vertices[f.v[2]].position;
        float a[3], b[3], n[3];
        sub(p1, p0, a);
        sub(p2, p0, b);
        n[0] = a[1] * b[2] - a[2] * b[1];
        n[1] = a[2] * b[0] - a[0] * b[2];
        n[2] = a[0] * b[1] - a[1] * b[0];
        normalise(n);
        f.plane[0] = n[0];
        f.plane[1] = n[1];
        f.plane[2] = n[2];
        // d = -n·p0, so n·p + d = 0 for points on the face's plane.
        f.plane[3] = -(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2]);
        for (uint32_t i : f.v)
            for (int k = 0; k < 3; ++k) mesh.vertices[i].normal[k] += n[k];
    }
    // A vertex whose summed normal is zero, or that belongs to no face, keeps a zero normal
    // because normalise skips zero length.
    for (Vertex& v : mesh.vertices) normalise(v.normal);
}

void groupByMaterial(Mesh& mesh) {
    mesh.groups.clear();
    for (const Face& f : mesh.faces) {
        Group* g = nullptr;
        // The search is linear and g is looked up again for every face, since a later push_back
        // may move the groups.
        for (Group& h : mesh.groups)
            if (h.material == f.material) g = &h;
        if (!g) {
            mesh.groups.push_back(Group{f.material, {}});
            g = &mesh.groups.back();
        }
        g->indices.insert(g->indices.end(), f.v, f.v + 3);
    }
}

Mesh box(float sx, float sy, float sz, const std::string& materialA, const std::string& materialB) {
    Mesh m;
    const float h[3] = {sx / 2, sy / 2, sz / 2};
    // Each side: its axis, its sign; corners counter-clockwise seen from outside.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = 1; sign >= -1; sign -= 2) {
            // For axis 0, u = 1 and v = 2. The +X side's first corner is (h0, -h1, -h2) with uv
            // (0, 0).
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const uint32_t base = static_cast<uint32_t>(m.vertices.size());
            const float cu[4] = {-1, 1, 1, -1}, cv[4] = {-1, -1, 1, 1};
            for (int c = 0; c < 4; ++c) {
                Vertex vx;
                vx.position[axis] = sign * h[axis];
                vx.position[u] = cu[c] * h[u];
                // Multiplying v by the sign mirrors the negative side, so its corners also run
                // counter-clockwise seen from outside.
                vx.position[v] = cv[c] * h[v] * sign;
                vx.texCoord[0] = (cu[c] + 1) / 2;
                vx.texCoord[1] = (cv[c] + 1) / 2;
                m.vertices.push_back(vx);
            }
            // The sides come in the order +X, -X, +Y, -Y, +Z, -Z, so materialA's group comes first
            // when the two materials differ.
            const std::string& mat = sign > 0 ? materialA : materialB;
            Face f1, f2;
            f1.v[0] = base, f1.v[1] = base + 1, f1.v[2] = base + 2, f1.material = mat;
            f2.v[0] = base, f2.v[1] = base + 2, f2.v[2] = base + 3, f2.material = mat;
            m.faces.push_back(f1);
            m.faces.push_back(f2);
        }
    computePlanesAndNormals(m);
    groupByMaterial(m);
    return m;
}

Mesh grid(int n, const std::vector<std::string>& materials) {
    Mesh m;
    // For n < 1, the result is an empty mesh without groups.
    if (n < 1) return m;
    const uint32_t row = static_cast<uint32_t>(n) + 1;
    m.vertices.reserve(size_t(row) * row);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            Vertex v;
            v.position[0] = -1.0f + 2.0f * float(i) / float(n);
            v.position[1] = -1.0f + 2.0f * float(j) / float(n);
            v.normal[2] = 1;
            v.texCoord[0] = float(i) / float(n);
            v.texCoord[1] = float(j) / float(n);
            m.vertices.push_back(v);
        }
    m.faces.reserve(size_t(n) * n * 2);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Vertex (i, j) has index j·row + i. For n = 2, row = 3, and the cell i = 0, j = 1
            // gives the faces (3, 4, 7) and (3, 7, 6).
            const uint32_t a = uint32_t(j) * row + uint32_t(i);
            // Without materials, every face gets an empty material name and so falls into one
            // group.
            const std::string& mat = materials.empty() ? std::string() : materials[size_t(j) % materials.size()];
            Face f1, f2;
            f1.v[0] = a, f1.v[1] = a + 1, f1.v[2] = a + row + 1, f1.material = mat;
            f2.v[0] = a, f2.v[1] = a + row + 1, f2.v[2] = a + row, f2.material = mat;
            // The grid lies at z = 0, so each plane is (0, 0, 1, 0) and every vertex normal is +Z;
            // both are set directly.
            f1.plane[2] = f2.plane[2] = 1;
            m.faces.push_back(f1);
            m.faces.push_back(f2);
        }
    groupByMaterial(m);
    return m;
}

} // namespace mshfile
