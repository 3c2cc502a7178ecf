#pragma once
// Seed inputs for the track fuzz target: stored "track.efx" entries.

#include <string>

#include "effects/EffectNode.h"

namespace mkdemo {

// Writes DIR/track-sample.entry (the sample's track) and, for every effect
// kind registered, DIR/track-<Kind>.entry (a track holding one effect of that
// kind with its declared parameters), each as the container stores an entry:
// the class name, a zero byte, then the resource. False when a file cannot
// be written.
bool writeTrackSeeds(const std::string& dir, const Core::Ref<EFX::Track>& sample);

} // namespace mkdemo
