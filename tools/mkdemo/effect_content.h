#pragma once
// The sample demo's visible effects, added to the sequences of its track.

#include <string>

#include "effects/EffectNode.h"
#include "effects/ImageEffect.h"

namespace mkdemo {

// One of the sample's 64 x 64 pictures over the whole 640 x 480 overlay,
// opaque (draw mode 0), in [start, end]. The image effect's texture
// coordinates repeat, so at a picture's edges its linear filter blends the
// outermost texels with those of the opposite edge; the picture is drawn
// 651 x 488 instead, half a texel larger on every side, so that the screen
// ends on its outermost texels' centres and the edges continue the picture.
Core::Ref<EFX::ImageEffect> fullScreenPicture(const std::string& name, const std::string& texture, float start,
                                              float end);

// Fills the track's sequences ("Intro", "Main A", "Main B", "Outro"; spans as
// fractions of `end`) with effects that need only the sample's textures:
//   Intro   the gradient behind the checker turning;
//   Main A  drawing into the "offscreen" pbuffer, then showing it; then the
//           tile turning into "screen.copy" and the box, radial and spiral
//           blurs of it ("blur.box", "blur.radial", "blur.spiral"), all in
//           the pbuffer, and their results side by side;
//   Main B  the checker turning in draw modes 6 (screen), 7 (darken) and 10
//           (subtractive) over the gradient;
//   Outro   a spiral blur of the checker whose twist grows, into
//           "screen.copy", shown turning over the gradient.
// Every frame covers the whole screen. Registers the math classes (the
// animations are time functions). Needs the tile of addPictureContent.
void addEffects(EFX::Track& track, float end);

} // namespace mkdemo
