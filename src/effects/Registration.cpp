#include "effects/Registration.h"

#include "core/CreatorRegistry.h"
#include "effects/EffectNode.h"
#include "effects/SceneEffect.h"
#include "effects/TextEffect.h"
#include "effects/GLSLEffects.h"
#include "effects/TrackResource.h"

namespace EFX {

// Effect kinds join this table, in its order, as they are built.
void registerCreators() {
    Core::registerClass<Track>("Track");
    Core::registerClass<Sequence>("Sequence");
    Core::registerClass<TextEffect>("TextEffect");
    Core::registerClass<SceneEffect>("SceneEffect");
    Core::registerClass<TrackResource>("TrackResource");
    Core::registerClass<BlurEffect>("BlurEffect");
    Core::registerClass<GlowEffect>("GlowEffect");
    Core::registerClass<DisplacementEffect>("DisplacementEffect");
    Core::registerClass<TonemappingEffect>("TonemappingEffect");
}

} // namespace EFX
