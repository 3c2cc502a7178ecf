#pragma once

namespace EFX {

// Registers the effect track's persistent classes with the object factory.
void registerCreators();

} // namespace EFX

#include "core/CreatorRegistry.h"

namespace EFX {
class Track;
class Sequence;
class SceneEffect;
class TrackResource;
using TrackCreator = Core::CreatorOf<Track>;
using SequenceCreator = Core::CreatorOf<Sequence>;
using SceneEffectCreator = Core::CreatorOf<SceneEffect>;
using TrackResourceCreator = Core::CreatorOf<TrackResource>;
} // namespace EFX
