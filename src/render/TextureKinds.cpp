/*
 * Builds the concrete texture kinds: textures of a fixed size with no pixels (InternalTexture,
 * DepthTexture), textures made from an image found by name (TextureImage), and textures drawn from
 * a pbuffer. The kinds that own an OpenGL object make it lazily: bind checks hasValidTexture and
 * calls createTexture, which makes a name with makeName, sets the filter, uploads, reports the
 * object through noteTextureMade and disables the target again. textureSizeAllowed guards the
 * empty allocations and pixelsFor guards the image uploads, so a rejected size or a mismatched
 * image leaves the object made but without storage. Reading resolves names through the image
 * manager and the current renderer.
 */
#include "render/TextureKinds.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <stdexcept>

#include "core/Stream.h"
#include "platform/gl_extensions.h"
#include "render/DrawingWatcher.h"
#include "render/Renderer.h"
#include "render/img/ImageManager.h"

namespace Rend {

using Platform::Extension;
using Platform::hasExtension;

// The sides are int64_t, so the area product is formed in 64 bits before it is compared with
// Img::kMaxBytes; for example, 4 by 4 at 4 bytes gives 64.
bool textureSizeAllowed(int64_t width, int64_t height, int bytesPerPixel) {
    if (width < 0 || height < 0 || bytesPerPixel <= 0) return false;
    if (width > Img::kMaxSide || height > Img::kMaxSide) return false;
    return width * height * bytesPerPixel <= Img::kMaxBytes;
}

namespace {

void deleteName(uint32_t& name) {
    // Zero means no object; resetting the name after the delete lets deleteTexture and the
    // destructor both run without a second delete.
    if (name == 0) return;
    GLuint n = name;
    glDeleteTextures(1, &n);
    name = 0;
}

// A new object is bound to be set up, not for drawing: it is told as made
// once set up (noteTextureMade).
GLuint makeName(GLenum target) {
    // The new object is left bound and its target enabled; every caller shown disables the target
    // itself once the set-up ends.
    GLuint n = 0;
    glGenTextures(1, &n);
    glBindTexture(target, n);
    glEnable(target);
    return n;
}

// Pixel rows of images are byte-aligned: uploads read them with tight
// packing whatever the context's unpack state is.
class TightUnpack {
public:
    TightUnpack() {
        // Pushing the client pixel-store bits lets the destructor restore the caller's unpack
        // settings, even when createTexture leaves by an exception.
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    }
    ~TightUnpack() { glPopClientAttrib(); }
    TightUnpack(const TightUnpack&) = delete;
    TightUnpack& operator=(const TightUnpack&) = delete;
};

// The pixels of a sized image in the given format code, when the image holds
// exactly that many bytes per pixel; null otherwise (no upload reads past the
// image's own array).
const uint8_t* pixelsFor(const uint8_t* data, int imageBpp, int format) {
    // An image whose bytes per pixel differ from Img::bytesPerPixel of the format code gives null,
    // and the caller then skips the upload.
    if (!data || imageBpp <= 0 || imageBpp != Img::bytesPerPixel(format)) return nullptr;
    return data;
}

void upload2D(GLenum target, int filter, const UploadFormat& f, int w, int h, const uint8_t* px) {
    // Mipmapped filters build the whole chain through GLU, which also rescales the image; other
    // filters upload level 0 alone.
    if (filterUsesMipmaps(filter))
        gluBuild2DMipmaps(target, f.internalFormat, w, h, static_cast<GLenum>(f.pixelFormat), GL_UNSIGNED_BYTE, px);
    else
        glTexImage2D(target, 0, f.internalFormat, w, h, 0, static_cast<GLenum>(f.pixelFormat), GL_UNSIGNED_BYTE, px);
}

} // namespace

// ---- NamedTexture, InternalTexture ----

NamedTexture::~NamedTexture() { deleteName(glName_); }

void NamedTexture::deleteTexture() { deleteName(glName_); }

void NamedTexture::readNamed(std::istream& is, int32_t* extra) {
    Texture::read(is);
    name_ = Core::readString(is);
    // Defaults are the current values, so a stream that ends early leaves them unchanged.
    int32_t w = width_, h = height_, x = extra ? *extra : 0;
    Core::readI32(is, w);
    Core::readI32(is, h);
    if (extra) Core::readI32(is, x);
    // All fields have been consumed; the new sizes and the extra value apply only while no object
    // exists, because a made texture already has storage of the old size.
    if (glName_ != 0) return;
    width_ = w;
    height_ = h;
    if (extra) *extra = x;
}

void NamedTexture::writeNamed(std::ostream& os) {
    Texture::write(os);
    Core::writeString(os, name_);
    Core::writeI32(os, width_);
    Core::writeI32(os, height_);
}

// The format code travels as the extra value after the sizes; write emits it in the same place.
void InternalTexture::read(std::istream& is) { readNamed(is, &format_); }

void InternalTexture::write(std::ostream& os) {
    writeNamed(os);
    Core::writeI32(os, format_);
}

void InternalTexture::bind() {
    if (!hasValidTexture()) createTexture();
    glEnable(GL_TEXTURE_2D);
    bindTextureForDrawing(GL_TEXTURE_2D, glName_);
}

void InternalTexture::unbind() {
    // Disabling only when a name exists leaves 2D texturing alone for a texture that was never
    // made.
    if (glName_) glDisable(GL_TEXTURE_2D);
}

void InternalTexture::createTexture() {
    target_ = GL_TEXTURE_2D;
    glName_ = makeName(GL_TEXTURE_2D);
    applyTextureFilter(GL_TEXTURE_2D, filter_);
    // Later renders or copies into level 0 then refill the mipmap chain.
    if (filterUsesMipmaps(filter_)) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    UploadFormat f;
    // Level 0 is allocated with no pixels, and only for a known format at an allowed size;
    // otherwise the object exists without storage.
    if (uploadFormat(format_, f) && textureSizeAllowed(width_, height_, Img::bytesPerPixel(format_)))
        glTexImage2D(GL_TEXTURE_2D, 0, f.internalFormat, width_, height_, 0, static_cast<GLenum>(f.pixelFormat),
                     GL_UNSIGNED_BYTE, nullptr);
    // Reported while the new object is still bound, before the target is disabled.
    noteTextureMade(GL_TEXTURE_2D, glName_);
    glDisable(GL_TEXTURE_2D);
}

// ---- TextureImage ----

TextureImage::~TextureImage() { deleteName(glName_); }

void TextureImage::read(std::istream& is) {
    Texture::read(is);
    std::string name = Core::readString(is);
    // A name the image manager does not find leaves image_ empty, and keepOnRead then drops this
    // texture while the registry reads.
    image_ = Img::ImageManager::instance().findImage(name);
}

void TextureImage::write(std::ostream& os) {
    Texture::write(os);
    Core::writeString(os, image_ ? image_->getName() : std::string());
}

bool TextureImage::hasName(const std::string& name) {
    // A texture without an image answers to no name.
    return image_ && (image_->getName() == name || image_->getAlias() == name);
}

void TextureImage::bind() {
    if (!image_) return;
    if (!hasValidTexture()) createTexture();
    glEnable(static_cast<GLenum>(target_));
    bindTextureForDrawing(static_cast<unsigned>(target_), glName_);
}

void TextureImage::unbind() {
    if (image_ && glName_) glDisable(static_cast<GLenum>(target_));
}

void TextureImage::createTexture() {
    if (!image_ || hasValidTexture()) return;
    bool made = false;  // by one of the branches below
    Img::Image* img = image_.get();
    const int format = img->getFormat();
    UploadFormat f;
    // A format outside the table skips every upload below, but the object is still made.
    const bool formatOk = uploadFormat(format, f);
    TightUnpack unpack;

    // The casts run in this order; an image of none of the four kinds leaves made false and no
    // object is made.
    if (auto* i1 = dynamic_cast<Img::Image1D*>(img)) {
        target_ = GL_TEXTURE_1D;
        glName_ = makeName(GL_TEXTURE_1D);
        made = true;
        applyTextureFilter(GL_TEXTURE_1D, filter_);
        const uint8_t* px = pixelsFor(i1->getData(), i1->getBytesPerPixel(), format);
        if (formatOk && px) {
            if (filterUsesMipmaps(filter_))
                gluBuild1DMipmaps(GL_TEXTURE_1D, f.internalFormat, i1->getWidth(), static_cast<GLenum>(f.pixelFormat),
                                  GL_UNSIGNED_BYTE, px);
            else
                glTexImage1D(GL_TEXTURE_1D, 0, f.internalFormat, i1->getWidth(), 0, static_cast<GLenum>(f.pixelFormat),
                             GL_UNSIGNED_BYTE, px);
        }
        glDisable(GL_TEXTURE_1D);
    } else if (auto* i2 = dynamic_cast<Img::Image2D*>(img)) {
        target_ = GL_TEXTURE_2D;
        glName_ = makeName(GL_TEXTURE_2D);
        made = true;
        applyTextureFilter(GL_TEXTURE_2D, filter_);
        const uint8_t* px = pixelsFor(i2->getData(), i2->getBytesPerPixel(), format);
        if (formatOk && px) upload2D(GL_TEXTURE_2D, filter_, f, i2->getWidth(), i2->getHeight(), px);
        glDisable(GL_TEXTURE_2D);
    } else if (auto* i3 = dynamic_cast<Img::Image3D*>(img)) {
        // The check runs before makeName, so an unsupported 3D image throws without making an
        // object.
        if (!hasExtension(Extension::EXT_texture3D)) throw std::runtime_error("3D textures are not supported");
        target_ = GL_TEXTURE_3D;
        glName_ = makeName(GL_TEXTURE_3D);
        made = true;
        applyTextureFilter(GL_TEXTURE_3D, filter_);
        const uint8_t* px = pixelsFor(i3->getData(), i3->getBytesPerPixel(), format);
        if (formatOk && px) {
            // The extension entry point is used when it was loaded, and the core call otherwise.
            if (glTexImage3DEXT)
                glTexImage3DEXT(GL_TEXTURE_3D, 0, static_cast<GLenum>(f.internalFormat), i3->getWidth(),
                                i3->getHeight(), i3->getDepth(), 0, static_cast<GLenum>(f.pixelFormat),
                                GL_UNSIGNED_BYTE, px);
            else
                glTexImage3D(GL_TEXTURE_3D, 0, f.internalFormat, i3->getWidth(), i3->getHeight(), i3->getDepth(), 0,
                             static_cast<GLenum>(f.pixelFormat), GL_UNSIGNED_BYTE, px);
        }
        glDisable(GL_TEXTURE_3D);
    } else if (auto* cube = dynamic_cast<Img::ImageCubeMap*>(img)) {
        if (!hasExtension(Extension::ARB_texture_cube_map) && !hasExtension(Extension::EXT_texture_cube_map))
            throw std::runtime_error("Cubemap textures are not supported");
        target_ = GL_TEXTURE_CUBE_MAP;
        glName_ = makeName(GL_TEXTURE_CUBE_MAP);
        made = true;
        applyTextureFilter(GL_TEXTURE_CUBE_MAP, filter_);
        // Face i goes to POSITIVE_X plus i; a missing or mismatched face is skipped, and the other
        // faces still upload.
        for (int i = 0; i < Img::ImageCubeMap::kFaces; ++i) {
            Core::Ref<Img::Image2D> face = cube->getFace(i);
            if (!face || !formatOk) continue;
            const uint8_t* px = pixelsFor(face->getData(), face->getBytesPerPixel(), format);
            if (px)
                upload2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, filter_, f, face->getWidth(), face->getHeight(), px);
        }
        glDisable(GL_TEXTURE_CUBE_MAP);
    }
    // The object made above is still bound on its target.
    if (made) noteTextureMade(static_cast<unsigned>(target_), glName_);
}

void TextureImage::deleteTexture() { deleteName(glName_); }

// ---- DepthTexture ----

void DepthTexture::bind() {
    if (!hasValidTexture()) createTexture();
    bindTextureForDrawing(GL_TEXTURE_2D, glName_);
    glEnable(GL_TEXTURE_2D);
    // The compare mode is set on every bind, so lookups return the depth comparison as intensity.
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
}

void DepthTexture::unbind() { glDisable(GL_TEXTURE_2D); }

void DepthTexture::createTexture() {
    // An existing object is kept as it is.
    if (hasValidTexture()) return;
    target_ = GL_TEXTURE_2D;
    glName_ = makeName(GL_TEXTURE_2D);
    // Depth components take at most four bytes a texel.
    if (textureSizeAllowed(width_, height_, 4))
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width_, height_, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE,
                     nullptr);
    // Depth textures always filter linearly and clamp; filter_ is not consulted.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    noteTextureMade(GL_TEXTURE_2D, glName_);
    glDisable(GL_TEXTURE_2D);
}

// ---- PBufferTexture ----

void PBufferTexture::read(std::istream& is) {
    Texture::read(is);
    std::string name = Core::readString(is);
    int32_t w = 0, h = 0;
    uint8_t mipmap = 0;
    Core::readI32(is, w);
    Core::readI32(is, h);
    Core::readU8(is, mipmap);
    // Every field is consumed before this check, so an empty name, or no current renderer below,
    // leaves the pbuffer as it was with the stream still aligned.
    if (name.empty()) return;
    if (Renderer* r = Renderer::current()) setPBuffer(r->createPBuffer(name, w, h, mipmap != 0));
}

void PBufferTexture::write(std::ostream& os) {
    Texture::write(os);
    // With no pbuffer the record carries an empty name and zero sizes, which read skips.
    Core::writeString(os, pbuffer_ ? pbuffer_->getName() : std::string());
    Core::writeI32(os, pbuffer_ ? pbuffer_->getWidth() : 0);
    Core::writeI32(os, pbuffer_ ? pbuffer_->getHeight() : 0);
    Core::writeU8(os, pbuffer_ && pbuffer_->getMipmap() ? 1 : 0);
}

void PBufferTexture::bind() {
    if (!pbuffer_) return;
    pbuffer_->bindTexture();
    // While the pbuffer is bound, the texture matrix scales t by -1; unbind resets it to identity,
    // and both leave the matrix mode set to modelview.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(1.0f, -1.0f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
}

void PBufferTexture::unbind() {
    if (!pbuffer_) return;
    pbuffer_->releaseTexture();
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace Rend

namespace Core {

bool RegistryTraits<Rend::Texture>::keepOnRead(const Rend::Texture& t) {
    // Textures that are not texture images are always kept; a texture image stays only when its
    // image was found.
    auto* image = dynamic_cast<const Rend::TextureImage*>(&t);
    return !image || image->getImage();
}

} // namespace Core
