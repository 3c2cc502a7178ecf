#pragma once
// The texture-coordinate step of the LWO2 mesh loader (loadLWOMesh in
// MeshLoaders.h).

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "meshlib/lwo.h"
#include "scene/Mesh.h"

namespace SG {

// The vertex copy made for each discontinuous entry, by entry; lives for one
// loadLWOMesh call.
using LWOCopies = std::unordered_map<const lwo_vmad_entry*, uint32_t>;

// For each corner j of the polygon: the vertex its index names gets (u, 1 - v)
// of the polygon's texture map; a corner with a discontinuous entry names
// instead a copy of that vertex with the entry's (u, 1 - v), one copy per
// entry. False when the copies would pass kMaxMeshVertices.
bool applyLWOTexCoords(std::vector<Vertex>& vertices, lwo_polygon& polygon, LWOCopies& copies);

} // namespace SG
