/*
 * Fills the object factory with the persistent classes of the effect track: the track and sequence
 * containers, the effect kinds and the track resource. Each call pairs a type with a name string
 * spelled as the type itself, and every name appears once.
 */
#include "effects/Registration.h"

#include "core/CreatorRegistry.h"
#include "effects/BitmapExplosionEffect.h"
#include "effects/BlocksEffect.h"
#include "effects/BlurEffects.h"
#include "effects/CreationQuadsEffect.h"
#include "effects/CreationRaysEffect.h"
#include "effects/DiffusionEffect.h"
#include "effects/DistortEffect.h"
#include "effects/DeformerEffect.h"
#include "effects/EffectNode.h"
#include "effects/GLSLEffects.h"
#include "effects/ImageEffect.h"
#include "effects/KnifeExplosionEffect.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SceneEffect.h"
#include "effects/TextEffect.h"
#include "effects/SplineBrushEffect.h"
#include "effects/TentacleEffect.h"
#include "effects/TrackResource.h"
#include "effects/TunnelEffect.h"

namespace EFX {

// Effect kinds join this table, in its order, as they are built.
void registerCreators() {
    Core::registerClass<Track>("Track");
    Core::registerClass<Sequence>("Sequence");
    Core::registerClass<ImageEffect>("ImageEffect");
    Core::registerClass<TextEffect>("TextEffect");
    Core::registerClass<RenderTargetEffect>("RenderTargetEffect");
    // These are the three blur kinds that Registration.h forward-declares and gives creator
    // aliases, as it does for Track, Sequence, ImageEffect, RenderTargetEffect and TrackResource.
    Core::registerClass<BoxBlurEffect>("BoxBlurEffect");
    Core::registerClass<RadialBlurEffect>("RadialBlurEffect");
    Core::registerClass<SpiralBlurEffect>("SpiralBlurEffect");
    Core::registerClass<DiffusionEffect>("DiffusionEffect");
    Core::registerClass<CreationRaysEffect>("CreationRaysEffect");
    Core::registerClass<CreationQuadsEffect>("CreationQuadsEffect");
    Core::registerClass<BlocksEffect>("BlocksEffect");
    Core::registerClass<DistortEffect>("DistortEffect");
    Core::registerClass<BitmapExplosionEffect>("BitmapExplosionEffect");
    // This class's own header also supplies the alias KnifeExplosionEffectCreator.
    Core::registerClass<KnifeExplosionEffect>("KnifeExplosionEffect");
    Core::registerClass<SplineBrushEffect>("SplineBrushEffect");
    Core::registerClass<DeformerEffect>("DeformerEffect");
    Core::registerClass<TunnelEffect>("TunnelEffect");
    Core::registerClass<SceneEffect>("SceneEffect");
    // TrackResource is registered among the effects, after SceneEffect, not beside Track and
    // Sequence.
    Core::registerClass<TrackResource>("TrackResource");
    Core::registerClass<TentacleEffect>("TentacleEffect");
    Core::registerClass<BlurEffect>("BlurEffect");
    Core::registerClass<GlowEffect>("GlowEffect");
    Core::registerClass<DisplacementEffect>("DisplacementEffect");
    Core::registerClass<TonemappingEffect>("TonemappingEffect");
}

} // namespace EFX
