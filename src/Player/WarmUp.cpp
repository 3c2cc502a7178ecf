#include "Player/WarmUp.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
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
// The memory a batch's copies may take: this much, or a quarter of the most
// the process has held so far when that is more. A copy takes up to
// kCopyExpansion times its stream form once read back and initialised, so
// the stream forms get that much less.
constexpr int64_t kCopyRoom = int64_t(64) << 20;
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

// The warm-up's time against its budget, and the loading bar moved on with it.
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
    bool fits(double seconds) const { return spent() + seconds + reserve() <= budget_; }
    // Throws OutOfTime when the budget left holds no more than the putting
    // back; otherwise moves the bar on when it is due.
    void check() {
        if (!fits(0)) throw OutOfTime();
        tick();
    }

    // The bar's frames need the window's state as start-up left it: `prepare`
    // brings it back for each of them.
    void setPrepare(std::function<void()> prepare) { prepare_ = std::move(prepare); }
    void setFrames(size_t drawn, size_t planned) {
        drawn_ = drawn;
        planned_ = planned;
    }
    // Tells the progress callback how far the warm-up has come once `period`
    // (of real time) has passed since it last did.
    void tick(std::chrono::milliseconds period = kWorkTick) {
        if (!progress_) return;
        const Clock::time_point t = Clock::now();
        if (ticked_ && t - lastTick_ < period) return;
        ticked_ = true;
        lastTick_ = t;
        double done = budget_ > 0 ? spent() / budget_ : 1.0;
        if (planned_ > 0) done = std::max(done, double(drawn_) / double(planned_));
        done = std::min(1.0, std::max(done, done_));
        done_ = done;
        if (prepare_) prepare_();
        progress_(static_cast<float>(done));
    }

    // Before a piece of work expected to take `seconds`: a bar frame now when
    // the bar, still since its last frame, would otherwise stand still past
    // kLongestStill by the work's end.
    void tickBefore(double seconds) {
        if (!progress_ || !ticked_) return;
        const auto still = Clock::now() - lastTick_ + std::chrono::duration<double>(std::max(0.0, seconds));
        if (still > kLongestStill) tick(std::chrono::milliseconds(0));
    }

    // A bar frame is a whole window's clear and swap, which costs a software
    // rasteriser a millisecond or more: twenty a second show the bar moving.
    // It never stands still longer than kLongestStill unless one piece of
    // work takes longer on its own.
    static constexpr std::chrono::milliseconds kWorkTick{50};
    static constexpr std::chrono::milliseconds kLongestStill{250};
    // After a piece of work that took `lasted`: a bar frame once the next
    // piece, taking as long, would leave the bar still for more than a tick,
    // at most sixty a second.
    static std::chrono::milliseconds tickAfter(Clock::duration lasted) {
        const auto left = kWorkTick - std::chrono::duration_cast<std::chrono::milliseconds>(lasted);
        return std::clamp(left, std::chrono::milliseconds(16), kWorkTick);
    }

private:
    double budget_;
    const WarmUpProgress& progress_;
    double start_;
    std::function<double()> reserve_;
    std::function<void()> prepare_;
    size_t drawn_ = 0, planned_ = 0;
    double done_ = 0;
    bool ticked_ = false;
    Clock::time_point lastTick_;
};

// ---- the copies ----

// A stream form in memory for one copy: writing more than `room` bytes into
// it throws OutOfRoom, and every 64 KiB written the pace is checked (which
// may throw OutOfTime). The stream rethrows both as they are.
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

    private:
        void account(std::streamsize n) {
            const int64_t after = size() + n;
            if (after > room_) throw OutOfRoom();
            if (after / 65536 != size() / 65536) pace_.check();
        }
        int64_t room_;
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

// The track's render targets are more than the warm-up holds: it is left
// out, and start-up says why.
struct LeftOut {
    std::string why;
};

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
    // has begins again (other pbuffers are left untouched). Throws LeftOut,
    // holding none of them, when they take more than the warm-up holds.
    void holdTargets(const std::vector<const EFX::RenderTargetEffect*>& targets, Pace& pace) {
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
        int64_t pixels = 0;
        for (const Core::Ref<Rend::PBuffer>& p : reached) pixels += p->contentBytes();
        try {
            textures_.hold(kMaxWarmUpHeldBytes - pixels);
        } catch (const Rend::RenderTargetTexturesTooLarge& e) {
            const int64_t bytes = e.bytes + pixels;
            throw LeftOut{"the render targets it would hold take " + std::to_string(bytes >> 20) +
                          " MiB, more than the " + std::to_string(kMaxWarmUpHeldBytes >> 20) + " MiB it holds"};
        }
        for (const Core::Ref<Rend::PBuffer>& p : reached) {
            pace.check();
            if (!p->holdContents()) throw std::runtime_error("a pbuffer cannot be held: " + p->getName());
            pbuffers_.push_back(p);
        }
    }

    // What putting back is expected to take: about what holding took.
    double holdingSeconds() const { return parameters_.seconds() + uniforms_.seconds(); }

    // The window's state as the warm-up found it, for a loading-bar frame.
    void showStartUpState() {
        window_.restore();
        if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
    }

    void restore() {
        // The window's context is current again whatever was drawn into.
        renderer_.setRenderTarget("screen");
        watch_.reset();
        // The parameters first: contents go back with mipmap generation as it was.
        parameters_.restore();
        for (auto p = pbuffers_.rbegin(); p != pbuffers_.rend(); ++p) (*p)->restoreContents();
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

    Rend::Renderer& renderer_;
    const uint32_t random_;
    const Rend::Renderer::Records records_;
    Platform::HeldGLState window_;
    Rend::HeldTextureParameters parameters_;
    Rend::HeldUniforms uniforms_;
    Rend::HeldRenderTargetTextures textures_;
    std::vector<Core::Ref<Rend::PBuffer>> pbuffers_;
    std::optional<Rend::DrawingWatch> watch_;
};

// Draws the plan's frames batch by batch, each batch from a copy of its own,
// as many as the budget holds.
void drawFrames(Rend::Renderer& renderer, const EFX::TrackResource& resource, WarmUpPlanner& planner,
                const WarmUpFrame& frame, const WarmUpSettings& settings, Pace& pace, WarmUpReport& report) {
    // The driver's compiled state does not depend on the size drawn at.
    const int divisor = std::max(1, settings.sizeDivisor);
    const int width = renderer.getWindowWidth(), height = renderer.getWindowHeight();
    const int64_t room =
        std::max<int64_t>(kCopyRoom, int64_t(Platform::peakResidentBytes() / 4)) / kCopyExpansion;
    const double began = pace.spent();
    size_t batch = kFirstBatch;
    double slowest = 0;    // the slowest frame so far
    double copying = 0;    // what the copies took, a frame copied for, on average
    std::deque<float> pending;  // planned, not drawn yet
    for (;;) {
        for (float t = 0; pending.size() < batch && planner.next(t);) pending.push_back(t);
        report.planned = report.drawn + pending.size();
        if (pending.empty()) return;
        const std::vector<float> times(pending.begin(),
                                       pending.begin() + std::ptrdiff_t(std::min(batch, pending.size())));
        // No copy is made for a batch of which not one frame would be drawn:
        // its making and letting go, and a frame as slow as the slowest.
        if (report.drawn > 0 && !pace.fits(2 * copying * double(times.size()) + slowest)) throw OutOfTime();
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
        for (const float t : times) {
            // A frame begins only when one as slow as the slowest so far ends,
            // with the copy let go of, inside the budget; the bar moves first
            // when such a frame would leave it still too long.
            if (!pace.fits(slowest + release)) throw OutOfTime();
            pace.tickBefore(slowest);
            renderer.setViewportSize(std::max(1, width / divisor), std::max(1, height / divisor));
            const Clock::time_point frameBegan = Clock::now();
            const double frameStart = pace.spent();
            frame(*copy.track, t);
            if (probe()) probe()(static_cast<int>(report.drawn));
            renderer.setRenderTarget("screen");
            slowest = std::max(slowest, pace.spent() - frameStart);
            ++report.drawn;
            pending.pop_front();
            pace.setFrames(report.drawn, planner.finished() ? report.planned : 0);
            pace.tick(Pace::tickAfter(Clock::now() - frameBegan));
        }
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
        pace.tick(std::chrono::milliseconds(0));
        // Planning reads the track itself: nothing is copied or held yet.
        if (!resource.getTrack()) return report;
        WarmUpPlanner planner(*resource.getTrack(), [&pace] { pace.check(); });
        report.stretches = planner.stretches();
        if (planner.stretches() > 0) {
            pace.check();
            const double before = pace.spent();
            holding = true;
            held.hold();
            held.holdTargets(planner.targets(), pace);
            // Putting back costs about what holding did, which grows as the
            // frames reach more texture objects and programs.
            const double atStart = pace.spent() - before;
            pace.setReserve([&held, atStart] { return atStart + held.holdingSeconds(); });
            const int width = renderer.getWindowWidth(), height = renderer.getWindowHeight();
            pace.setPrepare([&held, &renderer, width, height] {
                held.showStartUpState();
                renderer.setViewportSize(width, height);
            });
            drawFrames(renderer, resource, planner, frame, settings, pace, report);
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
    pace.setPrepare(nullptr);
    pace.setReserve(nullptr);
    if (holding) {
        // What the driver was given is built before the state goes back.
        glFinish();
        held.restore();
    }
    report.seconds = pace.spent();
    if (!report.failure.empty()) std::fprintf(stderr, "%s\n", failureLine(report.failure).c_str());
    if (!report.leftOut.empty()) std::fprintf(stderr, "%s\n", leftOutLine(report.leftOut).c_str());
    return report;
}
