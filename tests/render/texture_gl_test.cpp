// The texture kinds on a real context: filter codes and pixel formats read
// back through glGetTexParameter / glGetTexImage, framebuffer copies, the
// image classes' uploads and their refusals.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <vector>

#include "gl_fixture.h"
#include "render/DrawingWatcher.h"
#include "render/HeldObjects.h"
#include "render/PBufferWIN32.h"
#include "render/RenderTargetTextures.h"
#include "render/TextureKinds.h"

namespace {

using Core::Ref;
using Platform::Extension;

// Fixture for the texture-kind tests; its helpers read the state of whatever texture is bound on a
// target.
class Textures : public kxtest::GLTest {
protected:
    // Returns 0 if the query writes nothing.
    static GLint texParam(GLenum target, GLenum pname) {
        GLint v = 0;
        glGetTexParameteriv(target, pname, &v);
        return v;
    }
    // A level with no image reads width 0, which several tests use to mean nothing was uploaded.
    static GLint levelParam(GLenum target, int level, GLenum pname) {
        GLint v = 0;
        glGetTexLevelParameteriv(target, level, pname, &v);
        return v;
    }
    // Level 0 of the texture bound on `target`, tightly packed.
    static std::vector<uint8_t> readBack(GLenum target, GLenum format, size_t bytes) {
        // Sixteen guard bytes of 0xEE follow the image, so an over-long write shows up.
        std::vector<uint8_t> out(bytes + 16, 0xEE);
        // Pack alignment 1 keeps rows unpadded: a 5-texel RGB row is 15 bytes, not the 16 that
        // alignment 4 or 8 would give.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, format, GL_UNSIGNED_BYTE, out.data());
        // Nothing past the image was written.
        for (size_t i = bytes; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
        // Drops the guard so the result compares directly with the image's bytes.
        out.resize(bytes);
        return out;
    }
    // Fills a w by h image with 17 + 29*i truncated to a byte (17, 46, 75, ...), so neighbouring
    // bytes differ and a swapped or shifted channel shows.
    static Ref<Img::Image2D> pattern2D(int w, int h, int format) {
        Ref<Img::Image2D> img(new Img::Image2D());
        // EXPECT rather than ASSERT, because googletest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(img->allocate(w, h, format));
        img->setName("pattern");
        // The byte count comes from the format's pixel size: 5x3 RGB gives 45 bytes.
        const int n = w * h * Img::bytesPerPixel(format);
        for (int i = 0; i < n; ++i) img->getData()[i] = static_cast<uint8_t>(17 + 29 * i);
        return img;
    }
};

// Each filter code sets a min and a mag filter and whether SGIS mipmap generation is on, all read
// back after bind.
TEST_F(Textures, FilterCodesByTexParameter) {
    struct Case {
        int code;
        GLint min, mag;
        bool generate;
    };
    // Codes 3 and 4 give the same pair; 6 uses LINEAR minification with generation still on; -1, a
    // code outside the table, gives LINEAR without generation.
    const Case cases[] = {
        {0, GL_NEAREST, GL_NEAREST, false},
        {1, GL_LINEAR, GL_LINEAR, false},
        {2, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, true},
        {3, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, true},
        {4, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, true},
        {5, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, true},
        {6, GL_LINEAR, GL_LINEAR, true},
        {-1, GL_LINEAR, GL_LINEAR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh 8x8 texture per case, so parameters from the previous case cannot carry over.
        Ref<Rend::InternalTexture> t(new Rend::InternalTexture("t", 8, 8));
        t->setFilter(c.code);
        t->bind();
        EXPECT_NE(t->getTextureName(), 0u);
        EXPECT_TRUE(on(GL_TEXTURE_2D));
        EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), c.min);
        EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), c.mag);
        EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS), c.generate ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 8);
        // Internal textures default to RGBA at level 0.
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA);
        t->unbind();
        EXPECT_FALSE(on(GL_TEXTURE_2D));
        // The renderer's own filter call sets the same pair.
        app->setTextureFilter(GL_TEXTURE_2D, 0);
    }
}

// Code 1 uploads level 0 only, while code 2 also builds the chain, which shows in the level
// widths.
TEST_F(Textures, ImageUploadsMipmapsOnlyForMipmappedCodes) {
    for (int code : {1, 2}) {
        SCOPED_TRACE(code);
        Ref<Rend::TextureImage> t(new Rend::TextureImage(pattern2D(8, 4, Img::FORMAT_RGBA)));
        t->setFilter(code);
        t->bind();
        EXPECT_EQ(t->getTarget(), GL_TEXTURE_2D);
        EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        // GLU builds the chain down to 1x1; without mipmaps level 1 is empty.
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), code == 2 ? 4 : 0);
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH), code == 2 ? 1 : 0);
        t->unbind();
    }
}

// Every format code uploads its own bytes: read back in the pixel format it
// was given in, the texture holds the image's bytes exactly, odd widths too.
TEST_F(Textures, EveryFormatCodeKeepsItsBytes) {
    struct Case {
        int format;
        GLint internal;
    };
    // Single-channel green and blue, and the BGR orders, get an RGB or RGBA internal format; red,
    // alpha, luminance, intensity and luminance-alpha keep their own.
    const Case cases[] = {
        {Img::FORMAT_RED, GL_RED},         {Img::FORMAT_GREEN, GL_RGB},  {Img::FORMAT_BLUE, GL_RGB},
        {Img::FORMAT_ALPHA, GL_ALPHA},     {Img::FORMAT_LUMINANCE, GL_LUMINANCE},
        {Img::FORMAT_INTENSITY, GL_INTENSITY}, {Img::FORMAT_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA},
        {Img::FORMAT_RGB, GL_RGB},         {Img::FORMAT_RGBA, GL_RGBA},  {Img::FORMAT_BGR, GL_RGB},
        {Img::FORMAT_BGRA, GL_RGBA},
    };
    // A context whose unpack state would misread the rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // 5x3 keeps each row's byte count odd or otherwise off the alignment of 8 for most
        // formats.
        Ref<Img::Image2D> img = pattern2D(5, 3, c.format);
        Ref<Rend::TextureImage> t(new Rend::TextureImage(img));
        t->setFilter(0);
        t->bind();
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), c.internal);
        Rend::UploadFormat f;
        // uploadFormat gives the pixel format the code was uploaded in; reading back in that
        // format must return the image's bytes exactly.
        ASSERT_TRUE(Rend::uploadFormat(c.format, f));
        const size_t n = 5 * 3 * static_cast<size_t>(Img::bytesPerPixel(c.format));
        std::vector<uint8_t> want(img->getData(), img->getData() + n);
        EXPECT_EQ(readBack(GL_TEXTURE_2D, static_cast<GLenum>(f.pixelFormat), n), want);
        // textureFormat matches the upload's pixel format for every code except intensity, where
        // it is GL_INTENSITY.
        EXPECT_EQ(Rend::textureFormat(c.format), c.format == Img::FORMAT_INTENSITY ? GL_INTENSITY : f.pixelFormat);
        t->unbind();
    }
    // The uploads left the caller's unpack alignment of 8 as it was; 4 is then put back.
    EXPECT_EQ(geti(GL_UNPACK_ALIGNMENT), 8);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    Rend::UploadFormat f;
    // Codes 11 and -1 fall outside the table: uploadFormat returns false and textureFormat returns
    // 0.
    EXPECT_FALSE(Rend::uploadFormat(11, f));
    EXPECT_FALSE(Rend::uploadFormat(-1, f));
    EXPECT_EQ(Rend::textureFormat(11), 0);
}

// 1D, 3D and cube-map images choose their own targets, and each target receives the image's bytes.
TEST_F(Textures, ImageClassesPickTheirTargets) {
    Ref<Img::Image1D> line(new Img::Image1D());
    // 7 RGB texels are 21 bytes, filled with i*11.
    ASSERT_TRUE(line->allocate(7, Img::FORMAT_RGB));
    for (int i = 0; i < 21; ++i) line->getData()[i] = static_cast<uint8_t>(i * 11);
    Ref<Rend::TextureImage> t1(new Rend::TextureImage(line));
    t1->bind();
    EXPECT_EQ(t1->getTarget(), GL_TEXTURE_1D);
    EXPECT_TRUE(on(GL_TEXTURE_1D));
    EXPECT_EQ(readBack(GL_TEXTURE_1D, GL_RGB, 21), std::vector<uint8_t>(line->getData(), line->getData() + 21));
    t1->unbind();
    EXPECT_FALSE(on(GL_TEXTURE_1D));

    Ref<Img::Image3D> vol(new Img::Image3D());
    // 3x2x2 luminance is 12 bytes, and the depth reads back as 2.
    ASSERT_TRUE(vol->allocate(3, 2, 2, Img::FORMAT_LUMINANCE));
    for (int i = 0; i < 12; ++i) vol->getData()[i] = static_cast<uint8_t>(200 - i);
    Ref<Rend::TextureImage> t3(new Rend::TextureImage(vol));
    t3->bind();
    EXPECT_EQ(t3->getTarget(), GL_TEXTURE_3D);
    EXPECT_EQ(levelParam(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH), 2);
    EXPECT_EQ(readBack(GL_TEXTURE_3D, GL_LUMINANCE, 12), std::vector<uint8_t>(vol->getData(), vol->getData() + 12));
    t3->unbind();

    Ref<Img::ImageCubeMap> cube(new Img::ImageCubeMap());
    cube->setFormat(Img::FORMAT_RGB);
    // Six 2x2 RGB faces; face 3's first byte is set to 99, so that one face differs.
    for (int i = 0; i < 6; ++i) cube->setFace(i, pattern2D(2, 2, Img::FORMAT_RGB));
    cube->getFace(3)->getData()[0] = 99;
    Ref<Rend::TextureImage> tc(new Rend::TextureImage(cube));
    tc->bind();
    EXPECT_EQ(tc->getTarget(), GL_TEXTURE_CUBE_MAP);
    // Face index 3 is read from GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, so the expected 99 ties index 3 to
    // that face.
    std::vector<uint8_t> face = readBack(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GL_RGB, 12);
    EXPECT_EQ(face[0], 99);
    tc->unbind();
    EXPECT_FALSE(on(GL_TEXTURE_CUBE_MAP));
}

// createTexture throws runtime_error with a fixed message when its target's extension is off.
TEST_F(Textures, MissingExtensionsThrowTheirMessages) {
    Ref<Img::Image3D> vol(new Img::Image3D());
    ASSERT_TRUE(vol->allocate(2, 2, 2, Img::FORMAT_RGB));
    Platform::setExtensionDisabled(Extension::EXT_texture3D, true);
    Ref<Rend::TextureImage> t3(new Rend::TextureImage(vol));
    try {
        t3->createTexture();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "3D textures are not supported");
    }
    Ref<Img::ImageCubeMap> cube(new Img::ImageCubeMap());
    // Both cube-map extensions have to be off for the refusal.
    Platform::setExtensionDisabled(Extension::ARB_texture_cube_map, true);
    Platform::setExtensionDisabled(Extension::EXT_texture_cube_map, true);
    Ref<Rend::TextureImage> tc(new Rend::TextureImage(cube));
    try {
        tc->createTexture();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cubemap textures are not supported");
    }
    // One of the two cube-map extensions is enough.
    Platform::setExtensionDisabled(Extension::ARB_texture_cube_map, false);
    // The object refused above now makes its texture; no new object is needed.
    tc->createTexture();
    EXPECT_EQ(tc->getTarget(), GL_TEXTURE_CUBE_MAP);
}

// Images whose pixels do not match their format code, or that have none,
// make a texture object but upload nothing (and read nothing past the array).
TEST_F(Textures, MismatchedImagesUploadNothing) {
    // 16 bytes of red pixels relabelled RGBA, which would need 64.
    Ref<Img::Image2D> small = pattern2D(4, 4, Img::FORMAT_RED);
    small->setFormat(Img::FORMAT_RGBA);
    // No pixels at all.
    Ref<Img::Image2D> empty(new Img::Image2D());
    empty->setFormat(Img::FORMAT_RGB);
    // Format 42 is outside the table.
    Ref<Img::Image2D> unknown = pattern2D(2, 2, Img::FORMAT_RGB);
    unknown->setFormat(42);
    for (const Ref<Img::Image2D>& img : {small, empty, unknown}) {
        Ref<Rend::TextureImage> t(new Rend::TextureImage(img));
        // Filter 2 would also build mipmaps, yet nothing is uploaded at level 0 in any case.
        t->setFilter(2);
        t->bind();
        // A texture name is still made even though no storage is.
        EXPECT_NE(t->getTextureName(), 0u);
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
        t->unbind();
    }
    // Sizes beyond the caps give no storage either.
    for (int w : {-4, 16385}) {
        Ref<Rend::InternalTexture> t(new Rend::InternalTexture("big", w, 4));
        t->bind();
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
        t->unbind();
        Ref<Rend::DepthTexture> d(new Rend::DepthTexture("bigdepth", w, 4));
        d->bind();
        EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
        d->unbind();
    }
    // These cases put the edge at 16384 texels per side and 16384*4096*4 = 268435456 bytes: one
    // more row (4097) is refused, while a 16384x16384 one-byte image, the same byte count, is
    // allowed.
    EXPECT_TRUE(Rend::textureSizeAllowed(16384, 4096, 4));
    EXPECT_FALSE(Rend::textureSizeAllowed(16384, 4097, 4));
    EXPECT_TRUE(Rend::textureSizeAllowed(16384, 16384, 1));
    EXPECT_FALSE(Rend::textureSizeAllowed(16385, 1, 1));
    // Drains the error queue, so errors raised here do not reach later glGetError checks.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// A TextureImage with no image makes no name, binds nothing, and has an empty name that
// hasName("") does not match.
TEST_F(Textures, TextureImageWithoutImageDoesNothing) {
    Ref<Rend::TextureImage> t(new Rend::TextureImage());
    t->bind();
    t->unbind();
    EXPECT_EQ(t->getTextureName(), 0u);
    EXPECT_FALSE(t->hasName(""));
    EXPECT_EQ(t->getName(), "");
    EXPECT_FALSE(on(GL_TEXTURE_2D));
}

TEST_F(Textures, CopyFromFramebufferMakesTheTextureAndTakesThePixels) {
    Ref<Rend::InternalTexture> t(new Rend::InternalTexture("copy", 8, 8, Img::FORMAT_RGBA));
    // Code 5 turns mipmap generation on, so the copied level 0 feeds the smaller levels.
    t->setFilter(5);
    // Magenta, so red and blue read 255 and green reads 0.
    app->setClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    app->clear(Rend::Renderer::ClearColour);
    glReadBuffer(GL_BACK);
    // The first copy makes the texture from the framebuffer and leaves GL_TEXTURE_2D off.
    t->copyFromFramebuffer(0, 0, 0, 0, 8, 8);
    ASSERT_NE(t->getTextureName(), 0u);
    EXPECT_FALSE(on(GL_TEXTURE_2D));
    // Bound by hand, because the copy left texturing off.
    glBindTexture(GL_TEXTURE_2D, t->getTextureName());
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS), GL_TRUE);
    std::vector<uint8_t> px = readBack(GL_TEXTURE_2D, GL_RGBA, 8 * 8 * 4);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
    // The generated mipmaps followed.
    std::vector<uint8_t> level2(2 * 2 * 4);
    glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, level2.data());
    EXPECT_EQ(level2[0], 255);
    EXPECT_EQ(level2[1], 0);

    // Into an existing texture with texturing on: the copy leaves this
    // texture bound and 2D texturing off, and takes the new pixels.
    app->setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    app->clear(Rend::Renderer::ClearColour);
    // Unbinds and enables texturing, so the checks show that the copy binds its own texture and
    // turns texturing off again.
    glBindTexture(GL_TEXTURE_2D, 0);
    glEnable(GL_TEXTURE_2D);
    t->copyFromFramebuffer(0, 0, 0, 0, 8, 8);
    EXPECT_FALSE(on(GL_TEXTURE_2D));
    EXPECT_EQ(geti(GL_TEXTURE_BINDING_2D), static_cast<GLint>(t->getTextureName()));
    px = readBack(GL_TEXTURE_2D, GL_RGBA, 8 * 8 * 4);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 255);
    // No call along the way raised an error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Textures, ReadingAnExistingTextureChangesOnlyItsName) {
    Ref<Rend::InternalTexture> src(new Rend::InternalTexture("second", 32, 16, Img::FORMAT_RGB));
    std::ostringstream os;
    // Writing and then reading carries width and format into a texture that has no OpenGL object
    // yet.
    src->write(os);

    Ref<Rend::InternalTexture> fresh(new Rend::InternalTexture());
    std::istringstream is1(os.str());
    fresh->read(is1);
    EXPECT_EQ(fresh->getWidth(), 32);
    EXPECT_EQ(fresh->getFormat(), Img::FORMAT_RGB);

    Ref<Rend::InternalTexture> made(new Rend::InternalTexture("first", 4, 4));
    made->bind();
    made->unbind();
    std::istringstream is2(os.str());
    // `made` already has an OpenGL texture, so read takes only the name; size and format stay 4x4
    // RGBA.
    made->read(is2);
    EXPECT_EQ(made->getName(), "second");
    EXPECT_EQ(made->getWidth(), 4);
    EXPECT_EQ(made->getHeight(), 4);
    EXPECT_EQ(made->getFormat(), Img::FORMAT_RGBA);

    // Deleting gives the name back once; a second delete makes no call.
    GLuint name = made->getTextureName();
    made->deleteTexture();
    EXPECT_EQ(made->getTextureName(), 0u);
    EXPECT_FALSE(glIsTexture(name));
    // With the name already 0, the second delete has nothing to give back.
    made->deleteTexture();
}

// A depth texture's bind sets its own linear filter, clamp wrap, intensity depth mode and
// R-to-texture comparison; its filter code plays no part.
TEST_F(Textures, DepthTextureBindSetsCompareMode) {
    Ref<Rend::DepthTexture> d(new Rend::DepthTexture("shadow", 16, 8));
    d->setFilter(0); // not used
    d->bind();
    EXPECT_TRUE(on(GL_TEXTURE_2D));
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 16);
    // The depth size only has to be nonzero.
    EXPECT_EQ(levelParam(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE) > 0, true);
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE), GL_INTENSITY);
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_R_TO_TEXTURE);
    d->unbind();
    EXPECT_FALSE(on(GL_TEXTURE_2D));
}

// The registry's render-target textures held and put back: internal and
// depth textures get their texels again whatever the unpack settings are, one
// made since holding is deleted again, and other kinds are left alone.
TEST_F(Textures, HeldRenderTargetTexturesComeBack) {
    // A process-wide registry, destroyed at the end of the test so later tests start empty.
    Rend::TextureRegistry& registry = Rend::TextureRegistry::instance();
    Ref<Rend::InternalTexture> copy(new Rend::InternalTexture("copy", 16, 8, Img::FORMAT_RGBA));
    Ref<Rend::DepthTexture> depth(new Rend::DepthTexture("depth", 8, 4));
    Ref<Rend::InternalTexture> lazy(new Rend::InternalTexture("lazy", 4, 4));
    Ref<Rend::TextureImage> image(new Rend::TextureImage(pattern2D(4, 4, Img::FORMAT_RGBA)));
    // All four kinds are registered; the expected byte count below shows that only the internal
    // and depth textures that already have names are held.
    for (const Ref<Rend::Texture>& t : {Ref<Rend::Texture>(copy), Ref<Rend::Texture>(depth), Ref<Rend::Texture>(lazy),
                                        Ref<Rend::Texture>(image)})
        registry.add(t);
    // Writes a seed-dependent pattern into copy (16x8 RGBA) and depth (8x4 floats) with unpack
    // alignment 1.
    const auto fill = [&](uint8_t seed) {
        std::vector<uint8_t> rgba(16 * 8 * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(seed + 7 * i);
        std::vector<float> z(8 * 4);
        // The depth values stay in [0, 1]: for seed 100 the largest is 131/512.
        for (size_t i = 0; i < z.size(); ++i) z[i] = float(seed + i) / 512.0f;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        copy->bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        copy->unbind();
        depth->bind();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 4, GL_DEPTH_COMPONENT, GL_FLOAT, z.data());
        depth->unbind();
    };
    // Reads both textures back and ends with nothing bound on GL_TEXTURE_2D.
    const auto contents = [&] {
        std::vector<float> z(8 * 4);
        glBindTexture(GL_TEXTURE_2D, depth->getTextureName());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, z.data());
        glBindTexture(GL_TEXTURE_2D, copy->getTextureName());
        std::vector<uint8_t> rgba = readBack(GL_TEXTURE_2D, GL_RGBA, 16 * 8 * 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        return std::make_pair(rgba, z);
    };
    fill(3);
    // The image gets its name before holding begins.
    image->bind();
    image->unbind();
    const auto before = contents();

    Rend::HeldRenderTargetTextures held;
    // A 1 MiB limit; the held data are 16*8 RGBA texels plus 8*4 depth texels at 4 bytes each:
    // (128 + 32) * 4 = 640 bytes.
    held.hold(1 << 20);
    EXPECT_EQ(held.bytes(), (16 * 8 + 8 * 4) * 4);
    // Overwrites both textures and makes lazy's texture after holding began, so restore has
    // something to undo on each.
    fill(100);
    lazy->bind();
    lazy->unbind();
    ASSERT_NE(lazy->getTextureName(), 0u);
    EXPECT_NE(contents(), before);
    // Unpack settings that would garble an upload that took them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    // The image's texture is bound, so the check after restore shows that the caller's binding
    // stays.
    glBindTexture(GL_TEXTURE_2D, image->getTextureName());
    held.restore();
    EXPECT_EQ(geti(GL_TEXTURE_BINDING_2D), static_cast<GLint>(image->getTextureName()));
    // restore uploads with settings of its own and leaves the caller's row length of 3 in place.
    EXPECT_EQ(geti(GL_UNPACK_ROW_LENGTH), 3);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    EXPECT_EQ(contents(), before);
    // lazy, made after holding began, loses its name, while the image keeps its.
    EXPECT_EQ(lazy->getTextureName(), 0u);
    EXPECT_NE(image->getTextureName(), 0u);
    // restore releases the held bytes.
    EXPECT_EQ(held.bytes(), 0);

    // Over the limit: nothing is held, and the message says how much.
    try {
        // The 640 bytes needed exceed the 100-byte limit, so length_error is thrown and nothing is
        // kept.
        held.hold(100);
        ADD_FAILURE() << "no length_error";
    } catch (const std::length_error& e) {
        EXPECT_NE(std::string(e.what()).find("MiB"), std::string::npos);
    }
    EXPECT_EQ(held.bytes(), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Rend::TextureRegistry::destroy();
}

} // namespace

namespace {

// Every texture parameter there is, each with a value of its own that is not
// OpenGL's initial one, set and read through glTexParameter directly.
struct WrittenParameter {
    GLenum name;
    GLint integer;       // for the integer parameters
    // The border colour takes four floats; every other float parameter takes one.
    GLfloat floats[4];   // for the others: one value, or the border colour
    int count;           // 0: integer; else how many floats
};

// Each value differs from OpenGL's initial one, so a restore that went back to initial values
// would fail the comparison.
const WrittenParameter kFirst[] = {
    {GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR, {}, 0},
    {GL_TEXTURE_MAG_FILTER, GL_NEAREST, {}, 0},
    {GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE, {}, 0},
    {GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT, {}, 0},
    {GL_TEXTURE_WRAP_R, GL_CLAMP_TO_BORDER, {}, 0},
    {GL_TEXTURE_BORDER_COLOR, 0, {1.0f, 0.0f, 0.0f, 1.0f}, 4},
    {GL_TEXTURE_PRIORITY, 0, {0.75f}, 1},
    {GL_TEXTURE_MIN_LOD, 0, {-2.0f}, 1},
    {GL_TEXTURE_MAX_LOD, 0, {7.0f}, 1},
    {GL_TEXTURE_BASE_LEVEL, 1, {}, 0},
    {GL_TEXTURE_MAX_LEVEL, 3, {}, 0},
    {GL_TEXTURE_LOD_BIAS, 0, {0.25f}, 1},
    {GL_GENERATE_MIPMAP, GL_TRUE, {}, 0},
    {GL_DEPTH_TEXTURE_MODE, GL_ALPHA, {}, 0},
    {GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE, {}, 0},
    {GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL, {}, 0},
    {GL_TEXTURE_MAX_ANISOTROPY_EXT, 0, {4.0f}, 1},
};

// Other values for each, which drawing might leave.
const WrittenParameter kChanged[] = {
    {GL_TEXTURE_MIN_FILTER, GL_LINEAR, {}, 0},
    {GL_TEXTURE_MAG_FILTER, GL_LINEAR, {}, 0},
    {GL_TEXTURE_WRAP_S, GL_REPEAT, {}, 0},
    {GL_TEXTURE_WRAP_T, GL_CLAMP, {}, 0},
    {GL_TEXTURE_WRAP_R, GL_REPEAT, {}, 0},
    {GL_TEXTURE_BORDER_COLOR, 0, {0.0f, 1.0f, 0.0f, 0.5f}, 4},
    {GL_TEXTURE_PRIORITY, 0, {0.25f}, 1},
    {GL_TEXTURE_MIN_LOD, 0, {-5.0f}, 1},
    {GL_TEXTURE_MAX_LOD, 0, {2.0f}, 1},
    {GL_TEXTURE_BASE_LEVEL, 2, {}, 0},
    {GL_TEXTURE_MAX_LEVEL, 5, {}, 0},
    {GL_TEXTURE_LOD_BIAS, 0, {-0.5f}, 1},
    {GL_GENERATE_MIPMAP, GL_FALSE, {}, 0},
    {GL_DEPTH_TEXTURE_MODE, GL_INTENSITY, {}, 0},
    {GL_TEXTURE_COMPARE_MODE, GL_NONE, {}, 0},
    {GL_TEXTURE_COMPARE_FUNC, GL_LESS, {}, 0},
    {GL_TEXTURE_MAX_ANISOTROPY_EXT, 0, {2.0f}, 1},
};

// The anisotropy parameter is written and read only when its extension is present.
bool anisotropic() { return Platform::hasExtension(Extension::EXT_texture_filter_anisotropic); }

// Writes the table's values into the texture bound on GL_TEXTURE_2D.
void writeAll(const WrittenParameter (&table)[17]) {
    for (const WrittenParameter& p : table) {
        // Without the extension, the anisotropy enum is not accepted, so it is skipped.
        if (p.name == GL_TEXTURE_MAX_ANISOTROPY_EXT && !anisotropic()) continue;
        // count 0 marks an integer parameter; otherwise the float array goes through
        // glTexParameterfv, which reads as many values as the parameter takes.
        if (p.count == 0)
            glTexParameteri(GL_TEXTURE_2D, p.name, p.integer);
        else
            glTexParameterfv(GL_TEXTURE_2D, p.name, p.floats);
    }
}

// Checks the texture bound on GL_TEXTURE_2D against the table, value by value.
void expectAll(const WrittenParameter (&table)[17], const char* what) {
    SCOPED_TRACE(what);
    for (const WrittenParameter& p : table) {
        if (p.name == GL_TEXTURE_MAX_ANISOTROPY_EXT && !anisotropic()) continue;
        SCOPED_TRACE(::testing::Message() << "parameter 0x" << std::hex << p.name);
        if (p.count == 0) {
            // The sentinels -12345 and -9 show up if a query writes nothing.
            GLint v = -12345;
            glGetTexParameteriv(GL_TEXTURE_2D, p.name, &v);
            EXPECT_EQ(v, p.integer);
        } else {
            GLfloat v[4] = {-9, -9, -9, -9};
            glGetTexParameterfv(GL_TEXTURE_2D, p.name, v);
            // Only the first count floats are compared, four for the border colour.
            for (int i = 0; i < p.count; ++i) EXPECT_FLOAT_EQ(v[i], p.floats[i]) << i;
        }
    }
}

} // namespace

// Holding texture parameters: each object drawing binds while holding (a
// texture image, a pbuffer's texture, a texture bound on another unit before
// holding began and changed there without a bind) gets all seventeen
// parameters back as they were; an object made while holding gets those it
// was made with; an object never bound is never read.
TEST_F(Textures, HeldParametersComeBackEveryOne) {
    Rend::TextureRegistry& registry = Rend::TextureRegistry::instance();
    Ref<Rend::TextureImage> before(new Rend::TextureImage(pattern2D(4, 4, Img::FORMAT_RGBA)));
    Ref<Rend::TextureImage> later(new Rend::TextureImage(pattern2D(4, 4, Img::FORMAT_RGBA)));
    Ref<Rend::TextureImage> onUnit1(new Rend::TextureImage(pattern2D(4, 4, Img::FORMAT_RGBA)));
    Ref<Rend::TextureImage> unused(new Rend::TextureImage(pattern2D(4, 4, Img::FORMAT_RGBA)));
    Ref<Rend::DepthTexture> depth(new Rend::DepthTexture("depth", 8, 4));
    Ref<Rend::PBuffer> pbuffer = app->createPBuffer("held", 16, 8, false);
    ASSERT_TRUE(pbuffer);
    // `shown` wraps the pbuffer; its texture is the pbuffer's own surface, read later through
    // PBufferWIN32.
    Ref<Rend::PBufferTexture> shown(new Rend::PBufferTexture(pbuffer));
    for (const Ref<Rend::Texture>& t : {Ref<Rend::Texture>(before), Ref<Rend::Texture>(later),
                                        Ref<Rend::Texture>(onUnit1), Ref<Rend::Texture>(unused),
                                        Ref<Rend::Texture>(depth), Ref<Rend::Texture>(shown)})
        registry.add(t);
    // `later` gets code 5 and is not bound before holding, so its texture is made while holding.
    later->setFilter(5);
    // The first state of the objects that exist before holding.
    for (const Ref<Rend::Texture>& t : {Ref<Rend::Texture>(before), Ref<Rend::Texture>(onUnit1),
                                        Ref<Rend::Texture>(unused), Ref<Rend::Texture>(shown)}) {
        // Each object gets kFirst written while bound through its own kind.
        t->bind();
        writeAll(kFirst);
        t->unbind();
    }
    // The depth texture is made before holding, with its own parameters.
    depth->bind();
    depth->unbind();
    // `onUnit1` stays bound on unit 1, `before` on unit 0.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, onUnit1->getTextureName());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);

    Rend::HeldTextureParameters held;
    held.hold();
    // The watch makes `held` the one drawing watcher for the rest of the test, so binds made
    // through the texture kinds reach it.
    const Rend::DrawingWatch watch(held);
    // The count of records at hold time, to compare with after drawing.
    const size_t atStart = held.size();
    // Drawing: each bound through its kind and changed, `later` made on its bind.
    for (const Ref<Rend::Texture>& t :
         {Ref<Rend::Texture>(before), Ref<Rend::Texture>(later), Ref<Rend::Texture>(shown)}) {
        t->bind();
        writeAll(kChanged);
        t->unbind();
    }
    // Changed where it is bound, with no bind of its own.
    glActiveTexture(GL_TEXTURE1);
    // Unit 1 is active, so this changes onUnit1 where it is bound, with no bind call at all.
    writeAll(kChanged);
    glActiveTexture(GL_TEXTURE0);
    // The depth texture's binding sets its comparison again.
    depth->bind();
    // Switches off the comparison that the depth texture's bind had just set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    depth->unbind();
    // Four new records: before, later, shown and depth.
    EXPECT_EQ(held.size(), atStart + 4) << "the objects bound while holding, each once";
    // What a fresh texture of `later`'s kind starts with.
    Ref<Rend::TextureImage> fresh(new Rend::TextureImage(pattern2D(4, 4, Img::FORMAT_RGBA)));
    fresh->setFilter(5);
    fresh->bind();
    Rend::TextureParameters made;
    made.read(GL_TEXTURE_2D);
    fresh->unbind();
    // `fresh` is bound when restore runs, and the check after it shows restore leaves that
    // binding.
    glBindTexture(GL_TEXTURE_2D, fresh->getTextureName());
    held.restore();
    EXPECT_EQ(geti(GL_TEXTURE_BINDING_2D), static_cast<GLint>(fresh->getTextureName()));

    // The pbuffer's surface name, reached through the Win32 type.
    const GLuint surface = Core::dynamicRef<Rend::PBufferWIN32>(pbuffer)->getTextureName();
    ASSERT_NE(surface, 0u);
    for (const auto& [name, what] :
         {std::pair<GLuint, const char*>{before->getTextureName(), "a texture bound while holding"},
          {surface, "a pbuffer's texture bound while holding"},
          {onUnit1->getTextureName(), "a texture bound before holding, on unit 1"},
          {unused->getTextureName(), "a texture never bound while holding"}}) {
        glBindTexture(GL_TEXTURE_2D, name);
        expectAll(kFirst, what);
    }
    glBindTexture(GL_TEXTURE_2D, later->getTextureName());
    Rend::TextureParameters now;
    now.read(GL_TEXTURE_2D);
    // later gets the parameters a texture of its kind is made with, code 5's LINEAR_MIPMAP_LINEAR
    // and REPEAT among them, not kChanged's.
    EXPECT_TRUE(now == made) << "the texture made while holding";
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, depth->getTextureName());
    // The depth texture's comparison is back on after being switched off while holding.
    EXPECT_EQ(texParam(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE), GL_COMPARE_R_TO_TEXTURE);
    // Clears the bindings on both units, so later tests start unbound.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    Rend::TextureRegistry::destroy();
}

// One watcher of drawing at a time: a second is refused while the first
// watches, which goes on being told; once it goes, another may watch.
TEST_F(Textures, ASecondDrawingWatcherIsRefused) {
    // A watcher that counts textureBound calls.
    struct Counting : Rend::DrawingWatcher {
        int bound = 0;
        void textureBound(unsigned, uint32_t) override { ++bound; }
    } first, second;
    Ref<Rend::InternalTexture> t(new Rend::InternalTexture("t", 4, 4));
    {
        const Rend::DrawingWatch watching(first);
        // Making a second watch while the first is alive throws logic_error, and the first goes on
        // receiving binds.
        EXPECT_THROW(Rend::DrawingWatch again(second), std::logic_error);
        t->bind();
        t->unbind();
        EXPECT_EQ(first.bound, 1);
        EXPECT_EQ(second.bound, 0);
    }
    // Once the first watch's scope has ended, another can register.
    const Rend::DrawingWatch watching(second);
    t->bind();
    t->unbind();
    EXPECT_EQ(first.bound, 1);
    EXPECT_EQ(second.bound, 1);
}
