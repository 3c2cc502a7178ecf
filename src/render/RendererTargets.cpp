// The renderer's pbuffer list, its render target and texture filters.

#include "render/PBufferWIN32.h"
#include "render/Renderer.h"
#include "render/Texture.h"

namespace Rend {

Core::Ref<PBuffer> Renderer::createPBuffer(const std::string& name, int width, int height, bool mipmap) {
    Core::Ref<PBuffer> p(new PBufferWIN32());
    p->setName(name);  // named first: a pbuffer refused by the limits is reported by name
    p->create(width, height, mipmap);
    pbuffers_.push_back(p);
    return p;
}

Core::Ref<PBuffer> Renderer::findPBuffer(const std::string& name) const {
    for (const Core::Ref<PBuffer>& p : pbuffers_)
        if (p->getName() == name) return p;
    return Core::Ref<PBuffer>();
}

void Renderer::setRenderTarget(const std::string& name) {
    if (records_.renderTarget) records_.renderTarget->end();
    if (name == "screen") return;
    records_.renderTarget = findPBuffer(name); // a name no pbuffer has keeps the remembered one
    if (records_.renderTarget) records_.renderTarget->begin();
}

void Renderer::setTextureFilter(int target, int code) { applyTextureFilter(target, code); }

} // namespace Rend
