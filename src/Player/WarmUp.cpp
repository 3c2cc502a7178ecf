#include "Player/WarmUp.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Player/BarRhythm.h"
#include "Player/HeldStartUp.h"
#include "Player/WarmUpPlan.h"
#include "core/Message.h"
#include "effects/SceneEffect.h"
#include "effects/TrackResource.h"
#include "platform/gl_state.h"
#include "platform/memory.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// The frames of the first batch, drawn before anything has been measured,
// and of any batch: each frame walks the whole copy, so a copy of many
// frames' nodes makes every one of its frames slower.
constexpr size_t kFirstBatch = 64;
constexpr size_t kMaxBatch = 256;
// The memory the warm-up may add to what start-up takes: this much, or a
// quarter of the most the process has held so far when that is more. What
// the render targets' holds leave of it goes to a batch's copies. A copy
// takes up to kCopyExpansion times its stream form once read back and
// initialised, so the stream forms get that much less.
constexpr int64_t kMemoryRoom = int64_t(64) << 20;
constexpr int64_t kCopyExpansion = 8;

std::function<void(int)>& probe() {
    static std::function<void(int)> p;
    return p;
}

double clockSeconds() { return BarRhythm::now(); }

// The budget is spent (thrown from anywhere in the warm-up's work), or a
// batch's copies would not fit in their room: the warm-up ends, or draws
// fewer frames, without a word.
struct OutOfTime {};
struct OutOfRoom {};

// The warm-up's time against its budget, and the loading bar moved on with
// it, as the bar's rhythm has frames due.
class Pace {
public:
    Pace(const WarmUpSettings& settings, const WarmUpProgress& progress)
        : budget_(settings.budgetSeconds), progress_(progress), bar_(settings.bar ? *settings.bar : ownBar_),
          start_(clockSeconds()) {}

    double spent() const { return clockSeconds() - start_; }
    double budget() const { return budget_; }
    // Time set aside for putting everything back, which grows with what is
    // held as the frames reach it.
    void setReserve(std::function<double()> seconds) { reserve_ = std::move(seconds); }
    double reserve() const { return reserve_ ? reserve_() : 0.0; }
    // Whether work that takes `seconds` more still ends, with the putting
    // back, inside the budget.
    bool fits(double seconds) const { return fitsAt(spent(), seconds); }
    // Throws OutOfTime when the budget left holds no more than the putting
    // back; otherwise moves the bar on when a frame is due.
    void check() {
        if (!fitsAt(spent(), 0)) throw OutOfTime();
        tick();
    }

    // How a bar frame is shown between pieces of work and frames, and within
    // a frame: each gets the frame's drawing as a function to run in the
    // window's state the bar needs.
    using Show = std::function<void(const std::function<void()>& bar)>;
    void setShows(Show between, Show within) {
        between_ = std::move(between);
        within_ = std::move(within);
    }
    void setFrames(size_t drawn, size_t planned) {
        drawn_ = drawn;
        planned_ = planned;
    }
    // Tells the progress callback how far the warm-up has come when the bar
    // has a frame due: `period` seconds after its last.
    void tick(double period = BarRhythm::kPeriod) {
        if (progress_ && bar_.due(period)) tellBar(between_);
    }
    // Before a piece of work expected to take `seconds`: a bar frame now when
    // the bar would otherwise stand still too long by the work's end.
    void tickBefore(double seconds) {
        if (progress_ && bar_.dueBefore(seconds)) tellBar(between_);
    }
    // A frame of the copy begins; tickWithin() after each of its nodes.
    void frameBegins() { nodeBegan_ = spent(); }
    // Between two nodes of a frame, as after a piece of work: the node just
    // drawn is the one the next is expected to take.
    void tickWithin() {
        if (progress_ && bar_.due(tickAfter(spent() - nodeBegan_))) tellBar(within_);
        nodeBegan_ = spent();
    }
    // After a piece of work that took `lasted`: a bar frame once the next
    // piece, taking as long, would leave the bar still for more than a period.
    static double tickAfter(double lasted) { return std::max(BarRhythm::kPeriod - lasted, 0.0); }

private:
    bool fitsAt(double now, double seconds) const { return now + seconds + reserve() <= budget_; }
    void tellBar(const Show& show) {
        const double t = spent();
        double done = budget_ > 0 ? t / budget_ : 1.0;
        if (planned_ > 0) done = std::max(done, double(drawn_) / double(planned_));
        done = std::min(1.0, std::max(done, done_));
        done_ = done;
        const auto bar = [&] { progress_(static_cast<float>(done)); };
        if (show) {
            show(bar);
        } else {
            bar();
        }
        // A shared rhythm learns of a frame from the bar that drew it.
        if (&bar_ == &ownBar_) bar_.drawn();
    }

    double budget_;
    const WarmUpProgress& progress_;
    BarRhythm ownBar_;
    BarRhythm& bar_;
    double start_;
    std::function<double()> reserve_;
    Show between_, within_;
    size_t drawn_ = 0, planned_ = 0;
    double done_ = 0;
    double nodeBegan_ = 0;
};

// Writes the time from its making to its end into `seconds`, however it ends.
class Elapsed {
public:
    Elapsed(const Pace& pace, double& seconds) : pace_(pace), seconds_(seconds), began_(pace.spent()) {}
    ~Elapsed() { seconds_ = pace_.spent() - began_; }
    Elapsed(const Elapsed&) = delete;
    Elapsed& operator=(const Elapsed&) = delete;

private:
    const Pace& pace_;
    double& seconds_;
    double began_;
};

// ---- the copies ----

// A stream form in memory for one copy: writing more than `room` bytes into
// it throws OutOfRoom, and every 64 KiB written or read back the pace is
// checked (which may throw OutOfTime). The stream rethrows both as they are.
class BoundedBytes : public std::iostream {
public:
    BoundedBytes(int64_t room, Pace& pace) : std::iostream(nullptr), buffer_(room, pace) {
        rdbuf(&buffer_);
        exceptions(std::ios::badbit);
    }
    int64_t size() const { return buffer_.size(); }

private:
    class Buffer : public std::stringbuf {
    public:
        Buffer(int64_t room, Pace& pace) : room_(room), pace_(pace) {}
        int64_t size() const { return static_cast<int64_t>(pptr() - pbase()); }

    protected:
        std::streamsize xsputn(const char* s, std::streamsize n) override {
            account(n);
            return std::stringbuf::xsputn(s, n);
        }
        int_type overflow(int_type c) override {
            account(1);
            return std::stringbuf::overflow(c);
        }
        std::streamsize xsgetn(char* s, std::streamsize n) override {
            const std::streamsize got = std::stringbuf::xsgetn(s, n);
            if ((read_ + got) / 65536 != read_ / 65536) pace_.check();
            read_ += got;
            return got;
        }

    private:
        void account(std::streamsize n) {
            const int64_t after = size() + n;
            if (after > room_) throw OutOfRoom();
            if (after / 65536 != size() / 65536) pace_.check();
        }
        int64_t room_;
        int64_t read_ = 0;
        Pace& pace_;
    };
    Buffer buffer_;
};

// Every scene effect of the copy plays a copy of its scene: a scene's nodes
// (particles, controllers, chains) keep state from frame to frame. `room` is
// what the stream forms may still take.
void useSceneCopies(EFX::Node& node, std::map<const SG::Scene*, Core::Ref<SG::Scene>>& copies, int64_t& room,
                    Pace& pace) {
    if (auto* effect = dynamic_cast<EFX::SceneEffect*>(&node))
        if (const Core::Ref<SG::Scene>& scene = effect->getScene()) {
            Core::Ref<SG::Scene>& copy = copies[scene.get()];
            if (!copy) {
                BoundedBytes bytes(room, pace);
                copy = scene->copy(bytes);
                room -= bytes.size();
            }
            effect->setScene(copy);
        }
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<EFX::Node*>(c.get())) useSceneCopies(*child, copies, room, pace);
}

// Each node also holds itself through its parameters' owner links.
void clearOwnerLinks(EFX::Node& node) {
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<EFX::Node*>(c.get())) clearOwnerLinks(*child);
    node.clearOwners();
}

// A copy of the track's nodes that a batch of frames runs, and of the scenes
// they show, let go of when it goes.
struct Copy {
    Core::Ref<EFX::Track> track;
    std::map<const SG::Scene*, Core::Ref<SG::Scene>> scenes;

    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy() {
        try {
            if (track) {
                clearOwnerLinks(*track);
                track->releaseTree();
            }
            for (const auto& s : scenes)
                if (s.second && s.second->getRoot()) s.second->getRoot()->releaseTree();
        } catch (...) {
            // Letting go never stops start-up.
        }
    }
};

// The nodes below `node`.
size_t nodesBelow(const Core::Node& node) {
    size_t n = 0;
    for (const Core::Ref<Core::Node>& c : node.getChildren()) n += 1 + nodesBelow(*c);
    return n;
}

// Makes the copy for the frames at `times` (increasing), whose stream forms
// take at most `room` bytes; gives the number of track nodes copied.
size_t makeCopy(const EFX::TrackResource& resource, const WarmUpPlanner& planner, const std::vector<float>& times,
                int64_t room, Pace& pace, Copy& copy) {
    const std::unordered_set<const Core::Node*> kept = planner.runningAt(times.data(), times.data() + times.size());
    pace.check();
    const Core::Node::ChildFilter keep = [&kept](const Core::Node& child) { return kept.count(&child) != 0; };
    {
        BoundedBytes bytes(room, pace);
        copy.track = resource.copyTrack(bytes, &keep);
        room -= bytes.size();
    }
    if (!copy.track) throw std::runtime_error("the track could not be copied");
    pace.check();
    // Start-up initialises the track once more after reading it.
    copy.track->initTree();
    useSceneCopies(*copy.track, copy.scenes, room, pace);
    return nodesBelow(*copy.track);
}

// One line, as every quoted text is, whatever the message holds.
std::string failureLine(const std::string& what) {
    return "warm-up stopped, start-up goes on without it: " + Core::quoted(what);
}

// What the frames drawn so far took, against what was new in them. A frame
// has a share for each class first running in it (WarmUpPlan.h), one for
// each render target it is the first to draw into (the effects drawn there
// are built again in that context), and one for itself; a share is priced at
// what a share of the frames so far took. The first frames pay for what all
// frames share, so that the price tends to be high for the frames with
// nothing new in them, and seldom low for the others.
class FrameCosts {
public:
    void add(int shares, double seconds) {
        seconds_ += seconds;
        shares_ += shares;
        slowest_ = std::max(slowest_, seconds);
    }
    // 0 before any frame.
    double estimate(int shares) const { return shares_ > 0 ? seconds_ / shares_ * shares : 0.0; }
    bool known() const { return shares_ > 0; }
    double slowest() const { return slowest_; }

private:
    double seconds_ = 0, shares_ = 0, slowest_ = 0;
};

// A frame of the plan with the held pbuffers it draws into, found once: its
// price is asked for again and again while the frames before it are drawn.
struct PricedFrame {
    PlannedFrame plan;
    std::vector<size_t> held;  // the pbuffers, numbered by FramePrice
    double targets = 0;        // what holding their pixels took
};

// What a frame will cost: its shares at the frames' rate, and for each held
// pbuffer it draws into what switching there, clearing it and copying it
// into its texture takes besides, priced by holding it.
class FramePrice {
public:
    explicit FramePrice(const HeldStartUp& held) : held_(held) {}

    PricedFrame resolve(const PlannedFrame& f) {
        PricedFrame p{f, {}, 0};
        for (const std::string& name : f.targets) {
            const std::optional<double> seconds = held_.targetSeconds(name);
            if (!seconds) continue;
            p.targets += *seconds;
            const auto numbered = numbers_.emplace(name, drawnInto_.size());
            if (numbered.second) drawnInto_.push_back(false);
            p.held.push_back(numbered.first->second);
        }
        return p;
    }
    double operator()(const PricedFrame& f) const { return costs_.estimate(shares(f)) + f.targets; }
    bool known() const { return costs_.known(); }
    double slowest() const { return costs_.slowest(); }
    // The frame took `seconds` to draw.
    void drawn(const PricedFrame& f, double seconds) {
        costs_.add(shares(f), std::max(0.0, seconds - f.targets));
        for (const size_t i : f.held) drawnInto_[i] = true;
    }

private:
    int shares(const PricedFrame& f) const {
        int n = 1 + f.plan.fresh;
        for (const size_t i : f.held) n += drawnInto_[i] ? 0 : 1;
        return n;
    }

    const HeldStartUp& held_;
    FrameCosts costs_;
    std::unordered_map<std::string, size_t> numbers_;
    std::vector<bool> drawnInto_;
};

using Batch = std::vector<PricedFrame>;

// Moves the frame of [p, end) to draw next to p: p itself while the rest of
// the batch (with `release` after it) is expected to fit the budget; once it
// is not, the rest in the order of the classes first running in each, the
// most first (those frames are the likeliest to stall a part change); and a
// frame expected to end past the budget gives way to the next one that is
// not. False when none fits.
bool pickNext(Batch::iterator p, Batch::iterator end, bool& ordered, const FramePrice& price, const Pace& pace,
              double release) {
    if (!ordered && price.known()) {
        double rest = release;
        for (auto q = p; q != end; ++q) rest += price(*q);
        if (!pace.fits(rest)) {
            std::stable_sort(p, end,
                             [](const PricedFrame& a, const PricedFrame& b) { return a.plan.fresh > b.plan.fresh; });
            ordered = true;
        }
    }
    const auto fits = [&](const PricedFrame& q) { return pace.fits(price(q) + release); };
    if (fits(*p)) return true;
    const auto q = std::find_if(p + 1, end, fits);
    if (q == end) return false;
    std::rotate(p, q, q + 1);
    return true;
}

// Draws the plan's frames batch by batch, each batch from a copy of its own
// whose stream forms take at most `room` bytes, as many as the budget holds,
// in the order pickNext() gives.
void drawFrames(Rend::Renderer& renderer, const EFX::TrackResource& resource, WarmUpPlanner& planner,
                const WarmUpFrame& frame, const WarmUpSettings& settings, const HeldStartUp& held, int64_t room,
                Pace& pace, WarmUpReport& report) {
    // The driver's compiled state does not depend on the size drawn at.
    const int divisor = std::max(1, settings.sizeDivisor);
    const int width = renderer.getWindowWidth(), height = renderer.getWindowHeight();
    const double began = pace.spent();
    size_t batch = kFirstBatch;
    FramePrice price(held);
    double copying = 0;  // what the copies took, a frame copied for, on average
    std::deque<PlannedFrame> pending;  // planned, not drawn yet
    for (;;) {
        for (PlannedFrame f; pending.size() < batch && planner.next(f);) pending.push_back(f);
        report.planned = report.drawn + pending.size();
        if (pending.empty()) return;
        Batch frames;
        std::vector<float> times;
        for (size_t i = 0; i < std::min(batch, pending.size()); ++i) {
            frames.push_back(price.resolve(pending[i]));
            times.push_back(pending[i].t);
        }
        // No copy is made for a batch of which not one frame would be drawn:
        // its making and letting go, and its first frame.
        if (report.drawn > 0 && !pace.fits(2 * copying * double(times.size()) + price(frames[0]))) throw OutOfTime();
        Copy copy;
        const double copyBegan = pace.spent();
        try {
            report.copied += makeCopy(resource, planner, times, room, pace, copy);
        } catch (const OutOfRoom&) {
            // Fewer frames, fewer nodes; a frame whose nodes alone do not fit ends it.
            if (times.size() == 1) throw;
            batch = times.size() / 2;
            continue;
        }
        if (probe()) probe()(-1);
        // Letting go of the copy takes at most what making it did.
        const double release = pace.spent() - copyBegan;
        const size_t copiedFor = report.drawn + times.size();
        copying = (copying * double(report.drawn) + release) / double(copiedFor);
        bool ordered = false;
        for (auto p = frames.begin(); p != frames.end(); ++p) {
            if (!pickNext(p, frames.end(), ordered, price, pace, release)) throw OutOfTime();
            // The bar moves first when a frame as slow as the slowest so far
            // (or, before the first, any frame) would leave it still too long.
            pace.tickBefore(price.known() ? std::max(price(*p), price.slowest()) : BarRhythm::kLongestStill);
            renderer.setViewportSize(std::max(1, width / divisor), std::max(1, height / divisor));
            const double frameStart = pace.spent();
            pace.frameBegins();
            frame(*copy.track, p->plan.t, [&pace] { pace.tickWithin(); });
            if (probe()) probe()(static_cast<int>(report.drawn));
            renderer.setRenderTarget("screen");
            const double lasted = pace.spent() - frameStart;
            price.drawn(*p, lasted);
            ++report.drawn;
            pace.setFrames(report.drawn, planner.finished() ? report.planned : 0);
            pace.tick(Pace::tickAfter(lasted));
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(frames.size()));
        // The next batch: as many frames as the time left holds at the rate so far.
        const double perFrame = (pace.spent() - began) / double(report.drawn);
        const double left = pace.budget() - pace.spent() - pace.reserve();
        batch = static_cast<size_t>(std::clamp(perFrame > 0 ? left / perFrame : double(kMaxBatch), 1.0,
                                               double(kMaxBatch)));
    }
}

// The line a warm-up left out says: information, not a failure.
std::string leftOutLine(const std::string& why) { return "start-up runs without the warm-up: " + why; }

} // namespace

void setWarmUpProbe(std::function<void(int frame)> p) { probe() = std::move(p); }

WarmUpReport runWarmUp(Rend::Renderer& renderer, const EFX::TrackResource& resource, const WarmUpFrame& frame,
                       const WarmUpProgress& progress, const WarmUpSettings& settings) {
    WarmUpReport report;
    report.ran = true;
    report.began = Clock::now();
    Pace pace(settings, progress);
    HeldStartUp held(renderer, clockSeconds, [] {
        if (probe()) probe()(-2);
    });
    bool holding = false;
    try {
        pace.tick(0.0);
        // Planning reads the track itself: nothing is copied or held yet.
        if (!resource.getTrack()) return report;
        WarmUpPlanner planner(*resource.getTrack(), [&pace] { pace.check(); });
        report.stretches = planner.stretches();
        if (planner.stretches() > 0) {
            pace.check();
            // What the warm-up may add to the memory start-up takes: half of
            // it for the render targets' holds, the rest for the copies.
            const int64_t memory = std::max<int64_t>(kMemoryRoom, int64_t(Platform::peakResidentBytes() / 4));
            const double before = pace.spent();
            holding = true;
            held.hold();
            const double window = pace.spent() - before;
            const int width = renderer.getWindowWidth(), height = renderer.getWindowHeight();
            pace.setShows(
                [&held, &renderer, width, height](const std::function<void()>& bar) {
                    held.showStartUpState();
                    renderer.setViewportSize(width, height);
                    bar();
                },
                [&held](const std::function<void()>& bar) { held.showWithin(bar); });
            int64_t targets = 0;
            {
                const Elapsed took(pace, report.holding);
                targets = held.holdTargets(planner.targets(), memory / 2, pace.budget() / 2, [&pace] { pace.check(); });
            }
            // Putting back costs about what holding did, which grows as the
            // frames reach more texture objects and programs.
            pace.setReserve([&held, window] { return window + held.holdingSeconds(); });
            drawFrames(renderer, resource, planner, frame, settings, held, (memory - targets) / kCopyExpansion,
                       pace, report);
        }
    } catch (const OutOfTime&) {
        report.cutShort = true;
    } catch (const OutOfRoom&) {
        report.cutShort = true;
    } catch (const LeftOut& e) {
        report.leftOut = e.why;
    } catch (const std::exception& e) {
        report.failure = e.what();
        if (report.failure.empty()) report.failure = "an exception without a message";
    } catch (...) {
        report.failure = "an exception of an unknown kind";
    }
    pace.setReserve(nullptr);
    if (holding) {
        // What the driver was given is built before the state goes back.
        glFinish();
        // The bar goes on moving while the pbuffers' pixels go back; a bar
        // frame that fails leaves the rest to put back all the same.
        const Elapsed took(pace, report.puttingBack);
        held.restore([&pace] {
            try {
                pace.tick();
            } catch (...) {
            }
        });
    }
    pace.setShows(nullptr, nullptr);
    report.seconds = pace.spent();
    if (!report.failure.empty()) std::fprintf(stderr, "%s\n", failureLine(report.failure).c_str());
    if (!report.leftOut.empty()) std::fprintf(stderr, "%s\n", leftOutLine(report.leftOut).c_str());
    return report;
}
