#include "render/PBufferWIN32.h"

#include <cstdio>

#include "core/Message.h"
#include "platform/gl_extensions.h"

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

void PBufferWIN32::create(int width, int height, bool mipmap) {
    if (!available()) return;
    // The request is kept even when no pbuffer can be made, so the texture
    // that shows it writes back what it read.
    setSize(width, height, mipmap);
    if (!Platform::GLXPBuffer::withinLimits(width, height)) {
        // Like a pbuffer the server refuses, it has no handle; the user is told which one.
        std::fprintf(stderr, "Pbuffer \"%s\" (%d x %d) not made: at most %d pbuffers and %lld pixels in all\n",
                     Core::quoted(name_).c_str(), width, height, Platform::GLXPBuffer::maxCount(),
                     static_cast<long long>(Platform::GLXPBuffer::maxPixels()));
        return;
    }
    surface_.create(width, height, mipmap, hasExtension(Extension::SGIS_generate_mipmap),
                    hasExtension(Extension::EXT_texture_filter_anisotropic));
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

bool PBufferWIN32::bindTexture() { return available() && surface_.bindTexture(); }

void PBufferWIN32::releaseTexture() {
    if (available()) surface_.releaseTexture();
}

bool PBufferWIN32::holdContents() { return !available() || !surface_.exists() || surface_.holdContents(); }

void PBufferWIN32::restoreContents() {
    if (available()) surface_.restoreContents();
}

} // namespace Rend
