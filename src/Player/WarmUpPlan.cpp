#include "Player/WarmUpPlan.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "effects/Effect.h"
#include "effects/RenderTargetEffect.h"
#include "effects/TrackResource.h"

namespace {

constexpr uint32_t kNoEffect = UINT32_MAX;  // the class of a node that is no effect

// A node that can run: where it runs (its span cut by its parents' spans)
// and the kind of drawing it does.
struct Running {
    const EFX::Node* node = nullptr;
    float lo = 0, hi = 0;
    uint32_t kind = 0;
    uint32_t type = kNoEffect;  // its class, numbered in the order met
    const EFX::RenderTargetEffect* target = nullptr;  // the node, when it is a render-target effect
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

} // namespace

struct WarmUpPlanner::Impl {
    Impl(const EFX::Track& track, std::function<void()> checker) : check_(std::move(checker)) {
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
    // The plan's next frame, false at its end.
    bool next(PlannedFrame& frame) {
        for (; stretch_ + 1 < cuts_.size(); ++stretch_) {
            if (stretch_ % 1024 == 1023) check();
            const float a = cuts_[stretch_], b = cuts_[stretch_ + 1];
            for (; started_ < byStart_.size() && byStart_[started_]->lo <= a; ++started_) {
                Running& r = *byStart_[started_];
                if (++kinded_ % 256 == 0) check();
                r.kind = kinds_.of(*r.node);
                if (r.kind >= live_.size()) live_.resize(r.kind + 1, 0);
                if (live_[r.kind]++ == 0) set_ += kindWord(r.kind);
                r.target = dynamic_cast<const EFX::RenderTargetEffect*>(r.node);
                if (r.target) liveTargets_.push_back(r.target);
                // Sequences draw nothing of their own.
                if (!dynamic_cast<const EFX::Effect*>(r.node)) continue;
                r.type = types_.emplace(&typeid(*r.node), uint32_t(types_.size())).first->second;
                if (r.type >= typeLive_.size()) typeLive_.resize(r.type + 1, 0);
                if (typeLive_[r.type]++ == 0 && !typeSeen_.count(r.type)) typeFresh_.insert(r.type);
            }
            for (; ended_ < byEnd_.size() && byEnd_[ended_]->hi <= a; ++ended_) {
                const Running& r = *byEnd_[ended_];
                if (--live_[r.kind] == 0) set_ -= kindWord(r.kind);
                if (r.target)
                    if (const auto at = std::find(liveTargets_.begin(), liveTargets_.end(), r.target);
                        at != liveTargets_.end())
                        liveTargets_.erase(at);
                if (r.type != kNoEffect && --typeLive_[r.type] == 0) typeFresh_.erase(r.type);
            }
            // A stretch whose set was seen runs only classes that ran before.
            if (seen_.insert(set_).second) {
                frame.t = justAfter(a, b);
                frame.fresh = static_cast<int>(typeFresh_.size());
                frame.targets.clear();
                for (const EFX::RenderTargetEffect* target : liveTargets_) {
                    const std::string& name = target->getTargetName();
                    if (name != "screen" &&
                        std::find(frame.targets.begin(), frame.targets.end(), name) == frame.targets.end())
                        frame.targets.push_back(name);
                }
                typeSeen_.insert(typeFresh_.begin(), typeFresh_.end());
                typeFresh_.clear();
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

    void check() {
        if (check_) check_();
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

    std::function<void()> check_;
    std::vector<Running> running_;
    std::vector<const EFX::RenderTargetEffect*> targets_;
    std::vector<const EFX::RenderTargetEffect*> liveTargets_;  // those running now
    std::vector<float> cuts_;
    std::vector<Running*> byStart_, byEnd_;
    Kinds kinds_;
    std::vector<uint32_t> live_;
    uint64_t set_ = 0;
    std::unordered_set<uint64_t> seen_;
    // The classes of the running nodes: how many of each run now, those run
    // at a time of the plan, and those running now that were not.
    std::unordered_map<const std::type_info*, uint32_t> types_;
    std::vector<uint32_t> typeLive_;
    std::unordered_set<uint32_t> typeSeen_, typeFresh_;
    size_t stretch_ = 0, started_ = 0, ended_ = 0, visited_ = 0, kinded_ = 0;
};


WarmUpPlanner::WarmUpPlanner(const EFX::Track& track, std::function<void()> check)
    : impl_(new Impl(track, std::move(check))) {}

WarmUpPlanner::~WarmUpPlanner() = default;

size_t WarmUpPlanner::stretches() const { return impl_->stretches(); }

const std::vector<const EFX::RenderTargetEffect*>& WarmUpPlanner::targets() const { return impl_->targets(); }

bool WarmUpPlanner::next(PlannedFrame& frame) { return impl_->next(frame); }

bool WarmUpPlanner::finished() const { return impl_->finished(); }

std::unordered_set<const Core::Node*> WarmUpPlanner::runningAt(const float* from, const float* to) const {
    return impl_->runningAt(from, to);
}

WarmUpPlan planWarmUp(const EFX::Track& track) {
    WarmUpPlanner planner(track);
    WarmUpPlan plan;
    plan.stretches = planner.stretches();
    for (PlannedFrame frame; planner.next(frame);) {
        plan.times.push_back(frame.t);
        plan.fresh.push_back(frame.fresh);
    }
    return plan;
}
