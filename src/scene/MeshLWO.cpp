// LWO2 objects as meshes: the first layer of the object, whose polygons the
// reader has already split into triangles with planes and point normals.

#include "scene/MeshLWO.h"

#include <cstdio>
#include <string>

#include "core/Message.h"
#include "scene/MeshLoaders.h"
#include "scene/MeshResource.h"

namespace SG {

// Rewrites the polygon's corners in place, so the faces built from it afterwards use the copies'
// indices. It also returns false when a corner's index is not below the vertex count.
bool applyLWOTexCoords(std::vector<Vertex>& vertices, lwo_polygon& polygon, LWOCopies& copies) {
    for (uint16_t j = 0; j < polygon.count; ++j) {
        const uint32_t at = polygon.points[j];
        if (at >= vertices.size()) return false;
        if (const lwo_vmap* map = polygon.vmap) {
            // The corner's UV starts at its map position times the map's dimension. For example,
            // position 5 in a 2-wide map reads values 10 and 11.
            const float* uv = map->values + size_t(polygon.vmap_positions[j]) * map->dimension;
            // V is flipped, so a stored (0.25, 0.75) becomes (0.25, 0.25).
            vertices[at].texCoord = Math::Vector2(uv[0], 1.0f - uv[1]);
        }
        const lwo_vmad_entry* entry = lwo_corner_entry(&polygon, j);
        if (!entry) continue;
        // Corners that share one entry, even across polygons, share a single copy vertex.
        auto found = copies.find(entry);
        if (found != copies.end()) {
            polygon.points[j] = found->second;
            continue;
        }
        // Checked before the append, so the vertex count never passes the limit.
        if (vertices.size() >= kMaxMeshVertices) return false;
        // A local first: appending may move the vertex it copies.
        Vertex copy = vertices[at];
        copy.texCoord = Math::Vector2(entry->values[0], 1.0f - entry->values[1]);
        const uint32_t index = uint32_t(vertices.size());
        vertices.push_back(copy);
        copies.emplace(entry, index);
        polygon.points[j] = index;
    }
    return true;
}

namespace {

// The first layer as a mesh, or none with the reason in `why`.
Core::Ref<Mesh> copyLayer(lwo_layer& layer, std::string& why) {
    // A layer without points gives a mesh with no vertices.
    const size_t pointCount = layer.points ? layer.points->count : 0;
    size_t triangles = 0;
    // A polygon of n corners fans into n - 2 triangles, so a pentagon gives 3. Polygons with fewer
    // than 3 corners add none.
    for (const lwo_polygon* p = layer.polygons; p; p = p->next)
        if (p->count >= 3) triangles += p->count - 2u;
    // These limits cover only the points and triangles counted here. Seam copies are checked
    // later, one at a time, in applyLWOTexCoords.
    if (pointCount > kMaxMeshVertices || triangles > kMaxMeshFaces) {
        why = "its first layer has more points or triangles than a mesh holds";
        return Core::Ref<Mesh>();
    }

    Core::Ref<Mesh> mesh(new Mesh(pointCount, triangles));
    std::vector<Vertex>& vertices = mesh->getVertices();
    for (size_t i = 0; i < pointCount; ++i) {
        const float* p = layer.points->positions + 3 * i;
        const float* n = layer.points->normals + 3 * i;
        Vertex v;
        v.position = Math::Vector3(p[0], p[1], p[2]);
        v.normal = Math::Vector3(n[0], n[1], n[2]);
        // Points that no textured polygon reaches keep (0, 0).
        v.texCoord = Math::Vector2(0.0f, 0.0f);
        vertices.push_back(v);
    }
    // One material lookup per surface; polygons without one take the set "".
    std::unordered_map<const lwo_surface*, Core::Ref<Rend::Shader>> materials;
    LWOCopies copies;
    bool textured = false;
    std::vector<Face>& faces = mesh->getFaces();
    // The texture step must come before the triangles of the same polygon, because it may replace
    // the corner indices they read.
    for (lwo_polygon* p = layer.polygons; p; p = p->next) {
        if (p->vmap) {
            textured = true;
            if (!applyLWOTexCoords(vertices, *p, copies)) {
                why = "a textured corner names no point, or its seams need more vertices than a mesh holds";
                return Core::Ref<Mesh>();
            }
        }
        // Cached by surface pointer, so a null surface looks up "" only once.
        auto found = materials.find(p->surface);
        if (found == materials.end())
            found = materials.emplace(p->surface, findMaterial(p->surface && p->surface->name ? p->surface->name : ""))
                        .first;
        // The fan is built from corner 0: corners 0,1,2,3 give (0,1,2) and (0,2,3).
        for (uint16_t i = 1; i + 1 < p->count; ++i) {
            Face f;
            f.material = found->second;
            f.v[0] = p->points[0];
            f.v[1] = p->points[i];
            f.v[2] = p->points[i + 1];
            // Every triangle of a polygon shares the polygon's plane.
            f.plane = Math::Plane(p->normal[0], p->normal[1], p->normal[2], p->d);
            faces.push_back(f);
        }
    }
    // One polygon with a texture map is enough to mark the whole mesh textured.
    mesh->setFlags(textured ? Mesh::Normals | Mesh::TexCoords | Mesh::Buffers : Mesh::kDefaultFlags);
    return mesh;
}

// An object that does not load says so on one line, rather than leaving the
// demo without its model and no word why.
Core::Ref<Mesh> refused(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "Mesh \"%s\" not loaded: %s\n", Core::quoted(name).c_str(), why.c_str());
    return Core::Ref<Mesh>();
}

} // namespace

Core::Ref<Mesh> loadLWOMesh(Core::Resource& resource) {
    // Only this case returns empty without printing a reason.
    if (!dynamic_cast<MeshResource*>(&resource)) return Core::Ref<Mesh>();
    if (!resource.getData()) return refused(resource.getName(), "no data");
    lwo_layer* first = lwo_load(resource.getName().c_str(), resource.getData(), resource.getSize());
    if (!first) return refused(resource.getName(), lwo_load_failure());
    std::string why;
    // copyLayer copies values out of the layer, so the layer is freed before the result is
    // checked, on both paths.
    Core::Ref<Mesh> mesh = copyLayer(*first, why);
    lwo_free(first);
    if (!mesh) return refused(resource.getName(), why);
    mesh->setName(resource.getName());
    mesh->buildMaterialGroups();
    mesh->computeBounds();
    // Only a mesh that loaded fully is filed in the registry.
    MeshRegistry::instance().add(mesh);
    return mesh;
}

// A null resource gives an empty mesh and prints no message.
Core::Ref<Mesh> loadLWOMesh(const Core::Ref<Core::Resource>& resource) {
    return resource ? loadLWOMesh(*resource) : Core::Ref<Mesh>();
}

} // namespace SG
