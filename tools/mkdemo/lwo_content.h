#pragma once
// The sample demo's LWO2 object "sample.lwo" (written by the LWO2 writer:
// quads and a hexagon with a UV map and a VMAD seam, the surface
// "sample.textured" and the transparent "sample.additive" with a planar
// block, a clip, an envelope and a second layer), "Flags" 11, and the Model
// that shows it.

#include "core/KXCFormat.h"
#include "scene/Node.h"

namespace mkdemo {

// Adds the mesh resource to the container and loads it into the mesh
// registry (the shader registry must hold the render content).
void addLWOContent(Core::KXCFormat& kxc);

// Adds the Model "lwo" of "sample.lwo" to the scene root (the mesh registry
// must hold it: addLWOContent).
void addLWONodes(SG::Node& root);

} // namespace mkdemo
