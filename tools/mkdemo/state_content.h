#pragma once
// The sample's render-state showcase in scene "main" and its stored preset:
//   shaders "sample.wire" (lines, flat shading, XOR logic op, fog),
//           "sample.cutout" (the brush's alpha tested sharp, writing stencil
//           1, dithering off) and "sample.masked" (the gradient, drawn where
//           the stencil is not 1, fogged with the distance);
//   "wire.msh", a crate drawn in lines, hopping and tumbling to the square,
//           triangle and falling saw-tooth waves;
//   a cut-out disc wandering with the random signal and bouncing with the
//           music's low band, seen through a masked panel in front of it;
//   "sample.vars", a plain entry holding a class-named variable map of the
//           sample's facts, its length also as a float property.

#include "core/KXCFormat.h"
#include "scene/Node.h"

namespace mkdemo {

// Into the shader registry, after addRenderContent and before the meshes.
void addStateShaders();
void addStateMeshes(Core::KXCFormat& kxc);
// Under the main scene's root, after the meshes are registered.
void addStateNodes(SG::Node& root);
void addPresetResource(Core::KXCFormat& kxc, float length);

} // namespace mkdemo
