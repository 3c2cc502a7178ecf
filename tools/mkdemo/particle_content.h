#pragma once
// The sample demo's particle systems, soft round sparks added with blending
// ("sample.sparks"), under a group "particles":
//   "fountain"   a recycling SphereEmitter bouncing on a ReflectionPlane below it;
//   "fire"       FireEmitter with a SmokeEmitter above it, moved by a Force
//                (the wind);
//   "rain"       nine RainEmitters ("rain.cloud.0" to "rain.cloud.8") over a
//                ReflectionSphere that the drops fall onto;
//   "oddities"   BubbleEmitter, BrownianEmitter and a slow NewtonEmitter,
//                pushed by a RadialForce integrated by ForceToVelocity.
// About two to three thousand records in all.

#include "scene/Node.h"

namespace mkdemo {

// Adds the group with the systems, their emitters and operators (linked).
void addParticleNodes(SG::Node& root);

} // namespace mkdemo
