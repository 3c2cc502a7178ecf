#pragma once
// The start-up warm-up: before the music starts, copies of the track and of
// the scenes it shows are drawn into the back buffer, so that the driver has
// built what each part's drawing needs before the part plays.
// - Frames: one for each distinct set of running effects (the plan,
//   WarmUpPlan.h), at a sixteenth of the window's width and height (what the
//   driver builds does not depend on the size, and smaller frames leave more
//   of the budget to building it), as many as the budget holds; the rest of
//   the track stays cold.
// - Budget: planning (which reads the track itself), holding, copying,
//   drawing and putting back all fit in it. A frame whose nodes cannot be
//   copied within it ends the warm-up; so does a frame that would end past
//   it as priced (the classes new in it and the render targets it draws
//   into, at what frames and holding so far took), unless a later one of
//   its batch fits.
// - Copies: the frames are drawn in batches, each from a copy of only the
//   nodes its frames run, so a copy never takes more time or memory than its
//   frames are worth.
// - Put back afterwards: the OpenGL state of the window and of the pbuffers
//   drawn into, their pixels and textures, the render-target textures, the
//   parameters of the texture objects and the uniforms of the programs its
//   frames reach, the renderer's records and the random generator.
// - Left out: the render targets are held whole before it draws
//   (HeldStartUp.h); a track whose render targets take more than it holds,
//   or more memory or time to hold and put back than it may give them,
//   starts without it, and says so in a line of information.
// - Failures: an exception while copying or drawing ends it; everything is
//   put back all the same, and the failure is reported, never thrown.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace EFX {
class Track;
class TrackResource;
} // namespace EFX

namespace Rend {
class Renderer;
}

class BarRhythm;

struct WarmUpSettings {
    double budgetSeconds = 1.0;  // all of the warm-up, from planning to putting back
    int sizeDivisor = 16;        // the frames' width and height are the window's divided by this
    // The loading bar's rhythm (BarRhythm.h), shared with what moved the bar
    // before; the warm-up keeps one of its own when there is none.
    BarRhythm* bar = nullptr;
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
    double holding = 0;   // of which holding the render targets (up to where it stopped)
    double puttingBack = 0;  // and putting everything back
};

// Draws one frame of the copy at t: the update and draw passes, calling
// `between` after each node it draws (a loading-bar frame may come then).
using WarmUpFrame = std::function<void(EFX::Track& copy, float t, const std::function<void()>& between)>;
// Told how far the warm-up has come (0 to 1) as it goes, whenever the bar's
// rhythm has a frame due: between pieces of work, before a frame that would
// otherwise leave the bar still too long, between the nodes a frame draws
// and after it; the larger of the frames drawn against the plan (once it is
// all made) and the time spent against the budget. It may draw a loading-bar
// frame of its own in the window: between frames, the window's OpenGL state
// is then the one found when the warm-up began; within a frame, one with
// nothing enabled that a fresh context lacks, and the frame's goes back after.
using WarmUpProgress = std::function<void(float done)>;

// Runs the warm-up of the resource's track with the renderer, whose window
// context is current. Never throws: a failure is reported in the result and
// as one short line on standard error, and so is a warm-up left out.
WarmUpReport runWarmUp(Rend::Renderer& renderer, const EFX::TrackResource& resource, const WarmUpFrame& frame,
                       const WarmUpProgress& progress, const WarmUpSettings& settings);

// For tests: called after each piece of holding the render targets (with
// -2), each time a copy is made (with -1) and after each frame the warm-up
// draws (with the frame's index), before the window becomes the render
// target again; what it throws is a failure inside the warm-up. An empty
// function (the default) is not called. The warm-up is timed on start-up's
// clock, which BarRhythm::setClock replaces.
void setWarmUpProbe(std::function<void(int frame)> probe);
