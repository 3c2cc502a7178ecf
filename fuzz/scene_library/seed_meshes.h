#pragma once
// The mesh names the scene library seeds' models use, and the small cube the
// fuzz target files under each of them before it reads an input, so models,
// their deformers and records work on real geometry.

#include <string>

#include "scene/Mesh.h"

namespace seeds {

// The sample's meshes, then the one the small library of every class uses.
constexpr const char* kMeshNames[] = {"torus.kelm3d", "crate.msh", "seed.cube"};
constexpr const char* kCubeName = "seed.cube";

// A unit cube about the origin: 8 vertices, 12 faces in one group, face
// planes, vertex normals and bounds computed.
inline Core::Ref<SG::Mesh> makeCube(const std::string& name) {
    Core::Ref<SG::Mesh> m(new SG::Mesh(8, 12));
    m->setName(name);
    for (int i = 0; i < 8; ++i) {
        SG::Vertex v;
        v.position = Math::Vector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f);
        v.texCoord = Math::Vector2(i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f);
        m->addVertex(v);
    }
    // Two counter-clockwise triangles per side, seen from outside.
    static const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        for (int half = 0; half < 2; ++half) {
            SG::Face f;
            f.v[0] = q[0];
            f.v[1] = q[1 + half];
            f.v[2] = q[2 + half];
            m->getFaces().push_back(f);
        }
    }
    m->computeFacePlanes();
    m->computeVertexNormals();
    m->computeBounds();
    m->buildMaterialGroups();
    return m;
}

} // namespace seeds
