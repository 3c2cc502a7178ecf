#include "platform/glx_pbuffer.h"

#include <GL/glew.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/gl_state.h"

namespace Platform {

namespace {

constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxBytes = int64_t(256) << 20;
// What all pbuffers together may hold: each costs a context and its buffers
// whatever its size, so their number is bounded as well as their pixels.
constexpr int kMaxPBuffers = 32;
constexpr int64_t kMaxPBufferPixels = int64_t(64) << 20;  // e.g. four of 4096 x 4096

// The pbuffers that exist now, and their pixels.
int g_liveCount = 0;
int64_t g_livePixels = 0;

// Collects the X protocol errors of the calls made while it lives instead of
// letting the default handler end the process.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy) : dpy_(dpy) {
        XSync(dpy_, False);
        errors() = 0;
        previous_ = XSetErrorHandler(handler);
    }
    ~ErrorTrap() { finish(); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server's answers; true when none was an error.
    bool finish() {
        if (dpy_) {
            XSync(dpy_, False);
            XSetErrorHandler(previous_);
            dpy_ = nullptr;
        }
        return errors() == 0;
    }

private:
    static int& errors() {
        static int n = 0;
        return n;
    }
    static int handler(Display*, XErrorEvent*) {
        ++errors();
        return 0;
    }
    Display* dpy_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

GLXFBConfig chooseConfig(Display* dpy, int screen) {
    const int attrs[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT,
                         GLX_RENDER_TYPE, GLX_RGBA_BIT,
                         GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                         GLX_DEPTH_SIZE, 24,
                         GLX_DOUBLEBUFFER, False,
                         None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(dpy, screen, attrs, &count);
    if (!configs) return nullptr;
    // Prefer a configuration without a visual or whose visual is as deep as
    // its colour buffer: software rasterisers put a single-buffered front
    // buffer on the server with the visual's depth, and a 24-bit visual
    // under a 32-bit buffer makes that fail.
    GLXFBConfig chosen = count > 0 ? configs[0] : nullptr;
    for (int i = 0; i < count; ++i) {
        int bufferSize = 0, samples = 0;
        glXGetFBConfigAttrib(dpy, configs[i], GLX_BUFFER_SIZE, &bufferSize);
        glXGetFBConfigAttrib(dpy, configs[i], GLX_SAMPLES, &samples);
        XVisualInfo* vi = glXGetVisualFromFBConfig(dpy, configs[i]);
        const bool matches = !vi || vi->depth == bufferSize;
        if (vi) XFree(vi);
        if (matches && samples == 0) {
            chosen = configs[i];
            break;
        }
    }
    XFree(configs);
    return chosen;
}

bool glx13(Display* dpy) {
    int major = 0, minor = 0;
    if (!glXQueryVersion(dpy, &major, &minor)) return false;
    return major > 1 || (major == 1 && minor >= 3);
}

int screenOf(Display* dpy, GLXContext ctx) {
    int screen = DefaultScreen(dpy);
    if (glXQueryContext(dpy, ctx, GLX_SCREEN, &screen) != Success) screen = DefaultScreen(dpy);
    return screen;
}

bool sizeFits(Display* dpy, GLXFBConfig config, int width, int height) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    if (int64_t(width) * height * 4 > kMaxBytes) return false;
    int maxW = 0, maxH = 0, maxPixels = 0;
    glXGetFBConfigAttrib(dpy, config, GLX_MAX_PBUFFER_WIDTH, &maxW);
    glXGetFBConfigAttrib(dpy, config, GLX_MAX_PBUFFER_HEIGHT, &maxH);
    glXGetFBConfigAttrib(dpy, config, GLX_MAX_PBUFFER_PIXELS, &maxPixels);
    // Some servers state no pixel limit (0): the side limits then hold alone.
    return width <= maxW && height <= maxH && (maxPixels <= 0 || int64_t(width) * height <= maxPixels);
}

// The context current on this thread when it was made, made current again
// by makeCurrent().
class CallerContext {
public:
    CallerContext()
        : dpy_(glXGetCurrentDisplay()), draw_(glXGetCurrentDrawable()), read_(glXGetCurrentReadDrawable()),
          context_(glXGetCurrentContext()) {}
    void makeCurrent() const {
        if (dpy_ && context_) glXMakeContextCurrent(dpy_, draw_, read_, context_);
    }

private:
    Display* dpy_;
    GLXDrawable draw_, read_;
    GLXContext context_;
};

} // namespace

// What holdContents() keeps: the pixels as 32-bit words each (RGBA bytes;
// depth as a float, or 24-bit depth with 8-bit stencil), the texture's RGBA
// texels and the context's state.
struct PBufferContents {
    HeldGLState state;
    std::vector<uint32_t> texels, colour, depth;
    GLenum depthFormat = 0, depthType = 0;  // 0: no depth buffer
};

bool GLXPBuffer::withinLimits(int width, int height) {
    // A size refused on its own is not the limits' concern.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || int64_t(width) * height * 4 > kMaxBytes)
        return true;
    return g_liveCount < kMaxPBuffers && g_livePixels + int64_t(width) * height <= kMaxPBufferPixels;
}

int GLXPBuffer::liveCount() { return g_liveCount; }
int64_t GLXPBuffer::livePixels() { return g_livePixels; }
int GLXPBuffer::maxCount() { return kMaxPBuffers; }
int64_t GLXPBuffer::maxPixels() { return kMaxPBufferPixels; }

bool pbuffersSupported(_XDisplay* dpy) {
    if (!dpy || !glx13(dpy)) return false;
    return chooseConfig(dpy, DefaultScreen(dpy)) != nullptr;
}

struct GLXPBuffer::Impl {
    Display* dpy = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
    // The window's drawables and context, current when the pbuffer was made.
    GLXDrawable windowDraw = 0, windowRead = 0;
    GLXContext windowContext = nullptr;
    GLuint texture = 0;
    int width = 0, height = 0;
    std::unique_ptr<PBufferContents> held;

    bool current() const { return context && glXGetCurrentContext() == context; }

    void makeWindowCurrent() {
        glXMakeContextCurrent(dpy, windowDraw, windowRead, windowContext);
    }

    void forget() {
        dpy = nullptr;
        pbuffer = 0;
        context = nullptr;
        windowDraw = windowRead = 0;
        windowContext = nullptr;
        texture = 0;
        width = height = 0;
        held.reset();
    }
};

GLXPBuffer::GLXPBuffer() : d_(new Impl) {}

GLXPBuffer::~GLXPBuffer() { destroy(); }

bool GLXPBuffer::create(int width, int height, bool mipmap, bool generateMipmap, bool anisotropic) {
    destroy();
    Impl& d = *d_;
    Display* dpy = glXGetCurrentDisplay();
    GLXContext windowContext = glXGetCurrentContext();
    GLXDrawable windowDraw = glXGetCurrentDrawable();
    GLXDrawable windowRead = glXGetCurrentReadDrawable();
    if (!dpy || !windowContext || !windowDraw || !glx13(dpy)) return false;
    if (!withinLimits(width, height)) return false;
    GLXFBConfig config = chooseConfig(dpy, screenOf(dpy, windowContext));
    if (!config || !sizeFits(dpy, config, width, height)) return false;

    const int attrs[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height,
                         GLX_PRESERVED_CONTENTS, True, GLX_LARGEST_PBUFFER, False, None};
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
    bool ok = false;
    {
        ErrorTrap trap(dpy);
        pbuffer = glXCreatePbuffer(dpy, config, attrs);
        ok = trap.finish() && pbuffer;
    }
    if (ok) {
        ErrorTrap trap(dpy);
        context = glXCreateNewContext(dpy, config, GLX_RGBA_TYPE, windowContext, True);
        ok = trap.finish() && context;
    }
    if (ok) {
        ErrorTrap trap(dpy);
        Bool made = glXMakeContextCurrent(dpy, pbuffer, pbuffer, context);
        ok = trap.finish() && made;
    }
    if (!ok) {
        ErrorTrap trap(dpy);
        glXMakeContextCurrent(dpy, windowDraw, windowRead, windowContext);
        if (context) glXDestroyContext(dpy, context);
        if (pbuffer) glXDestroyPbuffer(dpy, pbuffer);
        return false;
    }

    // The pbuffer's own context: byte-aligned pixel rows like the window's,
    // and the texture that shows its colour buffer, bound to be set up.
    clearGLErrors();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (mipmap && generateMipmap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (anisotropic) {
        GLfloat largest = 0.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest);
        if (!(largest >= 1.0f)) largest = 1.0f;
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, largest);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    const bool stored = glGetError() != GL_OUT_OF_MEMORY;
    glFlush();

    d.dpy = dpy;
    d.pbuffer = pbuffer;
    d.context = context;
    d.windowDraw = windowDraw;
    d.windowRead = windowRead;
    d.windowContext = windowContext;
    d.texture = texture;
    d.width = width;
    d.height = height;
    ++g_liveCount;
    g_livePixels += int64_t(width) * height;
    d.makeWindowCurrent();
    if (!stored) {
        destroy();
        return false;
    }
    return true;
}

void GLXPBuffer::destroy() {
    Impl& d = *d_;
    if (!d.pbuffer) return;
    if (d.current()) d.makeWindowCurrent();
    if (d.texture && glXGetCurrentContext()) glDeleteTextures(1, &d.texture);
    ErrorTrap trap(d.dpy);
    glXDestroyContext(d.dpy, d.context);
    glXDestroyPbuffer(d.dpy, d.pbuffer);
    trap.finish();
    --g_liveCount;
    g_livePixels -= int64_t(d.width) * d.height;
    d.forget();
}

bool GLXPBuffer::exists() const { return d_->pbuffer != 0; }

void GLXPBuffer::begin() {
    Impl& d = *d_;
    if (!d.pbuffer) return;
    ErrorTrap trap(d.dpy);
    glXMakeContextCurrent(d.dpy, d.pbuffer, d.pbuffer, d.context);
    glDrawBuffer(GL_FRONT);
    glReadBuffer(GL_FRONT);
}

void GLXPBuffer::end() {
    Impl& d = *d_;
    if (!d.pbuffer) return;
    ErrorTrap trap(d.dpy);
    if (d.current()) {
        {
            const HeldTextureBinding bound(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, d.texture);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, d.width, d.height);
        }
        // The copy must reach the shared texture before another context uses it.
        glFlush();
    }
    d.makeWindowCurrent();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

int64_t GLXPBuffer::contentBytes() const {
    // Texels, colour and depth: a 32-bit word each.
    return d_->pbuffer ? int64_t(d_->width) * d_->height * 4 * 3 : 0;
}

int64_t GLXPBuffer::surfaceBytes() const {
    // A 32-bit colour and a 32-bit depth and stencil value a pixel.
    return d_->pbuffer ? int64_t(d_->width) * d_->height * 8 : 0;
}

namespace {

// A piece of a whole-image transfer: about this many pixels moved, so that
// it takes a few milliseconds. Between two pieces the caller's context is
// made current again, which costs more than moving a small pbuffer whole.
constexpr int64_t kPiecePixels = int64_t(1) << 18;

int pieceRows(int width) { return static_cast<int>(std::max<int64_t>(1, kPiecePixels / std::max(1, width))); }

// Counts the pixels moved: a piece ends once it has moved kPiecePixels.
class Pieces {
public:
    bool ended(int64_t pixels) {
        moved_ += pixels;
        if (moved_ < kPiecePixels) return false;
        moved_ = 0;
        return true;
    }

private:
    int64_t moved_ = 0;
};

// Whole-image writes into the front buffer as putting back does them: the
// attribute groups pushed (the caller pops them), then plain fragments.
void beginPixelWrites() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    plainFragments();
    glDrawBuffer(GL_FRONT);
}

// After colour, depth (and stencil) values alone: they are written only where
// the depth test passes.
void beginDepthWrites() {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glStencilMask(~0u);
}

// Rows [y, y + n) of `width` values from the left edge.
void writeRows(int y, int width, int n, GLenum format, GLenum type, const uint32_t* values) {
    glWindowPos2i(0, y);
    glDrawPixels(width, n, format, type, values);
}

// What holding, drawing into a pbuffer and putting it back each do first in
// its context, done there on one pixel: the driver builds what they need once
// per context (for this one, tens of milliseconds), so the pbuffer's first
// frame and its putting back no longer wait on it, and the time it takes is
// told apart from the time its pixels take. The pixel at the corner is read
// and written back unchanged, and copied into a scratch texture made like the
// pbuffer's own, as end() copies into that one. Called with the pbuffer's
// context current, reading its front buffer, with plain pixel-store settings.
void openContext(GLuint texture, GLenum depthFormat, GLenum depthType) {
    uint32_t colour = 0, depth = 0;
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &colour);
    if (depthFormat) glReadPixels(0, 0, 1, 1, depthFormat, depthType, &depth);
    beginPixelWrites();
    writeRows(0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &colour);
    if (depthFormat) {
        beginDepthWrites();
        writeRows(0, 1, 1, depthFormat, depthType, &depth);
    }
    glPopAttrib();
    {
        // The holder's own reads and scratch object, not binds for drawing.
        const HeldTextureBinding bound(GL_TEXTURE_2D);
        GLint generate = GL_FALSE;
        glBindTexture(GL_TEXTURE_2D, texture);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, &generate);
        GLuint scratch = 0;
        glGenTextures(1, &scratch);
        glBindTexture(GL_TEXTURE_2D, scratch);
        // Two texels a side, so that a mipmapped one has a level to generate.
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, generate);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 1, 1);
        glDeleteTextures(1, &scratch);
    }
    // Built and drawn now, not in the next piece's time.
    glFinish();
}

} // namespace

bool GLXPBuffer::holdContents(const std::function<bool(int64_t)>& piece) {
    Impl& d = *d_;
    d.held.reset();
    if (!d.pbuffer) return false;
    const CallerContext caller;
    const auto makeCurrent = [&d] {
        ErrorTrap trap(d.dpy);
        glXMakeContextCurrent(d.dpy, d.pbuffer, d.pbuffer, d.context);
    };
    std::unique_ptr<PBufferContents> h(new PBufferContents);
    const size_t pixels = size_t(d.width) * size_t(d.height);
    // Everything is allocated before the pbuffer's context is touched.
    h->texels.resize(pixels);
    h->colour.resize(pixels);
    h->depth.resize(pixels);
    makeCurrent();
    if (!h->state.hold()) {
        caller.makeCurrent();
        return false;
    }
    pushPlainPixelStore();
    GLint depthBits = 0, stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    if (depthBits == 24 && stencilBits == 8) {
        h->depthFormat = GL_DEPTH_STENCIL;
        h->depthType = GL_UNSIGNED_INT_24_8;
    } else if (depthBits > 0) {
        // Floats carry the driver's depth values through unchanged.
        h->depthFormat = GL_DEPTH_COMPONENT;
        h->depthType = GL_FLOAT;
    }
    GLint readBuffer = GL_FRONT;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glReadBuffer(GL_FRONT);
    openContext(d.texture, h->depthFormat, h->depthType);
    // The opening is a piece of its own, which moves no pixels.
    bool held = true;
    if (piece) {
        caller.makeCurrent();
        held = piece(0);
        makeCurrent();
    }
    if (held) {
        const HeldTextureBinding bound(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, h->texels.data());
    }
    // Row band by row band, with the caller's context current between the
    // pieces.
    const int rows = pieceRows(d.width);
    Pieces pieces;
    pieces.ended(int64_t(pixels));
    for (int y = 0; y < d.height && held; y += rows) {
        const int n = std::min(rows, d.height - y);
        const size_t at = size_t(y) * size_t(d.width), band = size_t(n) * size_t(d.width);
        glReadPixels(0, y, d.width, n, GL_RGBA, GL_UNSIGNED_BYTE, h->colour.data() + at);
        if (h->depthFormat) glReadPixels(0, y, d.width, n, h->depthFormat, h->depthType, h->depth.data() + at);
        if (!piece || y + n == d.height || !pieces.ended(2 * int64_t(band))) continue;
        caller.makeCurrent();
        held = piece(int64_t(pixels + 2 * (at + band)) * 4);
        makeCurrent();
    }
    glReadBuffer(static_cast<GLenum>(readBuffer));
    glPopClientAttrib();
    clearGLErrors();
    // Stopped: nothing was changed but the levels pushed.
    if (!held) h->state.restore();
    caller.makeCurrent();
    if (held) d.held = std::move(h);
    return held;
}

void GLXPBuffer::restoreContents(const std::function<void()>& piece) {
    Impl& d = *d_;
    std::unique_ptr<PBufferContents> h = std::move(d.held);
    if (!h || !d.pbuffer) return;
    const CallerContext caller;
    const auto makeCurrent = [&d] {
        ErrorTrap trap(d.dpy);
        glXMakeContextCurrent(d.dpy, d.pbuffer, d.pbuffer, d.context);
    };
    // Each pass draws the pixels (or loads the texels) row band by row band,
    // with the caller's context current between the pieces.
    const int rows = pieceRows(d.width);
    Pieces pieces;
    const auto inPieces = [&](const std::function<void(int y, int n, size_t at)>& band, bool last) {
        for (int y = 0; y < d.height; y += rows) {
            const int n = std::min(rows, d.height - y);
            band(y, n, size_t(y) * size_t(d.width));
            if (!piece || (last && y + n == d.height) || !pieces.ended(int64_t(n) * d.width)) continue;
            caller.makeCurrent();
            piece();
            makeCurrent();
        }
    };
    makeCurrent();
    pushPlainPixelStore();
    beginPixelWrites();
    inPieces([&](int y, int n, size_t at) { writeRows(y, d.width, n, GL_RGBA, GL_UNSIGNED_BYTE, &h->colour[at]); },
             false);
    if (h->depthFormat) {
        beginDepthWrites();
        inPieces([&](int y, int n, size_t at) {
            writeRows(y, d.width, n, h->depthFormat, h->depthType, &h->depth[at]);
        }, false);
    }
    glPopAttrib();
    glPopClientAttrib();
    // The context's own state first, then the texels, with plain pixel-store
    // settings and the binding put back.
    h->state.restore();
    pushPlainPixelStore();
    {
        const HeldTextureBinding bound(GL_TEXTURE_2D);
        inPieces([&](int y, int n, size_t at) {
            glBindTexture(GL_TEXTURE_2D, d.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, d.width, n, GL_RGBA, GL_UNSIGNED_BYTE, h->texels.data() + at);
        }, true);
    }
    glPopClientAttrib();
    clearGLErrors();
    // The texels must reach the shared texture before another context uses it.
    glFlush();
    caller.makeCurrent();
}

bool GLXPBuffer::isCurrent() const { return d_->current(); }
uint32_t GLXPBuffer::texture() const { return d_->texture; }
int GLXPBuffer::width() const { return d_->width; }
int GLXPBuffer::height() const { return d_->height; }
unsigned long GLXPBuffer::drawable() const { return d_->pbuffer; }
void* GLXPBuffer::context() const { return d_->context; }

} // namespace Platform
