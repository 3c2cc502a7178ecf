#pragma once
// The sample demo's visible effects, added to the sequences of its track.

#include "effects/EffectNode.h"

namespace mkdemo {

// Fills the track's sequences ("Intro", "Main A", "Main B", "Outro"; spans as
// fractions of `end`) with effects that need only the sample's textures:
//   Intro   the gradient behind the checker turning;
//   Main A  drawing into the "offscreen" pbuffer, then showing it; then the
//           box, radial and spiral blurs into the pbuffer ("blur.box",
//           "blur.radial", "blur.spiral") and their results side by side;
//   Main B  the checker turning in draw modes 6 (screen), 7 (darken) and 10
//           (subtractive) over the gradient;
//   Outro   a spiral blur whose twist grows, shown turning over the gradient.
// Every frame covers the whole screen. Registers the math classes (the
// animations are time functions).
void addEffects(EFX::Track& track, float end);

} // namespace mkdemo
