#pragma once
// The start-up warm-up: copies of the track, and of the scenes it shows, drawn
// into the back buffer before the music starts, so that the driver has built
// what each part's drawing needs before the part plays. It draws one frame for
// each distinct set of running effects, at a quarter of the window's width and
// height, as many as its time budget holds; the rest of the track stays cold.
// All of it is inside the budget: planning (which reads the track itself),
// holding the state, copying, drawing and putting back. The frames are drawn
// in batches, each from a copy of only the nodes its frames run, so that a
// copy never takes more time or memory than its frames are worth; a frame
// whose nodes are too large to copy within the budget ends the warm-up.
// Afterwards everything it changed is as it was: the OpenGL state of the
// window and of every pbuffer, the pbuffers' pixels and textures, the
// render-target textures, every texture object's parameters, every GLSL
// program's uniforms, the renderer's records and the random generator. A
// failure inside it (an exception while copying or drawing) ends it, puts
// everything back all the same and is reported, never thrown.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace EFX {
class Track;
class TrackResource;
} // namespace EFX

namespace Rend {
class Renderer;
}

// The times the warm-up draws the copy at. The track is cut wherever a node's
// span, cut by its parents' spans, starts or ends; between two neighbouring
// cuts (a stretch) the same nodes run. Each stretch has a set of running
// effects, told apart by the class, the draw mode and the static parameters
// (the names of what they draw with, sizes, counts) of each; the plan has one
// time for each distinct set, just after the start of the first stretch in
// which it runs, in increasing order.
struct WarmUpPlan {
    std::vector<float> times;
    size_t stretches = 0;
};
WarmUpPlan planWarmUp(const EFX::Track& track);

struct WarmUpSettings {
    double budgetSeconds = 1.0;  // all of the warm-up, from planning to putting back
    int sizeDivisor = 4;         // the frames' width and height are the window's divided by this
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
    std::chrono::steady_clock::time_point began;  // when it began
    double seconds = 0;   // from its beginning to putting everything back
};

// Draws one frame of the copy at t: the update and draw passes.
using WarmUpFrame = std::function<void(EFX::Track& copy, float t)>;
// Told how far the warm-up has come (0 to 1) as it goes, about twenty times a
// second, and after a slow frame of the copy at once: the larger of the
// frames drawn against the plan (once it is all made) and the time spent
// against the budget. It may draw a loading-bar frame of its own: the
// window's OpenGL state is then the one found when the warm-up began.
using WarmUpProgress = std::function<void(float done)>;

// Runs the warm-up of the resource's track with the renderer, whose window
// context is current. Never throws: a failure is reported in the result and
// as one short line on standard error.
WarmUpReport runWarmUp(Rend::Renderer& renderer, const EFX::TrackResource& resource, const WarmUpFrame& frame,
                       const WarmUpProgress& progress, const WarmUpSettings& settings);

// For tests: called each time a copy is made (with -1) and after each frame
// the warm-up draws (with the frame's index), before the window becomes the
// render target again; what it throws is a failure inside the warm-up. An
// empty function (the default) is not called.
void setWarmUpProbe(std::function<void(int frame)> probe);
// For tests: the clock the warm-up measures its budget on, in seconds; an
// empty function (the default) is the steady clock.
void setWarmUpClock(std::function<double()> seconds);
