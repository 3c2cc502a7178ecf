#include "render/PBufferWIN32.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Message.h"
#include "platform/gl_extensions.h"
#include "render/DrawingWatcher.h"

namespace Rend {

using Platform::Extension;
using Platform::hasExtension;

bool PBufferWIN32::available() {
    return hasExtension(Extension::WGL_ARB_render_texture) && hasExtension(Extension::WGL_ARB_pbuffer) &&
           hasExtension(Extension::WGL_ARB_make_current_read);
}

PBufferWIN32::~PBufferWIN32() {
    if (surface_.exists()) destroy();
}

namespace {

// The pbuffers the limits refused since they were last reported: how many,
// and the first one's name and size.
struct Refused {
    int64_t count = 0;
    std::string first;
    int width = 0, height = 0;
} g_refused;

} // namespace

void PBufferWIN32::create(int width, int height, bool mipmap) {
    if (!available()) return;
    // The request is kept even when no pbuffer can be made, so the texture
    // that shows it writes back what it read.
    setSize(width, height, mipmap);
    if (!Platform::GLXPBuffer::withinLimits(width, height)) {
        // Like a pbuffer the server refuses, it has no handle; the user is
        // told of it with all the others (reportRefused).
        if (g_refused.count++ == 0) {
            g_refused.first = name_;
            g_refused.width = width;
            g_refused.height = height;
        }
        return;
    }
    surface_.create(width, height, mipmap, hasExtension(Extension::SGIS_generate_mipmap),
                    hasExtension(Extension::EXT_texture_filter_anisotropic));
}

void PBufferWIN32::reportRefused() {
    if (g_refused.count == 0) return;
    std::fprintf(stderr, "%lld pbuffer%s not made: at most %d pbuffers and %lld pixels in all (%s\"%s\", %d x %d)\n",
                 static_cast<long long>(g_refused.count), g_refused.count == 1 ? "" : "s",
                 Platform::GLXPBuffer::maxCount(), static_cast<long long>(Platform::GLXPBuffer::maxPixels()),
                 g_refused.count == 1 ? "" : "the first ", Core::quoted(g_refused.first).c_str(), g_refused.width,
                 g_refused.height);
    g_refused = Refused{};
}

void PBufferWIN32::destroy() {
    if (!available()) return;
    surface_.destroy();
}

void PBufferWIN32::begin() {
    if (available()) surface_.begin();
}

void PBufferWIN32::end() {
    if (available()) surface_.end();
}

bool PBufferWIN32::bindTexture() {
    if (!available() || !surface_.exists()) return false;
    bindTextureForDrawing(GL_TEXTURE_2D, surface_.texture());
    glEnable(GL_TEXTURE_2D);
    return true;
}

void PBufferWIN32::releaseTexture() {
    if (available() && surface_.exists()) glDisable(GL_TEXTURE_2D);
}

bool PBufferWIN32::holdContents(const std::function<bool(int64_t bytes)>& piece) {
    return !available() || !surface_.exists() || surface_.holdContents(piece);
}

void PBufferWIN32::restoreContents(const std::function<void()>& piece) {
    if (available()) surface_.restoreContents(piece);
}

} // namespace Rend
