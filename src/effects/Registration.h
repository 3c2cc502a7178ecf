/*
 * Declares the registration entry point. It forward-declares eight track classes and gives each a
 * Core::CreatorOf alias, so code can name those creators without including the classes' full
 * headers.
 */
#pragma once

namespace EFX {

// Registers the effect track's persistent classes with the object factory.
void registerCreators();

} // namespace EFX

#include "core/CreatorRegistry.h"

namespace EFX {
class Track;
class Sequence;
class TrackResource;
class ImageEffect;
class RenderTargetEffect;
class BoxBlurEffect;
class RadialBlurEffect;
class SpiralBlurEffect;
using TrackCreator = Core::CreatorOf<Track>;
using SequenceCreator = Core::CreatorOf<Sequence>;
using ImageEffectCreator = Core::CreatorOf<ImageEffect>;
using RenderTargetEffectCreator = Core::CreatorOf<RenderTargetEffect>;
using BoxBlurEffectCreator = Core::CreatorOf<BoxBlurEffect>;
using RadialBlurEffectCreator = Core::CreatorOf<RadialBlurEffect>;
using SpiralBlurEffectCreator = Core::CreatorOf<SpiralBlurEffect>;
using TrackResourceCreator = Core::CreatorOf<TrackResource>;
} // namespace EFX
