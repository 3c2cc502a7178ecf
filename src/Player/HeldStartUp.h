#pragma once
// What the warm-up changes, held before it draws and put back after, and what
// holding its render targets is expected to cost.
// - Held at once: the window's OpenGL state, the renderer's records and the
//   random generator; as drawing first reaches them, the texture objects'
//   parameters and the programs' uniforms (it watches drawing while it holds).
// - Held before the frames, whole: the render-target textures and the
//   pbuffers the track's render-target effects name. What they take is
//   weighed first (bytes and memory); holding is then timed piece by piece
//   and stops once holding and putting back, as priced, no longer fit the
//   time they may take. A track stopped either way runs without the warm-up.
// - Put back in the reverse order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Countable.h"
#include "platform/gl_state.h"
#include "render/DrawingWatcher.h"
#include "render/HeldObjects.h"
#include "render/PBuffer.h"
#include "render/RenderTargetTextures.h"
#include "render/Renderer.h"

namespace EFX {
class RenderTargetEffect;
}

// The most the warm-up holds of the pbuffers' pixels and the render-target
// textures' texels, together, in bytes.
constexpr int64_t kMaxWarmUpHeldBytes = int64_t(256) << 20;

// Thrown when the track's render targets take more than the warm-up may give
// them: it is left out, and start-up says why.
struct LeftOut {
    std::string why;
};

// `value` with one decimal, rounded up or down: a figure said to be more than
// a limit never reads as no more than it.
std::string oneDecimal(double value, bool up);

// What holding the render targets and putting them back takes, priced from
// what holding has taken so far.
// - A pbuffer costs a fixed part, its opening (the context switches and the
//   driver's first work in its context: PBuffer::holdContents), and a part
//   for each byte its pieces move. The render-target textures are one piece.
// - Putting back moves every byte again, kPutBack times as slowly; its
//   fixed costs were paid by the openings.
// - A pbuffer not yet opened is priced at the median opening so far, a byte
//   not yet moved at the median rate of the bytes moved so far.
class HoldPrice {
public:
    // Putting a byte back takes about this many times holding it: the driver
    // draws written pixels through its pipeline, read ones it copies.
    static constexpr double kPutBack = 3.0;
    // Holding stops on a price only once what it rests on was seen this many
    // times: a single slow piece does not decide alone.
    static constexpr size_t kSettled = 3;

    HoldPrice(int64_t bytes, size_t pbuffers) : bytes_(bytes), pbuffers_(pbuffers) {}
    void opened(double seconds);
    void moved(int64_t bytes, double seconds);

    // Holding so far, the rest of it, and putting everything back.
    double whole() const;
    // Whether holding costs more than `seconds` already, counting of the rest
    // only what rests on kSettled samples or more. Once all is held, the
    // same as whole() > seconds.
    bool over(double seconds) const;
    // Putting back, as far as it is known.
    double putBack() const;
    double taken() const { return taken_; }

private:
    double price(bool settledOnly) const;

    int64_t bytes_, moved_ = 0;
    size_t pbuffers_;
    double taken_ = 0;
    std::vector<double> openings_;                     // seconds
    std::vector<std::pair<double, int64_t>> rates_;    // seconds per byte, and the bytes moved at it
};

class HeldStartUp : private Rend::DrawingWatcher {
public:
    // `clock` times everything (seconds); `pieceDone` is called after each
    // piece of holding the render targets, before it is weighed.
    HeldStartUp(Rend::Renderer& renderer, std::function<double()> clock, std::function<void()> pieceDone);

    // Holds the window's OpenGL state, and from now on the texture objects'
    // parameters and the programs' uniforms as drawing reaches them; throws
    // when something cannot be held (what was held stays held for restore()).
    void hold();

    // Holds the render targets drawing can reach: the render-target textures
    // and the pbuffers reachedPBuffers() finds. Throws LeftOut, holding none
    // of them, when they take more than kMaxWarmUpHeldBytes, or more memory
    // than `memory` with the pbuffers' own buffers; holding stops, with
    // LeftOut, once holding them and putting them back is priced at more
    // than `seconds`. `between` is called between the pieces (it may throw
    // to end the warm-up). Gives the memory they take.
    int64_t holdTargets(const std::vector<const EFX::RenderTargetEffect*>& targets, int64_t memory, double seconds,
                        const std::function<void()>& between);

    // What a frame drawing into the pbuffer named `name` pays for it besides
    // its effects: the switch to its context and back, a clear and a copy
    // into its texture, about what holding its pixels took. None for a name
    // no held pbuffer has.
    std::optional<double> targetSeconds(const std::string& name) const;
    // What putting back is expected to take: about what holding the texture
    // objects and the programs took, and the render targets' put-back price.
    double holdingSeconds() const;

    // The window's state as the warm-up found it, for a loading-bar frame
    // between frames.
    void showStartUpState();
    // Runs `bar`, a loading-bar frame in the middle of a frame of the copy,
    // in the window over a plain state (gl_state.h) with the renderer telling
    // the window's size, and then puts back the window's state as the frame
    // left it, the renderer's records and the pbuffer it was drawing into.
    // The pbuffer's picture reaches its texture meanwhile, as at the end of
    // its drawing; both are held. Nothing when the window's attribute stacks
    // are full.
    void showWithin(const std::function<void()>& bar);

    // Puts everything back; `piece` is called between the pieces of the
    // pbuffers' pixels, with the window's context current.
    void restore(const std::function<void()>& piece);

private:
    // The pbuffers that the track's running render-target effects name (the
    // first pbuffer of each name, as the renderer finds them) and the one the
    // renderer remembers, which a name no pbuffer has begins again.
    std::vector<Core::Ref<Rend::PBuffer>> reachedPBuffers(
        const std::vector<const EFX::RenderTargetEffect*>& targets) const;
    // Holds the render-target textures within what the pbuffers leave of the
    // bounds; throws LeftOut when they, with the pbuffers, would take more.
    // Gives the price of holding everything, the textures counted in.
    HoldPrice weigh(const std::vector<Core::Ref<Rend::PBuffer>>& reached, int64_t memory, int64_t& taken);
    // Holds the pbuffers piece by piece, each piece timed and priced.
    void holdInPieces(const std::vector<Core::Ref<Rend::PBuffer>>& reached, HoldPrice& price, double seconds,
                      const std::function<void()>& between);

    void textureMade(unsigned target, uint32_t name) override { parameters_.textureMade(target, name); }
    void textureBound(unsigned target, uint32_t name) override { parameters_.textureBound(target, name); }
    void programBound(Rend::GLSLProgram& program) override { uniforms_.programBound(program); }

    Rend::Renderer& renderer_;
    std::function<double()> clock_;
    std::function<void()> pieceDone_;
    const uint32_t random_;
    const Rend::Renderer::Records records_;
    Platform::HeldGLState window_;
    Rend::HeldTextureParameters parameters_;
    Rend::HeldUniforms uniforms_;
    Rend::HeldRenderTargetTextures textures_;
    std::vector<Core::Ref<Rend::PBuffer>> pbuffers_;
    std::unordered_map<std::string, double> pixelSeconds_;  // by pbuffer name: what holding its pixels took
    double putBack_ = 0;
    std::optional<Rend::DrawingWatch> watch_;
};
