#pragma once
// The start-up warm-up: copies of the track, and of the scenes it shows, drawn
// into the back buffer before the music starts, so that the driver has built
// what each part's drawing needs before the part plays. It draws one frame for
// each distinct set of running effects (the plan, WarmUpPlan.h), at a
// sixteenth of the window's width and height (what the driver builds for a
// drawing does not depend on its size, and smaller frames leave more of the
// budget to building it), as many as its time budget holds; the rest of the
// track stays cold. All of it is inside the budget: planning
// (which reads the track itself), holding the state, copying, drawing and
// putting back. The frames are drawn in batches, each from a copy of only the
// nodes its frames run, so that a copy never takes more time or memory than
// its frames are worth; a frame whose nodes are too large to copy within the
// budget ends the warm-up, and so does a frame that the slowest frame so far
// says would end past it. Afterwards everything it changed is as it was: the
// OpenGL state of the window and of the pbuffers it draws into, their pixels
// and textures, the render-target textures, the parameters of the texture
// objects its frames bind, the uniforms of the GLSL programs they use, the
// renderer's records and the random generator. What it holds is what its
// frames reach, apart from the render targets, which are held whole before it
// draws: a track whose render targets take more than it holds
// (kMaxWarmUpHeldBytes) starts without it, and says so in a line of
// information. A failure inside it (an exception while copying or drawing)
// ends it, puts everything back all the same and is reported, never thrown.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Player/WarmUpPlan.h"

namespace EFX {
class Track;
class TrackResource;
} // namespace EFX

namespace Rend {
class Renderer;
}

// The most the warm-up holds of the pbuffers' pixels and the render-target
// textures' texels, together, in bytes.
constexpr int64_t kMaxWarmUpHeldBytes = int64_t(256) << 20;

struct WarmUpSettings {
    double budgetSeconds = 1.0;  // all of the warm-up, from planning to putting back
    int sizeDivisor = 16;        // the frames' width and height are the window's divided by this
};

// What a warm-up did.
struct WarmUpReport {
    bool ran = false;
    size_t stretches = 0;
    size_t planned = 0;   // frames in the plan, as far as it was made (the budget may end it first)
    size_t drawn = 0;     // frames drawn
    size_t copied = 0;    // nodes of the track copied for them, over all batches
    bool cutShort = false;  // the budget, or the copies' room, ended it before the plan's end
    std::string failure;  // what ended it, when something failed
    std::string leftOut;  // why it did not run, when the track's render targets are more than it holds
    std::chrono::steady_clock::time_point began;  // when it began
    double seconds = 0;   // from its beginning to putting everything back
};

// Draws one frame of the copy at t: the update and draw passes.
using WarmUpFrame = std::function<void(EFX::Track& copy, float t)>;
// Told how far the warm-up has come (0 to 1) as it goes: about twenty times a
// second, at once after a slow frame of the copy, and before a frame that
// would otherwise leave the bar still for more than a quarter of a second;
// the larger of the frames drawn against the plan (once it is all made) and
// the time spent against the budget. It may draw a loading-bar frame of its
// own: the window's OpenGL state is then the one found when the warm-up began.
using WarmUpProgress = std::function<void(float done)>;

// Runs the warm-up of the resource's track with the renderer, whose window
// context is current. Never throws: a failure is reported in the result and
// as one short line on standard error, and so is a warm-up left out.
WarmUpReport runWarmUp(Rend::Renderer& renderer, const EFX::TrackResource& resource, const WarmUpFrame& frame,
                       const WarmUpProgress& progress, const WarmUpSettings& settings);

// For tests: called each time a copy is made (with -1) and after each frame
// the warm-up draws (with the frame's index), before the window becomes the
// render target again; what it throws is a failure inside the warm-up. An
// empty function (the default) is not called.
void setWarmUpProbe(std::function<void(int frame)> probe);
// For tests: the clock the warm-up measures its budget on, in seconds; an
// empty function (the default) is the monotonic clock.
void setWarmUpClock(std::function<double()> seconds);
