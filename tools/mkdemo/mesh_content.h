#pragma once
// The sample demo's meshes and the nodes that show them:
//   "torus.kelm3d"  a procedural torus with planar texture coordinates and
//                   the surface "sample.textured", "Flags" 11;
//   "crate.msh"     a box whose +X, +Y and +Z sides use "sample.textured"
//                   and the others the blending "sample.additive", "Flags" 11.

#include "core/KXCFormat.h"
#include "scene/Node.h"

namespace mkdemo {

// Adds both mesh resources to the container and loads them into the mesh
// registry (the shader registry must hold the render content).
void addMeshContent(Core::KXCFormat& kxc);

// Adds to the scene root: a turning Model of the torus, an unlit Model of the
// crate, a 3 x 3 x 1 Array of crates and a textured mode-2 Billboard. The
// mesh registry must hold the sample's meshes (addMeshContent).
void addMeshNodes(SG::Node& root);

} // namespace mkdemo
