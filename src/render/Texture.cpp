/*
 * Holds the texture base's filter-code streaming and its framebuffer copy, and the tables that
 * turn filter codes and pixel-format codes into OpenGL parameters. filterOf and kFormats are the
 * only lookups behind filterUsesMipmaps, applyTextureFilter, textureFormat and uploadFormat, so
 * all four agree on which codes mipmap and which format a code means. findTexture sends name
 * look-ups to the texture registry.
 */
#include "render/Texture.h"

#include <GL/glew.h>

#include "core/Stream.h"
#include "render/DrawingWatcher.h"

namespace Rend {

void Texture::read(std::istream& is) { Core::readI32(is, filter_); }

void Texture::write(std::ostream& os) { Core::writeI32(os, filter_); }

// A nonzero name alone is not enough: glIsTexture must also confirm that OpenGL still knows it.
bool Texture::hasValidTexture() const { return glName_ != 0 && glIsTexture(glName_) == GL_TRUE; }

// The copy needs the texture bound, not enabled: it leaves the texture bound
// and 2D texturing off on the selected unit, as an enable and disable around
// the copy would, without turning texturing on and off again every pass.
void Texture::copyFromFramebuffer(int xoffset, int yoffset, int x, int y, int width, int height) {
    if (!hasValidTexture()) createTexture();
    bindTextureForDrawing(GL_TEXTURE_2D, glName_);
    // For mipmapped filters the driver is asked to regenerate the lower levels whenever level 0
    // changes, so the copy below refreshes every level.
    if (filterUsesMipmaps(filter_)) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, xoffset, yoffset, x, y, width, height);
    glDisable(GL_TEXTURE_2D);
}

// ---- filter and format tables ----

namespace {
struct Filter {
    GLint min, mag;
    bool mipmaps;
};
const Filter kFilters[] = {
    {GL_NEAREST, GL_NEAREST, false},
    {GL_LINEAR, GL_LINEAR, false},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, true},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, true},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, true},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
};
constexpr int kFilterCount = sizeof(kFilters) / sizeof(kFilters[0]);

Filter filterOf(int code) {
    if (code >= 0 && code < kFilterCount) return kFilters[code];
    // A code outside the table gets linear filtering and is flagged as mipmapped when above 1:
    // code 9 gives {LINEAR, LINEAR, true}, while -1 gives false.
    return {GL_LINEAR, GL_LINEAR, code > 1};
}

const GLenum kFormats[] = {GL_RED,       GL_GREEN,           GL_BLUE, GL_ALPHA, GL_LUMINANCE, GL_INTENSITY,
                           GL_LUMINANCE_ALPHA, GL_RGB,         GL_RGBA, GL_BGR,   GL_BGRA};
constexpr int kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);
} // namespace

bool filterUsesMipmaps(int code) { return filterOf(code).mipmaps; }

void applyTextureFilter(int target, int code) {
    Filter f = filterOf(code);
    glTexParameteri(static_cast<GLenum>(target), GL_TEXTURE_MIN_FILTER, f.min);
    glTexParameteri(static_cast<GLenum>(target), GL_TEXTURE_MAG_FILTER, f.mag);
}

int textureFormat(int code) { return code >= 0 && code < kFormatCount ? static_cast<int>(kFormats[code]) : 0; }

bool uploadFormat(int code, UploadFormat& out) {
    if (code < 0 || code >= kFormatCount) return false;
    GLenum pixel = kFormats[code];
    GLenum internal = pixel;
    // Code 5 (INTENSITY) keeps INTENSITY as its internal format but sends LUMINANCE pixels; code 9
    // (BGR) sends BGR pixels into RGB storage.
    switch (pixel) {
    case GL_GREEN:
    case GL_BLUE:
    case GL_BGR: internal = GL_RGB; break;
    case GL_BGRA: internal = GL_RGBA; break;
    case GL_INTENSITY: pixel = GL_LUMINANCE; break;
    default: break;
    }
    out.internalFormat = static_cast<int>(internal);
    out.pixelFormat = static_cast<int>(pixel);
    return true;
}

// ---- finding textures by name ----

Core::Ref<Texture> findTexture(const std::string& name) { return TextureRegistry::instance().find(name); }

} // namespace Rend
