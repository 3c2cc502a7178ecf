/*
 * A track step that switches the renderer's target to the name kept at init. Unless the mask is 0,
 * it then sets all four clear values from its variables and clears the buffers that the mask
 * selects.
 */
#include "effects/RenderTargetEffect.h"

#include "render/Renderer.h"

namespace EFX {

RenderTargetEffect::RenderTargetEffect() {
    declare<Core::Vector4Variable>("Color", "RGBA Color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::Vector4Variable>("Accum", "RGBA Accumulation color", 0, 1.0f, 1.0f, 1.0f, 1.0f);
    declare<Core::FloatVariable>("Depth", "Depth clear value", 0, 1.0f);
    declare<Core::IntegerVariable>("Stencil", "Stencil clear value", 0, 0);
    // By the mask's encoding (1 colour, 2 depth, 4 stencil, 8 accumulation), the default of 2
    // clears depth only.
    declare<Core::IntegerVariable>("ClearMask", "Buffer clear mask", 0, 2);
    declare<Core::StringVariable>("RenderTarget", "render target", kStatic | kReinit, std::string("screen"));
}

void RenderTargetEffect::init() { target_ = evalString("RenderTarget", 0.0f); }

void RenderTargetEffect::render(Rend::Renderer* renderer, float t) {
    Rend::Renderer* r = renderer ? renderer : Rend::Renderer::current();
    if (!r) return;
    const int mask = evalInt("ClearMask", t);
    // The target is switched before the mask test, so a mask of 0 still redirects the drawing that
    // follows, without clearing it.
    r->setRenderTarget(target_);
    if (mask == 0) return;
    const Math::Vector4 colour = evalVector4("Color", t);
    const Math::Vector4 accum = evalVector4("Accum", t);
    const float depth = evalFloat("Depth", t);
    const int stencil = evalInt("Stencil", t);
    r->setClearColor(colour.x, colour.y, colour.z, colour.w);
    r->setClearDepth(depth);
    r->setClearStencil(stencil);
    r->setClearAccum(accum.x, accum.y, accum.z, accum.w);
    r->clear(mask);
}

} // namespace EFX
