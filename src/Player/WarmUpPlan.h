#pragma once
// The warm-up's plan: the times at which a copy of the track is drawn so that
// each distinct set of running effects is drawn once. The track is cut
// wherever a node's span, cut by its parents' spans, starts or ends; between
// two neighbouring cuts (a stretch) the same nodes run. Each stretch has a set
// of running effects, told apart by the class, the draw mode and the static
// parameters (the names of what they draw with, sizes, counts) of each; the
// plan has one time for each distinct set, just after the start of the first
// stretch in which it runs, in increasing order. With each time it tells how
// many classes of effect first run there (none of them runs at an earlier
// time of the plan): what a frame's drawing asks of the driver that no
// earlier frame has; and the render targets its render-target effects name.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace Core {
class Node;
}

namespace EFX {
class Track;
class RenderTargetEffect;
} // namespace EFX

struct WarmUpPlan {
    std::vector<float> times;
    std::vector<int> fresh;  // for each time, the classes first running there
    size_t stretches = 0;
};
// The whole plan at once.
WarmUpPlan planWarmUp(const EFX::Track& track);

// One frame of the plan.
struct PlannedFrame {
    float t = 0;
    int fresh = 0;                     // the classes first running there
    std::vector<std::string> targets;  // the render targets named by the render-target effects running there, each once
};

// The plan, made as far as it is asked for. Reading the spans and sorting them
// is done at once; a node's kind only when the sweep over the stretches
// reaches its start, so that a warm-up whose budget ends early has not paid
// for the kinds of the nodes it never draws. The track must outlive it.
class WarmUpPlanner {
public:
    // `check` (when given) is called every so often as the work goes; what
    // it throws ends the work there and leaves the planner as far as it came.
    explicit WarmUpPlanner(const EFX::Track& track, std::function<void()> check = nullptr);
    ~WarmUpPlanner();
    WarmUpPlanner(const WarmUpPlanner&) = delete;
    WarmUpPlanner& operator=(const WarmUpPlanner&) = delete;

    // Stretches between the track's cuts.
    size_t stretches() const;
    // The render-target effects that run somewhere in the track.
    const std::vector<const EFX::RenderTargetEffect*>& targets() const;
    // The plan's next frame, false at its end.
    bool next(PlannedFrame& frame);
    bool finished() const;
    // The nodes that run at any of the times [from, to) (increasing), with the
    // nodes above them, which run wherever they do.
    std::unordered_set<const Core::Node*> runningAt(const float* from, const float* to) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
