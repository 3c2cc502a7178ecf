#pragma once
// The sample demo's GLSL content: the four programs the GLSL effects look up,
// read from the repository's text files (glsl/), the textures they draw into
// and read from, and a render-state set that binds a program.

#include <string>

#include "core/KXCFormat.h"
#include "effects/EffectNode.h"

namespace mkdemo {

// The text of one of the repository's programs ("blur.glsl", ...); throws
// when the file cannot be read.
std::string glslProgramText(const std::string& name);

// The four program names, in container order.
extern const char* const kGLSLPrograms[4];

// Adds to the container:
//   "blur.glsl", "glow.glsl", "displacement.glsl", "tonemapping.glsl"
//                    GLSL resources (key 0) with the repository's texts;
//   "displace.png"   image resource, 2D RGBA, alias "ripples": a 64 x 64
//                    displacement map whose red and green ripple around 0.5;
// and to the texture and shader registries (after addRenderContent, before
// the container is written):
//   "blur.target", "glow.target"  InternalTexture 256 x 256 RGBA;
//   a TextureImage of "displace.png" (alias "ripples"), filter 1;
//   "sample.program"              a set binding "tonemapping.glsl" with the
//                                 checker on its sampler "Texture".
void addGLSLContent(Core::KXCFormat& kxc);

// Adds `count` GLSL resources "unused0.glsl", "unused1.glsl"... that no
// effect draws with, for tests and benchmarks of what holding every program
// would cost: the first has a fragment uniform array of `elements` vec4, the
// others share its two shaders, each still a program with uniforms of its own.
void addUnusedGLSLPrograms(Core::KXCFormat& kxc, int count, int elements);

// The sequence "GLSL" over [0.5, 0.8] of a track ending at `end`, in four
// equal parts (glsl_sequences.cpp):
//   "Blur"          the checker blurred into "blur.target" (2 iterations),
//                   its taps spreading (Factor 0.25 rising to 4),
//   "Glow"          the checker glowing into "glow.target" (Multiply rising
//                   from 1 to 2.5, a warm Color, 2 iterations),
//   "Displacement"  the checker rippled by "ripples", the ripples swinging
//                   from one way to the other,
//   "Tonemapping"   the checker turning, drawn into the "offscreen"
//                   pbuffer over a dim violet, then that picture tone-mapped
//                   over the whole screen, its exposure rising from 2 to 6;
// the two targets are then shown full-screen by a displacement effect that
// moves nothing (scale 0), in draw mode 13.
Core::Ref<EFX::Sequence> glslSequences(float end);

} // namespace mkdemo
