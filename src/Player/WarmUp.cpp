#include "Player/WarmUp.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/Math.h"
#include "effects/RenderTargetEffect.h"
#include "effects/SceneEffect.h"
#include "effects/TrackResource.h"
#include "platform/gl_state.h"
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

std::function<void(int)>& probe() {
    static std::function<void(int)> p;
    return p;
}

// ---- the plan ----

// A node that can run: where it runs (its span cut by its parents' spans)
// and the kind of drawing it does.
struct Running {
    float lo = 0, hi = 0;
    size_t kind = 0;
};

// Kinds of drawing as far as the driver's compiled state can tell them apart:
// the class, the draw mode and the static parameters' stored form.
class Kinds {
public:
    size_t of(const EFX::Node& node) {
        std::ostringstream os;
        os << typeid(node).name() << '\n' << node.getDrawMode() << '\n';
        for (const auto& v : node.getVariables())
            if (v.second && v.second->getStatic()) {
                os << v.first << '\n';
                v.second->write(os);
            }
        return ids_.emplace(os.str(), ids_.size()).first->second;
    }
    size_t count() const { return ids_.size(); }

private:
    std::unordered_map<std::string, size_t> ids_;
};

void collectRunning(const EFX::Node& node, float lo, float hi, Kinds& kinds, std::vector<Running>& out) {
    for (const Core::Ref<Core::Node>& c : node.getChildren()) {
        const auto* child = dynamic_cast<const EFX::Node*>(c.get());
        if (!child) continue;
        const EFX::TimeInterval& span = child->getInterval();
        if (!(span.getStart() <= span.getEnd())) continue;  // contains no time (a NaN end neither)
        const float a = std::max(lo, span.getStart()), b = std::min(hi, span.getEnd());
        if (!(a <= b)) continue;  // never runs inside the track
        out.push_back({a, b, kinds.of(*child)});
        collectRunning(*child, a, b, kinds, out);
    }
}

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

// ---- the copy ----

// Every scene effect of the copy plays a copy of its scene: a scene's nodes
// (particles, controllers, chains) keep state from frame to frame.
void useSceneCopies(EFX::Node& node, std::map<const SG::Scene*, Core::Ref<SG::Scene>>& copies) {
    if (auto* effect = dynamic_cast<EFX::SceneEffect*>(&node))
        if (const Core::Ref<SG::Scene>& scene = effect->getScene()) {
            Core::Ref<SG::Scene>& copy = copies[scene.get()];
            if (!copy) copy = scene->copy();
            effect->setScene(copy);
        }
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<EFX::Node*>(c.get())) useSceneCopies(*child, copies);
}

// The render targets the track's effects name.
void renderTargetNames(const EFX::Node& node, std::vector<std::string>& names) {
    if (auto* effect = dynamic_cast<const EFX::RenderTargetEffect*>(&node)) names.push_back(effect->getTargetName());
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<const EFX::Node*>(c.get())) renderTargetNames(*child, names);
}

// Each node also holds itself through its parameters' owner links.
void clearOwnerLinks(EFX::Node& node) {
    for (const Core::Ref<Core::Node>& c : node.getChildren())
        if (auto* child = dynamic_cast<EFX::Node*>(c.get())) clearOwnerLinks(*child);
    node.clearOwners();
}

// The copied track and scenes, let go of when it goes.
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

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One line, whatever the message holds.
std::string oneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return s;
}

// Everything the warm-up changes, held before it draws and put back after,
// in the reverse order.
class HeldStartUp {
public:
    explicit HeldStartUp(Rend::Renderer& renderer)
        : renderer_(renderer), random_(Math::randomState()), records_(renderer.getRecords()) {}

    // Holds the window's OpenGL state and the render-target textures; throws
    // when something cannot be held (what was held stays held for restore()).
    void hold() {
        if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
        textures_.hold(kMaxHeldBytes);
    }

    // Holds the pbuffers that drawing can reach: those the track names as
    // render targets, and the one the renderer remembers, which a name no
    // pbuffer has begins again. Others are left untouched.
    void holdPBuffers(const std::vector<std::string>& targets) {
        std::vector<Core::Ref<Rend::PBuffer>> reached;
        const auto reach = [&](const Core::Ref<Rend::PBuffer>& p) {
            if (p && std::find(reached.begin(), reached.end(), p) == reached.end()) reached.push_back(p);
        };
        reach(renderer_.getRenderTarget());
        for (const std::string& name : targets) reach(renderer_.findPBuffer(name));
        if (reached.size() > kMaxHeldPBuffers)
            throw std::length_error("the track draws into " + std::to_string(reached.size()) + " pbuffers, more than " +
                                    std::to_string(kMaxHeldPBuffers));
        int64_t bytes = textures_.bytes();
        for (const Core::Ref<Rend::PBuffer>& p : reached) bytes += p->contentBytes();
        if (bytes > kMaxHeldBytes)
            throw std::length_error("the render targets to hold take " + std::to_string(bytes >> 20) + " MiB");
        for (const Core::Ref<Rend::PBuffer>& p : reached) {
            if (!p->holdContents()) throw std::runtime_error("pbuffer \"" + p->getName() + "\" cannot be held");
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
        for (auto p = pbuffers_.rbegin(); p != pbuffers_.rend(); ++p) (*p)->restoreContents();
        pbuffers_.clear();
        window_.restore();
        textures_.restore();
        Platform::clearGLErrors();
        renderer_.setRecords(records_);
        Math::seedRandom(random_);
    }

private:
    Rend::Renderer& renderer_;
    const uint32_t random_;
    const Rend::Renderer::Records records_;
    Platform::HeldGLState window_;
    Rend::HeldRenderTargetTextures textures_;
    std::vector<Core::Ref<Rend::PBuffer>> pbuffers_;
};

} // namespace

WarmUpPlan planWarmUp(const EFX::Track& track) {
    WarmUpPlan plan;
    const float t0 = track.getInterval().getStart(), t1 = track.getInterval().getEnd();
    if (!(t0 <= t1)) return plan;
    Kinds kinds;
    std::vector<Running> running;
    collectRunning(track, t0, t1, kinds, running);

    std::vector<float> cuts{t0, t1};
    cuts.reserve(2 * running.size() + 2);
    for (const Running& r : running) cuts.insert(cuts.end(), {r.lo, r.hi});
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    plan.stretches = cuts.size() - 1;

    // Sweep the stretches in order: a node runs in (a, b) when it starts at
    // or before a and ends after it.
    std::vector<const Running*> byStart, byEnd;
    for (const Running& r : running) {
        byStart.push_back(&r);
        byEnd.push_back(&r);
    }
    std::sort(byStart.begin(), byStart.end(), [](const Running* x, const Running* y) { return x->lo < y->lo; });
    std::sort(byEnd.begin(), byEnd.end(), [](const Running* x, const Running* y) { return x->hi < y->hi; });
    std::vector<uint32_t> live(kinds.count(), 0);
    uint64_t set = 0;
    std::unordered_set<uint64_t> seen;
    size_t started = 0, ended = 0;
    for (size_t s = 0; s + 1 < cuts.size(); ++s) {
        const float a = cuts[s], b = cuts[s + 1];
        for (; started < byStart.size() && byStart[started]->lo <= a; ++started)
            if (live[byStart[started]->kind]++ == 0) set += kindWord(byStart[started]->kind);
        for (; ended < byEnd.size() && byEnd[ended]->hi <= a; ++ended)
            if (--live[byEnd[ended]->kind] == 0) set -= kindWord(byEnd[ended]->kind);
        if (seen.insert(set).second) plan.times.push_back(justAfter(a, b));
    }
    return plan;
}

void setWarmUpProbe(std::function<void(int frame)> p) { probe() = std::move(p); }

WarmUpReport runWarmUp(Rend::Renderer& renderer, const EFX::TrackResource& resource, const WarmUpFrame& frame,
                       const WarmUpProgress& progress, const WarmUpSettings& settings) {
    WarmUpReport report;
    report.ran = true;
    const Clock::time_point start = Clock::now();
    report.began = start;
    HeldStartUp held(renderer);
    try {
        held.hold();
        Copy copy;
        copy.track = resource.copyTrack();
        if (!copy.track) throw std::runtime_error("the track could not be copied");
        // Start-up initialises the track once more after reading it.
        copy.track->initTree();
        useSceneCopies(*copy.track, copy.scenes);
        std::vector<std::string> targets;
        renderTargetNames(*copy.track, targets);
        held.holdPBuffers(targets);
        if (probe()) probe()(-1);

        const WarmUpPlan plan = planWarmUp(*copy.track);
        report.stretches = plan.stretches;
        report.planned = plan.times.size();
        // The driver's compiled state does not depend on the size drawn at.
        const int divisor = std::max(1, settings.sizeDivisor);
        const int width = renderer.getWindowWidth(), height = renderer.getWindowHeight();
        for (size_t i = 0; i < plan.times.size(); ++i) {
            const double spent = secondsSince(start);
            if (i > 0 && spent >= settings.budgetSeconds) {
                report.cutShort = true;
                break;
            }
            renderer.setViewportSize(std::max(1, width / divisor), std::max(1, height / divisor));
            frame(*copy.track, plan.times[i]);
            if (probe()) probe()(static_cast<int>(i));
            renderer.setRenderTarget("screen");
            ++report.drawn;
            if (progress) {
                const double done = std::max(double(report.drawn) / double(plan.times.size()),
                                             secondsSince(start) / settings.budgetSeconds);
                // The bar's frame sees the window as start-up left it.
                held.showStartUpState();
                renderer.setViewportSize(width, height);
                progress(static_cast<float>(std::min(1.0, done)));
            }
        }
        // What the driver was given is built before the state goes back.
        glFinish();
    } catch (const std::exception& e) {
        report.failure = e.what();
        if (report.failure.empty()) report.failure = typeid(e).name();
    } catch (...) {
        report.failure = "an exception of an unknown kind";
    }
    held.restore();
    report.seconds = secondsSince(start);
    if (!report.failure.empty())
        std::fprintf(stderr, "warm-up stopped, start-up goes on without it: %s\n", oneLine(report.failure).c_str());
    return report;
}
