#pragma once
// The sample demo's deformed models: a group "deformed" below the centre of
// the scene with two rows of small tori ("torus.kelm3d"), each bent, pulled,
// tapered, twisted, rippled, swirled, displaced or melted by the mesh
// controllers, one kind each or in short chains, their parameters animated
// over the scene's first twenty seconds.

#include "scene/Node.h"

namespace mkdemo {

// Adds the group and its models; the mesh registry must hold the sample's
// meshes (addMeshContent).
void addDeformedNodes(SG::Node& root);

} // namespace mkdemo
