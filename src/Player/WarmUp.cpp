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
#include <unordered_set>
#include <utility>
#include <vector>

#include "Player/WarmUpPlan.h"
#include "core/Math.h"
#include "core/Message.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SceneEffect.h"
#include "effects/TrackResource.h"
#include "platform/gl_state.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "render/DrawingWatcher.h"
#include "render/HeldObjects.h"
#include "render/RenderTargetTextures.h"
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

std::function<double()>& testClock() {
    static std::function<double()> c;
    return c;
}

double clockSeconds() {
    return testClock() ? testClock()() : Platform::monotonicSeconds();
}

// The budget is spent (thrown from anywhere in the warm-up's work), or a
// batch's copies would not fit in their room: the warm-up ends, or draws
// fewer frames, without a word.
struct OutOfTime {};
struct OutOfRoom {};

// The warm-up's time against its budget, and the loading bar moved on with
// it, both on the warm-up's clock.
class Pace {
public:
    Pace(const WarmUpSettings& settings, const WarmUpProgress& progress)
        : budget_(settings.budgetSeconds), progress_(progress), start_(clockSeconds()) {}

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
    // back; otherwise moves the bar on when it is due.
    void check() {
        const double now = spent();
        if (!fitsAt(now, 0)) throw OutOfTime();
        tickAt(now, kWorkTick);
    }

    // The bar's frames need the window's state as start-up left it: `prepare`
    // brings it back for each of them.
    void setPrepare(std::function<void()> prepare) { prepare_ = std::move(prepare); }
    void setFrames(size_t drawn, size_t planned) {
        drawn_ = drawn;
        planned_ = planned;
    }
    // Tells the progress callback how far the warm-up has come once `period`
    // seconds have passed since it last did.
    void tick(double period = kWorkTick) {
        if (progress_) tickAt(spent(), period);
    }

    // Before a piece of work expected to take `seconds`: a bar frame now when
    // the bar, still since its last frame, would otherwise stand still past
    // kLongestStill by the work's end.
    void tickBefore(double seconds) {
        if (!progress_ || !ticked_) return;
        const double now = spent();
        if (now - lastTick_ + std::max(0.0, seconds) > kLongestStill) tickAt(now, 0);
    }

    // The bar never stands still longer than kLongestStill unless one piece
    // of work takes longer on its own.
    static constexpr double kWorkTick = kWarmUpBarSeconds;
    static constexpr double kLongestStill = 0.25;
    // After a piece of work that took `lasted`: a bar frame once the next
    // piece, taking as long, would leave the bar still for more than a tick,
    // at most sixty a second.
    static double tickAfter(double lasted) { return std::clamp(kWorkTick - lasted, 1.0 / 60.0, kWorkTick); }

private:
    bool fitsAt(double now, double seconds) const { return now + seconds + reserve() <= budget_; }
    // A bar frame at `t` (spent), once `period` has passed since the last.
    void tickAt(double t, double period) {
        if (!progress_) return;
        if (ticked_ && t - lastTick_ < period) return;
        ticked_ = true;
        lastTick_ = t;
        double done = budget_ > 0 ? t / budget_ : 1.0;
        if (planned_ > 0) done = std::max(done, double(drawn_) / double(planned_));
        done = std::min(1.0, std::max(done, done_));
        done_ = done;
        if (prepare_) prepare_();
        progress_(static_cast<float>(done));
    }

    double budget_;
    const WarmUpProgress& progress_;
    double start_;
    std::function<double()> reserve_;
    std::function<void()> prepare_;
    size_t drawn_ = 0, planned_ = 0;
    double done_ = 0;
    bool ticked_ = false;
    double lastTick_ = 0;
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

// The track's render targets take more than the warm-up may give them: it is
// left out, and start-up says why.
struct LeftOut {
    std::string why;
};

// `value` with one decimal, rounded up or down: a figure said to be more than
// a limit never reads as no more than it.
std::string oneDecimal(double value, bool up) {
    const double tenths = up ? std::ceil(value * 10 - 1e-9) : std::floor(value * 10 + 1e-9);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", tenths / 10);
    return text;
}

std::string mebibytes(int64_t bytes, bool up) { return oneDecimal(double(bytes) / double(1 << 20), up); }

// Everything the warm-up changes, held before it draws (or, for texture
// objects and programs, as its frames first reach them: it watches drawing
// while it holds) and put back after, in the reverse order.
class HeldStartUp : private Rend::DrawingWatcher {
public:
    explicit HeldStartUp(Rend::Renderer& renderer)
        : renderer_(renderer), random_(Math::randomState()), records_(renderer.getRecords()) {}

    // Holds the window's OpenGL state, and from now on the texture objects'
    // parameters and the programs' uniforms as drawing reaches them; throws
    // when something cannot be held (what was held stays held for restore()).
    void hold() {
        if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
        parameters_.hold(clockSeconds);
        uniforms_.hold(renderer_, clockSeconds);
        watch_.emplace(static_cast<Rend::DrawingWatcher&>(*this));
    }

    // Holds the render targets drawing can reach: the render-target textures,
    // and the pbuffers that the track's running render-target effects name
    // together with the one the renderer remembers, which a name no pbuffer
    // has begins again (other pbuffers are left untouched). What they take
    // is weighed before any of them is held: more than kMaxWarmUpHeldBytes,
    // or more memory (with the pbuffers' own buffers, which drawing into them
    // fills) than `memory`, throws LeftOut, holding none of them. So is
    // holding and putting them back when, as far as it has come, it would
    // take more than `seconds`: it stops there. Gives the memory they take.
    int64_t holdTargets(const std::vector<const EFX::RenderTargetEffect*>& targets, Pace& pace, int64_t memory,
                        double seconds) {
        std::vector<Core::Ref<Rend::PBuffer>> reached;
        const auto reach = [&](const Core::Ref<Rend::PBuffer>& p) {
            if (p && std::find(reached.begin(), reached.end(), p) == reached.end()) reached.push_back(p);
        };
        reach(renderer_.getRenderTarget());
        // The first pbuffer of each name, as the renderer finds them: there
        // are few, and tracks may name many targets.
        std::vector<Core::Ref<Rend::PBuffer>> named;
        for (const Core::Ref<Rend::PBuffer>& p : renderer_.getPBuffers())
            if (p && renderer_.findPBuffer(p->getName()) == p) named.push_back(p);
        for (const EFX::RenderTargetEffect* target : targets)
            for (const Core::Ref<Rend::PBuffer>& p : named)
                if (p->getName() == target->getTargetName()) reach(p);
        int64_t pixels = 0, surfaces = 0;
        for (const Core::Ref<Rend::PBuffer>& p : reached) {
            pixels += p->contentBytes();
            surfaces += p->surfaceBytes();
        }
        // The textures are held within what the pbuffers leave: when they
        // would take more (or the pbuffers alone do), holding tells what
        // they take and holds nothing.
        const auto tooMuch = [&](int64_t bytes) {
            if (bytes > kMaxWarmUpHeldBytes)
                return LeftOut{"the render targets it would hold take " + mebibytes(bytes, true) + " MiB, more than the " +
                               std::to_string(kMaxWarmUpHeldBytes >> 20) + " MiB it holds"};
            return LeftOut{"holding the render targets it would draw into takes " + mebibytes(bytes + surfaces, true) +
                           " MiB of memory, more than the " + mebibytes(memory, false) + " MiB it may take"};
        };
        const double began = pace.spent();
        try {
            textures_.hold(std::min(kMaxWarmUpHeldBytes, memory - surfaces) - pixels);
        } catch (const Rend::RenderTargetTexturesTooLarge& e) {
            throw tooMuch(e.bytes + pixels);
        }
        const int64_t bytes = textures_.bytes() + pixels;
        // Piece by piece, each timed: what the whole would take at the rate
        // so far, with putting it back, is weighed after each.
        int64_t done = 0;
        std::string tooLong;
        std::exception_ptr failed;
        // Nothing thrown crosses the pbuffer layer: it is kept for after.
        const auto fits = [&](int64_t more) {
            try {
                if (probe()) probe()(-2);
                const double took = pace.spent() - began;
                const double whole = done + more > 0 ? took * double(bytes) / double(done + more) * (1 + kPutBack) : 0;
                if (whole > seconds) {
                    tooLong = "holding the render targets it would draw into and putting them back takes about " +
                              oneDecimal(whole, true) + " s, more than the " + oneDecimal(seconds, false) +
                              " s it may take";
                    return false;
                }
                // The bar moves on between the pieces.
                pace.check();
                return true;
            } catch (...) {
                failed = std::current_exception();
                return false;
            }
        };
        const auto stopped = [&] {
            if (failed) std::rethrow_exception(failed);
            throw LeftOut{tooLong};
        };
        done = textures_.bytes();
        if (!fits(0)) stopped();
        // A large pbuffer in pieces, and each as a piece of its own.
        for (const Core::Ref<Rend::PBuffer>& p : reached) {
            if (!p->holdContents(fits)) {
                if (!tooLong.empty() || failed) stopped();
                throw std::runtime_error("a pbuffer cannot be held: " + p->getName());
            }
            pbuffers_.push_back(p);
            done += p->contentBytes();
            if (!fits(0)) stopped();
        }
        targetSeconds_ = pace.spent() - began;
        return bytes + surfaces;
    }

    // What putting back is expected to take: about what holding the texture
    // objects and the programs took, and kPutBack times what holding the
    // render targets did.
    double holdingSeconds() const {
        return parameters_.seconds() + uniforms_.seconds() + kPutBack * targetSeconds_;
    }

    // The window's state as the warm-up found it, for a loading-bar frame.
    void showStartUpState() {
        window_.restore();
        if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
    }

    // Puts everything back; `piece` is called between the pieces of the
    // pbuffers' pixels, with the window's context current.
    void restore(const std::function<void()>& piece) {
        // The window's context is current again whatever was drawn into.
        renderer_.setRenderTarget("screen");
        watch_.reset();
        // The parameters first: contents go back with mipmap generation as it was.
        parameters_.restore();
        for (auto p = pbuffers_.rbegin(); p != pbuffers_.rend(); ++p) (*p)->restoreContents(piece);
        pbuffers_.clear();
        textures_.restore();
        uniforms_.restore();
        window_.restore();
        Platform::clearGLErrors();
        renderer_.setRecords(records_);
        Math::seedRandom(random_);
    }

private:
    void textureMade(unsigned target, uint32_t name) override { parameters_.textureMade(target, name); }
    void textureBound(unsigned target, uint32_t name) override { parameters_.textureBound(target, name); }
    void programBound(Rend::GLSLProgram& program) override { uniforms_.programBound(program); }

    // Putting a render target back takes about this many times what holding
    // it did: writing pixels costs the driver more than reading them.
    static constexpr double kPutBack = 3.0;

    Rend::Renderer& renderer_;
    const uint32_t random_;
    const Rend::Renderer::Records records_;
    Platform::HeldGLState window_;
    Rend::HeldTextureParameters parameters_;
    Rend::HeldUniforms uniforms_;
    Rend::HeldRenderTargetTextures textures_;
    std::vector<Core::Ref<Rend::PBuffer>> pbuffers_;
    double targetSeconds_ = 0;
    std::optional<Rend::DrawingWatch> watch_;
};

// What the frames drawn so far took, against what was new in them: a frame is
// priced by the classes first running in it (WarmUpPlan.h), each one share,
// and itself, one more, at what a share of the frames so far took. The first
// frames pay for what all frames share, so that the price tends to be high
// for the frames with nothing new in them, and seldom low for the others.
class FrameCosts {
public:
    void add(int fresh, double seconds) {
        seconds_ += seconds;
        shares_ += fresh + 1;
        slowest_ = std::max(slowest_, seconds);
    }
    // 0 before any frame.
    double estimate(int fresh) const { return shares_ > 0 ? seconds_ / shares_ * (fresh + 1) : 0.0; }
    bool known() const { return shares_ > 0; }
    double slowest() const { return slowest_; }

private:
    double seconds_ = 0, shares_ = 0, slowest_ = 0;
};

// Draws the plan's frames batch by batch, each batch from a copy of its own
// whose stream forms take at most `room` bytes, as many as the budget holds.
// When a batch's frames would not all fit, the rest of it goes in the order
// of the classes first running in each, the most first: those frames are the
// likeliest to stall a part change. At the budget's end, frames expected to
// be quicker may still fit where the next one does not.
void drawFrames(Rend::Renderer& renderer, const EFX::TrackResource& resource, WarmUpPlanner& planner,
                const WarmUpFrame& frame, const WarmUpSettings& settings, int64_t room, Pace& pace,
                WarmUpReport& report) {
    // The driver's compiled state does not depend on the size drawn at.
    const int divisor = std::max(1, settings.sizeDivisor);
    const int width = renderer.getWindowWidth(), height = renderer.getWindowHeight();
    const double began = pace.spent();
    size_t batch = kFirstBatch;
    FrameCosts costs;
    double copying = 0;  // what the copies took, a frame copied for, on average
    struct Planned {
        float t;
        int fresh;
    };
    std::deque<Planned> pending;  // planned, not drawn yet
    for (;;) {
        for (Planned p{0, 0}; pending.size() < batch && planner.next(p.t, p.fresh);) pending.push_back(p);
        report.planned = report.drawn + pending.size();
        if (pending.empty()) return;
        std::vector<Planned> frames(pending.begin(), pending.begin() + std::ptrdiff_t(std::min(batch, pending.size())));
        std::vector<float> times;
        for (const Planned& p : frames) times.push_back(p.t);
        // No copy is made for a batch of which not one frame would be drawn:
        // its making and letting go, and its first frame.
        if (report.drawn > 0 && !pace.fits(2 * copying * double(times.size()) + costs.estimate(frames[0].fresh)))
            throw OutOfTime();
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
            if (!ordered && costs.known()) {
                double rest = release;
                for (auto q = p; q != frames.end(); ++q) rest += costs.estimate(q->fresh);
                if (!pace.fits(rest)) {
                    std::stable_sort(p, frames.end(), [](const Planned& a, const Planned& b) { return a.fresh > b.fresh; });
                    ordered = true;
                }
            }
            // A frame begins only when it is expected to end, with the copy
            // let go of, inside the budget; when it is not, the next one of
            // the batch that is comes first. The bar moves first when a frame
            // as slow as the slowest so far (or, before the first, any
            // frame) would leave it still too long.
            const auto fits = [&](const Planned& q) { return pace.fits(costs.estimate(q.fresh) + release); };
            if (!fits(*p)) {
                const auto q = std::find_if(p + 1, frames.end(), fits);
                if (q == frames.end()) throw OutOfTime();
                std::rotate(p, q, q + 1);
            }
            const double expected = costs.estimate(p->fresh);
            pace.tickBefore(costs.known() ? std::max(expected, costs.slowest()) : Pace::kLongestStill);
            renderer.setViewportSize(std::max(1, width / divisor), std::max(1, height / divisor));
            const double frameStart = pace.spent();
            frame(*copy.track, p->t);
            if (probe()) probe()(static_cast<int>(report.drawn));
            renderer.setRenderTarget("screen");
            const double lasted = pace.spent() - frameStart;
            costs.add(p->fresh, lasted);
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

void setWarmUpClock(std::function<double()> seconds) { testClock() = std::move(seconds); }

WarmUpReport runWarmUp(Rend::Renderer& renderer, const EFX::TrackResource& resource, const WarmUpFrame& frame,
                       const WarmUpProgress& progress, const WarmUpSettings& settings) {
    WarmUpReport report;
    report.ran = true;
    report.began = Clock::now();
    Pace pace(settings, progress);
    HeldStartUp held(renderer);
    bool holding = false;
    try {
        pace.tick(0);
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
            pace.setPrepare([&held, &renderer, width, height] {
                held.showStartUpState();
                renderer.setViewportSize(width, height);
            });
            const int64_t targets = held.holdTargets(planner.targets(), pace, memory / 2, pace.budget() / 2);
            // Putting back costs about what holding did, which grows as the
            // frames reach more texture objects and programs.
            pace.setReserve([&held, window] { return window + held.holdingSeconds(); });
            drawFrames(renderer, resource, planner, frame, settings, (memory - targets) / kCopyExpansion, pace,
                       report);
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
        held.restore([&pace] {
            try {
                pace.tick();
            } catch (...) {
            }
        });
    }
    pace.setPrepare(nullptr);
    report.seconds = pace.spent();
    if (!report.failure.empty()) std::fprintf(stderr, "%s\n", failureLine(report.failure).c_str());
    if (!report.leftOut.empty()) std::fprintf(stderr, "%s\n", leftOutLine(report.leftOut).c_str());
    return report;
}
