#include "Player/HeldStartUp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/Math.h"
#include "effects/RenderTargetEffect.h"

std::string oneDecimal(double value, bool up) {
    const double tenths = up ? std::ceil(value * 10 - 1e-9) : std::floor(value * 10 + 1e-9);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", tenths / 10);
    return text;
}

namespace {

std::string mebibytes(int64_t bytes, bool up) { return oneDecimal(double(bytes) / double(1 << 20), up); }

LeftOut tooLong(const HoldPrice& price, double seconds) {
    return LeftOut{"holding the render targets it would draw into and putting them back takes about " +
                   oneDecimal(price.whole(), true) + " s, more than the " + oneDecimal(seconds, false) +
                   " s it may take"};
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    const auto middle = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    if (v.size() % 2) return *middle;
    return 0.5 * (*middle + *std::max_element(v.begin(), middle));
}

// The rate at which half of the bytes moved at that rate or less: pieces
// count by their bytes, so a short last band counts little.
double medianRate(std::vector<std::pair<double, int64_t>> rates) {
    std::sort(rates.begin(), rates.end());
    int64_t total = 0;
    for (const auto& r : rates) total += r.second;
    int64_t below = 0;
    for (const auto& r : rates) {
        below += r.second;
        if (2 * below >= total) return r.first;
    }
    return 0;
}

} // namespace

// ---- the price of holding ----

void HoldPrice::opened(double seconds) {
    taken_ += seconds;
    openings_.push_back(seconds);
}

void HoldPrice::moved(int64_t bytes, double seconds) {
    taken_ += seconds;
    moved_ += bytes;
    if (bytes > 0) rates_.emplace_back(seconds / double(bytes), bytes);
}

double HoldPrice::price(bool settledOnly) const {
    // A median is used once it is settled, or once no more of its kind will
    // come; before, a projection that rests on it counts nothing of it.
    const bool openingKnown = !settledOnly || openings_.size() >= kSettled || openings_.size() >= pbuffers_;
    const bool rateKnown = !settledOnly || rates_.size() >= kSettled || moved_ >= bytes_;
    const double opening = openingKnown ? median(openings_) : 0.0, rate = rateKnown ? medianRate(rates_) : 0.0;
    const double unopened = pbuffers_ > openings_.size() ? double(pbuffers_ - openings_.size()) : 0.0;
    const double unmoved = bytes_ > moved_ ? double(bytes_ - moved_) : 0.0;
    return taken_ + unopened * opening + unmoved * rate + kPutBack * double(bytes_) * rate;
}

double HoldPrice::whole() const { return price(false); }

bool HoldPrice::over(double seconds) const { return price(true) > seconds; }

double HoldPrice::putBack() const { return kPutBack * double(bytes_) * medianRate(rates_); }

// ---- what the warm-up holds ----

HeldStartUp::HeldStartUp(Rend::Renderer& renderer, std::function<double()> clock, std::function<void()> pieceDone)
    : renderer_(renderer), clock_(std::move(clock)), pieceDone_(std::move(pieceDone)),
      random_(Math::randomState()), records_(renderer.getRecords()) {}

void HeldStartUp::hold() {
    if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
    parameters_.hold(clock_);
    uniforms_.hold(renderer_, clock_);
    watch_.emplace(static_cast<Rend::DrawingWatcher&>(*this));
}

std::vector<Core::Ref<Rend::PBuffer>> HeldStartUp::reachedPBuffers(
    const std::vector<const EFX::RenderTargetEffect*>& targets) const {
    std::vector<Core::Ref<Rend::PBuffer>> reached;
    const auto reach = [&](const Core::Ref<Rend::PBuffer>& p) {
        if (p && std::find(reached.begin(), reached.end(), p) == reached.end()) reached.push_back(p);
    };
    reach(renderer_.getRenderTarget());
    // There are few pbuffers, and tracks may name many targets.
    std::vector<Core::Ref<Rend::PBuffer>> named;
    for (const Core::Ref<Rend::PBuffer>& p : renderer_.getPBuffers())
        if (p && renderer_.findPBuffer(p->getName()) == p) named.push_back(p);
    for (const EFX::RenderTargetEffect* target : targets)
        for (const Core::Ref<Rend::PBuffer>& p : named)
            if (p->getName() == target->getTargetName()) reach(p);
    return reached;
}

HoldPrice HeldStartUp::weigh(const std::vector<Core::Ref<Rend::PBuffer>>& reached, int64_t memory, int64_t& taken) {
    int64_t pixels = 0, surfaces = 0;
    for (const Core::Ref<Rend::PBuffer>& p : reached) {
        pixels += p->contentBytes();
        surfaces += p->surfaceBytes();
    }
    const auto tooMuch = [&](int64_t bytes) {
        if (bytes > kMaxWarmUpHeldBytes)
            return LeftOut{"the render targets it would hold take " + mebibytes(bytes, true) + " MiB, more than the " +
                           std::to_string(kMaxWarmUpHeldBytes >> 20) + " MiB it holds"};
        return LeftOut{"holding the render targets it would draw into takes " + mebibytes(bytes + surfaces, true) +
                       " MiB of memory, more than the " + mebibytes(memory, false) + " MiB it may take"};
    };
    // The textures are held within what the pbuffers leave: when they would
    // take more (or the pbuffers alone do), holding tells what they take and
    // holds nothing.
    const double began = clock_();
    try {
        textures_.hold(std::min(kMaxWarmUpHeldBytes, memory - surfaces) - pixels);
    } catch (const Rend::RenderTargetTexturesTooLarge& e) {
        throw tooMuch(e.bytes + pixels);
    }
    if (pieceDone_) pieceDone_();
    HoldPrice price(textures_.bytes() + pixels, reached.size());
    // The textures are a piece of their own.
    price.moved(textures_.bytes(), clock_() - began);
    taken = textures_.bytes() + pixels + surfaces;
    return price;
}

void HeldStartUp::holdInPieces(const std::vector<Core::Ref<Rend::PBuffer>>& reached, HoldPrice& price, double seconds,
                               const std::function<void()>& between) {
    std::optional<LeftOut> stop;
    std::exception_ptr failed;
    // Each piece is timed on its own, without what `between` does.
    double began = clock_();
    int64_t kept = 0;      // bytes of the pbuffer being held, kept so far
    double pixels = 0;     // what its pieces after the opening took
    // After a piece: false once holding no longer fits.
    const auto ended = [&](int64_t bytes, bool opening) {
        if (pieceDone_) pieceDone_();
        const double took = clock_() - began;
        if (opening) {
            price.opened(took);
        } else {
            price.moved(bytes - kept, took);
            pixels += took;
        }
        kept = bytes;
        if (price.over(seconds)) {
            stop = tooLong(price, seconds);
            return false;
        }
        between();
        began = clock_();
        return true;
    };
    // Nothing thrown crosses the pbuffer layer: it is kept for after. Its
    // first word for a pbuffer, with nothing kept yet, ends the opening.
    const auto piece = [&](int64_t bytes) {
        try {
            return ended(bytes, bytes == 0);
        } catch (...) {
            failed = std::current_exception();
            return false;
        }
    };
    const auto stopped = [&] {
        if (failed) std::rethrow_exception(failed);
        throw *stop;
    };
    for (const Core::Ref<Rend::PBuffer>& p : reached) {
        kept = 0;
        pixels = 0;
        if (!p->holdContents(piece)) {
            if (stop || failed) stopped();
            throw std::runtime_error("a pbuffer cannot be held: " + p->getName());
        }
        pbuffers_.push_back(p);
        // Its last piece ends with holdContents().
        const bool fits = ended(p->contentBytes(), false);
        pixelSeconds_[p->getName()] = pixels;
        if (!fits) stopped();
    }
    // With nothing held there is nothing to weigh after each piece.
    if (reached.empty() && price.over(seconds)) throw tooLong(price, seconds);
    putBack_ = price.putBack();
}

int64_t HeldStartUp::holdTargets(const std::vector<const EFX::RenderTargetEffect*>& targets, int64_t memory,
                                 double seconds, const std::function<void()>& between) {
    const std::vector<Core::Ref<Rend::PBuffer>> reached = reachedPBuffers(targets);
    int64_t taken = 0;
    HoldPrice price = weigh(reached, memory, taken);
    holdInPieces(reached, price, seconds, between);
    return taken;
}

std::optional<double> HeldStartUp::targetSeconds(const std::string& name) const {
    const auto found = pixelSeconds_.find(name);
    if (found == pixelSeconds_.end()) return std::nullopt;
    return found->second;
}

double HeldStartUp::holdingSeconds() const { return parameters_.seconds() + uniforms_.seconds() + putBack_; }

void HeldStartUp::showStartUpState() {
    window_.restore();
    if (!window_.hold()) throw std::runtime_error("the window's attribute stacks are full");
}

void HeldStartUp::showWithin(const std::function<void()>& bar) {
    const Core::Ref<Rend::PBuffer> target = renderer_.getRenderTarget();
    const bool inTarget = target && target->isCurrent();
    if (inTarget) target->end();
    Platform::HeldGLState frame;
    std::exception_ptr failed;
    if (frame.hold()) {
        // The renderer tells the window's size, not the frame's viewport, as
        // for a bar frame between frames.
        const Rend::Renderer::Records frameRecords = renderer_.getRecords();
        Rend::Renderer::Records shown = frameRecords;
        shown.windowWidth = records_.windowWidth;
        shown.windowHeight = records_.windowHeight;
        renderer_.setRecords(shown);
        Platform::plainDrawing(records_.windowWidth, records_.windowHeight);
        try {
            bar();
        } catch (...) {
            failed = std::current_exception();
        }
        renderer_.setRecords(frameRecords);
        frame.restore();
    }
    if (inTarget) target->begin();
    if (failed) std::rethrow_exception(failed);
}

void HeldStartUp::restore(const std::function<void()>& piece) {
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
