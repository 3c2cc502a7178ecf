#pragma once
// Off-screen GLX 1.3 pbuffers with render-to-texture: a single-buffered RGBA 8
// / depth 24 pbuffer with a context of its own that shares objects with the
// context current at creation (the window's), and a 2D texture that shows the
// pbuffer's colour buffer. The texture gets its storage once; end() copies
// the front buffer into it while the pbuffer's context is still current.
//
// X errors during creation are trapped: a pbuffer that cannot be made has no
// handle, and then begin and end do nothing. Drawing binds the texture
// through the renderer.

#include <cstdint>
#include <functional>
#include <memory>

struct _XDisplay;

namespace Platform {

// Whether the connection can make such pbuffers (GLX 1.3 and a matching
// frame-buffer configuration).
bool pbuffersSupported(_XDisplay* dpy);

class GLXPBuffer {
public:
    GLXPBuffer();
    ~GLXPBuffer();
    GLXPBuffer(const GLXPBuffer&) = delete;
    GLXPBuffer& operator=(const GLXPBuffer&) = delete;

    // Makes the pbuffer, its context and its texture against the current
    // context; false (nothing made, the current context unchanged) when there
    // is no current context, the size is outside the configuration's limits
    // (or over 16384 on a side or 256 MiB), or the server refuses. The texture
    // is mipmapped (linear-mipmap-linear, automatic generation) when asked and
    // `generateMipmap` says the driver can; it gets the largest anisotropy
    // when `anisotropic`.
    // It is refused as well when one more pbuffer of that size would pass the
    // limits on all pbuffers together (withinLimits).
    bool create(int width, int height, bool mipmap, bool generateMipmap, bool anisotropic);

    // Whether one more pbuffer of the size keeps all of them within the
    // limits: at most maxCount() at once and maxPixels() pixels in all.
    static bool withinLimits(int width, int height);
    static int liveCount();
    static int64_t livePixels();
    static int maxCount();
    static int64_t maxPixels();
    // Frees everything; when the pbuffer is current the remembered window
    // context becomes current first.
    void destroy();
    bool exists() const;

    // The pbuffer's context becomes current, drawing and reading the front buffer.
    void begin();
    // When the pbuffer's context is current, its front buffer is copied into
    // the texture; then the remembered window context becomes current,
    // drawing and reading the back buffer.
    void end();
    // Keeps what drawing into the pbuffer can change: the colour, depth and
    // stencil values of its pixels, its texture's texels and its context's
    // state (attribute groups, matrices, bound program and buffers), until
    // restoreContents() puts them back and lets them go. Both are called with
    // another context current (the window's), which is current again when
    // they return. They move the pixels in bands of rows: `piece`, when given,
    // is called between pieces of about 2^18 pixels moved, with that context
    // current (for holding, with the bytes kept so far; false stops it); a
    // small pbuffer is one piece. Holding opens with a piece that moves no
    // pixels (told with 0 bytes): the context made current, its state kept,
    // and what holding, drawing into the pbuffer and putting it back each do
    // first in a context done there on one pixel, which changes nothing.
    // False, with nothing held, without a pbuffer, when its context's
    // attribute stacks are full or when `piece` stopped it.
    bool holdContents(const std::function<bool(int64_t bytes)>& piece = nullptr);
    void restoreContents(const std::function<void()>& piece = nullptr);
    // The bytes holdContents() keeps; 0 without a pbuffer.
    int64_t contentBytes() const;
    // The bytes of its colour, depth and stencil buffers, which the driver
    // may keep in memory only once they are drawn into or read; 0 without
    // a pbuffer.
    int64_t surfaceBytes() const;

    bool isCurrent() const;
    uint32_t texture() const;
    int width() const;
    int height() const;
    // The GLX drawable and context, for tests.
    unsigned long drawable() const;
    void* context() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace Platform
