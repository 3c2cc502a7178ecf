#pragma once
// The sample demo's picture effects: a soft-dot sprite and one sequence per
// picture-effect kind over the checker.

#include <string>
#include <utility>
#include <vector>

#include "core/KXCFormat.h"
#include "effects/EffectNode.h"

namespace mkdemo {

// Adds "dot.png" (image resource, 2D, format 8 (RGBA), alias "dot": a 16 x 16
// white dot whose alpha falls off from the centre, premultiplied) and
// "tile.png" (the same kind, alias "tile": the checker, opaque, its squares
// set half a square in from the edges, so that it repeats without a seam and
// its edges run through the middle of squares) and appends their texture
// images (filter 1) to the texture registry; call after addRenderContent and
// before the container is written.
void addPictureContent(Core::KXCFormat& kxc);

// Appends the "Pictures" sequence over [0, end] to the track: one child per
// kind, each over a seventh of the span, in this order: diffusion type 5 in
// screen mode, creation rays along a moving position, creation quads, blocks
// closing from 0 to 1, distort 0.02, a bitmap explosion of the checker in
// dots exploding from 0 to 2, and a knife explosion whose Explode rises and
// falls back. All show the checker but the distort, which shows the tile.
void addPictureSequences(EFX::Track& track, float end);

// Seed tracks for the track fuzz target, one effect each over [0, 1] on the
// texture "picture" (which the fuzz target registers): every picture kind at
// its stress sizes and at hostile ones (huge, negative, NaN, Frequency 1e30),
// named "<Kind>-stress" and "<Kind>-hostile".
std::vector<std::pair<std::string, Core::Ref<EFX::Track>>> pictureSeedTracks();

} // namespace mkdemo
