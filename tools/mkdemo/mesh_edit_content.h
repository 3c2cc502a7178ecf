#pragma once
// The sample's face-editing and lagging models, in a row above the centre of
// scene "main":
//   "extruded crate"  sides of the crate pushed out and back along their
//                     normals (stored extrude records);
//   "bevelled torus"  faces of the torus moved and scaled (stored bevel
//                     records);
//   "slime torus"     a torus turning under a transform controller, its far
//                     parts lagging behind (VectorSlime);
//   "lazy crate"      a crate bobbing and turning, its corners trailing
//                     (LazyPoints).

#include "scene/Node.h"

namespace mkdemo {

// The mesh registry must hold the sample's meshes (addMeshContent).
void addMeshEditNodes(SG::Node& root);

} // namespace mkdemo
