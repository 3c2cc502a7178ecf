#include "Player/WarmUp.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/Math.h"
#include "core/Message.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SceneEffect.h"
#include "effects/TrackResource.h"
#include "platform/gl_state.h"
#include "platform/memory.h"
#include "render/HeldObjects.h"
#include "render/RenderTargetTextures.h"
#include "render/Renderer.h"
#include "scene/Scene.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the warm-up may hold of render-target textures and pbuffers together,
// and how many pbuffers it may draw into (each has a context of its own, which
// holding and putting back work in).
constexpr int64_t kMaxHeldBytes = int64_t(256) << 20;
constexpr size_t kMaxHeldPBuffers = 8;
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
    if (testClock()) return testClock()();
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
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
    // Time set aside for putting everything back.
    void setReserve(double seconds) { reserve_ = seconds; }
    double reserve() const { return reserve_; }
    // Whether work that takes `seconds` more still ends, with the putting
    // back, inside the budget.
    bool fits(double seconds) const { return spent() + seconds + reserve_ <= budget_; }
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

    // A bar frame is a whole window's clear and swap, which costs a software
    // rasteriser several milliseconds: twenty a second show the bar moving.
    static constexpr std::chrono::milliseconds kWorkTick{50};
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
    double reserve_ = 0;
    std::function<void()> prepare_;
    size_t drawn_ = 0, planned_ = 0;
    double done_ = 0;
    bool ticked_ = false;
    Clock::time_point lastTick_;
};

// ---- the plan ----

// A node that can run: where it runs (its span cut by its parents' spans)
// and the kind of drawing it does.
struct Running {
    const EFX::Node* node = nullptr;
    float lo = 0, hi = 0;
    uint32_t kind = 0;
};

// An output stream that keeps nothing but a 64-bit FNV-1a hash of its bytes.
class HashStream : private std::streambuf, public std::ostream {
public:
    HashStream() : std::ostream(static_cast<std::streambuf*>(this)) {}
    // The hash of what was written since the last take.
    uint64_t take() {
        const uint64_t h = hash_;
        hash_ = kBasis;
        return h;
    }

private:
    static constexpr uint64_t kBasis = 0xcbf29ce484222325ull;
    void add(char c) {
        hash_ ^= static_cast<unsigned char>(c);
        hash_ *= 0x100000001b3ull;
    }
    std::streambuf::int_type overflow(std::streambuf::int_type c) override {
        using Traits = std::streambuf::traits_type;
        if (!Traits::eq_int_type(c, Traits::eof())) add(Traits::to_char_type(c));
        return Traits::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) add(s[i]);
        return n;
    }
    uint64_t hash_ = kBasis;
};

// Kinds of drawing as far as the driver's compiled state can tell them apart:
// the class, the draw mode and the static parameters' stored form, known by
// their hash (two kinds whose hashes meet would share a frame).
class Kinds {
public:
    uint32_t of(const EFX::Node& node) {
        hash_ << typeid(node).name() << '\n' << node.getDrawMode() << '\n';
        for (const auto& v : node.getVariables())
            if (v.second && v.second->getStatic()) {
                hash_ << v.first << '\n';
                v.second->write(hash_);
            }
        return ids_.emplace(hash_.take(), static_cast<uint32_t>(ids_.size())).first->second;
    }

private:
    HashStream hash_;
    std::unordered_map<uint64_t, uint32_t> ids_;
};

// A random 64-bit word per kind (splitmix64 of its number): a set's value is
// the sum of its kinds' words.
uint64_t kindWord(size_t kind) {
    uint64_t z = (static_cast<uint64_t>(kind) + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A time just after a, inside the stretch (a, b) where floats allow.
float justAfter(float a, float b) {
    const float t = a + std::min(1.0f / 120.0f, 0.5f * (b - a));
    return t > a && t < b ? t : 0.5f * (a + b);
}

// The plan, made as far as it is asked for. Reading the spans and sorting
// them is done at once; a node's kind only when the sweep over the
// stretches reaches its start, so that a warm-up whose budget ends early has
// not paid for the kinds of the nodes it never draws.
class Planner {
public:
    // `pace` (when given) is checked as the work goes.
    Planner(const EFX::Track& track, Pace* pace) : pace_(pace) {
        const float t0 = track.getInterval().getStart(), t1 = track.getInterval().getEnd();
        if (!(t0 <= t1)) return;
        collect(track, t0, t1);
        cuts_ = {t0, t1};
        cuts_.reserve(2 * running_.size() + 2);
        for (const Running& r : running_) cuts_.insert(cuts_.end(), {r.lo, r.hi});
        std::sort(cuts_.begin(), cuts_.end());
        cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
        check();
        byStart_.reserve(running_.size());
        byEnd_.reserve(running_.size());
        for (Running& r : running_) {
            byStart_.push_back(&r);
            byEnd_.push_back(&r);
        }
        std::sort(byStart_.begin(), byStart_.end(), [](const Running* x, const Running* y) { return x->lo < y->lo; });
        std::sort(byEnd_.begin(), byEnd_.end(), [](const Running* x, const Running* y) { return x->hi < y->hi; });
        check();
    }

    // Stretches between the track's cuts.
    size_t stretches() const { return cuts_.empty() ? 0 : cuts_.size() - 1; }
    // The render-target effects that run somewhere in the track.
    const std::vector<const EFX::RenderTargetEffect*>& targets() const { return targets_; }
    // The plan's next time, false at its end.
    bool next(float& t) {
        for (; stretch_ + 1 < cuts_.size(); ++stretch_) {
            if (stretch_ % 1024 == 1023) check();
            const float a = cuts_[stretch_], b = cuts_[stretch_ + 1];
            for (; started_ < byStart_.size() && byStart_[started_]->lo <= a; ++started_) {
                Running& r = *byStart_[started_];
                if (++kinded_ % 256 == 0) check();
                r.kind = kinds_.of(*r.node);
                if (r.kind >= live_.size()) live_.resize(r.kind + 1, 0);
                if (live_[r.kind]++ == 0) set_ += kindWord(r.kind);
            }
            for (; ended_ < byEnd_.size() && byEnd_[ended_]->hi <= a; ++ended_)
                if (--live_[byEnd_[ended_]->kind] == 0) set_ -= kindWord(byEnd_[ended_]->kind);
            if (seen_.insert(set_).second) {
                t = justAfter(a, b);
                ++stretch_;
                return true;
            }
        }
        return false;
    }
    bool finished() const { return stretch_ + 1 >= cuts_.size(); }

    // The nodes that run at any of the times [from, to) (increasing), with
    // the nodes above them, which run wherever they do.
    std::unordered_set<const Core::Node*> runningAt(const float* from, const float* to) const {
        std::unordered_set<const Core::Node*> kept;
        if (from == to) return kept;
        const float last = to[-1];
        for (const Running* r : byStart_) {
            if (r->lo > last) break;
            const float* t = std::lower_bound(from, to, r->lo);
            if (t != to && *t <= r->hi) kept.insert(r->node);
        }
        return kept;
    }

private:
    void check() {
        if (pace_) pace_->check();
    }

    void collect(const EFX::Node& node, float lo, float hi) {
        for (const Core::Ref<Core::Node>& c : node.getChildren()) {
            const auto* child = dynamic_cast<const EFX::Node*>(c.get());
            if (!child) continue;
            if (++visited_ % 1024 == 0) check();
            const EFX::TimeInterval& span = child->getInterval();
            if (!(span.getStart() <= span.getEnd())) continue;  // contains no time (a NaN end neither)
            const float a = std::max(lo, span.getStart()), b = std::min(hi, span.getEnd());
            if (!(a <= b)) continue;  // never runs inside the track
            running_.push_back({child, a, b, 0});
            if (const auto* target = dynamic_cast<const EFX::RenderTargetEffect*>(child)) targets_.push_back(target);
            collect(*child, a, b);
        }
    }

    Pace* pace_;
    std::vector<Running> running_;
    std::vector<const EFX::RenderTargetEffect*> targets_;
    std::vector<float> cuts_;
    std::vector<Running*> byStart_, byEnd_;
    Kinds kinds_;
    std::vector<uint32_t> live_;
    uint64_t set_ = 0;
    std::unordered_set<uint64_t> seen_;
    size_t stretch_ = 0, started_ = 0, ended_ = 0, visited_ = 0, kinded_ = 0;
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
size_t makeCopy(const EFX::TrackResource& resource, const Planner& planner, const std::vector<float>& times,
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

// Everything the warm-up changes, held before it draws and put back after,
// in the reverse order.
class HeldStartUp {
public:
    explicit HeldStartUp(Rend::Renderer& renderer)
        : renderer_(renderer), random_(Math::randomState()), records_(renderer.getRecords()) {}

    // Holds the window's OpenGL state, the texture objects' parameters, the
    // programs' uniforms and the render-target textures; throws when
    // something cannot be held (what was held stays held for restore()).
    void hold() {
        if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
        parameters_.hold(renderer_);
        uniforms_.hold(renderer_);
        textures_.hold(kMaxHeldBytes);
    }

    // Holds the pbuffers that drawing can reach: those the track's running
    // render-target effects name, and the one the renderer remembers, which
    // a name no pbuffer has begins again. Others are left untouched.
    void holdPBuffers(const std::vector<const EFX::RenderTargetEffect*>& targets) {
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
        if (reached.size() > kMaxHeldPBuffers)
            throw std::length_error("the track draws into " + std::to_string(reached.size()) + " pbuffers, more than " +
                                    std::to_string(kMaxHeldPBuffers));
        int64_t bytes = textures_.bytes();
        for (const Core::Ref<Rend::PBuffer>& p : reached) bytes += p->contentBytes();
        if (bytes > kMaxHeldBytes)
            throw std::length_error("the render targets to hold take " + std::to_string(bytes >> 20) + " MiB, more than " +
                                    std::to_string(kMaxHeldBytes >> 20));
        for (const Core::Ref<Rend::PBuffer>& p : reached) {
            if (!p->holdContents()) throw std::runtime_error("a pbuffer cannot be held: " + p->getName());
            pbuffers_.push_back(p);
        }
    }

    // The window's state as the warm-up found it, for a loading-bar frame.
    void showStartUpState() {
        window_.restore();
        if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
    }

    void restore() {
        // The window's context is current again whatever was drawn into.
        renderer_.setRenderTarget("screen");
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
    Rend::Renderer& renderer_;
    const uint32_t random_;
    const Rend::Renderer::Records records_;
    Platform::HeldGLState window_;
    Rend::HeldTextureParameters parameters_;
    Rend::HeldUniforms uniforms_;
    Rend::HeldRenderTargetTextures textures_;
    std::vector<Core::Ref<Rend::PBuffer>> pbuffers_;
};

// Draws the plan's frames batch by batch, each batch from a copy of its own,
// as many as the budget holds.
void drawFrames(Rend::Renderer& renderer, const EFX::TrackResource& resource, Planner& planner,
                const WarmUpFrame& frame, const WarmUpSettings& settings, Pace& pace, WarmUpReport& report) {
    // The driver's compiled state does not depend on the size drawn at.
    const int divisor = std::max(1, settings.sizeDivisor);
    const int width = renderer.getWindowWidth(), height = renderer.getWindowHeight();
    const int64_t room =
        std::max<int64_t>(kCopyRoom, int64_t(Platform::peakResidentBytes() / 4)) / kCopyExpansion;
    const double began = pace.spent();
    size_t batch = kFirstBatch;
    std::deque<float> pending;  // planned, not drawn yet
    for (;;) {
        // No copy is made for a batch of which not one frame would be drawn.
        if (report.drawn > 0 && !pace.fits((pace.spent() - began) / double(report.drawn))) throw OutOfTime();
        for (float t = 0; pending.size() < batch && planner.next(t);) pending.push_back(t);
        report.planned = report.drawn + pending.size();
        if (pending.empty()) return;
        const std::vector<float> times(pending.begin(),
                                       pending.begin() + std::ptrdiff_t(std::min(batch, pending.size())));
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
        for (const float t : times) {
            // What a frame costs, its share of the copies included.
            const double perFrame = report.drawn ? (pace.spent() - began) / double(report.drawn) : 0.0;
            if (!pace.fits(perFrame + release)) throw OutOfTime();
            renderer.setViewportSize(std::max(1, width / divisor), std::max(1, height / divisor));
            const Clock::time_point frameBegan = Clock::now();
            frame(*copy.track, t);
            if (probe()) probe()(static_cast<int>(report.drawn));
            renderer.setRenderTarget("screen");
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

} // namespace

WarmUpPlan planWarmUp(const EFX::Track& track) {
    Planner planner(track, nullptr);
    WarmUpPlan plan;
    plan.stretches = planner.stretches();
    for (float t = 0; planner.next(t);) plan.times.push_back(t);
    return plan;
}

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
        Planner planner(*resource.getTrack(), &pace);
        report.stretches = planner.stretches();
        if (planner.stretches() > 0) {
            const double before = pace.spent();
            holding = true;
            held.hold();
            held.holdPBuffers(planner.targets());
            // Putting back costs about what holding did.
            pace.setReserve(pace.spent() - before);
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
    } catch (const std::exception& e) {
        report.failure = e.what();
        if (report.failure.empty()) report.failure = "an exception without a message";
    } catch (...) {
        report.failure = "an exception of an unknown kind";
    }
    pace.setPrepare(nullptr);
    if (holding) {
        // What the driver was given is built before the state goes back.
        glFinish();
        held.restore();
    }
    report.seconds = pace.spent();
    if (!report.failure.empty()) std::fprintf(stderr, "%s\n", failureLine(report.failure).c_str());
    return report;
}
