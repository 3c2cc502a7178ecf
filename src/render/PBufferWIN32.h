#pragma once
// The pbuffer of the window system: a GLX pbuffer with its own context and
// render-to-texture through the platform layer. Every operation does nothing
// (bindTexture answers false) unless the pbuffer, render-texture and
// make-current-read entries of the extension table are all available.

#include "platform/glx_pbuffer.h"
#include "render/PBuffer.h"

namespace Rend {

class PBufferWIN32 : public PBuffer {
public:
    PBufferWIN32() = default;
    ~PBufferWIN32() override;

    // Records the requested size and mipmap flag, then makes the pbuffer
    // sharing objects with the current context; a pbuffer that cannot be made
    // has no handle.
    void create(int width, int height, bool mipmap) override;
    // Pbuffers refused by the limits on all pbuffers together are told on
    // one line for all: how many, the limits and the first one refused. This
    // writes it on standard error for those refused since it was last
    // called, and nothing when there were none.
    static void reportRefused();
    void destroy() override;
    void begin() override;
    void end() override;
    bool bindTexture() override;
    void releaseTexture() override;
    bool holdContents(const std::function<bool(int64_t bytes)>& piece = nullptr) override;
    void restoreContents(const std::function<void()>& piece = nullptr) override;
    bool isCurrent() const override { return surface_.isCurrent(); }
    int64_t contentBytes() const override { return surface_.contentBytes(); }
    int64_t surfaceBytes() const override { return surface_.surfaceBytes(); }

    bool hasHandle() const { return surface_.exists(); }
    uint32_t getTextureName() const { return surface_.texture(); }
    const Platform::GLXPBuffer& surface() const { return surface_; }

private:
    static bool available();

    Platform::GLXPBuffer surface_;
};

} // namespace Rend
