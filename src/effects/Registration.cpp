#include "effects/Registration.h"

#include "core/CreatorRegistry.h"
#include "effects/BlurEffects.h"
#include "effects/DeformerEffect.h"
#include "effects/EffectNode.h"
#include "effects/ImageEffect.h"
#include "effects/RenderTargetEffect.h"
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
    Core::registerClass<RenderTargetEffect>("RenderTargetEffect");
    Core::registerClass<BoxBlurEffect>("BoxBlurEffect");
    Core::registerClass<RadialBlurEffect>("RadialBlurEffect");
    Core::registerClass<SpiralBlurEffect>("SpiralBlurEffect");
    Core::registerClass<SplineBrushEffect>("SplineBrushEffect");
    Core::registerClass<DeformerEffect>("DeformerEffect");
    Core::registerClass<TunnelEffect>("TunnelEffect");
    Core::registerClass<TrackResource>("TrackResource");
    Core::registerClass<TentacleEffect>("TentacleEffect");
}

} // namespace EFX
