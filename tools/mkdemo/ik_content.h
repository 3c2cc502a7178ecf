#pragma once
// The sample demo's inverse-kinematics chain, under a group "ik chain": a
// small torus "ik target" flies a loop, and three stacked links (small crates
// at the joints) follow it with their tip. Each link moves within limits on a
// translation joint; the middle one also turns a little about its Y angle
// (a rotation joint in tight limits). The controller "ik solver" comes after
// the target in the tree, so it solves against the target's current place.

#include "scene/Node.h"

namespace mkdemo {

// Adds the group with the target, the chain, its goal and its controller
// (linked). The mesh registry must hold the sample's meshes.
void addIKNodes(SG::Node& root);

} // namespace mkdemo
