#pragma once
// Selects where the following drawing goes, the window ("screen") or a named
// pbuffer, and clears the selected target's buffers by "ClearMask".

#include <string>

#include "effects/Effect.h"

namespace EFX {

class RenderTargetEffect : public Effect {
public:
    // "Color", "Accum", "Depth", "Stencil", "ClearMask", "RenderTarget".
    RenderTargetEffect();

    // Keeps the name of "RenderTarget".
    void init() override;
    void cleanup() override {}
    // Selects the target; when the mask is not 0, sets the four clear values
    // and clears (1 colour, 2 depth, 4 stencil, 8 accumulation).
    void render(Rend::Renderer* renderer, float t) override;

    const std::string& getTargetName() const { return target_; }
    // "ClearMask" at t.
    int getClearMask(float t) const { return evalInt("ClearMask", t); }

private:
    std::string target_;
};

} // namespace EFX
